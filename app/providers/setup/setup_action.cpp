/*
 * Carries a wish to start or stop through to the core and the supervision. requestStatus debounces
 * the wish into updateStatus, which stops, makes a first start through applyAndListen, restarts a
 * core that is down, or opens the listener and applies the configuration afterwards.
 * restartConnection comes back into updateStatus once the core is ready, so restarts and taps
 * share one start path. The object can go while a coroutine waits, so alive_ is copied before a
 * wait and checked before members are used again.
 */
#include "providers/setup/setup_action.h"

#include "base/throttle.h"
#include "core/core_port.h"
#include "corelink/system_probes.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/setup/config_apply_action.h"
#include "providers/setup/core_action.h"
#include "providers/setup/network_detection.h"
#include "providers/setup/start_requests.h"
#include "providers/setup/supervision_action.h"
#include "providers/setup/transport_action.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"

namespace qv {

SetupAction::SetupAction(const SetupContext& context, SetupSession& session, StartRequests& requests,
                         RestartRequests& restarts, SetupCoreSteps& core, SetupTransportSteps& transport,
                         SetupApplySteps& apply, SetupSupervisionSteps& supervision)
    : SetupPart(context), session_(session), requests_(requests), core_(core), transport_(transport),
      apply_(apply), supervision_(supervision) {
    // The listener stays in restarts after this action has gone. Its own copy of the flag keeps
    // the bool alive, and ~SetupPart sets it to false, so a late ask returns before it touches
    // this.
    const std::shared_ptr<bool> alive = alive_;
    restarts.listen([this, alive](RestartReason reason) {
        if (!*alive) return;
        auto restarting = runAskedRestart(reason); // runs on by itself
    });
}

bool SetupAction::isStart() const {
    // The comparison is strict: a start time of 1000 read at 1000 is not yet started, at 1001 it
    // is.
    return session_.startTime && *session_.startTime < setup().clockRef().nowMillis();
}

// ---- The user's wishes ---------------------------------------------------------------------------------

void SetupAction::requestStatus(bool start) {
    requests_.request(start);
    if (start) transport_.ensureTransportForStart();
    // Read at the tap and not when the timer fires, so a start tapped during set-up still runs as
    // a first start if the set-up ends within the quiet time.
    const bool isInit = !container().read(initProvider);
    const std::shared_ptr<bool> alive = alive_;
    setup().debouncerRef().call(
        FunctionTag::updateStatus,
        [this, alive, start, isInit] {
            if (!*alive) return;
            auto running = runWish(start, isInit); // runs on by itself
        },
        kQuietMs);
}

QCoro::Task<void> SetupAction::runWish(bool start, bool isInit) {
    const std::shared_ptr<bool> alive = alive_;
    // Nobody awaits this task, so an error that left it would reach no one. A failed stop is only
    // logged, since no start is waiting on it.
    try {
        auto changing = updateStatus(start, isInit);
        co_await std::move(changing);
    } catch (...) {
        log(QStringLiteral("updateStatus failed: ") + errorText(std::current_exception()), LogLevel::warning);
        if (start && *alive) requests_.startFailed(std::current_exception());
    }
}

// ---- Connect and disconnect ----------------------------------------------------------------------------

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
    if (isInit) {
        auto starting = applyAndListen();
        co_await std::move(starting);
        co_return;
    }
    // restartConnection calls updateStatus(true, true) when the core is ready, so this call has
    // nothing left to do. That second pass takes the isInit branch above and does not arrive here
    // again, but with TUN wanted it does repeat startAfterChecks.
    if (!core().isCompleted()) {
        auto restarting = restartConnection(true);
        co_await std::move(restarting);
        co_return;
    }
    // A start not flagged as the first one does nothing while the application is still being set
    // up.
    if (!container().read(initProvider)) co_return;
    auto starting = supervision_.handleStart();
    co_await std::move(starting);
    // A start whose listener did not open is stopped again: nothing to apply for it.
    if (*alive && session_.startTime) apply_.applyProfileDebounce(true);
}

QCoro::Task<void> SetupAction::applyAndListen() {
    const std::shared_ptr<bool> alive = alive_;
    // Cleared before the configuration is applied, so an initStatus that comes later returns at
    // once instead of starting a second time.
    setup().globalState().needInitStatus = false;
    // The run time goes to 0 before the listener is open; setRunTimeNone in the handler below
    // takes it back when the apply fails.
    container().notifier(runTimeProvider).setValue(0);
    try {
        SetupSupervisionSteps& supervision = supervision_;
        // The step captures the supervision and not this, so it does not depend on this action
        // still being there when applyProfile runs it.
        SetupApplySteps::Step listen = [&supervision] { return supervision.handleStart(); };
        auto applying = apply_.applyProfile(true, false, std::move(listen));
        co_await std::move(applying);
    } catch (...) {
        // The error ends here: updateStatus returns normally to its caller, and the waiting start
        // learns of the failure through startFailed.
        log(QStringLiteral("setup failed: ") + errorText(std::current_exception()), LogLevel::warning);
        if (*alive) {
            setRunTimeNone();
            requests_.startFailed(std::current_exception());
        }
    }
}

QCoro::Task<void> SetupAction::restartConnection(bool start) {
    const std::shared_ptr<bool> alive = alive_;
    auto restarting = core_.restartCore();
    CoreRestart restart = co_await std::move(restarting);
    if (!*alive || !restart.ready()) co_return;
    // Read after the wait, so the state at the end of the core's restart decides. With start
    // false, a connection the user stopped in the meantime gets its configuration applied but is
    // not started.
    if (!start && !container().read(isStartProvider)) {
        auto applying = apply_.applyProfile(true);
        co_await std::move(applying);
        co_return;
    }
    // With isInit true the start goes through applyAndListen, which applies the configuration in
    // full, and skips the isCompleted test, so it cannot lead to another restart from there.
    auto starting = updateStatus(true, true);
    co_await std::move(starting);
}

QCoro::Task<void> SetupAction::runAskedRestart(RestartReason reason) {
    const std::shared_ptr<bool> alive = alive_;
    try {
        // The reason picks the flag: tunRecovery gives true and brings the connection up in any
        // case, tunGranted gives false and leaves a stopped connection stopped.
        auto restarting = restartConnection(restartStarts(reason));
        co_await std::move(restarting);
    } catch (...) {
        const QString error = errorText(std::current_exception());
        switch (reason) {
        case RestartReason::tunRecovery:
            log(QStringLiteral("[TUN-DIAG] controlled recovery failed: ") + error, LogLevel::error);
            break;
        case RestartReason::tunFallback:
            log(QStringLiteral("[TUN-DIAG] fallback restart failed: ") + error, LogLevel::error);
            break;
        case RestartReason::tunGranted:
            log(QStringLiteral("[TUN-DIAG] restart after the grant failed: ") + error, LogLevel::error);
            // The start the user asked for ends here, for this reason.
            if (*alive) requests_.startFailed(std::current_exception());
            break;
        case RestartReason::tunReauthorized:
            log(QStringLiteral("[TUN-DIAG] restart after the new authorisation failed: ") + error,
                LogLevel::error);
            break;
        }
    }
}

QCoro::Task<void> SetupAction::recoverAfterCoreCrash() {
    // The session is paused, not ended as in stopWithoutCore, because the restart below continues
    // it.
    supervision_.pauseSession();
    try {
        auto restarting = restartConnection(true);
        co_await std::move(restarting);
    } catch (...) {
        log(QStringLiteral("[CORE-RECOVER] 自动重启失败: ") + errorText(std::current_exception()),
            LogLevel::error);
    }
}

QCoro::Task<bool> SetupAction::startAfterChecks() {
    const std::shared_ptr<bool> alive = alive_;
    SetupSystem* system = setup().system;
    // Without a machine interface there is nothing to ask, and the start goes ahead unchecked.
    if (!system) co_return true;
    const AppLocalizations& l = currentAppLocalizations();
    auto detecting = system->detectThirdPartyTunnel();
    const std::optional<QString> owner = co_await std::move(detecting);
    if (!*alive) co_return false;
    if (owner) {
        log(QStringLiteral("[TUN-DIAG] third-party tunnel conflict=") + *owner, LogLevel::warning);
        const QString name = thirdPartyProxyDisplayName(*owner);
        setup().globalState().lastTunnelConflictAt = setup().clockRef().nowMillis();
        // The prefix only picks the wording: "vpn:Foo" gets the VPN texts and "Foo" the proxy
        // texts. Either owner refuses the start.
        const bool vpn = owner->startsWith(QStringLiteral("vpn:"));
        MessageOptions options;
        options.title = vpn ? l.ztOtherVpnBlocksTitle(name) : l.ztOtherProxyBlocksTitle(name);
        options.confirmText = l.ztGotIt();
        options.cancelable = false;
        showDialog(vpn ? l.ztOtherVpnBlocksBody(name) : l.ztOtherProxyBlocksBody(name), options);
        // The dialog told the user why: the wait for the start ends with it.
        requests_.startRefused();
        co_return false;
    }
    // Once the notice was shown, later starts skip the listing for as long as the session keeps
    // the flag. The tunnel check above still runs for them.
    if (session_.otherProxyNoticeShown) co_return true;
    auto listing = system->listOtherProxyProcesses();
    const QStringList others = co_await std::move(listing);
    if (!*alive) co_return false;
    QStringList names;
    for (const QString& other : others) {
        // Different processes can share one user-facing name. If two of three processes map to the
        // same name, the notice lists two names.
        const QString name = userFacingProxyName(other);
        if (!names.contains(name)) names.append(name);
    }
    if (!names.isEmpty()) {
        // Set only when something was found, so a start that finds no proxy leaves the next one to
        // look again. The notice is advice: the start goes on and the result stays true.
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
    // clearRunState sets this again at the end; it comes first here so that what follows the run
    // time reacts before the session is taken down.
    setRunTimeNone();
    supervision_.endSession();
    // A restart on its way would start the connection again.
    core_.cancelRestart();
    core().cancelPending();
    // A new core counts its traffic from zero: there is nothing to reset.
    clearRunState();
}

QCoro::Task<void> SetupAction::handleStop() {
    return supervision_.stop();
}

// ---- Start-up and small entry points -------------------------------------------------------------------

QCoro::Task<void> SetupAction::initStatus() {
    // False once applyAndListen has run, for example after a tap on connect during the start-up.
    // Starting again here would repeat that work.
    if (!setup().globalState().needInitStatus) {
        log(QStringLiteral("init status cancel"));
        co_return;
    }
    log(QStringLiteral("init status"));
    // Neither running nor set to run by itself: the configuration is applied without a listener
    // step, so the connection stays off.
    if (!isStart() && !container().read(appSettingProvider).autoRun) {
        auto applying = apply_.applyProfile(true);
        co_await std::move(applying);
        co_return;
    }
    auto starting = updateStatus(true, true);
    co_await std::move(starting);
}

void SetupAction::tryCheckIp() {
    const NetworkDetectionState& state = container().read(networkDetectionProvider);
    // Asks only when the card is idle and empty, as after a time-out. A lookup under way or an
    // address already shown is left alone.
    if (!state.ipInfo && !state.isLoading) bumpCheckIp();
}

} // namespace qv
