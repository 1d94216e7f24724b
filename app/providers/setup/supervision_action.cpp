/*
 * Starts, watches and ends a running connection. handleStart opens the core's listener, publishes
 * the run time and arms two timers: one for traffic, run time and the transport checks, one for
 * the keepalive probe. The checks count failures in the shared SetupSession and act only after
 * several in a row, by a restart, a fall-back to the system proxy or a stop. The timer work is not
 * awaited, so a pass can outlive the session or the action itself; passes therefore hold a copy of
 * alive_ and test it after an await before they touch members again.
 */
#include "providers/setup/supervision_action.h"

#include "core/core_port.h"
#include "corelink/request.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/setup/restart_requests.h"
#include "providers/setup/start_requests.h"
#include "providers/setup/transport_action.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "storage/preferences.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace qv {

namespace {

// A public plain-HTTP endpoint that answers 204 with an empty body.
constexpr char kProbeUrl[] = "http://www.gstatic.com/generate_204";

// Clears a busy flag when the pass ends, also by an exception.
struct BusyFlag {
    bool& flag;
    std::shared_ptr<bool> alive;
    explicit BusyFlag(bool& f, std::shared_ptr<bool> a) : flag(f), alive(std::move(a)) { flag = true; }
    ~BusyFlag() {
        // The flag is a reference into the session. Once the owner has gone it may dangle, so it
        // is written only while alive still says true.
        if (*alive) flag = false;
    }
};

} // namespace

QCoro::Task<void> SupervisionAction::handleStart() {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    SetupSession& current = session_;
    Clock& clock = setup().clockRef();
    // A start time that is already set is kept, so the run time goes on counting from it. It is
    // set before the listener is awaited, which means the wait counts as run time.
    if (!current.startTime) current.startTime = clock.nowMillis();
    if (!c.read(suspendProvider)) {
        // The run time, which the connect button and the desktop's proxy follow, waits for the listener:
        // while the mixed port is not open nothing is connected.
        auto listening = core().startListener();
        const bool listens = co_await std::move(listening);
        // The local copy of alive_ lives in the coroutine's frame and can be read even when the
        // action was destroyed during the wait. Nothing reached through this may be used before
        // the test.
        if (!*alive) co_return;
        if (!listens) {
            auto failing = listenerFailed();
            co_await std::move(failing);
            co_return;
        }
    }
    // Published at once, so that watchers need not wait a second for the first tick.
    updateRunTime();
    auto traffic = updateTraffic(); // not awaited
    // The 20 s grace of the checks counts from here, after the listener has opened, and not from
    // startTime, which was set before the wait.
    if (!current.sessionStartedAt) current.sessionStartedAt = clock.nowMillis();
    // A count of zero begins the phase of frequent checks again, and the failure counts start
    // afresh with it.
    current.tickCount = 0;
    current.tunVerifyFailures = 0;
    current.proxyVerifyFailures = 0;
    tickTimer_ = std::make_unique<Timer>(clock);
    tickTimer_->start(
        kTickMs, [this] { tick(); }, true);
    startKeepalive();
}

QCoro::Task<void> SupervisionAction::listenerFailed() {
    const std::shared_ptr<bool> alive = alive_;
    // Read before the first await, so the log, the search for the holder and the user's text all
    // name the same port, even if the setting changes meanwhile.
    const int port = container().read(patchClashConfigProvider).mixedPort;
    log(QStringLiteral("startListener failed: mixed port ") + QString::number(port), LogLevel::warning);
    auto stopping = stop();
    co_await std::move(stopping);
    if (!*alive) co_return;
    // Stays empty when no lookup is provided or the lookup names nobody; the text then says only
    // that the port could not be opened.
    std::optional<QString> holder;
    if (setup().portHolder) {
        auto asking = setup().portHolder(port);
        holder = co_await std::move(asking);
        if (!*alive) co_return;
    }
    const AppLocalizations& l = currentAppLocalizations();
    requests_.startFailed(holder ? l10nJoin({l.ztPortHeldByOther(*holder, port), l.ztPortHeldByOther2()})
                                 : l.ztPortCouldNotOpen(port));
}

QCoro::Task<void> SupervisionAction::stop() {
    // The timers and session flags go before the listener is closed, so no tick or probe starts
    // against a listener that is going away.
    endSession();
    // Stopped from here on, its TUN refusals forgotten: what runs while the listener closes (the apply that
    // follows the current profile's removal at sign-out) finds no connection to ask TUN's rights for.
    setRunTimeNone();
    auto stopping = core().stopListener();
    co_await std::move(stopping);
}

void SupervisionAction::endSession() {
    SetupSession& current = session_;
    current.startTime.reset();
    stopTimers();
    current.probeBusy = false;
    current.systemProxyAutoOffDone = false;
    current.fallbackEnabledSystemProxy = false;
    current.tunRecoveryDone = false;
    current.tunVerifyBusy = false;
    // With both TUN marks cleared, requestAdmin may try TUN again in the next session. The marks
    // for notices already shown are not touched here, so a new session alone does not repeat those
    // notices.
    current.tunSkippedThisSession = false;
    current.tunFailedThisSession = false;
    current.keepaliveFailures = 0;
    current.tunVerifyFailures = 0;
    current.proxyVerifyFailures = 0;
    current.sessionStartedAt.reset();
    container().notifier(desktopProxyUnsetProvider).setValue(std::nullopt);
}

void SupervisionAction::stopTimers() {
    tickTimer_.reset();
    keepaliveTimer_.reset();
}

void SupervisionAction::pauseSession() {
    SetupSession& current = session_;
    // Checks still waiting for an answer find no startTime afterwards and drop their result. The
    // keepalive timer is left running, since its pass returns at once without a start time.
    // tunRecoveryDone stays set, so a second series of TUN failures leads to the fall-back and not
    // to another recovery.
    current.startTime.reset();
    current.sessionStartedAt.reset();
    tickTimer_.reset();
    setRunTimeNone();
}

void SupervisionAction::startKeepalive() {
    session_.keepaliveFailures = 0;
    keepaliveTimer_ = std::make_unique<Timer>(setup().clockRef());
    keepaliveTimer_->start(
        kKeepaliveMs, [this] { auto probing = keepaliveTick(); }, true);
}

void SupervisionAction::tick() {
    SetupServices& s = setup();
    SetupSession& current = session_;
    // In the background a tick works only when the count so far divides by 5: at 0 and 5 it
    // samples, at 1 to 4 it only counts.
    if (s.inBackground && s.inBackground() && current.tickCount % kBackgroundTickEvery != 0) {
        ++current.tickCount;
        return;
    }
    updateRunTime();
    auto traffic = updateTraffic(); // not awaited
    const int n = ++current.tickCount;
    // The count is raised before the test, so the first check comes at the third tick. In the
    // foreground the checks run at 3, 6, 9 and so on up to 60, then at 90, 120 and every 30 after
    // that.
    const int period = n > kFastCheckTicks ? kSlowCheckPeriod : kFastCheckPeriod;
    if (n % period != 0) return;
    auto tun = verifyTunConnected();
    auto proxy = verifySystemProxyConnected();
}

void SupervisionAction::updateRunTime() {
    const std::optional<qint64> start = session_.startTime;
    auto& runTime = container().notifier(runTimeProvider);
    if (!start) {
        runTime.setValue(std::nullopt);
        return;
    }
    runTime.setValue(Clock::instance().nowMillis() - *start);
}

QCoro::Task<void> SupervisionAction::updateTraffic() {
    ActionServices& s = services();
    StateContainer& c = container();
    const std::shared_ptr<bool> alive = alive_;
    if (!s.core) co_return;
    // Read once, so that the sample and the total of one pass cover the same kind of traffic even
    // if the setting changes between the two questions.
    const bool onlyProxy = c.read(appSettingProvider).onlyStatisticsProxy;
    auto sampling = s.core->getTraffic(onlyProxy);
    const Traffic traffic = co_await std::move(sampling);
    if (!*alive) co_return;
    c.notifier(trafficsProvider).addTraffic(traffic);
    auto totalling = s.core->getTotalTraffic(onlyProxy);
    const Traffic total = co_await std::move(totalling);
    if (!*alive) co_return;
    c.notifier(totalTrafficProvider).setValue(total);
}

QCoro::Task<void> SupervisionAction::keepaliveTick() {
    SetupSession& current = session_;
    // Without a start time the session is stopped or paused. A probe still in flight is not joined
    // by a second one.
    if (!current.startTime || current.probeBusy) co_return;
    const qint64 now = setup().clockRef().nowMillis();
    if (current.sessionStartedAt && now - *current.sessionStartedAt < kGraceMs) co_return;
    const int port = container().read(patchClashConfigProvider).mixedPort;
    if (port <= 0) co_return;
    const std::shared_ptr<bool> alive = alive_;
    bool ok = false;
    {
        // The inner scope clears the busy flag before the result is judged, also when the probe
        // throws.
        BusyFlag busy(current.probeBusy, alive);
        auto probing = probeThroughProxy(port);
        ok = co_await std::move(probing);
    }
    // A stop during the probe makes its result meaningless; a failure must not count against a
    // session that has ended.
    if (!*alive || !current.startTime) co_return;
    if (ok) {
        if (current.keepaliveFailures > 0) log(QStringLiteral("[KEEPALIVE] 隧道探活恢复正常"));
        current.keepaliveFailures = 0;
        co_return;
    }
    // Equality, not "at least", gives one warning per series: the third failure in a row logs, the
    // fourth and later ones stay silent until a success sets the count back to zero.
    if (++current.keepaliveFailures == kKeepaliveFailuresToWarn)
        log(QStringLiteral("[KEEPALIVE] 探活连续失败(只记录,唔会重启核心)"), LogLevel::warning);
}

QCoro::Task<bool> SupervisionAction::probeThroughProxy(int mixedPort) {
    // A probe supplied by the setup replaces the real request entirely, including its time limits.
    if (setup().probeThroughProxy) {
        auto probing = setup().probeThroughProxy(mixedPort);
        co_return co_await std::move(probing);
    }
    // A client of its own, so that nothing of the process-wide HTTP settings reaches the probe.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort)));
    // The unique_ptr below owns the reply; automatic deletion by the client would delete it a
    // second time.
    client.setAutoDeleteReplies(false);
    QNetworkRequest request{QUrl(QString::fromLatin1(kProbeUrl))};
    // Redirects are not followed, so a 3xx answer keeps its status and counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // This timeout concerns a transfer without progress. The separate timer below bounds the whole
    // request, so a reply that trickles in cannot outlast 8 s.
    request.setTransferTimeout(int(kProbeTimeoutMs));
    // Declared after the client, so it is destroyed before the client that created it.
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    limit.start(int(kProbeTimeoutMs));
    // The limit aborts a reply that is not done in time, which finishes it.
    auto finishing = replyFinished(reply.get());
    co_await std::move(finishing);
    limit.stop();
    // Without an HTTP answer the attribute is missing and toInt gives 0, which fails the test
    // below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return reply->error() == QNetworkReply::NoError && (status == 204 || status == 200);
}

QCoro::Task<void> SupervisionAction::verifyTunConnected() {
    StateContainer& c = container();
    SetupSession& current = session_;
    // tick does not await this check, so a slow one can still be waiting when the next is due;
    // tunVerifyBusy makes the later one return.
    if (!current.startTime || !c.read(realTunEnableProvider) || current.tunVerifyBusy ||
        !current.sessionStartedAt)
        co_return;
    SetupServices& s = setup();
    const qint64 age = s.clockRef().nowMillis() - *current.sessionStartedAt;
    if (age < kGraceMs) {
        log(QStringLiteral("[TUN-DIAG] desktop transport startup grace age=") + QString::number(age / 1000) +
            QStringLiteral("s"));
        co_return;
    }
    const std::shared_ptr<bool> alive = alive_;
    // Without a system service there is nothing to ask, and TUN counts as carrying traffic.
    bool ok = true;
    bool userWantsProxy = false;
    {
        BusyFlag busy(current.tunVerifyBusy, alive);
        if (s.system) {
            auto verifying = s.system->verifyDesktopTunTransport();
            ok = co_await std::move(verifying);
            if (!*alive) co_return;
        }
        if (s.userWantsSystemProxy) {
            auto reading = s.userWantsSystemProxy();
            // What the user last chose by hand, which can differ from the switch as it stands now,
            // since the fall-back turns that on too. A missing store or key reads as false.
            userWantsProxy = co_await std::move(reading);
        } else {
            Preferences& prefs = services().preferences ? *services().preferences : preferences();
            PreferencesStore* store = prefs.store();
            userWantsProxy =
                store && store->getBool(QStringLiteral("zt_user_system_proxy_on")).value_or(false);
        }
    }
    // The session may have ended, or TUN may have been turned off, during the waits; the answer
    // then no longer describes anything that runs.
    if (!*alive || !current.startTime) co_return;
    if (!c.read(realTunEnableProvider)) co_return;
    // Each failure is logged, a success only when it differs from the last result.
    if (!ok || current.lastTunOk != ok)
        log(QStringLiteral("[TUN-DIAG] desktop transport ok=") + boolText(ok),
            ok ? LogLevel::info : LogLevel::warning);
    current.lastTunOk = ok;
    if (ok) {
        // A proxy that the fall-back turned on always goes off again. One the user did not choose
        // goes off once per session, and one the user chose stays. systemProxyAutoOffDone is set
        // even if nothing was switched, so a proxy turned on later is kept.
        bool switchOff = false;
        if (current.fallbackEnabledSystemProxy)
            switchOff = true;
        else if (!userWantsProxy)
            switchOff = !current.systemProxyAutoOffDone;
        current.systemProxyAutoOffDone = true;
        if (switchOff && c.read(networkSettingProvider).systemProxy) {
            current.fallbackEnabledSystemProxy = false;
            transport_.setSystemProxy(false);
            log(QStringLiteral(
                    "[TUN-DIAG] TUN takeover confirmed → system proxy turned off once (TUN covers all "
                    "traffic; user may turn it back on and it will be kept)"),
                LogLevel::warning);
        }
        current.tunVerifyFailures = 0;
        co_return;
    }
    // Five failures in a row are needed. With checks every 3 s from the start, those at 3 to 18 s
    // fall into the grace, those at 21, 24, 27, 30 and 33 s count, and the last one acts.
    if (++current.tunVerifyFailures < kTunFailuresToAct) co_return;
    current.tunVerifyFailures = 0;
    if (!current.tunRecoveryDone) {
        current.tunRecoveryDone = true;
        log(QStringLiteral(
                "[TUN-DIAG] desktop transport failed repeatedly; performing one controlled core/TUN "
                "recovery"),
            LogLevel::warning);
        // Paused before the restart is asked for, so that no tick judges the transport while the
        // core is going down.
        pauseSession();
        restarts_.ask(RestartReason::tunRecovery);
        co_return;
    }
    // The second series gives TUN up. The mark comes first: while it stands, requestAdmin answers
    // false to a request for TUN, so the restart asked for below does not bring it back.
    current.tunSkippedThisSession = true;
    transport_.setRealTun(false);
    transport_.ensureFallbackTransport(currentAppLocalizations().ztTunTwiceNoTakeover());
    restarts_.ask(RestartReason::tunFallback);
}

QCoro::Task<void> SupervisionAction::verifySystemProxyConnected() {
    StateContainer& c = container();
    SetupSession& current = session_;
    if (!current.startTime) co_return;
    if (!c.read(networkSettingProvider).systemProxy) {
        // With the switch off there is nothing to point applications at, so the address shown for
        // that purpose is withdrawn.
        c.notifier(desktopProxyUnsetProvider).setValue(std::nullopt);
        co_return;
    }
    SetupSystem* system = setup().system;
    if (!system) co_return;
    const std::shared_ptr<bool> alive = alive_;
    const int port = c.read(patchClashConfigProvider).mixedPort;
    auto checking = system->checkDesktopSystemProxy(port);
    const DesktopProxyCheck check = co_await std::move(checking);
    if (!*alive) co_return;
    if (check == DesktopProxyCheck::noDesktopSettings) {
        // Nothing could be set: stopping the connection would help no one, so it stays, and the user is told
        // once where the core listens, for the applications that can be pointed at it.
        const QString address = QStringLiteral("127.0.0.1:") + QString::number(port);
        // A desktop without proxy settings is not a failure that leads to a stop, so the series is
        // broken here.
        current.proxyVerifyFailures = 0;
        current.lastSystemProxyOk = false;
        // The comparison keeps the log to one line per address; the same answer comes back at each
        // check.
        if (c.read(desktopProxyUnsetProvider) != address) {
            log(QStringLiteral("[PROXY-DIAG] the desktop has no proxy settings; the core listens on ") +
                    address,
                LogLevel::warning);
            c.notifier(desktopProxyUnsetProvider).setValue(address);
        }
        if (!current.desktopProxyUnsetNoticeShown) {
            current.desktopProxyUnsetNoticeShown = true;
            notify(currentAppLocalizations().ztDesktopProxyNotSet(address));
        }
        co_return;
    }
    c.notifier(desktopProxyUnsetProvider).setValue(std::nullopt);
    const bool ok = check == DesktopProxyCheck::inEffect;
    if (!ok || current.lastSystemProxyOk != ok)
        log(QStringLiteral("[PROXY-DIAG] desktop system proxy ok=") + boolText(ok),
            ok ? LogLevel::info : LogLevel::warning);
    current.lastSystemProxyOk = ok;
    if (ok) {
        current.proxyVerifyFailures = 0;
        // A proxy seen in effect again arms the notice once more, so a later takeover by another
        // program is told anew.
        current.proxyTakenOverNoticeShown = false;
        co_return;
    }
    // Three failures in a row are needed and there is no grace: checks failing at 3, 6 and 9 s
    // after the start act at the third.
    if (++current.proxyVerifyFailures < kProxyFailuresToAct) co_return;
    current.proxyVerifyFailures = 0;
    const AppLocalizations& l = currentAppLocalizations();
    // Without TUN the system proxy is the only transport, so losing it ends the connection. With
    // TUN the traffic still has a way, and the user is only told, once until the proxy is back in
    // effect.
    if (!c.read(realTunEnableProvider)) {
        auto stopping = stop();
        co_await std::move(stopping);
        if (!*alive) co_return;
        setRunTimeNone();
        notify(l.ztSystemProxyOccupied());
        co_return;
    }
    if (current.proxyTakenOverNoticeShown) co_return;
    current.proxyTakenOverNoticeShown = true;
    notify(l10nJoin({l.ztCompatModeTakenOver(), l.ztTrafficStillOnTun(), l.ztQuitOtherProxyToTakeOver()}));
}

} // namespace qv
