/*
 * Derives what the custom overwrite pages need to know about a profile. The core's config for the
 * profile and its stored proxy groups are joined into one CustomOverwriteDate, and the validity
 * providers check names against that object's rule targets and proxy providers. A change in either
 * source therefore flows through customOverwriteDateProvider to the checks. The two slots at the
 * end have no value of their own.
 */
#include "providers/config/overwrite_state.h"

#include "core/core_port.h"
#include "database/storage_notifiers.h"
#include "models/error.h"
#include "providers/state/action_services.h"
#include "providers/state/connection_state.h"

#include <stdexcept>

namespace qv {

const AsyncComputedFamily<qint64, ClashConfig> clashConfigProvider{
    "clashConfigProvider", [](StateRef& ref, qint64 profileId) -> QCoro::Task<ClashConfig> {
        // The services are read, not watched, so a change of them does not by itself ask the core
        // again.
        const std::shared_ptr<ActionServices> services = ref.read(actionServicesProvider);
        if (!services || !services->core) throw std::logic_error("no core");
        auto asking = services->core->getConfig(ProfileId(profileId));
        const std::optional<Json> map = co_await std::move(asking);
        if (!map) throw AppError(ErrorKind::timeout, "the core gave no answer");
        ClashConfig config = ClashConfig::fromJson(*map);
        // Computed from the parsed config, so it has to follow fromJson.
        config.proxyTypeMap = config.computeProxyTypeMap();
        co_return config;
    }};

// While a source has no value, the last one seen is used again, so names don't turn invalid during
// a reload. Both sources are watched on every build, whichever of them has a value, so a change in
// either leads to a new build.
CustomOverwriteDate CustomOverwriteDateNotifier::build() {
    const AsyncValue<ClashConfig>& config = ref().watch(clashConfigProvider(profileId_));
    if (const ClashConfig* c = config.valueOrNull()) lastConfig_ = *c;
    const AsyncValue<QList<ProxyGroup>>& groups = ref().watch(proxyGroupsProvider(ProfileId(profileId_)));
    if (const QList<ProxyGroup>* g = groups.valueOrNull()) lastGroups_ = *g;
    return CustomOverwriteDate::build(lastConfig_, lastGroups_);
}

const NotifierFamily<qint64, CustomOverwriteDateNotifier> customOverwriteDateProvider{
    "customOverwriteDateProvider", Lifetime::whileWatched};

namespace {

// An empty list passes. With names A and B and a set holding just A, the loop stops at B and gives
// false.
bool allIn(const QList<QString>& names, const OrderedSet<QString>& set) {
    for (const QString& name : names)
        if (!set.contains(name)) return false;
    return true;
}

} // namespace

// No name at all is invalid. The name is copied into the selector, which then doesn't depend on
// the lifetime of p.
const ComputedFamily<std::pair<qint64, std::optional<QString>>, bool> customOverwriteTargetIsValidProvider{
    "customOverwriteTargetIsValidProvider",
    [](StateRef& ref, const std::pair<qint64, std::optional<QString>>& p) {
        return ref.watch(customOverwriteDateProvider(p.first),
                         [name = p.second](const CustomOverwriteDate& d) {
                             return name && d.ruleTargets.contains(*name);
                         });
    }};

// Checks against the proxy providers alone: a name that is merely a rule target fails here.
const ComputedFamily<std::pair<qint64, std::optional<QString>>, bool>
    customOverwriteProxyProviderIsValidProvider{
        "customOverwriteProxyProviderIsValidProvider",
        [](StateRef& ref, const std::pair<qint64, std::optional<QString>>& p) {
            return ref.watch(customOverwriteDateProvider(p.first),
                             [name = p.second](const CustomOverwriteDate& d) {
                                 return name && d.proxyProviders.contains(*name);
                             });
        }};

// Every name has to be a known proxy provider; an empty list is valid.
const ComputedFamily<std::pair<qint64, QList<QString>>, bool> customOverwriteUseIsValidProvider{
    "customOverwriteUseIsValidProvider", [](StateRef& ref, const std::pair<qint64, QList<QString>>& p) {
        return ref.watch(
            customOverwriteDateProvider(p.first),
            [names = p.second](const CustomOverwriteDate& d) { return allIn(names, d.proxyProviders); });
    }};

// The names are checked against the rule targets, the same set that a single target is checked
// against.
const ComputedFamily<std::pair<qint64, QList<QString>>, bool> customOverwriteProxiesIsValidProvider{
    "customOverwriteProxiesIsValidProvider", [](StateRef& ref, const std::pair<qint64, QList<QString>>& p) {
        return ref.watch(
            customOverwriteDateProvider(p.first),
            [names = p.second](const CustomOverwriteDate& d) { return allIn(names, d.ruleTargets); });
    }};

// An unset list counts as empty and passes. A group with proxies A and no use list is valid
// exactly when A is a rule target.
const ComputedFamily<std::pair<qint64, ProxyGroup>, bool> customOverwriteGroupIsValidProvider{
    "customOverwriteGroupIsValidProvider", [](StateRef& ref, const std::pair<qint64, ProxyGroup>& p) {
        return ref.watch(customOverwriteDateProvider(p.first),
                         [group = p.second](const CustomOverwriteDate& d) {
                             return allIn(group.proxies.value_or(QList<QString>{}), d.ruleTargets) &&
                                    allIn(group.use.value_or(QList<QString>{}), d.proxyProviders);
                         });
    }};

// Without an id, or when no profile is found for it, the type is standard, so callers need not
// handle a missing profile.
const ComputedFamily<std::optional<qint64>, OverwriteType> overwriteTypeProvider{
    "overwriteTypeProvider", [](StateRef& ref, const std::optional<qint64>& id) {
        const std::optional<ProfileId> profileId =
            id ? std::optional<ProfileId>(ProfileId(*id)) : std::nullopt;
        return ref.watch(profileProvider(profileId), [](const std::optional<Profile>& profile) {
            return profile ? profile->overwriteType : OverwriteType::standard;
        });
    }};

// There is no sensible default group, so building one throws. A value has to be supplied before
// proxyGroupProvider is read.
ProxyGroup ProxyGroupSlot::build() {
    throw std::logic_error("Initialization proxyGroupProvider error");
}

// Works like the group slot: reading ruleProvider without a supplied rule ends in this exception,
// not in an empty rule.
Rule RuleSlot::build() {
    throw std::logic_error("Initialization RuleProvider error");
}

const NotifierProvider<ProxyGroupSlot> proxyGroupProvider{"proxyGroupProvider", Lifetime::whileWatched};
const NotifierProvider<RuleSlot> ruleProvider{"ruleProvider", Lifetime::whileWatched};

} // namespace qv
