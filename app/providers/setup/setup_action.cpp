#include "providers/setup/setup_action.h"

#include "base/print.h"
#include "base/utils.h"
#include "controller/javascript.h"
#include "core/core_controller.h"
#include "core/core_handler.h"
#include "corelink/system.h"
#include "corelink/system_probes.h"
#include "l10n/app_localizations.h"
#include "models/error.h"
#include "models/profile_file.h"
#include "providers/config/config_state.h"
#include "providers/profiles/profiles_action.h"
#include "providers/proxies/app_state_proxies.h"
#include "providers/proxies/proxies_state.h"
#include "providers/setup/app_state_connection.h"
#include "providers/setup/applied_config.h"
#include "providers/setup/connection_state.h"
#include "providers/setup/core_action.h"
#include "providers/setup/network_detection.h"
#include "providers/shell/app_state_activity.h"
#include "providers/shell/app_state_shell.h"
#include "providers/shell/common_actions.h"
#include "providers/shell/global_services.h"
#include "storage/database.h"
#include "storage/file.h"

#include <algorithm>
#include <stdexcept>

namespace qv {

const NotifierProvider<SetupServicesHolder> setupServicesProvider{"setupServicesProvider",
                                                                  Lifetime::wholeRun};
const NotifierProvider<SetupAction> setupActionProvider{"setupActionProvider", Lifetime::wholeRun};

namespace {

// An answer of setupConfig that counts as success.
bool setupAccepted(const QString& answer) {
    return answer.isEmpty() || answer.endsWith(QStringLiteral("is empty"));
}

} // namespace

// ---- The core and the machine behind the interfaces ------------------------------------------------------

QCoro::Task<std::optional<QString>> SystemSetupSystem::detectThirdPartyTunnel() {
    return system_.detectThirdPartyTunnel();
}
QCoro::Task<QStringList> SystemSetupSystem::listOtherProxyProcesses() {
    return system_.listOtherProxyProcesses();
}
QCoro::Task<bool> SystemSetupSystem::verifyDesktopTunTransport() {
    return system_.verifyDesktopTunTransport();
}
QCoro::Task<bool> SystemSetupSystem::verifyDesktopSystemProxy(int mixedPort) {
    return system_.verifyDesktopSystemProxy(mixedPort);
}
QCoro::Task<AuthorizeCode> SystemSetupSystem::authorizeCore() {
    return system_.authorizeCore();
}

// ---- The ports over the setup action ----------------------------------------------------------------------

SetupAction& SetupPorts::action() const {
    return container_.notifier(setupActionProvider);
}
void SetupPorts::requestStatus(bool start) {
    action().requestStatus(start);
}
QCoro::Task<void> SetupPorts::updateStatus(bool start, bool isInit) {
    return action().updateStatus(start, isInit);
}
void SetupPorts::applyProfileDebounce() {
    action().applyProfileDebounce();
}
QCoro::Task<void> SetupPorts::applyProfile(bool force, bool silence) {
    return action().applyProfile(force, silence);
}
std::optional<qint64> SetupPorts::startTime() const {
    return action().startTime();
}
QCoro::Task<QString> SetupPorts::generatedProfile(ProfileId id) {
    return action().getProfileWithId(id);
}
void SetupPorts::changeMode(Mode mode) {
    action().changeMode(mode);
}
bool SetupPorts::setSystemProxyByUser(bool on) {
    return action().setSystemProxyByUser(on);
}
bool SetupPorts::setEnhancedByUser(bool on) {
    return action().setEnhancedByUser(on);
}
void SetupPorts::tryCheckIp() {
    action().tryCheckIp();
}

// ---- Helpers -------------------------------------------------------------------------------------------

SetupAction::~SetupAction() {
    *alive_ = false;
}

SetupServices& SetupAction::setup() const {
    const auto& held = ref().read(setupServicesProvider);
    if (!held) throw std::logic_error("the connection has no services");
    return *held;
}

CorePort& SetupAction::core() const {
    if (CorePort* own = services().core) return *own;
    return CoreController::instance();
}

void SetupAction::stopTick() {
    tickTimer_.reset();
}

void SetupAction::stopKeepalive() {
    keepaliveTimer_.reset();
}

void SetupAction::setRunTimeNone() {
    container().notifier(runTimeProvider).setValue(std::nullopt);
}

void SetupAction::bumpCheckIp() {
    container().notifier(checkIpNumProvider).add();
}

void SetupAction::setSystemProxy(bool on) {
    container().notifier(networkSettingProvider).update([on](NetworkProps n) {
        n.systemProxy = on;
        return n;
    });
}

void SetupAction::setRealTun(bool on) {
    // The value must outlive a moment in which no screen watches it.
    if (!realTunHold_.active()) realTunHold_ = container().listen(realTunEnableProvider, [](const bool&) {});
    container().notifier(realTunEnableProvider).setValue(on);
}

void SetupAction::notify(const QString& text) {
    if (GlobalServices* global = services().global) global->showNotifier(text);
}

void SetupAction::showDialog(const QString& text, MessageOptions options) {
    GlobalServices* global = services().global;
    if (!global) return;
    auto showing = global->showMessage(text, std::move(options)); // not awaited
}

bool SetupAction::isStart() const {
    return session_.startTime && *session_.startTime < setup().clockRef().nowMillis();
}

SetupParams SetupAction::_setupParams() const {
    StateContainer& c = container();
    SetupParams params;
    params.selectedMap = c.read(selectedMapProvider);
    params.testUrl = c.read(appSettingProvider).testUrl;
    return params;
}

// ---- Connect and disconnect ----------------------------------------------------------------------------

void SetupAction::ensureTransportForStart() {
    StateContainer& c = container();
    if (c.read(patchClashConfigProvider).tun.enable || c.read(networkSettingProvider).systemProxy) return;
    c.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        config.tun.enable = true;
        return config;
    });
}

void SetupAction::requestStatus(bool start) {
    if (!startRequests_) {
        StartRequests::Steps steps;
        steps.ensureTransport = [this] { ensureTransportForStart(); };
        steps.updateStatus = [this](bool on, bool isInit) { return updateStatus(on, isInit); };
        steps.lastRefusalAt = [this] { return setup().globalState().lastTunnelConflictAt; };
        startRequests_ =
            std::make_unique<StartRequests>(container(), std::move(steps), setup().clock, setup().debouncer);
    }
    startRequests_->request(start);
}

QCoro::Task<void> SetupAction::updateStatus(bool start, bool isInit) {
    if (!start) {
        auto stopping = handleStop();
        co_await std::move(stopping);
        core().resetTraffic();
        clearRunState();
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    if (container().read(patchClashConfigProvider).tun.enable) {
        auto checking = startAfterChecks();
        const bool go = co_await std::move(checking);
        if (!*alive || !go) co_return;
    }
    StateContainer& c = container();
    if (isInit) {
        setup().globalState().needInitStatus = false;
        c.notifier(runTimeProvider).setValue(0);
        try {
            Step handleStart = [this] { return _handleStart(); };
            auto applying = applyProfile(true, false, std::move(handleStart));
            co_await std::move(applying);
        } catch (...) {
            log(QStringLiteral("setup failed: ") + errorText(std::current_exception()), LogLevel::warning);
            if (*alive) setRunTimeNone();
        }
        co_return;
    }
    auto trying = c.notifier(coreActionProvider).tryStartCore();
    const bool restarted = co_await std::move(trying);
    if (!*alive || restarted || !container().read(initProvider)) co_return;
    auto starting = _handleStart();
    co_await std::move(starting);
    if (*alive) applyProfileDebounce(true);
}

QCoro::Task<bool> SetupAction::startAfterChecks() {
    const std::shared_ptr<bool> alive = alive_;
    SetupSystem* system = setup().system;
    if (!system) co_return true;
    const AppLocalizations& l = currentAppLocalizations();
    auto detecting = system->detectThirdPartyTunnel();
    const std::optional<QString> owner = co_await std::move(detecting);
    if (!*alive) co_return false;
    if (owner) {
        log(QStringLiteral("[TUN-DIAG] third-party tunnel conflict=") + *owner, LogLevel::warning);
        const QString name = thirdPartyProxyDisplayName(*owner);
        setup().globalState().lastTunnelConflictAt = setup().clockRef().nowMillis();
        const bool vpn = owner->startsWith(QStringLiteral("vpn:"));
        MessageOptions options;
        options.title = vpn ? l.ztOtherVpnBlocksTitle(name) : l.ztOtherProxyBlocksTitle(name);
        options.confirmText = l.ztGotIt();
        options.cancelable = false;
        showDialog(vpn ? l.ztOtherVpnBlocksBody(name) : l.ztOtherProxyBlocksBody(name), options);
        co_return false;
    }
    if (session_.otherProxyNoticeShown) co_return true;
    auto listing = system->listOtherProxyProcesses();
    const QStringList others = co_await std::move(listing);
    if (!*alive) co_return false;
    QStringList names;
    for (const QString& other : others) {
        const QString name = userFacingProxyName(other);
        if (!names.contains(name)) names.append(name);
    }
    if (!names.isEmpty()) {
        session_.otherProxyNoticeShown = true;
        notify(l.ztOtherProxyRunningCloseFirst(names.join(QStringLiteral("、"))));
        log(QStringLiteral("[TUN-DIAG] other proxy running: ") + names.join(QStringLiteral(", ")),
            LogLevel::warning);
    }
    co_return true;
}

void SetupAction::clearRunState() {
    StateContainer& c = container();
    c.notifier(trafficsProvider).clear();
    c.notifier(totalTrafficProvider).setValue(Traffic{});
    setRunTimeNone();
    bumpCheckIp();
}

void SetupAction::stopWithoutCore() {
    setRunTimeNone();
    clearSession();
    // A restart on its way would start the connection again.
    container().notifier(coreActionProvider).cancelRestart();
    core().cancelPending();
    // A new core counts its traffic from zero: there is nothing to reset.
    clearRunState();
}

QCoro::Task<void> SetupAction::handleStop() {
    clearSession();
    auto stopping = core().stopListener();
    co_await std::move(stopping);
}

void SetupAction::clearSession() {
    session_.startTime.reset();
    stopTick();
    stopKeepalive();
    session_.probeBusy = false;
    session_.systemProxyAutoOffDone = false;
    session_.fallbackEnabledSystemProxy = false;
    session_.tunRecoveryDone = false;
    session_.tunVerifyBusy = false;
    session_.tunSkippedThisSession = false;
    session_.tunFailedThisSession = false;
    session_.keepaliveFailures = 0;
    session_.tunVerifyFailures = 0;
    session_.proxyVerifyFailures = 0;
    session_.sessionStartedAt.reset();
}

// ---- Applying ------------------------------------------------------------------------------------------

QCoro::Task<void> SetupAction::applyProfile(bool force, bool silence, Step preloadInvoke) {
    ApplyRequest request{force, silence, {}};
    if (preloadInvoke) request.preloadInvokes.push_back(std::move(preloadInvoke));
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
        queuedApply_->force = queuedApply_->force || request.force;
        queuedApply_->silence = request.silence;
        for (Step& step : request.preloadInvokes)
            queuedApply_->preloadInvokes.push_back(std::move(step));
    }
    const Completion<std::exception_ptr> done = *queuedDone_;
    const std::exception_ptr error = co_await done;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> SetupAction::applyOnce(ApplyRequest request) {
    const std::shared_ptr<bool> alive = alive_;
    applying_ = true;
    std::exception_ptr error;
    try {
        auto applying = _setupConfig(std::move(request));
        co_await std::move(applying);
    } catch (...) {
        error = std::current_exception();
    }
    while (*alive && queuedApply_) {
        ApplyRequest next = std::move(*queuedApply_);
        Completion<std::exception_ptr> done = *queuedDone_;
        queuedApply_.reset();
        queuedDone_.reset();
        std::exception_ptr nextError;
        try {
            auto applying = _setupConfig(std::move(next));
            co_await std::move(applying);
        } catch (...) {
            nextError = std::current_exception();
        }
        done.complete(nextError);
    }
    if (*alive) applying_ = false;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> SetupAction::_setupConfig(ApplyRequest request) {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    ActionServices& s = services();
    std::optional<Profile> profile = c.read(currentProfileProvider);
    if (profile) {
        auto checking = c.notifier(profilesActionProvider).checkAndUpdateAndCopy(*profile);
        std::optional<Profile> updated = co_await std::move(checking);
        if (!*alive) co_return;
        if (updated) {
            auto putting = c.notifier(profilesProvider).put(*updated);
            co_await std::move(putting);
            if (!*alive) co_return;
            profile = std::move(updated);
        }
    }
    const std::optional<ProfileId> profileId = profile ? std::optional<ProfileId>(profile->id) : std::nullopt;
    log(QStringLiteral("setup ===> ") + (profileId ? profileId->toString() : QStringLiteral("null")));

    const bool wantedTun = c.read(patchClashConfigProvider).tun.enable;
    auto asking = _requestAdmin(wantedTun, true);
    const Result<bool> admin = co_await std::move(asking);
    if (!*alive || admin.isError()) co_return;
    const bool realTun = c.read(realTunEnableProvider);
    log(QStringLiteral("[TUN-DIAG] _setupConfig 期望TUN=") + boolText(wantedTun) +
        QStringLiteral(" 实际realTunEnable=") + boolText(realTun));
    PatchClashConfig patch = c.read(patchClashConfigProvider);
    patch.tun.enable = realTun;

    auto reading = c.future(setupStateProvider(profileId));
    SetupState state = co_await std::move(reading);
    if (!*alive) co_return;
    std::optional<AppliedSetup> applied;
    if (profileId)
        applied = AppliedSetup{
            *profileId, state.overwriteType,
            state.overwriteType == OverwriteType::script && state.script ? state.script->label : QString()};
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

    if (!request.force && setup().globalState().lastConfigDigest == generated.b) {
        // Unchanged: what the core accepted last is still this configuration.
        if (applied && c.read(appliedConfigProvider).runningDigest == generated.b)
            c.notifier(appliedConfigProvider).accepted(*applied, generated.b);
        co_return;
    }
    std::function<QCoro::Task<void>()> step = [this, generated, request, withoutTun, applied]() {
        return applyRecorded(generated.a, generated.b, request, withoutTun, applied);
    };
    const std::optional<LoadingTag> tag =
        request.silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    if (GlobalServices* global = s.global) {
        auto running = global->loadingRunVoid(std::move(step), tag, true);
        co_await std::move(running);
        co_return;
    }
    try {
        auto running = step();
        co_await std::move(running);
    } catch (...) {
        log(QStringLiteral("setup ===> ") + errorText(std::current_exception()), LogLevel::warning);
    }
}

QCoro::Task<void> SetupAction::applyRecorded(QString yaml, QString digest, ApplyRequest request,
                                             std::function<QCoro::Task<RealProfile>()> withoutTun,
                                             std::optional<AppliedSetup> applied) {
    const std::shared_ptr<bool> alive = alive_;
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

QCoro::Task<void> SetupAction::applyStep(QString yaml, QString digest, ApplyRequest request,
                                         std::function<QCoro::Task<RealProfile>()> withoutTun,
                                         std::optional<AppliedSetup> applied) {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    safeWriteAsString(services().paths.configFilePath(), yaml);
    setup().globalState().lastConfigDigest = digest;

    std::vector<Step> steps = request.preloadInvokes;
    CorePort::Step whileLoading;
    if (!steps.empty()) {
        whileLoading = [steps]() -> QCoro::Task<void> {
            for (const Step& s : steps) {
                auto running = s();
                co_await std::move(running);
            }
        };
    }
    auto sending = core().setupConfig(_setupParams(), std::move(whileLoading));
    const std::optional<QString> answer = co_await std::move(sending);
    if (!*alive) co_return;
    // A core that never answered has not loaded the configuration: that is no success.
    if (!answer) throw AppError(ErrorKind::timeout, "setupConfig timed out: the core gave no answer");
    if (!setupAccepted(*answer) && withoutTun) {
        const bool wasSkipped = beginTunRefusal(*answer);
        auto regenerating = withoutTun();
        const RealProfile plain = co_await std::move(regenerating);
        if (!*alive) co_return;
        // The connection's start ran while the refused configuration loaded; the second try only loads.
        ApplyRequest again{request.force, request.silence, {}};
        try {
            auto applying = applyStep(plain.a, plain.b, std::move(again), {}, applied);
            co_await std::move(applying);
        } catch (...) {
            if (*alive) endTunRefusal(false, wasSkipped);
            throw;
        }
        if (*alive) endTunRefusal(true, wasSkipped);
        co_return;
    }
    if (!setupAccepted(*answer)) throw CoreError(*answer);
    ++acceptedCount_;
    if (applied) c.notifier(appliedConfigProvider).accepted(*applied, digest);

    bumpCheckIp();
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

bool SetupAction::beginTunRefusal(const QString& refusal) {
    log(QStringLiteral("[TUN-DIAG] the core refused a configuration with TUN: ") + refusal +
            QStringLiteral("; trying it without TUN"),
        LogLevel::warning);
    const bool wasSkipped = session_.tunSkippedThisSession;
    session_.tunSkippedThisSession = true;
    setRealTun(false);
    return wasSkipped;
}

void SetupAction::endTunRefusal(bool takenWithoutTun, bool wasSkipped) {
    if (!takenWithoutTun) {
        // Refused without TUN as well: something else is wrong, and TUN may be tried again.
        session_.tunSkippedThisSession = wasSkipped;
        return;
    }
    _ensureFallbackTransport(currentAppLocalizations().ztTunNotAuthorized());
}

void SetupAction::applyProfileDebounce(bool force) {
    const std::shared_ptr<bool> alive = alive_;
    setup().debouncerRef().call(FunctionTag::applyProfile, [this, alive, force] {
        if (!*alive) return;
        auto applying = applyProfile(force, true); // not awaited; a failure is dropped with it
    });
}

QCoro::Task<RealProfile> SetupAction::getProfile(PatchClashConfig patch, SetupState state) {
    if (!state.profileId) co_return RealProfile{};
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    SetupServices& setupServices = setup();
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
    if (!raw) throw AppError(ErrorKind::timeout, "getConfig timed out: the core gave no answer");

    MakeRealProfileState input;
    std::optional<QString> script;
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
    if (script && !script->isEmpty()) {
        auto evaluating = handleEvaluate(*script, std::move(*raw));
        raw = co_await std::move(evaluating);
    }
    if (developerMode && injectCustomNodes) {
        auto injecting = injectCustomNodes(std::move(*raw));
        raw = co_await std::move(injecting);
    }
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

std::optional<QString> SetupAction::_resolveConcreteProxy(const QList<Group>& groups,
                                                          const std::optional<QString>& name) {
    std::optional<QString> current = name;
    for (int hop = 0; hop < kGlobalResolveHops; ++hop) {
        if (!current || current->isEmpty() || *current == QStringLiteral("DIRECT") ||
            *current == QStringLiteral("REJECT") || *current == QStringLiteral("COMPATIBLE"))
            return std::nullopt;
        const std::optional<Group> group = getGroup(groups, *current);
        if (!group) return current;
        if (!group->now || group->now->isEmpty() || *group->now == group->name) return std::nullopt;
        current = group->now;
    }
    return std::nullopt;
}

QCoro::Task<void> SetupAction::repairGlobalBinding() {
    StateContainer& c = container();
    static const QString kGlobal = QStringLiteral("GLOBAL");
    if (c.read(patchClashConfigProvider).mode != Mode::global) co_return;
    const QList<Group> groups = c.read(groupsProvider);
    const std::optional<Group> global = getGroup(groups, kGlobal);
    if (!global) co_return;
    std::optional<Group> master;
    for (const Group& g : groups) {
        if (g.name != kGlobal && g.type == GroupType::Selector) {
            master = g;
            break;
        }
    }
    std::optional<QString> target;
    if (master) {
        const std::optional<QString> resolved = _resolveConcreteProxy(groups, master->name);
        const bool member = std::any_of(global->all.begin(), global->all.end(),
                                        [&](const Proxy& p) { return p.name == master->name; });
        if (resolved) target = member ? master->name : *resolved;
    }
    if (!target) target = _resolveConcreteProxy(groups, global->now);
    if (!target) {
        log(QStringLiteral("[MODE-DIAG] global repair failed reason=no-available-proxy"));
        co_return;
    }
    if (global->now == target) {
        log(QStringLiteral("[MODE-DIAG] global now=") + *target + QStringLiteral(" (already bound)"));
        co_return;
    }
    log(QStringLiteral("[MODE-DIAG] mode=global master=") + (master ? master->name : QStringLiteral("null")) +
        QStringLiteral(" resolved=") + *target + QStringLiteral(" was=") +
        global->now.value_or(QStringLiteral("null")));
    const std::shared_ptr<bool> alive = alive_;
    if (SetupProxies* proxies = setup().proxies) {
        auto changing = proxies->changeProxy(kGlobal, *target);
        co_await std::move(changing);
        if (!*alive) co_return;
    }
    c.notifier(profilesActionProvider).updateCurrentSelectedMap(kGlobal, *target);
}

// ---- Small entry points --------------------------------------------------------------------------------

void SetupAction::tryCheckIp() {
    const NetworkDetectionState& state = container().read(networkDetectionProvider);
    if (!state.ipInfo && !state.isLoading) bumpCheckIp();
}

void SetupAction::fullSetup() {
    StateContainer& c = container();
    if (!c.read(initProvider)) return;
    c.notifier(delayDataSourceProvider).setValue(DelayMap{});
    auto applying = applyProfile(true); // not awaited
    c.notifier(logsProvider).setValue(FixedList<Log>(kListBoundAfterSwitch));
    c.notifier(requestsProvider).setValue(FixedList<TrackerInfo>(kListBoundAfterSwitch));
}

} // namespace qv
