// The supervision of a running connection on a fake clock: the tick's cadence, the keepalive, the TUN and
// system-proxy checks with their recoveries. The core is a stand-in that answers at once, because the real
// one cannot follow a clock that the test moves.

#include "connect_support.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"

#include <QCoreApplication>

using namespace qv;

namespace {

// Needs neither a process nor a timer to answer, so the work of a fake second ends within a few
// rounds of the event loop. The fields say what to answer and count what was asked.
struct InstantCore final : qvtest::CorePortStub {
    int setups = 0, shutdowns = 0, listenerStarts = 0, listenerStops = 0;
    bool listens = true; // what startListener answers
    Traffic traffic, total;
    QList<bool> trafficOnlyProxy;
    std::optional<QString> setupAnswer = QString(); // none: the core never answers
    QCoro::Task<std::optional<QString>> setupConfig(SetupParams, Step whileLoading) override {
        ++setups;
        if (whileLoading) {
            auto loading = whileLoading();
            co_await std::move(loading);
        }
        co_return setupAnswer;
    }
    QCoro::Task<Traffic> getTraffic(bool onlyProxy) override {
        trafficOnlyProxy << onlyProxy;
        co_return traffic;
    }
    QCoro::Task<Traffic> getTotalTraffic(bool) override { co_return total; }
    QCoro::Task<bool> startListener() override {
        ++listenerStarts;
        co_return listens;
    }
    QCoro::Task<bool> stopListener() override {
        ++listenerStops;
        co_return true;
    }
    QCoro::Task<bool> shutdown(bool) override {
        ++shutdowns;
        co_return true;
    }
};

// Counts the transport checks and answers them from flags that a test may flip while the
// connection runs.
struct CountingSystem final : SetupSystem {
    bool tunWorks = true, proxyWorks = true, noDesktopSettings = false;
    int tunChecks = 0, proxyChecks = 0;
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override { co_return std::nullopt; }
    QCoro::Task<QStringList> listOtherProxyProcesses() override { co_return {}; }
    QCoro::Task<bool> verifyDesktopTunTransport() override {
        ++tunChecks;
        co_return tunWorks;
    }
    QCoro::Task<DesktopProxyCheck> checkDesktopSystemProxy(int) override {
        ++proxyChecks;
        if (noDesktopSettings) co_return DesktopProxyCheck::noDesktopSettings;
        co_return proxyWorks ? DesktopProxyCheck::inEffect : DesktopProxyCheck::notInEffect;
    }
    QCoro::Task<AuthorizeCode> authorizeCore() override { co_return AuthorizeCode::none; }
};

// Builds the same actions as ConnectTest, but with the core, the clock, the debouncer and the
// probe replaced, so that the supervision's time passes only in seconds(). No core is brought up
// here: the stub is in place and the client is marked initialised, which is all that start()
// needs.
class SupervisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        commonPrint().attach([this](const Log& entry) { logs << entry.payload; });
        h.services->core = &core;
        h.global->setShowHost(&host);
        setup = std::make_shared<SetupServices>();
        setup->system = &system;
        setup->clock = &clock;
        setup->debouncer = &debouncer;
        setup->probeThroughProxy = [this](int) -> QCoro::Task<bool> {
            ++probes;
            co_return probeWorks;
        };
        setup->inBackground = [this] { return background; };
        setup->userWantsSystemProxy = [this]() -> QCoro::Task<bool> { co_return wantsProxy; };
        setup->rememberUserSystemProxy = [](bool) {};
        state().notifier(setupServicesProvider).setValue(setup);
        actions = std::make_unique<SetupActions>(state(), *h.services, *setup);
        connection = std::make_unique<ClientConnectionPort>(*actions);
        h.services->connection = connection.get();
        h.services->modes = connection.get();
        state().notifier(initProvider).setValue(true);
        // The callback does nothing; the subscription is what counts. It is kept in a member so
        // that the value has a listener through the whole test.
        realTunHold = state().listen(realTunEnableProvider, [](const bool&) {});
    }
    void TearDown() override { commonPrint().detach(); }

    StateContainer& state() { return *h.container; }
    SetupAction& action() { return actions->setup; }
    ConfigApplyAction& apply() { return actions->apply; }
    SupervisionAction& supervision() { return actions->supervision; }
    TransportAction& transport() { return actions->transport; }

    void useTransports(bool tun, bool systemProxy) {
        state().notifier(patchClashConfigProvider).update([tun](PatchClashConfig p) {
            p.tun.enable = tun;
            return p;
        });
        state().notifier(networkSettingProvider).update([systemProxy](NetworkProps n) {
            n.systemProxy = systemProxy;
            return n;
        });
    }
    // Starts with the apply done inside the call, so the fake clock stands still until the first
    // seconds(). The ASSERT leaves only this helper when it fails; the test itself goes on.
    void start() {
        qvtest::run(action().updateStatus(true, true));
        ASSERT_TRUE(supervision().tickRunning());
    }
    // Moves the clock second by second, letting the work of each second finish.
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            // One second at a time, not n at once: a restart or an apply set off by one tick gets
            // its turn before the next is due. The three rounds are for coroutines whose
            // continuation is queued while an earlier round runs.
            clock.advance(1000);
            for (int j = 0; j < 3; ++j)
                QCoreApplication::processEvents();
        }
    }
    int logCount(const QString& text) const { return int(logs.count(text)); }

    qvtest::FakeClock clock;
    qvtest::ActionHome h;
    Debouncer debouncer;
    InstantCore core;
    CountingSystem system;
    connecttest::RecordingHost host;
    std::shared_ptr<SetupServices> setup;
    std::unique_ptr<SetupActions> actions;
    std::unique_ptr<ClientConnectionPort> connection;
    Subscription realTunHold;
    bool background = false, probeWorks = true, wantsProxy = false;
    int probes = 0;
    QStringList logs;
};

} // namespace

TEST_F(SupervisionTest, ChecksRunEveryThirdTickForAMinuteThenEveryThirtiethAndRarelyWhileHidden) {
    useTransports(false, true);
    start();
    seconds(120);
    EXPECT_EQ(system.proxyChecks, 20 + 2); // ticks 3..60, then 90 and 120
    EXPECT_EQ(system.tunChecks, 0);        // TUN is not running
    EXPECT_EQ(state().read(runTimeProvider), std::optional<qint64>(120'000));

    qvtest::run(action().updateStatus(false));
    system.proxyChecks = 0;
    background = true;
    start();
    seconds(120);
    // The four counts are 15 apart and divisible by three. Past 60 a count has to be a multiple of
    // 30, and the working ticks meet none of those up to 120, hence no fifth check.
    EXPECT_EQ(system.proxyChecks, 4); // the working ticks reach the counts 6, 21, 36 and 51 only
}

TEST_F(SupervisionTest, TheStartAndEachTickSampleTheTrafficWithTheStatisticsSettingAndTheRunTime) {
    useTransports(false, false);
    state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.onlyStatisticsProxy = true;
        return a;
    });
    core.traffic = Traffic{10, 20};
    core.total = Traffic{100, 200};
    start();
    // One sample already, taken by the start itself with the clock not yet moved; hence also a run
    // time of 0 and not none.
    EXPECT_EQ(core.trafficOnlyProxy, QList<bool>{true});
    EXPECT_EQ(state().read(trafficsProvider).last(), (Traffic{10, 20}));
    EXPECT_EQ(state().read(totalTrafficProvider), (Traffic{100, 200}));
    EXPECT_EQ(state().read(runTimeProvider), std::optional<qint64>(0));

    core.traffic = Traffic{30, 40};
    seconds(2);
    // The start's sample and one for each of the two ticks: 1 + 2 = 3.
    EXPECT_EQ(core.trafficOnlyProxy.size(), 3);
    EXPECT_EQ(state().read(trafficsProvider).last(), (Traffic{30, 40}));
    EXPECT_EQ(state().read(runTimeProvider), std::optional<qint64>(2'000));

    qvtest::run(action().updateStatus(false));
    EXPECT_EQ(state().read(runTimeProvider), std::nullopt);
}

TEST_F(SupervisionTest, TheKeepaliveWaitsOutTheGraceLogsTheThirdFailureOnceAndTheRecoveryOnce) {
    // logCount() compares whole entries, so both texts must match the logged ones to the letter.
    const QString warning = QStringLiteral("[APP] [KEEPALIVE] 探活连续失败(只记录,唔会重启核心)");
    const QString recovered = QStringLiteral("[APP] [KEEPALIVE] 隧道探活恢复正常");
    useTransports(false, true);
    start();
    probeWorks = false;
    // A probe every 45 s makes four failures in 180 s. The warning belongs to the third, and the
    // fourth must not repeat it.
    seconds(45 * 4);
    EXPECT_EQ(probes, 4);
    EXPECT_EQ(logCount(warning), 1);
    probeWorks = true;
    // Two probes succeed, but only the first of them ends the failing run and is logged.
    seconds(45 * 2);
    EXPECT_EQ(logCount(recovered), 1);
    EXPECT_TRUE(action().startTime().has_value()); // it never stops the connection

    // Mixed port 0 disables the probe.
    state().notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.mixedPort = 0;
        return p;
    });
    seconds(45);
    // 4 + 2 from before: the last 45 s, with port 0, added none.
    EXPECT_EQ(probes, 6);
}

// The steps for a TUN that is on but does not carry the traffic: grace, five failed checks, one
// restart, then grace and five failures again, and the system proxy in its place. tunRecoveryDone
// has to outlive the restart, as it marks the one restart as used.
TEST_F(SupervisionTest, TunThatDoesNotTakeOverIsRestartedOnceThenTurnedOffForTheSession) {
    const AppLocalizations& l = currentAppLocalizations();
    useTransports(true, false);
    system.tunWorks = false;
    start();
    ASSERT_TRUE(state().read(realTunEnableProvider));
    // Ticks 3 to 18 would each be due for a check; the grace holds all six back.
    seconds(18);
    EXPECT_EQ(system.tunChecks, 0); // within the grace
    EXPECT_EQ(logCount(QStringLiteral("[APP] [TUN-DIAG] desktop transport startup grace age=3s")), 1);

    // Five failed checks (ticks 21..33): one controlled restart, which starts a new session.
    seconds(15 + 1); // and the restart's own wait
    EXPECT_EQ(system.tunChecks, 5);
    EXPECT_EQ(core.shutdowns, 1);
    EXPECT_TRUE(action().session().tunRecoveryDone);
    EXPECT_TRUE(supervision().tickRunning());
    EXPECT_TRUE(state().read(realTunEnableProvider));

    // Five more after the new session's grace: TUN off, the system proxy on, a restart without TUN.
    seconds(20 + 15 - 1);
    // The new session's own ticks 21, 24, 27, 30 and 33 make the second five, which the 34 s
    // reach; 5 + 5 = 10.
    EXPECT_EQ(system.tunChecks, 10);
    EXPECT_EQ(core.shutdowns, 2);
    EXPECT_FALSE(state().read(realTunEnableProvider));
    EXPECT_TRUE(action().session().tunSkippedThisSession);
    EXPECT_TRUE(state().read(networkSettingProvider).systemProxy);
    EXPECT_TRUE(
        host.notices.contains(l10nJoin({l.ztTempEnabledSystemProxy(l10nClause(l.ztTunTwiceNoTakeover())),
                                        l.ztCompatModeOnlyProxyAware(), l.ztReopenTunAfterPermission()})))
        << host.notices.join("; ").toStdString();
    EXPECT_TRUE(supervision().tickRunning());
    seconds(60);
    EXPECT_EQ(system.tunChecks, 10); // TUN stays off until the stop or the user's switch
}

TEST_F(SupervisionTest, WorkingTunTurnsTheFallbackProxyOffButKeepsTheUsersOwnChoice) {
    useTransports(true, false);
    start();
    // Puts the client in the state a failed TUN leaves: the system proxy on as a substitute and
    // not by the user's choice.
    transport().ensureFallbackTransport(QStringLiteral("reason"));
    ASSERT_TRUE(state().read(networkSettingProvider).systemProxy);
    wantsProxy = true; // the fallback wins over the remembered choice
    // Tick 21 is the first check past the TUN grace; this one success takes the fallback away.
    seconds(21);
    EXPECT_FALSE(state().read(networkSettingProvider).systemProxy);

    // The user turns it on again: it stays on.
    EXPECT_TRUE(transport().setSystemProxyByUser(true));
    seconds(9);
    EXPECT_TRUE(state().read(networkSettingProvider).systemProxy);
    EXPECT_EQ(system.tunChecks, 4);
}

// Nothing could be set where the desktop has no proxy settings: the connection stays, and the user is told
// once a run where the core listens.
TEST_F(SupervisionTest, WithoutDesktopProxySettingsTheConnectionStaysAndTheUserIsToldOnceWhereItListens) {
    useTransports(false, true);
    system.noDesktopSettings = true;
    start();
    // Checks of the system proxy have no grace here: ticks 3, 6, 9 and 12 make four. That is one
    // more than the three failures that stop a connection in the next test, so this answer is not
    // counted as a failure.
    seconds(12);
    const QString address =
        QStringLiteral("127.0.0.1:%1").arg(state().read(patchClashConfigProvider).mixedPort);
    EXPECT_EQ(system.proxyChecks, 4);
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_EQ(core.listenerStops, 0);
    EXPECT_EQ(host.notices, QStringList{currentAppLocalizations().ztDesktopProxyNotSet(address)});
    EXPECT_EQ(state().read(desktopProxyUnsetProvider), address);

    qvtest::run(action().updateStatus(false));
    EXPECT_EQ(state().read(desktopProxyUnsetProvider), std::nullopt);
    start();
    seconds(6);
    EXPECT_EQ(state().read(desktopProxyUnsetProvider), address);
    // The address is set anew for the second connection, but the notice is not repeated: it was
    // given once already in this run.
    EXPECT_EQ(host.notices.size(), 1);
}

TEST_F(SupervisionTest, ASystemProxyNotInEffectStopsTheConnectionOrWithTunIsToldOnce) {
    const AppLocalizations& l = currentAppLocalizations();
    useTransports(false, true);
    system.proxyWorks = false;
    start();
    // Three failed checks, at 3, 6 and 9 s, and the connection is stopped, with one notice for the
    // stop.
    seconds(9);
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_FALSE(state().read(runTimeProvider).has_value());
    EXPECT_EQ(core.listenerStops, 1);
    EXPECT_EQ(host.notices, QStringList{l.ztSystemProxyOccupied()});

    // With TUN carrying the traffic: one notice until a check succeeds again.
    host.notices.clear();
    useTransports(true, true);
    wantsProxy = true; // so that working TUN leaves the system proxy on
    start();
    seconds(18);
    const QString notice =
        l10nJoin({l.ztCompatModeTakenOver(), l.ztTrafficStillOnTun(), l.ztQuitOtherProxyToTakeOver()});
    EXPECT_EQ(host.notices, QStringList{notice});
    EXPECT_TRUE(action().startTime().has_value());
    system.proxyWorks = true;
    // A single good check, at tick 21, makes the notice possible again; three failures at 24, 27
    // and 30 then bring the second one.
    seconds(3);
    system.proxyWorks = false;
    seconds(9);
    EXPECT_EQ(host.notices, (QStringList{notice, notice}));
}

// The core's listener did not open the mixed port: the start ends as a stop, with the run time gone, and the
// user is told the port, and the program holding it where the machine's tools name one.
TEST_F(SupervisionTest, AListenerThatDidNotStartStopsTheStartAndNamesThePortAndItsHolder) {
    const AppLocalizations& l = currentAppLocalizations();
    useTransports(false, true);
    const int port = state().read(patchClashConfigProvider).mixedPort;
    const QString holder = QStringLiteral("other-proxy");
    core.listens = false;
    // The second pass also shows that a start can be tried again after one that failed, since both
    // use the same actions and core.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "holder named" : "no holder");
        host.notices.clear();
        if (named)
            setup->portHolder = [holder](int) -> QCoro::Task<std::optional<QString>> {
                co_return std::optional<QString>(holder);
            };
        // Called directly because start() asserts a running tick, which a failed listener must not
        // leave.
        qvtest::run(action().updateStatus(true, true));
        EXPECT_FALSE(supervision().tickRunning());
        EXPECT_FALSE(supervision().keepaliveRunning());
        EXPECT_FALSE(action().startTime().has_value());
        EXPECT_FALSE(state().read(runTimeProvider).has_value());
        EXPECT_FALSE(state().read(isStartProvider));
        const QString told = named ? l10nJoin({l.ztPortHeldByOther(holder, port), l.ztPortHeldByOther2()})
                                   : l.ztPortCouldNotOpen(port);
        EXPECT_EQ(host.notices, QStringList{told}) << host.notices.join(" | ").toStdString();
    }
    EXPECT_EQ(core.listenerStops, 2);

    core.listens = true;
    start();
    EXPECT_TRUE(state().read(isStartProvider));
}

TEST_F(SupervisionTest, AConfigurationTheCoreNeverAnsweredIsAFailureNotASuccess) {
    // No value means that no answer came. An empty string, the default here, is an answer and
    // means success, so the two must not be treated alike.
    core.setupAnswer.reset();
    // A successful apply raises this counter by one, which tells a finished apply from one that
    // was cut short.
    int checkIp = state().read(checkIpNumProvider);
    qvtest::run(apply().applyProfile());
    EXPECT_EQ(core.setups, 1);
    EXPECT_EQ(host.notices, QStringList{currentAppLocalizations().ztConnectTimeoutRetry()});
    EXPECT_EQ(state().read(checkIpNumProvider), checkIp); // the apply went no further

    // An answer that ends with "is empty" is a success.
    core.setupAnswer = QStringLiteral("proxies is empty");
    // Forced, because the configuration text is the same as in the failed try and might otherwise
    // count as already sent.
    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(host.notices.size(), 1);
    EXPECT_EQ(state().read(checkIpNumProvider), checkIp + 1);
}
