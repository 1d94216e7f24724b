#include "script_core.h"

#include "service/hub/core_control.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using helpertest::eventually;
using helpertest::kAddress;
using helpertest::ScriptCoreDir;

struct CoreControlTest : ::testing::Test {
    ScriptCoreDir dir;
    std::shared_ptr<helper::LogBuffer> logs = std::make_shared<helper::LogBuffer>();
    std::unique_ptr<helper::CoreControl> control;

    void SetUp() override { control = std::make_unique<helper::CoreControl>(dir.config(), logs); }
    void TearDown() override { control->stopCore(); }

    std::string start(const std::string& path, const std::string& arg = kAddress) {
        return control->handleStart({path, arg});
    }
    static std::string idOf(const std::string& reply) { return reply.substr(3); }
};

TEST_F(CoreControlTest, StartAnswersASessionAndTheCoreRuns) {
    const std::string reply = start(dir.core());
    ASSERT_TRUE(std::regex_match(reply, std::regex("ok:[0-9a-f]{32}"))) << reply;
    const long pid = control->corePid();
    EXPECT_TRUE(helper::coreIsAlive(pid));
    // The address reaches the core as its only argument; its error output reaches the buffer.
    EXPECT_TRUE(eventually([&] { return logs->joined() == "core " + kAddress + "\n"; })) << logs->joined();
}

TEST_F(CoreControlTest, SecondStartStopsTheFirstAndTheOldIdIsRefused) {
    const std::string first = start(dir.core());
    const long firstPid = control->corePid();
    const std::string second = start(dir.core());
    ASSERT_EQ(second.rfind("ok:", 0), 0u) << second;
    EXPECT_NE(idOf(first), idOf(second));
    EXPECT_FALSE(helper::coreIsAlive(firstPid));

    EXPECT_EQ(control->handleStop({idOf(first)}), "refused: session mismatch");
    const long secondPid = control->corePid();
    EXPECT_TRUE(helper::coreIsAlive(secondPid));
    EXPECT_EQ(control->handleStop({idOf(second)}), "");
    EXPECT_FALSE(helper::coreIsAlive(secondPid));
    EXPECT_EQ(control->corePid(), -1);
    // Nothing is stored any more, so the same id is not a mismatch either.
    EXPECT_EQ(control->handleStop({idOf(second)}), "");
}

TEST_F(CoreControlTest, StopWithoutSessionStopsNothing) {
    EXPECT_EQ(control->handleStop({"whatever"}), "");
    start(dir.core());
    const long pid = control->corePid();
    EXPECT_EQ(control->handleStop({""}), "refused: session mismatch");
    EXPECT_TRUE(helper::coreIsAlive(pid));
}

TEST_F(CoreControlTest, RefusalsComeInOrderAndLeaveARunningCoreAlone) {
    const std::string running = start(dir.core());
    const long pid = control->corePid();
    const std::string expectedPathRefusal = "refused: core path must be " + dir.core();

    EXPECT_EQ(start(dir.core() + "x", "bad"), expectedPathRefusal); // the path is checked first
    EXPECT_EQ(start(dir.core(), std::string(helper::kCoreAddressPrefix)), "refused: malformed core address");

    dir.write("#!/bin/sh\nexit 0\n"); // another file, same name
    const std::string actual = dir.digest();
    EXPECT_EQ(start(dir.core()), "refused: core signature mismatch (got " + actual.substr(0, 16) + ")");

    QFile::remove(dir.corePath());
    EXPECT_EQ(start(dir.core()), "helper cannot open core: No such file or directory (os error 2)");

    EXPECT_TRUE(helper::coreIsAlive(pid));
    EXPECT_EQ(control->corePid(), pid);
    EXPECT_EQ(control->handleStop({idOf(running)}), "");
}

TEST_F(CoreControlTest, AFailedProcessStartIsAnsweredAndLogged) {
    dir.write("#!/bin/sh\nexit 0\n", /*executable=*/false);
    control = std::make_unique<helper::CoreControl>(dir.config(), logs);
    EXPECT_EQ(start(dir.core()), "Permission denied (os error 13)");
    EXPECT_EQ(logs->joined(), "Permission denied (os error 13)\n");
    EXPECT_EQ(control->corePid(), -1);
}

TEST_F(CoreControlTest, ACoreThatIgnoresTheStopIsKilledAfterTheGrace) {
    dir.write("#!/bin/sh\ntrap '' TERM\necho up >&2\nexec sleep 30\n");
    control = std::make_unique<helper::CoreControl>(dir.config(), logs);
    ASSERT_EQ(start(dir.core()).rfind("ok:", 0), 0u);
    const long pid = control->corePid();
    ASSERT_TRUE(eventually([&] { return logs->joined() == "up\n"; }));
    control->stopCore();
    EXPECT_FALSE(helper::coreIsAlive(pid));
}

TEST_F(CoreControlTest, ACoreThatEndedByItselfKeepsItsSlotUntilStopped) {
    dir.write("#!/bin/sh\nexit 3\n");
    control = std::make_unique<helper::CoreControl>(dir.config(), logs);
    const std::string reply = start(dir.core());
    ASSERT_TRUE(eventually([&] { return !helper::coreIsAlive(control->corePid()); }));
    EXPECT_NE(control->corePid(), -1);
    EXPECT_EQ(control->handleStop({idOf(reply)}), "");
    EXPECT_EQ(control->corePid(), -1);
}

TEST(CoreControl, UnresolvedOwnPathIsTheFirstAnswer) {
    helper::CoreLaunchConfig config;
    config.resolveError = "helper executable has no parent dir";
    helper::CoreControl control(config, std::make_shared<helper::LogBuffer>());
    EXPECT_EQ(control.handleStart({"x", "y"}),
              "helper cannot resolve core path: helper executable has no parent dir");
}

TEST(CoreControl, SessionIdsAreRandomHex) {
    const std::string a = helper::makeSessionId();
    const std::string b = helper::makeSessionId();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}")));
    EXPECT_NE(a, b);
}

} // namespace
