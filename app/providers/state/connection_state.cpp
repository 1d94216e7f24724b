/*
 * Turns settings, the run-time clock, the Wi-Fi name and the stored profiles into the values the
 * connection is driven by. One start rule, startFrom, serves both isStartProvider and
 * proxyStateProvider, and only the latter lowers it while suspended. The setup state is the
 * asynchronous value: it takes its watched inputs first, then reads from the database only what
 * its overwrite type calls for.
 */
#include "providers/state/connection_state.h"

#include "database/daos.h"
#include "database/daos_rules.h"
#include "database/storage_notifiers.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_device.h"
#include "providers/state/config_state.h"

#include <cmath>

namespace qv {

namespace {

// As a selector this reduces the clock to set or unset: a run time moving from 1000 to 2000 gives
// true both times and wakes nothing, and 0 still counts as running.
bool runs(const std::optional<qint64>& runTime) {
    return runTime.has_value();
}

std::optional<ProfileId> toProfileId(const std::optional<qint64>& id) {
    return id ? std::optional<ProfileId>(ProfileId(*id)) : std::nullopt;
}

// An id that matches no profile in the list gives none, just as an unset id does.
std::optional<Profile> findProfile(const QList<Profile>& profiles, const std::optional<ProfileId>& id) {
    if (!id) return std::nullopt;
    for (const Profile& p : profiles)
        if (p.id == *id) return p;
    return std::nullopt;
}

// The order of the checks also sets the dependencies: while the clock is unset neither TUN nor the
// system-proxy choice is watched, and with TUN granted the system-proxy choice is not, since it
// could not change the answer then.
bool startFrom(StateRef& ref) {
    if (!ref.watch(runTimeProvider, runs)) return false;
    if (ref.watch(realTunEnableProvider)) return true;
    return ref.watch(networkSettingProvider, [](const NetworkProps& n) { return n.systemProxy; });
}

} // namespace

UpdateParams updateParamsFor(const PatchClashConfig& patch, RouteMode routeMode) {
    UpdateParams u;
    u.tun = getRealTun(patch.tun, routeMode);
    u.mixedPort = patch.mixedPort;
    u.allowLan = patch.allowLan;
    u.findProcessMode = patch.findProcessMode;
    u.mode = patch.mode;
    // The params never carry error or silent: both are lifted to warning, and the other levels
    // pass through unchanged.
    u.logLevel = patch.logLevel == LogLevel::error || patch.logLevel == LogLevel::silent ? LogLevel::warning
                                                                                         : patch.logLevel;
    u.ipv6 = patch.ipv6;
    u.tcpConcurrent = patch.tcpConcurrent;
    u.externalController = patch.externalController;
    u.unifiedDelay = patch.unifiedDelay;
    return u;
}

const Computed<bool> isStartProvider{"isStartProvider", startFrom};

// Without a known Wi-Fi name the answer is false, whatever names are excluded.
const Computed<bool> suspendProvider{"suspendProvider", [](StateRef& ref) {
                                         const auto& ssid = ref.watch(currentSSIDProvider);
                                         const auto& excluded = ref.watch(excludeSSIDsProvider);
                                         return ssid.has_value() && excluded.contains(*ssid);
                                     }};

const Computed<ProxyState> proxyStateProvider{
    "proxyStateProvider", [](StateRef& ref) {
        ProxyState s;
        const bool suspended = ref.watch(suspendProvider);
        // Both values are taken before they are combined, so both stay watched; with the calls
        // inside the && a suspended state would skip the start inputs.
        const bool started = startFrom(ref);
        s.isStart = !suspended && started;
        const auto network = ref.watch(networkSettingProvider, [](const NetworkProps& n) {
            return std::pair<bool, QList<QString>>(n.systemProxy, n.bypassDomain);
        });
        s.systemProxy = network.first;
        s.bassDomain = network.second;
        s.port = ref.watch(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mixedPort; });
        return s;
    }};

const Computed<UpdateParams> updateParamsProvider{
    "updateParamsProvider", [](StateRef& ref) {
        const RouteMode route =
            ref.watch(networkSettingProvider, [](const NetworkProps& n) { return n.routeMode; });
        return ref.watch(patchClashConfigProvider,
                         [route](const PatchClashConfig& p) { return updateParamsFor(p, route); });
    }};

const Computed<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", [](StateRef& ref) {
        const auto id = toProfileId(ref.watch(currentProfileIdProvider));
        return ref.watch(profilesProvider, [id](const QList<Profile>& ps) { return findProfile(ps, id); });
    }};

const ComputedFamily<std::optional<ProfileId>, std::optional<Profile>> profileProvider{
    "profileProvider", [](StateRef& ref, const std::optional<ProfileId>& id) {
        return ref.watch(profilesProvider, [id](const QList<Profile>& ps) { return findProfile(ps, id); });
    }};

namespace {

QCoro::Task<SetupState> computeSetupState(StateRef& ref, std::optional<ProfileId> id) {
    // Every input is watched before the first wait, so that the computation follows them.
    const std::optional<Profile> profile = ref.watch(profileProvider(id));
    const Dns dns = ref.watch(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.dns; });
    const bool overrideDns = ref.watch(overrideDnsProvider);

    SetupState state = SetupState::forProfile(profile, overrideDns, dns);
    // The id is kept even when no profile matches it, and the rule and group reads below go by
    // this id, not by the profile.
    state.profileId = id;
    // Without an id there is nothing to look up, so the state returns before the database is
    // touched.
    if (!id) co_return state;
    db::Database& store = db::database();
    switch (state.overwriteType) {
    case OverwriteType::standard: {
        auto reading = store.rulesDao().queryAddedRules(*id).get();
        state.addedRules = co_await std::move(reading);
        break;
    }
    case OverwriteType::script:
        // A profile that is missing or names no script leaves state.script as forProfile set it.
        if (profile && profile->scriptId) {
            auto reading = store.scriptsDao().get(*profile->scriptId).get();
            state.script = co_await std::move(reading);
        }
        break;
    case OverwriteType::custom: {
        auto rules = store.rulesDao().queryProfileCustomRules(*id).get();
        // The groups are queried only once the rules have arrived; if either read throws, the
        // exception leaves the computation and no partly filled state is returned.
        state.rules = co_await std::move(rules);
        auto groups = store.proxyGroupsDao().query(*id).get();
        state.proxyGroups = co_await std::move(groups);
        break;
    }
    }
    co_return state;
}

} // namespace

const AsyncComputedFamily<std::optional<ProfileId>, SetupState> setupStateProvider{"setupStateProvider",
                                                                                   computeSetupState};

} // namespace qv
