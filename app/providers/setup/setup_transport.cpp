// How the connection carries traffic: the user's switches for the system proxy and TUN, the decision
// whether the core may run TUN (the helper service's rights), the changed core settings sent to a running
// core, the outbound mode and the small re-apply entry points.

#include "storage/preferences.h"

#include "base/print.h"
#include "base/utils.h"
#include "core/core_handler.h"
#include "corelink/system_probes.h"
#include "enum/enum_traits.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "providers/config/config_state.h"
#include "providers/setup/app_state_connection.h"
#include "providers/setup/connection_state.h"
#include "providers/setup/core_action.h"
#include "providers/setup/setup_action.h"
#include "providers/shell/global_services.h"

#include <stdexcept>

namespace qv {

namespace {} // namespace

// While stopped, nothing is really on yet, so the user's switch counts. While running, the switch
// may be on although TUN was refused, so the real state counts.
bool SetupAction::_enhancedNow() const {
    StateContainer& c = container();
    if (!c.read(runTimeProvider)) return c.read(patchClashConfigProvider).tun.enable;
    return c.read(realTunEnableProvider);
}

// Gives TUN another chance after a refusal or failure. tunRecoveryDone is left as it is.
void SetupAction::resetTunSessionFlags() {
    session_.tunFailedThisSession = false;
    session_.tunSkippedThisSession = false;
}

// The user's own switch for the system proxy. It returns false, with nothing changed, when
// switching off would leave neither TUN nor the system proxy; setEnhancedByUser keeps the same
// rule from the other side.
bool SetupAction::setSystemProxyByUser(bool on) {
    if (!on && !_enhancedNow()) {
        notify(currentAppLocalizations().ztConnModeNeedOne());
        return false;
    }
    // From now on the setting is the user's choice, so a good TUN check must not take it for a
    // temporary fallback and undo it.
    session_.fallbackEnabledSystemProxy = false;
    // Uses up the one automatic switch-off, so the first good TUN check leaves this proxy on.
    if (on) session_.systemProxyAutoOffDone = true;
    SetupServices& s = setup();
    // The wish is stored apart from the current setting, because _verifyDesktopTunConnected reads
    // it to tell a wanted proxy from one that is merely on.
    if (s.rememberUserSystemProxy) {
        s.rememberUserSystemProxy(on);
    } else {
        Preferences& prefs = services().preferences ? *services().preferences : preferences();
        if (PreferencesStore* store = prefs.store())
            store->setBool(QStringLiteral("zt_user_system_proxy_on"), on);
    }
    setSystemProxy(on);
    return true;
}

bool SetupAction::setEnhancedByUser(bool on) {
    StateContainer& c = container();
    auto& patch = c.notifier(patchClashConfigProvider);
    if (on) {
        // Must come before the new attempt: with the flags of an earlier failure still set,
        // _requestAdmin would refuse TUN again without asking.
        resetTunSessionFlags();
        // Read before the update, which would make it true in every case.
        const bool wasOn = patch.value().tun.enable;
        patch.update([](PatchClashConfig p) {
            p.tun.enable = true;
            return p;
        });
        // A changed switch reaches the core through the core manager; an unchanged one is tried again here.
        if (wasOn) updateConfigDebounce();
        return true;
    }
    if (!c.read(networkSettingProvider).systemProxy) {
        notify(currentAppLocalizations().ztConnModeNeedOne());
        return false;
    }
    patch.update([](PatchClashConfig p) {
        p.tun.enable = false;
        return p;
    });
    return true;
}

// Decides whether the core may run TUN and records the answer with setRealTun. A success carries
// the TUN state to use. An error with empty text means the caller must send nothing, because the
// object is gone or a restart has taken over the work.
QCoro::Task<Result<bool>> SetupAction::_requestAdmin(bool enableTun, bool autoApply) {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    SetupServices& s = setup();
    log(QStringLiteral("[TUN-DIAG] _requestAdmin enableTun=") + boolText(enableTun) +
        QStringLiteral(" realTunEnable=") + boolText(c.read(realTunEnableProvider)) +
        QStringLiteral(" auto=") + boolText(autoApply) + QStringLiteral(" failedThisSession=") +
        boolText(session_.tunFailedThisSession));
    const bool running = c.read(runTimeProvider).has_value();
    // Three cases end without asking for rights: an automatic apply after a failure in this
    // session, a wish for TUN while nothing runs, and TUN already skipped for this session. None
    // is an error, so the caller goes on without TUN.
    if ((autoApply && session_.tunFailedThisSession) || (enableTun && !running) ||
        (enableTun && session_.tunSkippedThisSession)) {
        setRealTun(false);
        co_return Result<bool>::success(false);
    }
    const AppLocalizations& l = currentAppLocalizations();
    // Another program's tunnel is looked for only before the connection counts as started.
    if (enableTun && !c.read(isStartProvider) && s.system) {
        auto detecting = s.system->detectThirdPartyTunnel();
        const std::optional<QString> owner = co_await std::move(detecting);
        if (!*alive) co_return Result<bool>::error(QString());
        if (owner) {
            // Keeps later applies in this session from asking again and showing the same dialog
            // each time.
            session_.tunSkippedThisSession = true;
            setRealTun(false);
            _ensureFallbackTransport(l.ztOtherProxyRunningSkipTun(thirdPartyProxyDisplayName(*owner)), true);
            co_return Result<bool>::success(false);
        }
    }
    // Rights are requested only on the way from off to on; with TUN already running this is passed
    // over.
    if (enableTun && !c.read(realTunEnableProvider)) {
        // Without a system service the code stays none, which goes on to the common end and
        // switches TUN on as asked.
        AuthorizeCode code = AuthorizeCode::none;
        if (s.system) {
            auto authorizing = s.system->authorizeCore();
            code = co_await std::move(authorizing);
            if (!*alive) co_return Result<bool>::error(QString());
        }
        log(QStringLiteral("[TUN-DIAG] _requestAdmin authorizeCore code=") + storedName(code));
        switch (code) {
        case AuthorizeCode::error: {
            // Both flags are needed: the first stops automatic applies, the second any wish for
            // TUN, until the user accepts the offer below or turns the switch on again.
            session_.tunFailedThisSession = true;
            session_.tunSkippedThisSession = true;
            setRealTun(false);
            _ensureFallbackTransport(l.ztTunNotAuthorized());
            auto offering = _offerTunReauthorize(); // not awaited
            co_return Result<bool>::success(false);
        }
        case AuthorizeCode::success: {
            session_.tunFailedThisSession = false;
            // Set before the restart, so that the apply it sets off finds TUN already on and skips
            // the request for rights. Otherwise each grant could lead to another request and
            // another restart.
            setRealTun(true);
            // The restart applies again, now with the helper service's rights; this caller sends nothing.
            // It is not awaited: applies run one at a time, and the restart's apply would wait for the very
            // apply that asked for the rights.
            auto restarting = restartAfterGrant(); // not awaited
            co_return Result<bool>::error(QString());
        }
        case AuthorizeCode::none:
            session_.tunFailedThisSession = false;
            break;
        }
    }
    setRealTun(enableTun);
    co_return Result<bool>::success(enableTun);
}

// Its caller does not await it, so an exception would reach nobody; it is logged here instead.
QCoro::Task<void> SetupAction::restartAfterGrant() {
    try {
        auto restarting = container().notifier(coreActionProvider).restartCore(false);
        co_await std::move(restarting);
    } catch (...) {
        log(QStringLiteral("[TUN-DIAG] restart after the grant failed: ") +
                errorText(std::current_exception()),
            LogLevel::error);
    }
}

// Asks whether to authorize TUN again and restarts the core if the user agrees. Without the global
// services there is nobody to ask, and nothing happens.
QCoro::Task<void> SetupAction::_offerTunReauthorize() {
    GlobalServices* global = services().global;
    if (!global) co_return;
    const std::shared_ptr<bool> alive = alive_;
    const AppLocalizations& l = currentAppLocalizations();
    MessageOptions options;
    options.title = l.ztTunAuthFailedTitle();
    options.confirmText = l.ztReauthorizeTun();
    auto asking =
        global->showMessage(l10nJoin({l.ztTunNotAuthorized(), l.ztReopenTunAfterPermission()}), options);
    const std::optional<bool> confirmed = co_await std::move(asking);
    // The answer is optional: a dialog closed without a choice counts as a no.
    if (!*alive || confirmed != true) co_return;
    // The refusal that led here set both flags. They must be cleared before the restart, or its
    // apply would turn TUN away again.
    resetTunSessionFlags();
    auto restarting = container().notifier(coreActionProvider).restartCore(false);
    co_await std::move(restarting);
}

void SetupAction::updateConfigDebounce() {
    const std::shared_ptr<bool> alive = alive_;
    setup().debouncerRef().call(FunctionTag::updateConfig, [this, alive] {
        // The debounced call can come after the object is destroyed, so the captured flag is
        // tested before this is used.
        if (!*alive) return;
        std::function<QCoro::Task<void>()> step = [this] { return updateConfigStep(); };
        if (GlobalServices* global = services().global) {
            auto running = global->safeRunVoid(std::move(step)); // not awaited
            return;
        }
        auto running = step(); // not awaited
    });
}

// Sends the changed settings to the running core: settle the TUN rights, send, try once more
// without TUN if the core refuses, then deal with the connections left from an old mode.
QCoro::Task<void> SetupAction::updateConfigStep() {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    UpdateParams params = c.read(updateParamsProvider);
    auto asking = _requestAdmin(params.tun.enable);
    const Result<bool> admin = co_await std::move(asking);
    // An error here is no failure to report: either the object is gone or the restart after a
    // grant applies the settings itself.
    if (!*alive || admin.isError()) co_return;
    // The core gets what TUN may really do, not what the switch asks for; the two differ after a
    // refusal.
    params.tun.enable = c.read(realTunEnableProvider);
    // The secret the configuration was generated with, so that an update keeps the controller's.
    if (setup().controllerSecret) params.secret = setup().controllerSecret();
    auto sending = core().updateConfig(params);
    QString answer = co_await std::move(sending);
    if (!*alive) co_return;
    // An empty answer means success, and any text is the core's refusal. With TUN on, TUN may be
    // the cause, so the same settings are sent once more without it; with TUN off there is nothing
    // left to drop.
    if (!answer.isEmpty() && params.tun.enable) {
        const bool wasSkipped = beginTunRefusal(answer);
        params.tun.enable = false;
        auto resending = core().updateConfig(params);
        answer = co_await std::move(resending);
        if (!*alive) co_return;
        endTunRefusal(answer.isEmpty(), wasSkipped);
    }
    // Thrown before pendingOldMode is taken, so after a failed update the old mode is still there
    // for the next one that succeeds.
    if (!answer.isEmpty()) throw CoreError(answer);
    if (!*alive || !session_.pendingOldMode) co_return;
    const Mode old = *session_.pendingOldMode;
    // Taken out before the waits below, so that one mode change resets the connections once.
    session_.pendingOldMode.reset();
    // Switching away and back before this step ran leaves the mode as it was, and the open
    // connections can stay.
    if (old == params.mode) co_return;
    if (c.read(appSettingProvider).closeConnections) {
        auto closing = core().closeConnections();
        co_await std::move(closing);
    } else {
        auto resetting = core().resetConnections();
        co_await std::move(resetting);
    }
    log(QStringLiteral("[MODE-DIAG] mode ") + enumText(old) + QStringLiteral(" -> ") + enumText(params.mode) +
        QStringLiteral(", connections reset"));
}

void SetupAction::changeMode(Mode mode) {
    StateContainer& c = container();
    c.notifier(patchClashConfigProvider).update([mode](PatchClashConfig p) {
        p.mode = mode;
        return p;
    });
    // Global mode also needs the group shown to be GLOBAL and its binding repaired; other modes
    // keep the current group.
    if (mode == Mode::global) {
        if (SetupProxies* proxies = setup().proxies)
            proxies->updateCurrentGroupName(QStringLiteral("GLOBAL"));
        auto repairing = repairGlobalBinding(); // not awaited
    }
    bumpCheckIp();
}

void SetupAction::reapplyRulesSoon() {
    StateContainer& c = container();
    const std::optional<qint64> id = c.read(currentProfileIdProvider);
    // The cached setup state must go before the apply is scheduled, or the apply could be built
    // from the old rules. Without a current profile the state under the empty id is dropped.
    c.invalidate(setupStateProvider(id ? std::optional<ProfileId>(ProfileId(*id)) : std::nullopt));
    applyProfileDebounce(true);
}

// Applies the profile after the next frame if a shell is there, otherwise at once. Either way the
// caller does not wait, and errors are shown by applyReporting.
void SetupAction::autoApplyProfile() {
    const std::shared_ptr<bool> alive = alive_;
    auto apply = [this, alive] {
        if (!*alive) return;
        auto applying = applyReporting(); // not awaited
    };
    if (ShellControl* shell = services().shell) {
        shell->afterNextFrame(apply);
        return;
    }
    apply();
}

QCoro::Task<void> SetupAction::applyReporting() {
    const std::shared_ptr<bool> alive = alive_;
    try {
        auto applying = applyProfile();
        co_await std::move(applying);
    } catch (...) {
        // Notifies only while the object lives, since the failure may arrive after its
        // destruction.
        if (*alive) notify(errorText(std::current_exception()));
    }
}

QCoro::Task<void> SetupAction::initStatus() {
    if (!setup().globalState().needInitStatus) {
        log(QStringLiteral("init status cancel"));
        co_return;
    }
    log(QStringLiteral("init status"));
    // Only with nothing running and autoRun off is the profile merely applied. If the connection
    // already runs, or autoRun is on, updateStatus takes the start path instead.
    if (!isStart() && !container().read(appSettingProvider).autoRun) {
        auto applying = applyProfile(true);
        co_await std::move(applying);
        co_return;
    }
    auto starting = updateStatus(true, true);
    co_await std::move(starting);
}

// Builds the configuration of any profile, not just the current one. An empty string means that it
// failed, which the user is told, or that the object was destroyed meanwhile.
QCoro::Task<QString> SetupAction::getProfileWithId(ProfileId profileId) {
    const std::shared_ptr<bool> alive = alive_;
    try {
        StateContainer& c = container();
        auto reading = c.future(setupStateProvider(std::optional<ProfileId>(profileId)));
        SetupState state = co_await std::move(reading);
        if (!*alive) co_return QString();
        auto generating = getProfile(c.read(patchClashConfigProvider), std::move(state));
        const RealProfile made = co_await std::move(generating);
        co_return made.a;
    } catch (...) {
        if (*alive) notify(errorText(std::current_exception()));
    }
    co_return QString();
}

} // namespace qv
