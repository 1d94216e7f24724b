/*
 * Decides which transport carries traffic, the system proxy or TUN, and sends changed settings to
 * the core. The user's wish for TUN sits in the patch configuration, while realTunEnableProvider
 * holds what the core may really run; requestAdmin turns the first into the second. Two session
 * marks, failed and skipped, keep a refused TUN from being tried over and over, and
 * resetTunSessionFlags lifts them when the user asks again. Where TUN is refused,
 * ensureFallbackTransport turns on the system proxy and records that it did, so that supervision
 * can turn it off once TUN works.
 */
#include "providers/setup/transport_action.h"

#include "core/core_handler.h"
#include "core/core_port.h"
#include "corelink/system_probes.h"
#include "enum/enum_traits.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/setup/restart_requests.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "storage/preferences.h"

namespace qv {

bool TransportAction::enhancedNow() const {
    StateContainer& c = container();
    // A session paused for a core restart has no run time either, so the setting answers during
    // the restart as well.
    if (!c.read(runTimeProvider)) return c.read(patchClashConfigProvider).tun.enable;
    return c.read(realTunEnableProvider);
}

void TransportAction::resetTunSessionFlags() {
    SetupSession& current = session_;
    current.tunFailedThisSession = false;
    current.tunSkippedThisSession = false;
}

bool TransportAction::setSystemProxyByUser(bool on) {
    SetupSession& current = session_;
    // Turning the proxy off is refused unless TUN is on. The test comes before any write, so a
    // refusal leaves the flags, the stored choice and the switch untouched.
    if (!on && !enhancedNow()) {
        notify(currentAppLocalizations().ztConnModeNeedOne());
        return false;
    }
    // From here on the proxy is the user's choice and no longer the fall-back's. With the flag
    // left set, the next confirmed TUN check would turn it off again.
    current.fallbackEnabledSystemProxy = false;
    // Marks the one automatic switch-off as used up, so a proxy turned on by hand stays on beside
    // TUN.
    if (on) current.systemProxyAutoOffDone = true;
    SetupServices& s = setup();
    if (s.rememberUserSystemProxy) {
        s.rememberUserSystemProxy(on);
    } else {
        Preferences& prefs = services().preferences ? *services().preferences : preferences();
        // The same key is read by the TUN check to learn the user's choice. Without a store the
        // choice is not remembered, but the switch below still takes effect.
        if (PreferencesStore* store = prefs.store())
            store->setBool(QStringLiteral("zt_user_system_proxy_on"), on);
    }
    setSystemProxy(on);
    return true;
}

bool TransportAction::setEnhancedByUser(bool on) {
    StateContainer& c = container();
    auto& patch = c.notifier(patchClashConfigProvider);
    if (on) {
        // The marks must go before the switch is written: requestAdmin would otherwise answer
        // false for the update that follows.
        resetTunSessionFlags();
        // Taken before the write, as afterwards the value is true in either case.
        const bool wasOn = patch.value().tun.enable;
        patch.update([](PatchClashConfig p) {
            p.tun.enable = true;
            return p;
        });
        // A changed switch reaches the core through the core manager; an unchanged one is tried again here.
        if (wasOn) updateConfigDebounce();
        return true;
    }
    // The mirror of the rule for the proxy: TUN may go off only while the system proxy is on.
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

QCoro::Task<Outcome<bool>> TransportAction::requestAdmin(bool enableTun, bool autoApply) {
    SetupSession& current = session_;
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    SetupServices& s = setup();
    log(QStringLiteral("[TUN-DIAG] _requestAdmin enableTun=") + boolText(enableTun) +
        QStringLiteral(" realTunEnable=") + boolText(c.read(realTunEnableProvider)) +
        QStringLiteral(" auto=") + boolText(autoApply) + QStringLiteral(" failedThisSession=") +
        boolText(current.tunFailedThisSession));
    const bool running = c.read(runTimeProvider).has_value();
    // A false answer is a decision and not a failure: the caller goes on and sends its settings
    // without TUN. An automatic apply stops at an earlier failure, and a skipped TUN stays off
    // until the marks are lifted.
    if ((autoApply && current.tunFailedThisSession) || (enableTun && !running) ||
        (enableTun && current.tunSkippedThisSession)) {
        setRealTun(false);
        co_return false;
    }
    const AppLocalizations& l = currentAppLocalizations();
    if (enableTun && !c.read(isStartProvider) && s.system) {
        auto detecting = s.system->detectThirdPartyTunnel();
        const std::optional<QString> owner = co_await std::move(detecting);
        if (!*alive) co_return Failure{ErrorKind::internal, QString()};
        if (owner) {
            // With the mark set, later calls end at the test above, so the search and the dialog
            // are not repeated for each apply.
            current.tunSkippedThisSession = true;
            setRealTun(false);
            ensureFallbackTransport(l.ztOtherProxyRunningSkipTun(thirdPartyProxyDisplayName(*owner)), true);
            co_return false;
        }
    }
    // Rights are asked for only when TUN is to go from off to on. A TUN that already runs passes
    // straight to the end, and so does a request to turn it off.
    if (enableTun && !c.read(realTunEnableProvider)) {
        // Without a system service nobody can be asked, and the request goes on as if no new
        // rights were needed.
        AuthorizeCode code = AuthorizeCode::none;
        if (s.system) {
            auto authorizing = s.system->authorizeCore();
            code = co_await std::move(authorizing);
            if (!*alive) co_return Failure{ErrorKind::internal, QString()};
        }
        log(QStringLiteral("[TUN-DIAG] _requestAdmin authorizeCore code=") + storedName(code));
        switch (code) {
        case AuthorizeCode::error: {
            // The failed mark stops automatic applies, the skipped mark stops any request for TUN.
            // Both stay until the session ends or the user agrees to authorize again.
            current.tunFailedThisSession = true;
            current.tunSkippedThisSession = true;
            setRealTun(false);
            ensureFallbackTransport(tunRefusedReason());
            // A helper that was only busy needs no new permission.
            if (!(s.system && s.system->helperBusy())) {
                auto offering = offerTunReauthorize(); // not awaited
            }
            co_return false;
        }
        case AuthorizeCode::success: {
            current.tunFailedThisSession = false;
            // Set before the restart is asked for: its apply then finds TUN on and skips the
            // authorization. With the value still off it would ask for rights again and could end
            // in another restart.
            setRealTun(true);
            // The restart applies again, now with the helper service's rights; this caller sends nothing.
            // It is only asked for: applies run one at a time, and the restart's apply would wait for the
            // very apply that asked for the rights.
            restarts_.ask(RestartReason::tunGranted);
            co_return Failure{ErrorKind::internal, QString()};
        }
        case AuthorizeCode::none:
            // The core needs no new rights, so an earlier failure no longer holds back automatic
            // applies, and TUN is turned on below without a restart.
            current.tunFailedThisSession = false;
            break;
        }
    }
    setRealTun(enableTun);
    co_return enableTun;
}

QCoro::Task<void> TransportAction::offerTunReauthorize() {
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
    // The answer has three states: a closed dialog (no value) and a refusal (false) both end here,
    // and only an explicit true goes on.
    if (!*alive || confirmed != true) co_return;
    // The marks are lifted before the restart, or its apply would find TUN skipped and never ask
    // for the rights.
    resetTunSessionFlags();
    restarts_.ask(RestartReason::tunReauthorized);
}

void TransportAction::updateConfigDebounce(std::optional<Mode> replacedMode) {
    // A call without a mode leaves a waiting one in place, so a mode change followed by another
    // setting's change still resets the connections. A second mode change replaces the waiting
    // value.
    if (replacedMode) session_.pendingOldMode = replacedMode;
    const std::shared_ptr<bool> alive = alive_;
    // The callback runs later and may find the action gone, so it tests alive before it uses this.
    setup().debouncerRef().call(FunctionTag::updateConfig, [this, alive] {
        if (!*alive) return;
        // The lambda is not itself a coroutine; it only returns the task of updateConfigStep. That
        // task keeps running after the lambda has been destroyed, because it does not refer to the
        // captures.
        std::function<QCoro::Task<void>()> step = [this] { return updateConfigStep(); };
        if (GlobalServices* global = services().global) {
            auto running = global->safeRunVoid(std::move(step)); // not awaited
            return;
        }
        auto running = step(); // not awaited
    });
}

QCoro::Task<void> TransportAction::updateConfigStep() {
    SetupSession& current = session_;
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    UpdateParams params = c.read(updateParamsProvider);
    auto asking = requestAdmin(params.tun.enable);
    const Outcome<bool> admin = co_await std::move(asking);
    // On a failure nothing is sent and pendingOldMode stays, so the connections are still reset by
    // the next step that gets through.
    if (!*alive || !admin.ok()) co_return;
    // The core is told the TUN state just decided and not the user's wish, which may be on while
    // TUN is refused.
    params.tun.enable = c.read(realTunEnableProvider);
    // The secret the configuration was generated with, so that an update keeps the controller's.
    if (setup().controllerSecret) params.secret = setup().controllerSecret();
    auto sending = core().updateConfig(params);
    QString answer = co_await std::move(sending);
    if (!*alive) co_return;
    // An empty answer means the core took the settings. A refusal with TUN on is tried once more
    // without it, and only the second answer decides whether TUN was the cause.
    if (!answer.isEmpty() && params.tun.enable) {
        const bool wasSkipped = beginTunRefusal(answer);
        params.tun.enable = false;
        auto resending = core().updateConfig(params);
        answer = co_await std::move(resending);
        if (!*alive) co_return;
        endTunRefusal(answer.isEmpty(), wasSkipped);
    }
    // Thrown before pendingOldMode is cleared, so a failed update does not lose the mode change.
    if (!answer.isEmpty()) throw CoreError(answer);
    if (!*alive || !current.pendingOldMode) co_return;
    const Mode old = *current.pendingOldMode;
    // Cleared before the awaits below, so that a mode change arriving during them is not wiped.
    current.pendingOldMode.reset();
    // The waiting mode can equal the one just sent, for instance after a switch there and back;
    // the old connections then still fit.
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

// ---- The fall-back to the system proxy and TUN refused -------------------------------------------------

void TransportAction::ensureFallbackTransport(const QString& reason, bool persistent) {
    const AppLocalizations& l = currentAppLocalizations();
    QString text;
    // A proxy that is already on is not marked as the fall-back's, and only the text differs.
    if (container().read(networkSettingProvider).systemProxy) {
        text = l.ztKeptSystemProxyCarrying(l10nClause(reason));
    } else {
        // The mark lets the TUN check turn this proxy off again as soon as TUN is confirmed,
        // whatever the user chose before.
        session_.fallbackEnabledSystemProxy = true;
        setSystemProxy(true);
        log(QStringLiteral("[TUN-DIAG] fallback: enabled system proxy after TUN failure (") + reason +
                QStringLiteral(")"),
            LogLevel::warning);
        text = l10nJoin({l.ztTempEnabledSystemProxy(l10nClause(reason)), l.ztCompatModeOnlyProxyAware(),
                         l.ztReopenTunAfterPermission()});
    }
    if (!persistent) {
        notify(text);
        return;
    }
    MessageOptions options;
    options.confirmText = l.ztGotIt();
    // The dialog can be closed only by its button, so a persistent reason is not lost by a stray
    // tap.
    options.cancelable = false;
    showDialog(text, options);
}

bool TransportAction::beginTunRefusal(const QString& refusal) {
    SetupSession& current = session_;
    log(QStringLiteral("[TUN-DIAG] the core refused a configuration with TUN: ") + refusal +
            QStringLiteral("; trying it without TUN"),
        LogLevel::warning);
    const bool wasSkipped = current.tunSkippedThisSession;
    // Marked before the second try, so a requestAdmin that runs while it is under way does not
    // turn TUN on again.
    current.tunSkippedThisSession = true;
    setRealTun(false);
    return wasSkipped;
}

void TransportAction::endTunRefusal(bool takenWithoutTun, bool wasSkipped) {
    if (!takenWithoutTun) {
        // Refused without TUN as well: something else is wrong, and TUN may be tried again.
        session_.tunSkippedThisSession = wasSkipped;
        return;
    }
    ensureFallbackTransport(tunRefusedReason());
}

QString TransportAction::tunRefusedReason() {
    const AppLocalizations& l = currentAppLocalizations();
    SetupSystem* system = setup().system;
    return system && system->helperBusy() ? l.ztTunHelperBusy() : l.ztTunNotAuthorized();
}

// ---- What the switches write ---------------------------------------------------------------------------

void TransportAction::ensureTransportForStart() {
    StateContainer& c = container();
    // TUN is the default only when neither switch is on. This writes the user's setting alone;
    // whether the core may run TUN is still decided by requestAdmin.
    if (c.read(patchClashConfigProvider).tun.enable || c.read(networkSettingProvider).systemProxy) return;
    c.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        config.tun.enable = true;
        return config;
    });
}

void TransportAction::setSystemProxy(bool on) {
    // Writes only the setting and none of the session flags, because the user's switch, the
    // fall-back and the supervision all come through here and each keeps its own marks.
    container().notifier(networkSettingProvider).update([on](NetworkProps n) {
        n.systemProxy = on;
        return n;
    });
}

void TransportAction::setRealTun(bool on) {
    // The value must outlive a moment in which no screen watches it.
    if (!realTunHold_.active()) realTunHold_ = container().listen(realTunEnableProvider, [](const bool&) {});
    container().notifier(realTunEnableProvider).setValue(on);
}

} // namespace qv
