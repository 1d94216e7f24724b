// Restarting the core and the connection: after a crash during a connection, shared restarts, and the link
// coming up.

#include "connect_support.h"

#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"

using namespace qv;
using connecttest::ConnectTest;

TEST_F(ConnectTest, ACrashDuringAConnectionIsRecoveredWithANewCoreAndTheSessionFlagsKept) {
    addProfile();
    bringCoreUp();
    qvtest::run(action().updateStatus(true, true));
    ASSERT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
    action().session().tunRecoveryDone = true; // a flag of the session
    const qint64 firstCore = service->coreProcessId();

    qvtest::run(controller->crash());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !controller->isCompleted(); }));
    // What the core manager does 2 s after the crash event while the connection is on.
    qvtest::run(action().recoverAfterCoreCrash());

    EXPECT_EQ(state().read(coreStatusProvider), CoreStatus::connected);
    EXPECT_NE(service->coreProcessId(), firstCore);
    EXPECT_EQ(core->preloads, 2);
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_TRUE(state().read(runTimeProvider).has_value());
    EXPECT_TRUE(supervision().tickRunning());
    EXPECT_TRUE(action().session().tunRecoveryDone);
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
    EXPECT_FALSE(coreAction().restartPending());
}

TEST_F(ConnectTest, TwoRestartsInQuickSuccessionShareOneWithTheFirstRequestsFlag) {
    addProfile();
    bringCoreUp();
    ASSERT_EQ(core->preloads, 1);

    auto first = action().restartConnection(false);
    auto second = action().restartConnection(true);
    EXPECT_TRUE(coreAction().restartPending());
    qvtest::run(std::move(second));
    qvtest::run(std::move(first));

    EXPECT_EQ(core->preloads, 2);
    EXPECT_EQ(core->shutdowns, 1);
    EXPECT_FALSE(coreAction().restartPending());
    // The first request's flag decided: the configuration is applied, the connection stays off.
    EXPECT_EQ(core->setups, 1);
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_FALSE(state().read(runTimeProvider).has_value());

    // A later restart is a new one; with its flag it starts the connection.
    qvtest::run(action().restartConnection(true));
    EXPECT_EQ(core->preloads, 3);
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

// Giving up on the core while a restart is on its way: the connection goes off and the restart starts
// nothing.
TEST_F(ConnectTest, StoppingWithoutTheCoreEndsARestartOnItsWay) {
    addProfile();
    bringCoreUp();
    qvtest::run(action().updateStatus(true, true));
    const int setups = core->setups;

    auto restarting = action().restartConnection(true);
    ASSERT_TRUE(coreAction().restartPending());
    action().stopWithoutCore();
    EXPECT_FALSE(state().read(runTimeProvider).has_value());
    EXPECT_FALSE(coreAction().restartPending());
    EXPECT_EQ(core->cancels, 1);
    qvtest::run(std::move(restarting));
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(core->setups, setups) << "the cancelled restart applied the configuration";
    EXPECT_FALSE(state().read(runTimeProvider).has_value());
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_FALSE(supervision().tickRunning());

    // The next restart is a new one, and starts the connection.
    qvtest::run(action().restartConnection(true));
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

TEST_F(ConnectTest, AStartWithTheLinkDownRestartsTheCoreAndThenStartsTheConnection) {
    addProfile();
    state().notifier(initProvider).setValue(true);
    EXPECT_FALSE(controller->isCompleted());
    qvtest::run(action().updateStatus(true));
    EXPECT_EQ(core->preloads, 1);
    EXPECT_EQ(state().read(coreStatusProvider), CoreStatus::connected);
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));

    // With the link up, a start restarts nothing.
    qvtest::run(action().updateStatus(true));
    EXPECT_EQ(core->preloads, 1);
}

// The core's own restart brings the core back and answers once it is ready: it starts and applies nothing,
// and holds off another restart until its asker lets it go.
TEST_F(ConnectTest, ARestartOfTheCoreAnswersWhenItIsReadyAndStartsNothingItself) {
    addProfile();
    bringCoreUp();
    {
        CoreRestart restart = qvtest::run(coreAction().restartCore());
        EXPECT_TRUE(restart.ready());
        EXPECT_EQ(state().read(coreStatusProvider), CoreStatus::connected);
        EXPECT_EQ(core->preloads, 2);
        EXPECT_EQ(core->setups, 0);
        EXPECT_FALSE(state().read(runTimeProvider).has_value());
        EXPECT_TRUE(coreAction().restartPending()) << "held while its asker goes on";

        // Another asked for meanwhile waits for the hold's end and has nothing to do.
        auto joining = coreAction().restartCore();
        qvtest::waitUntil([] { return false; }, 200);
        EXPECT_EQ(core->shutdowns, 1);
        restart = CoreRestart();
        EXPECT_FALSE(coreAction().restartPending());
        EXPECT_FALSE(qvtest::run(std::move(joining)).ready());
    }
    EXPECT_EQ(core->preloads, 2);
    EXPECT_EQ(core->setups, 0);
}

TEST_F(ConnectTest, AnInitialisedCoreIsNotInitialisedAgainButHasItsGroupsReloaded) {
    addProfile();
    bringCoreUp();
    qvtest::run(apply().applyProfile(true));
    state().notifier(groupsProvider).setValue({});
    logs.clear();
    qvtest::run(coreAction().initCore());
    EXPECT_FALSE(logged(QStringLiteral("init result")));
    EXPECT_FALSE(state().read(groupsProvider).isEmpty());
}
