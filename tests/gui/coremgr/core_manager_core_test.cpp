// The core manager against the real stand-in core: a core killed during a connection comes back, and one
// killed once too often turns the connection off at once.

#include "manager/core_manager.h"

#include "connect/connect_support.h"
#include "l10n/app_localizations.h"
#include "manager/proxy_manager.h"
#include "manager/system_proxy_control.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/connection_state.h"

#include <QElapsedTimer>

#include <csignal>

using namespace qv;

namespace {

// Runs the manager over the base fixture's real service and core process. A test kills the
// process, waits in real time until the manager has noticed, then moves the manager's clock past
// the recovery delay and waits for the new process.
class CoreManagerCoreTest : public connecttest::ConnectTest {
protected:
    // The manager's 2 s wait runs on its own fake clock; everything else keeps the real one.
    CoreManagerCoreTest() { Clock::setInstance(nullptr); }

    // The base goes first, because the controller and the actions handed to the manager are read
    // from it here.
    void SetUp() override {
        ConnectTest::SetUp();
        CoreManagerServices s;
        s.core = controller.get();
        s.events = &events;
        s.clock = &managerClock;
        s.inForeground = [] { return true; };
        manager = std::make_unique<CoreManager>(
            state(), CoreManagerConnection{actions->setup, actions->apply, actions->transport}, s);
    }
    void TearDown() override {
        // The manager holds pointers into what the base owns, so it has to go first.
        manager.reset();
        ConnectTest::TearDown();
    }

    // Kills the running core and waits until the manager has counted the restart it makes of it.
    void killAndRestart(int restarts) {
        const qint64 pid = service->coreProcessId();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        // The stamp has to be there before the clock moves. Advanced too early, the fake time
        // would pass before the wait has begun, and the restart would not come.
        ASSERT_TRUE(qvtest::waitUntil([&] { return int(manager->recoveryStamps().size()) == restarts; }));
        managerClock.advance(CoreManager::kRecoveryDelayMs);
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                // The first start counts as one preload, so the second restart, for example, is
                // complete at three. The other conditions make sure that the next kill hits a
                // settled connection.
                return core->preloads == restarts + 1 && !coreAction().restartPending() &&
                       state().read(coreStatusProvider) == CoreStatus::connected &&
                       supervision().tickRunning();
            },
            15000));
        ASSERT_NE(service->coreProcessId(), pid);
    }

    // Stands still until a test advances it, so a restart cannot slip in while a test looks at the
    // state after a crash.
    qvtest::FakeClock managerClock;
    std::unique_ptr<CoreManager> manager;
};

// The desktop's proxy as the proxy manager sets it, and how many cancels of the core's requests came first.
struct RecordingSystemProxy final : SystemProxyControl {
    explicit RecordingSystemProxy(const connecttest::CountingCore& core) : core(core) {}
    const connecttest::CountingCore& core;
    bool on = false;
    // Stays at -1 until a proxy that was on is cleared, which tells "not cleared" apart from
    // "cleared after 0 cancels".
    int cancelsAtClear = -1;
    QCoro::Task<std::optional<bool>> startProxy(int, QStringList) override {
        on = true;
        co_return true;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override {
        // Counts just for a stop that finds the proxy on; a repeated stop must not overwrite the
        // number.
        if (on) cancelsAtClear = core.cancels;
        on = false;
        co_return true;
    }
};

TEST_F(CoreManagerCoreTest, ACoreKilledDuringAConnectionIsRestartedTwoSecondsLater) {
    addProfile();
    bringCoreUp();
    qvtest::run(action().updateStatus(true, true));
    // Fetches through the running core, so the connection is known to carry data before the crash;
    // the same fetch is repeated after the restart.
    ASSERT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
    const qint64 firstCore = service->coreProcessId();
    ASSERT_GT(firstCore, 0);

    ASSERT_EQ(::kill(static_cast<pid_t>(firstCore), SIGKILL), 0);
    ASSERT_TRUE(qvtest::waitUntil([&] { return manager->recoveryStamps().size() == 1; }));
    // Between the crash and the restart the core reads as disconnected, and no time has passed on
    // the manager's clock yet.
    EXPECT_EQ(state().read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_TRUE(host.notices.isEmpty()) << "the connection is restarted, not stopped";
    EXPECT_TRUE(logged(QStringLiteral("(第 1 次)")));

    managerClock.advance(CoreManager::kRecoveryDelayMs);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return core->preloads == 2 && !coreAction().restartPending() &&
                   state().read(coreStatusProvider) == CoreStatus::connected;
        },
        15000));
    EXPECT_NE(service->coreProcessId(), firstCore);
    EXPECT_TRUE(state().read(runTimeProvider).has_value());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

} // namespace

TEST_F(CoreManagerCoreTest, TheFourthCrashInFiveMinutesTurnsTheConnectionOffWithinASecondProxyFirst) {
    // Declared before the proxy manager, which is given a reference to it and so must be destroyed
    // first.
    RecordingSystemProxy desktop(*core);
    ProxyManager proxyManager(state(), desktop);
    addProfile();
    bringCoreUp();
    qvtest::run(action().updateStatus(true, true));
    ASSERT_TRUE(qvtest::waitUntil([&] { return desktop.on; }));
    // Uses up the allowed restarts. Each round moves the manager's clock by the recovery delay
    // alone, so all the crashes fall within the five minutes.
    for (int restarts = 1; restarts <= CoreManager::kMaxRecoveries; ++restarts) {
        SCOPED_TRACE(restarts);
        killAndRestart(restarts);
        // A failed ASSERT inside the helper returns from the helper only, so the test has to stop
        // itself here.
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(desktop.on);
    ASSERT_TRUE(state().read(isStartProvider));
    host.notices.clear();

    QElapsedTimer sinceCrash;
    // Started before the kill, so the measured second covers the whole way from the crash to the
    // cleared proxy.
    sinceCrash.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(service->coreProcessId()), SIGKILL), 0);
    // Waits longer than the second allowed, so that a slow stop fails on the time below, with its
    // message.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state().read(isStartProvider) && !desktop.on; }, 5000));
    EXPECT_LT(sinceCrash.elapsed(), 1000) << "the button and the desktop's proxy followed the dead core late";
    EXPECT_EQ(desktop.cancelsAtClear, 0) << "the desktop's proxy is cleared before anything else";
    EXPECT_EQ(core->cancels, 1);
    EXPECT_EQ(service->pendingRequestCount(), 0);
    EXPECT_FALSE(supervision().tickRunning());
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_TRUE(logged(QStringLiteral("5 分钟内已自动重启 3 次")));
    EXPECT_EQ(host.notices, QStringList{currentAppLocalizations().ztCoreStoppedUnexpectedly()});

    // Nothing brings it back by itself.
    managerClock.advance(CoreManager::kRecoveryDelayMs);
    // The recovery delay has passed on the fake clock; 500 ms of real time then give a wrong
    // restart the chance to show. The preloads must stay at the first start plus the allowed
    // restarts.
    EXPECT_FALSE(qvtest::waitUntil(
        [&] {
            return core->preloads > CoreManager::kMaxRecoveries + 1 ||
                   state().read(runTimeProvider).has_value();
        },
        500));
    EXPECT_EQ(core->preloads, CoreManager::kMaxRecoveries + 1);
    EXPECT_FALSE(state().read(runTimeProvider).has_value());
    EXPECT_FALSE(desktop.on);
}
