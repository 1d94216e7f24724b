/*
 * Turns the current profile, its override and the settings into one configuration, hands it to the
 * core and then refreshes what depends on it. applyProfile lets one apply run at a time and merges
 * later requests into a single waiting one; applyOnce runs them through setupConfig. There
 * getProfile generates the configuration, and applyRecorded and applyStep write it, send it and
 * note the outcome in appliedConfigProvider. An accepted configuration brings new groups and
 * providers, and then repairGlobalBinding, which needs those groups. Coroutines hold a copy of
 * alive_ and test it after a suspension, because the object may be gone by then.
 */
#include "providers/setup/config_apply_action.h"

#include "controller/javascript.h"
#include "core/core_handler.h"
#include "database/storage_notifiers.h"
#include "models/error.h"
#include "models/print.h"
#include "models/profile_file.h"
#include "models/utils.h"
#include "providers/profiles/profiles_action.h"
#include "providers/setup/transport_action.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "providers/state/proxies_state.h"
#include "storage/file.h"

#include <algorithm>

namespace qv {

namespace {

// An answer of setupConfig that counts as success.
bool setupAccepted(const QString& answer) {
    // Only the end of the text counts: "x is empty" is accepted, "is empty: x" is a refusal.
    return answer.isEmpty() || answer.endsWith(QStringLiteral("is empty"));
}

} // namespace

SetupParams ConfigApplyAction::setupParams() const {
    StateContainer& c = container();
    SetupParams params;
    params.selectedMap = c.read(selectedMapProvider);
    params.testUrl = c.read(appSettingProvider).testUrl;
    return params;
}

// ---- Applying ------------------------------------------------------------------------------------------

QCoro::Task<void> ConfigApplyAction::applyProfile(bool force, bool silence, Step preloadInvoke) {
    ApplyRequest request{force, silence, {}};
    if (preloadInvoke) request.preloadInvokes.push_back(std::move(preloadInvoke));
    // applyOnce sets applying_ before its first suspension, and a QCoro task starts at once, so a
    // call that comes while this one waits already finds the flag set.
    if (!applying_) {
        auto applying = applyOnce(std::move(request));
        co_await std::move(applying);
        co_return;
    }
    // One apply at a time: this request joins the one that waits for the running apply.
    if (!queuedApply_) {
        queuedApply_ = std::move(request);
        queuedDone_ = Completion<std::exception_ptr>();
    } else {
        // force sticks once any joined request asks for it, silence is that of the latest request,
        // and the steps keep their order of arrival. Forced and silent joined by unforced and not
        // silent gives forced and not silent.
        queuedApply_->force = queuedApply_->force || request.force;
        queuedApply_->silence = request.silence;
        for (Step& step : request.preloadInvokes)
            queuedApply_->preloadInvokes.push_back(std::move(step));
    }
    // A copy, since applyOnce resets queuedDone_ before it completes the waiting request.
    const Completion<std::exception_ptr> done = *queuedDone_;
    // The error arrives as a value, so that every caller joined to this request can rethrow it.
    const std::exception_ptr error = co_await done;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> ConfigApplyAction::applyOnce(ApplyRequest request) {
    const std::shared_ptr<bool> alive = alive_;
    applying_ = true;
    std::exception_ptr error;
    try {
        auto applying = setupConfig(std::move(request));
        co_await std::move(applying);
    } catch (...) {
        // Held back until the queue has been served; rethrown here, it would leave the waiting
        // callers without an answer.
        error = std::current_exception();
    }
    // A loop, because new requests can queue up while a queued one is being applied.
    while (*alive && queuedApply_) {
        ApplyRequest next = std::move(*queuedApply_);
        Completion<std::exception_ptr> done = *queuedDone_;
        // Emptied before the next suspension: a request that arrives during this apply must open a
        // new queue entry, not join one whose contents have already been taken.
        queuedApply_.reset();
        queuedDone_.reset();
        std::exception_ptr nextError;
        try {
            auto applying = setupConfig(std::move(next));
            co_await std::move(applying);
        } catch (...) {
            nextError = std::current_exception();
        }
        // Works on a local copy, so the waiting callers are answered even when this object has
        // gone during the apply.
        done.complete(nextError);
    }
    if (*alive) applying_ = false;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> ConfigApplyAction::setupConfig(ApplyRequest request) {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    ActionServices& s = services();
    std::optional<Profile> profile = c.read(currentProfileProvider);
    if (profile) {
        auto checking = c.notifier(profilesActionProvider).checkAndUpdateAndCopy(*profile);
        std::optional<Profile> updated = co_await std::move(checking);
        if (!*alive) co_return;
        if (updated) {
            // Stored before the setup state is read further down, so that the state is asked for
            // after the new record is in place.
            auto putting = c.notifier(profilesProvider).put(*updated);
            co_await std::move(putting);
            if (!*alive) co_return;
            profile = std::move(updated);
        }
    }
    const std::optional<ProfileId> profileId = profile ? std::optional<ProfileId>(profile->id) : std::nullopt;
    log(QStringLiteral("setup ===> ") + (profileId ? profileId->toString() : QStringLiteral("null")));

    const bool wantedTun = c.read(patchClashConfigProvider).tun.enable;
    auto asking = transport_.requestAdmin(wantedTun, true);
    const Outcome<bool> admin = co_await std::move(asking);
    // Without an answer on admin rights the apply ends quietly: nothing is sent, and no failure is
    // recorded.
    if (!*alive || !admin.ok()) co_return;
    const bool realTun = c.read(realTunEnableProvider);
    log(QStringLiteral("[TUN-DIAG] _setupConfig 期望TUN=") + boolText(wantedTun) +
        QStringLiteral(" 实际realTunEnable=") + boolText(realTun));
    // The configuration is generated with the TUN state that really holds, not with the one the
    // user asked for.
    PatchClashConfig patch = c.read(patchClashConfigProvider);
    patch.tun.enable = realTun;

    auto reading = c.future(setupStateProvider(profileId));
    SetupState state = co_await std::move(reading);
    if (!*alive) co_return;
    // Stays empty without a profile, and then neither success nor failure is recorded in
    // appliedConfigProvider.
    std::optional<AppliedSetup> applied;
    if (profileId)
        applied = AppliedSetup{
            *profileId, state.overwriteType,
            state.overwriteType == OverwriteType::script && state.script ? state.script->label : QString()};
    // Prepared only when TUN is on: the same configuration with TUN off, for the case that the
    // core refuses the first one. patch and state have to be copied here, before the call to
    // getProfile below moves them away.
    std::function<QCoro::Task<RealProfile>()> withoutTun;
    if (realTun) {
        PatchClashConfig plain = patch;
        plain.tun.enable = false;
        withoutTun = [this, plain, state]() { return getProfile(plain, state); };
    }
    RealProfile generated;
    try {
        auto generating = getProfile(std::move(patch), std::move(state));
        generated = co_await std::move(generating);
    } catch (...) {
        // The core keeps what it runs; the override page says so.
        if (*alive && applied)
            c.notifier(appliedConfigProvider).failed(applied->profileId, errorText(std::current_exception()));
        throw;
    }
    if (!*alive) co_return;

    // An unforced request whose digest equals the last one sent is not sent again, and its preload
    // steps do not run. Calling accepted still matters: if a broken override failed to generate
    // and was then put back, the digest is the old one, and the recorded failure has to be
    // cleared.
    if (!request.force && setup().globalState().lastConfigDigest == generated.b) {
        // Unchanged: what the core accepted last is still this configuration.
        if (applied && c.read(appliedConfigProvider).runningDigest == generated.b)
            c.notifier(appliedConfigProvider).accepted(*applied, generated.b);
        co_return;
    }
    std::function<QCoro::Task<void>()> step = [this, generated, request, withoutTun, applied]() {
        return applyRecorded(generated.a, generated.b, request, withoutTun, applied);
    };
    // A silent apply carries no loading tag.
    const std::optional<LoadingTag> tag =
        request.silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    if (GlobalServices* global = s.global) {
        auto running = global->loadingRunVoid(std::move(step), tag, true);
        co_await std::move(running);
        co_return;
    }
    // Without the global services a failure ends here in the log, so applyProfile returns
    // normally. applyRecorded has by then noted it for the override page.
    try {
        auto running = step();
        co_await std::move(running);
    } catch (...) {
        log(QStringLiteral("setup ===> ") + errorText(std::current_exception()), LogLevel::warning);
    }
}

QCoro::Task<void> ConfigApplyAction::applyRecorded(QString yaml, QString digest, ApplyRequest request,
                                                   std::function<QCoro::Task<RealProfile>()> withoutTun,
                                                   std::optional<AppliedSetup> applied) {
    const std::shared_ptr<bool> alive = alive_;
    // Tells a refused configuration from trouble after it was accepted. If the count is 4 here and
    // applyStep raises it to 5 before the listing of providers throws, the numbers differ and no
    // failure is recorded, since the core does run the new configuration.
    const quint64 accepted = acceptedCount_;
    try {
        auto applying =
            applyStep(std::move(yaml), std::move(digest), std::move(request), std::move(withoutTun), applied);
        co_await std::move(applying);
    } catch (...) {
        if (*alive && applied && acceptedCount_ == accepted)
            container()
                .notifier(appliedConfigProvider)
                .failed(applied->profileId, errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<void> ConfigApplyAction::applyStep(QString yaml, QString digest, ApplyRequest request,
                                               std::function<QCoro::Task<RealProfile>()> withoutTun,
                                               std::optional<AppliedSetup> applied) {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    // Written before the core is asked: the parameters filled in by setupParams hold the selected
    // map and the test URL, not the YAML.
    safeWriteAsString(services().paths.configFilePath(), yaml);
    // Set before the answer, so this is the digest last sent, while runningDigest is the one last
    // accepted. The two differ after a refusal, which is why setupConfig compares both before it
    // calls accepted.
    setup().globalState().lastConfigDigest = digest;

    std::vector<Step> steps = request.preloadInvokes;
    CorePort::Step whileLoading;
    if (!steps.empty()) {
        // The steps run one after another in the order of the requests; one that throws keeps the
        // later ones from running.
        whileLoading = [steps]() -> QCoro::Task<void> {
            for (const Step& s : steps) {
                auto running = s();
                co_await std::move(running);
            }
        };
    }
    auto sending = core().setupConfig(setupParams(), std::move(whileLoading));
    const std::optional<QString> answer = co_await std::move(sending);
    if (!*alive) co_return;
    // A core that never answered has not loaded the configuration: that is no success.
    if (!answer) throw AppError(ErrorKind::timeout, "setupConfig timed out: the core gave no answer");
    // Any refusal leads to the second try when TUN was on; the text of the answer is not searched
    // for a cause.
    if (!setupAccepted(*answer) && withoutTun) {
        const bool wasSkipped = transport_.beginTunRefusal(*answer);
        auto regenerating = withoutTun();
        const RealProfile plain = co_await std::move(regenerating);
        if (!*alive) co_return;
        // The connection's start ran while the refused configuration loaded; the second try only loads.
        ApplyRequest again{request.force, request.silence, {}};
        // The empty function in place of withoutTun makes this try the last one: a second refusal
        // gets past the branch above and becomes a CoreError.
        try {
            auto applying = applyStep(plain.a, plain.b, std::move(again), {}, applied);
            co_await std::move(applying);
        } catch (...) {
            if (*alive) transport_.endTunRefusal(false, wasSkipped);
            throw;
        }
        if (*alive) transport_.endTunRefusal(true, wasSkipped);
        // The inner applyStep has already recorded the success and refreshed groups and providers,
        // so nothing below may run again.
        co_return;
    }
    if (!setupAccepted(*answer)) throw CoreError(*answer);
    // Counted before the calls below, which can throw; applyRecorded relies on that order.
    ++acceptedCount_;
    if (applied) c.notifier(appliedConfigProvider).accepted(*applied, digest);

    bumpCheckIp();
    // The groups come first because repairGlobalBinding reads them from groupsProvider at the end.
    if (SetupProxies* proxies = setup().proxies) {
        auto updating = proxies->updateGroups();
        co_await std::move(updating);
        if (!*alive) co_return;
    }
    auto listing = core().getExternalProviders();
    QList<ExternalProvider> providers = co_await std::move(listing);
    if (!*alive) co_return;
    c.notifier(providersProvider).setValue(std::move(providers));
    auto repairing = repairGlobalBinding();
    co_await std::move(repairing);
}

void ConfigApplyAction::applyProfileDebounce(bool force) {
    const std::shared_ptr<bool> alive = alive_;
    // The callback can fire after this object is gone, so the shared flag is tested before any
    // member is used.
    setup().debouncerRef().call(FunctionTag::applyProfile, [this, alive, force] {
        if (!*alive) return;
        auto applying = applyProfile(force, true); // not awaited; a failure is dropped with it
    });
}

QCoro::Task<RealProfile> ConfigApplyAction::getProfile(PatchClashConfig patch, SetupState state) {
    // Without a profile the result is a default RealProfile, which setupConfig still sends on like
    // any other.
    if (!state.profileId) co_return RealProfile{};
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    SetupServices& setupServices = setup();
    // The paths, settings and hooks are copied before the first suspension, so a change made while
    // the core answers does not mix old and new values of them.
    const AppPath paths = services().paths;
    const QString defaultUA = setupServices.defaultUserAgent ? setupServices.defaultUserAgent() : QString();
    const NetworkProps network = c.read(networkSettingProvider);
    const bool overrideDns = c.read(overrideDnsProvider);
    const bool developerMode = c.read(appSettingProvider).developerMode;
    const auto injectCustomNodes = setupServices.injectCustomNodes;
    const QString secret =
        setupServices.controllerSecret ? setupServices.controllerSecret() : controllerSecret();

    auto asking = core().getConfig(*state.profileId);
    std::optional<Json> raw = co_await std::move(asking);
    // No answer is an error of its own. Going on with an empty configuration would replace the one
    // in use.
    if (!raw) throw AppError(ErrorKind::timeout, "getConfig timed out: the core gave no answer");

    MakeRealProfileState input;
    std::optional<QString> script;
    // An override fills only the inputs of its own kind, and the rest keep their defaults. Added
    // rules thus count only for the standard type, and the profile's own groups and rules only for
    // the custom one.
    switch (state.overwriteType) {
    case OverwriteType::script:
        if (state.script) script = c.notifier(profilesActionProvider).scriptContent(state.script->id);
        break;
    case OverwriteType::standard:
        input.addedRules = state.addedRules;
        break;
    case OverwriteType::custom:
        input.proxyGroups = state.proxyGroups;
        input.rules = state.rules;
        break;
    }
    patch.tun = getRealTun(patch.tun, network.routeMode);
    // A missing or empty script leaves the core's configuration as it is. The script runs before
    // the injection below, so it does not see the injected nodes.
    if (script && !script->isEmpty()) {
        auto evaluating = handleEvaluate(*script, std::move(*raw));
        raw = co_await std::move(evaluating);
    }
    if (developerMode && injectCustomNodes) {
        auto injecting = injectCustomNodes(std::move(*raw));
        raw = co_await std::move(injecting);
    }
    // The empty result is only a way out; setupConfig and applyStep test the flag themselves
    // before they use it.
    if (!*alive) co_return RealProfile{};
    input.profilesPath = paths.profilesPath();
    input.profileId = *state.profileId;
    input.rawConfig = std::move(*raw);
    input.realPatchConfig = std::move(patch);
    input.overrideDns = overrideDns;
    input.appendSystemDns = network.appendSystemDns;
    input.defaultUA = defaultUA;
    auto making = makeRealProfileTask(std::move(input), secret);
    RealProfile made = co_await std::move(making);
    co_return made;
}

// ---- GLOBAL's selection --------------------------------------------------------------------------------

std::optional<QString> ConfigApplyAction::resolveConcreteProxy(const QList<Group>& groups,
                                                               const std::optional<QString>& name) {
    // Follows the chosen members from group to group until a name is no group. If PROXY has chosen
    // Auto and Auto has chosen node1, the name goes PROXY, Auto, node1, and node1 is returned.
    std::optional<QString> current = name;
    // The limit on hops ends a circle, such as A choosing B and B choosing A, with no result.
    for (int hop = 0; hop < kGlobalResolveHops; ++hop) {
        // These outcomes count as no usable proxy, whether given at the start or reached through a
        // group.
        if (!current || current->isEmpty() || *current == QStringLiteral("DIRECT") ||
            *current == QStringLiteral("REJECT") || *current == QStringLiteral("COMPATIBLE"))
            return std::nullopt;
        const std::optional<Group> group = getGroup(groups, *current);
        if (!group) return current;
        // A group with no choice, or one that names itself, leads nowhere.
        if (!group->now || group->now->isEmpty() || *group->now == group->name) return std::nullopt;
        current = group->now;
    }
    return std::nullopt;
}

void ConfigApplyAction::changeMode(Mode mode) {
    StateContainer& c = container();
    c.notifier(patchClashConfigProvider).update([mode](PatchClashConfig p) {
        p.mode = mode;
        return p;
    });
    if (mode == Mode::global) {
        if (SetupProxies* proxies = setup().proxies)
            proxies->updateCurrentGroupName(QStringLiteral("GLOBAL"));
        // Runs on by itself, so changeMode returns before GLOBAL has been bound.
        auto repairing = repairGlobalBinding(); // not awaited
    }
    bumpCheckIp();
}

QCoro::Task<void> ConfigApplyAction::repairGlobalBinding() {
    StateContainer& c = container();
    static const QString kGlobal = QStringLiteral("GLOBAL");
    // GLOBAL's choice is left alone in the other modes.
    if (c.read(patchClashConfigProvider).mode != Mode::global) co_return;
    const QList<Group> groups = c.read(groupsProvider);
    const std::optional<Group> global = getGroup(groups, kGlobal);
    if (!global) co_return;
    // The first Selector in the core's order, GLOBAL aside, is the one that GLOBAL should follow.
    std::optional<Group> master;
    for (const Group& g : groups) {
        if (g.name != kGlobal && g.type == GroupType::Selector) {
            master = g;
            break;
        }
    }
    std::optional<QString> target;
    if (master) {
        const std::optional<QString> resolved = resolveConcreteProxy(groups, master->name);
        const bool member = std::any_of(global->all.begin(), global->all.end(),
                                        [&](const Proxy& p) { return p.name == master->name; });
        // The master's own name is preferred, so that GLOBAL follows later choices made in it.
        // With PROXY resolving to node1 the target is PROXY if GLOBAL lists it, and node1
        // otherwise.
        if (resolved) target = member ? master->name : *resolved;
    }
    // With no usable master, GLOBAL keeps what its present choice leads to. This can name a node
    // where a group stood: a choice of Auto that leads to node1 gives node1.
    if (!target) target = resolveConcreteProxy(groups, global->now);
    if (!target) {
        log(QStringLiteral("[MODE-DIAG] global repair failed reason=no-available-proxy"));
        co_return;
    }
    // Already bound: neither the core nor the profile is touched.
    if (global->now == target) {
        log(QStringLiteral("[MODE-DIAG] global now=") + *target + QStringLiteral(" (already bound)"));
        co_return;
    }
    log(QStringLiteral("[MODE-DIAG] mode=global master=") + (master ? master->name : QStringLiteral("null")) +
        QStringLiteral(" resolved=") + *target + QStringLiteral(" was=") +
        global->now.value_or(QStringLiteral("null")));
    const std::shared_ptr<bool> alive = alive_;
    if (SetupProxies* proxies = setup().proxies) {
        // The core goes first: if it throws, the profile's selected map keeps the old choice.
        auto changing = proxies->changeProxy(kGlobal, *target);
        co_await std::move(changing);
        if (!*alive) co_return;
    }
    c.notifier(profilesActionProvider).updateCurrentSelectedMap(kGlobal, *target);
}

// ---- Applying again ------------------------------------------------------------------------------------

void ConfigApplyAction::fullSetup() {
    StateContainer& c = container();
    // Does nothing until the app has been initialised.
    if (!c.read(initProvider)) return;
    c.notifier(delayDataSourceProvider).setValue(DelayMap{});
    // The apply runs up to its first suspension here, and the logs and requests below are emptied
    // without waiting for it to finish.
    auto applying = applyProfile(true); // not awaited
    c.notifier(logsProvider).setValue(FixedList<Log>(kListBoundAfterSwitch));
    c.notifier(requestsProvider).setValue(FixedList<TrackerInfo>(kListBoundAfterSwitch));
}

void ConfigApplyAction::reapplyRulesSoon() {
    StateContainer& c = container();
    const std::optional<qint64> id = c.read(currentProfileIdProvider);
    // Dropped so that the next apply builds the setup state anew and picks up the changed rules.
    // The key must be formed as in setupConfig, with none when there is no profile.
    c.invalidate(setupStateProvider(id ? std::optional<ProfileId>(ProfileId(*id)) : std::nullopt));
    applyProfileDebounce(true);
}

void ConfigApplyAction::autoApplyProfile() {
    const std::shared_ptr<bool> alive = alive_;
    auto apply = [this, alive] {
        if (!*alive) return;
        auto applying = applyReporting(); // not awaited
    };
    // With a shell the apply waits for the next frame, and the object may be gone by then, hence
    // the flag in the closure.
    if (ShellControl* shell = services().shell) {
        shell->afterNextFrame(apply);
        return;
    }
    apply();
}

QCoro::Task<void> ConfigApplyAction::applyReporting() {
    const std::shared_ptr<bool> alive = alive_;
    // autoApplyProfile does not await this task, so an error has to be shown here or it would be
    // lost.
    try {
        auto applying = applyProfile();
        co_await std::move(applying);
    } catch (...) {
        if (*alive) notify(errorText(std::current_exception()));
    }
}

// ---- The preview ---------------------------------------------------------------------------------------

QCoro::Task<QString> ConfigApplyAction::getProfileWithId(ProfileId profileId) {
    const std::shared_ptr<bool> alive = alive_;
    try {
        StateContainer& c = container();
        auto reading = c.future(setupStateProvider(std::optional<ProfileId>(profileId)));
        SetupState state = co_await std::move(reading);
        if (!*alive) co_return QString();
        // Uses the TUN setting as the user has it, not the real TUN state that setupConfig puts
        // in, so the preview can differ from the configuration sent. Nothing is written or sent to
        // be applied.
        auto generating = getProfile(c.read(patchClashConfigProvider), std::move(state));
        const RealProfile made = co_await std::move(generating);
        co_return made.a;
    } catch (...) {
        // The user is told of the failure, and the caller gets an empty string.
        if (*alive) notify(errorText(std::current_exception()));
    }
    co_return QString();
}

} // namespace qv
