// The running connection: the 1 s tick, the keepalive through the mixed port, the checks that TUN and the
// system proxy really carry traffic, and the fall-back to the system proxy.

#include "storage/preferences.h"

#include "base/print.h"
#include "base/utils.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "providers/config/config_state.h"
#include "providers/setup/app_state_connection.h"
#include "providers/setup/connection_state.h"
#include "providers/setup/core_action.h"
#include "providers/setup/setup_action.h"
#include "providers/shell/common_actions.h"
#include "providers/shell/global_services.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroNetworkReply>

namespace qv {

namespace {

// A public plain-HTTP endpoint that answers 204 with an empty body.
constexpr char kProbeUrl[] = "http://www.gstatic.com/generate_204";

// Clears a busy flag when the pass ends, also by an exception.
struct BusyFlag {
    // A reference into session_, so it dangles once the SetupAction is destroyed while a check is
    // still suspended.
    bool& flag;
    // A shared copy that outlives the owner; the destructor reads it before writing through flag.
    std::shared_ptr<bool> alive;
    explicit BusyFlag(bool& f, std::shared_ptr<bool> a) : flag(f), alive(std::move(a)) { flag = true; }
    ~BusyFlag() {
        if (*alive) flag = false;
    }
};

} // namespace

// Runs on each start of the connection: stamps the start, opens the core's listener unless
// suspended, then resets the counters and starts the two timers that drive every check below. The
// timers come last, so no check can run while the listener is still opening.
QCoro::Task<void> SetupAction::_handleStart() {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    Clock& clock = setup().clockRef();
    // A start time that is still set is kept, so a repeated start does not set the run time back.
    // A restart that wants a new one must clear it first, as the recovery paths here do.
    if (!session_.startTime) session_.startTime = clock.nowMillis();
    CommonAction& common = c.notifier(commonActionProvider);
    common.updateRunTime();
    auto traffic = common.updateTraffic(); // not awaited
    if (!c.read(suspendProvider)) {
        auto listening = core().startListener();
        co_await std::move(listening);
        // The object may have been destroyed during the wait. From here only the local copy of the
        // flag can be read until it has been checked; the same holds after every co_await in this
        // class.
        if (!*alive) co_return;
    }
    // Taken after the listener has opened, because the grace periods of the keepalive and the TUN
    // check are measured from it.
    if (!session_.sessionStartedAt) session_.sessionStartedAt = clock.nowMillis();
    // A count of zero also brings back the fast check period, so a new start is watched closely
    // again.
    session_.tickCount = 0;
    session_.tunVerifyFailures = 0;
    session_.proxyVerifyFailures = 0;
    tickTimer_ = std::make_unique<Timer>(clock);
    tickTimer_->start(
        kTickMs, [this] { tick(); }, true);
    _startDesktopKeepalive();
}

// Failures counted before this start say nothing about the new connection, so the count begins
// again with the timer.
void SetupAction::_startDesktopKeepalive() {
    session_.keepaliveFailures = 0;
    keepaliveTimer_ = std::make_unique<Timer>(setup().clockRef());
    keepaliveTimer_->start(
        kKeepaliveMs, [this] { auto probing = _desktopKeepaliveTick(); }, true);
}

// One pass updates the run time and traffic, and on some passes also starts the transport checks.
// In the background only passes whose count so far is a multiple of kBackgroundTickEvery do any
// work; the others just count, so that the next multiple is reached.
void SetupAction::tick() {
    SetupServices& s = setup();
    if (s.inBackground && s.inBackground() && session_.tickCount % kBackgroundTickEvery != 0) {
        ++session_.tickCount;
        return;
    }
    CommonAction& common = container().notifier(commonActionProvider);
    common.updateRunTime();
    auto traffic = common.updateTraffic(); // not awaited
    const int n = ++session_.tickCount;
    // Up to and including tick kFastCheckTicks the short period applies, after that the slow one.
    // With a period of 5, for example, the checks would start at ticks 5, 10, 15 and so on.
    const int period = n > kFastCheckTicks ? kSlowCheckPeriod : kFastCheckPeriod;
    if (n % period != 0) return;
    // Both checks are started without being awaited, so a slow one holds up neither the tick nor
    // the other. Each decides for itself whether it applies.
    auto tun = _verifyDesktopTunConnected();
    auto proxy = _verifyDesktopSystemProxyConnected();
}

// Sends one probe through the mixed port and keeps count of consecutive failures. The outcome is
// only logged: nothing here stops or restarts the core.
QCoro::Task<void> SetupAction::_desktopKeepaliveTick() {
    // probeBusy keeps probes from overlapping when one takes longer than the timer's interval.
    if (!session_.startTime || session_.probeBusy) co_return;
    const qint64 now = setup().clockRef().nowMillis();
    if (session_.sessionStartedAt && now - *session_.sessionStartedAt < kGraceMs) co_return;
    const int port = container().read(patchClashConfigProvider).mixedPort;
    if (port <= 0) co_return;
    const std::shared_ptr<bool> alive = alive_;
    bool ok = false;
    {
        // The inner block ends the busy state as soon as the probe is done, before its result is
        // judged.
        BusyFlag busy(session_.probeBusy, alive);
        auto probing = _probeThroughProxy(port);
        ok = co_await std::move(probing);
    }
    // A stop during the probe clears startTime; the result then belongs to a connection that has
    // ended and must not be counted.
    if (!*alive || !session_.startTime) co_return;
    if (ok) {
        if (session_.keepaliveFailures > 0) log(QStringLiteral("[KEEPALIVE] 隧道探活恢复正常"));
        session_.keepaliveFailures = 0;
        co_return;
    }
    // Compared with ==, so a long outage is warned about once, when the count reaches the
    // threshold, and not at each further failure. A success sets the count to zero and arms the
    // warning again.
    if (++session_.keepaliveFailures == kKeepaliveFailuresToWarn)
        log(QStringLiteral("[KEEPALIVE] 探活连续失败(只记录,唔会重启核心)"), LogLevel::warning);
}

QCoro::Task<bool> SetupAction::_probeThroughProxy(int mixedPort) {
    if (setup().probeThroughProxy) {
        auto probing = setup().probeThroughProxy(mixedPort);
        co_return co_await std::move(probing);
    }
    // A client of its own, so that nothing of the process-wide HTTP settings reaches the probe.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort)));
    // The unique_ptr below owns the reply; automatic deletion by the manager would free it a
    // second time.
    client.setAutoDeleteReplies(false);
    QNetworkRequest request{QUrl(QString::fromLatin1(kProbeUrl))};
    // A redirect, such as a login page's 302, must show up as its own status and fail the probe.
    // If it were followed, the page's 200 would pass as success.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(kProbeTimeoutMs));
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    // The transfer timeout above starts over whenever bytes arrive, so a trickling answer could go
    // on past it. This timer limits the whole request.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    limit.start(int(kProbeTimeoutMs));
    // The limit aborts a reply that is not done in time, which finishes it.
    co_await reply.get();
    limit.stop();
    reply->readAll();
    // Without any HTTP response the attribute is invalid and gives 0, which fails the test below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return reply->error() == QNetworkReply::NoError && (status == 204 || status == 200);
}

// Checks that TUN really carries traffic and acts on repeated failure in two stages: first one
// restart of the core with TUN, later TUN off and the system proxy in its place. A success may
// instead switch off a system proxy that is no longer needed.
QCoro::Task<void> SetupAction::_verifyDesktopTunConnected() {
    StateContainer& c = container();
    if (!session_.startTime || !c.read(realTunEnableProvider) || session_.tunVerifyBusy ||
        !session_.sessionStartedAt)
        co_return;
    SetupServices& s = setup();
    const qint64 age = s.clockRef().nowMillis() - *session_.sessionStartedAt;
    if (age < kGraceMs) {
        log(QStringLiteral("[TUN-DIAG] desktop transport startup grace age=") + QString::number(age / 1000) +
            QStringLiteral("s"));
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    // Stays true when there is no system service to ask, so a missing check never counts as a
    // failure.
    bool ok = true;
    bool userWantsProxy = false;
    {
        BusyFlag busy(session_.tunVerifyBusy, alive);
        if (s.system) {
            auto verifying = s.system->verifyDesktopTunTransport();
            ok = co_await std::move(verifying);
            if (!*alive) co_return;
        }
        if (s.userWantsSystemProxy) {
            auto reading = s.userWantsSystemProxy();
            userWantsProxy = co_await std::move(reading);
        } else {
            Preferences& prefs = services().preferences ? *services().preferences : preferences();
            PreferencesStore* store = prefs.store();
            userWantsProxy =
                store && store->getBool(QStringLiteral("zt_user_system_proxy_on")).value_or(false);
        }
    }
    // The user may have stopped the connection or lost TUN during the waits above, so both
    // conditions are read again before anything is changed.
    if (!*alive || !session_.startTime) co_return;
    if (!c.read(realTunEnableProvider)) co_return;
    // Each failure is logged, but a success only when it differs from the last result, which keeps
    // a healthy connection from filling the log.
    if (!ok || session_.lastTunOk != ok)
        log(QStringLiteral("[TUN-DIAG] desktop transport ok=") + boolText(ok),
            ok ? LogLevel::info : LogLevel::warning);
    session_.lastTunOk = ok;
    if (ok) {
        bool switchOff = false;
        // A proxy switched on as a fallback goes off once TUN works. One the user never asked for
        // goes off only at the first success, and one the user wants stays on.
        if (session_.fallbackEnabledSystemProxy)
            switchOff = true;
        else if (!userWantsProxy)
            switchOff = !session_.systemProxyAutoOffDone;
        // Set at the first success even when nothing is switched off, so a system proxy turned on
        // later is left alone by the following checks.
        session_.systemProxyAutoOffDone = true;
        if (switchOff && c.read(networkSettingProvider).systemProxy) {
            session_.fallbackEnabledSystemProxy = false;
            setSystemProxy(false);
            log(QStringLiteral(
                    "[TUN-DIAG] TUN takeover confirmed → system proxy turned off once (TUN covers all "
                    "traffic; user may turn it back on and it will be kept)"),
                LogLevel::warning);
        }
        session_.tunVerifyFailures = 0;
        co_return;
    }
    // Only consecutive failures add up, since a success sets the count to zero. With a threshold
    // of 3, the first two return here, and the third acts and starts a new count.
    if (++session_.tunVerifyFailures < kTunFailuresToAct) co_return;
    session_.tunVerifyFailures = 0;
    CoreAction& coreAction = c.notifier(coreActionProvider);
    if (!session_.tunRecoveryDone) {
        session_.tunRecoveryDone = true;
        log(QStringLiteral(
                "[TUN-DIAG] desktop transport failed repeatedly; performing one controlled core/TUN "
                "recovery"),
            LogLevel::warning);
        // _handleStart keeps times that are still set, so both are cleared here. Otherwise the
        // restarted core would be judged by the old start and get no grace period.
        session_.startTime.reset();
        session_.sessionStartedAt.reset();
        stopTick();
        setRunTimeNone();
        // The tick does not await this task, so a failure has to be caught and logged here.
        try {
            auto restarting = coreAction.restartCore(true);
            co_await std::move(restarting);
        } catch (...) {
            log(QStringLiteral("[TUN-DIAG] controlled recovery failed: ") +
                    errorText(std::current_exception()),
                LogLevel::error);
        }
        co_return;
    }
    // While this flag is set, _requestAdmin answers a wish for TUN with false, so the restart
    // below comes up without it. resetTunSessionFlags lifts it.
    session_.tunSkippedThisSession = true;
    setRealTun(false);
    _ensureFallbackTransport(currentAppLocalizations().ztTunTwiceNoTakeover());
    try {
        auto restarting = coreAction.restartCore(true);
        co_await std::move(restarting);
    } catch (...) {
        log(QStringLiteral("[TUN-DIAG] fallback restart failed: ") + errorText(std::current_exception()),
            LogLevel::error);
    }
}

// Checks that the system proxy still leads to the mixed port. What repeated failure means depends
// on TUN: without it the connection is stopped, with it the user is only told.
QCoro::Task<void> SetupAction::_verifyDesktopSystemProxyConnected() {
    StateContainer& c = container();
    if (!session_.startTime || !c.read(networkSettingProvider).systemProxy) co_return;
    SetupSystem* system = setup().system;
    if (!system) co_return;
    const std::shared_ptr<bool> alive = alive_;
    auto verifying = system->verifyDesktopSystemProxy(c.read(patchClashConfigProvider).mixedPort);
    const bool ok = co_await std::move(verifying);
    if (!*alive) co_return;
    if (!ok || session_.lastSystemProxyOk != ok)
        log(QStringLiteral("[PROXY-DIAG] desktop system proxy ok=") + boolText(ok),
            ok ? LogLevel::info : LogLevel::warning);
    session_.lastSystemProxyOk = ok;
    if (ok) {
        session_.proxyVerifyFailures = 0;
        // A success arms the notice again, so a later takeover by another program is told anew.
        session_.proxyTakenOverNoticeShown = false;
        co_return;
    }
    if (++session_.proxyVerifyFailures < kProxyFailuresToAct) co_return;
    session_.proxyVerifyFailures = 0;
    const AppLocalizations& l = currentAppLocalizations();
    // With TUN off the system proxy was the only carrier, so the connection is ended rather than
    // shown as running without traffic.
    if (!c.read(realTunEnableProvider)) {
        auto stopping = handleStop();
        co_await std::move(stopping);
        if (!*alive) co_return;
        setRunTimeNone();
        notify(l.ztSystemProxyOccupied());
        co_return;
    }
    if (session_.proxyTakenOverNoticeShown) co_return;
    session_.proxyTakenOverNoticeShown = true;
    notify(l10nJoin({l.ztCompatModeTakenOver(), l.ztTrafficStillOnTun(), l.ztQuitOtherProxyToTakeOver()}));
}

// Makes sure the system proxy carries traffic when TUN cannot, and tells the user why: as a
// passing notice, or with persistent as a dialog that has to be confirmed.
void SetupAction::_ensureFallbackTransport(const QString& reason, bool persistent) {
    const AppLocalizations& l = currentAppLocalizations();
    QString text;
    if (container().read(networkSettingProvider).systemProxy) {
        text = l.ztKeptSystemProxyCarrying(l10nClause(reason));
    } else {
        // Marks the proxy as switched on by the program, so the next good TUN check takes it back.
        // A proxy that was already on does not get this mark.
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
    options.cancelable = false;
    showDialog(text, options);
}

// ---- Core crash ----------------------------------------------------------------------------------------

QCoro::Task<void> SetupAction::recoverAfterCoreCrash() {
    // Clears the session and stops the tick before the restart, so that no check judges the core
    // while it is down and the next start gets fresh times.
    session_.startTime.reset();
    session_.sessionStartedAt.reset();
    stopTick();
    setRunTimeNone();
    try {
        auto restarting = container().notifier(coreActionProvider).restartCore(true);
        co_await std::move(restarting);
    } catch (...) {
        log(QStringLiteral("[CORE-RECOVER] 自动重启失败: ") + errorText(std::current_exception()),
            LogLevel::error);
    }
}

} // namespace qv
