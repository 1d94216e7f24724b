// The core manager against the real stand-in core: a core killed during a connection comes back.

#include "manager/core_manager.h"

#include "connect/connect_support.h"
#include "l10n/app_localizations.h"

#include <csignal>

using namespace qv;

namespace {

class CoreManagerCoreTest : public connecttest::ConnectTest {
protected:
    // The manager's 2 s wait runs on its own fake clock; everything else keeps the real one.
    CoreManagerCoreTest() { Clock::setInstance(nullptr); }

    void SetUp() override {
        ConnectTest::SetUp();
        CoreManagerServices s;
        s.core = controller.get();
        s.events = &events;
        s.clock = &managerClock;
        s.inForeground = [] { return true; };
        manager = std::make_unique<CoreManager>(state(), s);
    }
    void TearDown() override {
        manager.reset();
        ConnectTest::TearDown();
    }

    qvtest::FakeClock managerClock;
    std::unique_ptr<CoreManager> manager;
};

TEST_F(CoreManagerCoreTest, ACoreKilledDuringAConnectionIsRestartedTwoSecondsLater) {
    addProfile();
    bringCoreUp();
    qvtest::run(action().updateStatus(true, true));
    ASSERT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
    const qint64 firstCore = service->coreProcessId();
    ASSERT_GT(firstCore, 0);

    ASSERT_EQ(::kill(static_cast<pid_t>(firstCore), SIGKILL), 0);
    ASSERT_TRUE(qvtest::waitUntil([&] { return manager->recoveryStamps().size() == 1; }));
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
