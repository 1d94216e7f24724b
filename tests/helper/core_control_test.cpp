#include "script_core.h"

#include "service/hub/core_control.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>
#include <unistd.h>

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

TEST_F(CoreControlTest, ACoreOthersCouldChangeIsNeverStarted) {
    const QString core = dir.corePath();
    const QString folder = QFileInfo(core).absolutePath();
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto anyone =
        ownerOnly | QFile::WriteGroup | QFile::WriteOther | QFile::ExeOther | QFile::ReadOther;
    const struct {
        std::string name;
        std::function<void()> spoil;
        std::function<void()> mend;
        std::string reply;
    } cases[] = {
        {"a file anyone may write", [&] { QFile::setPermissions(core, anyone); },
         [&] { QFile::setPermissions(core, ownerOnly); }, "refused: core may be changed by another account"},
        {"a file the group may write", [&] { QFile::setPermissions(core, ownerOnly | QFile::WriteGroup); },
         [&] { QFile::setPermissions(core, ownerOnly); }, "refused: core may be changed by another account"},
        {"a directory anyone may write", [&] { QFile::setPermissions(folder, anyone); },
         [&] { QFile::setPermissions(folder, ownerOnly); },
         "refused: core directory may be changed by another account"},
        {"a link in the core's place",
         [&] {
             QFile::rename(core, core + ".real");
             QFile::link(core + ".real", core);
         },
         [&] {
             QFile::remove(core);
             QFile::rename(core + ".real", core);
         },
         "helper cannot open core: Too many levels of symbolic links (os error 40)"},
        {"a directory in the core's place",
         [&] {
             QFile::rename(core, core + ".real");
             QDir().mkdir(core);
         },
         [&] {
             QDir().rmdir(core);
             QFile::rename(core + ".real", core);
         },
         "refused: core is not a regular file"},
    };
    for (const auto& c : cases) {
        c.spoil();
        EXPECT_EQ(start(dir.core()), c.reply) << c.name;
        EXPECT_EQ(control->corePid(), -1) << c.name;
        c.mend();
    }
    if (::geteuid() == 0) {
        // Root may hand the file to another account, which must not own what runs with the service's rights.
        ASSERT_EQ(::chown(core.toLocal8Bit().constData(), 65534, 65534), 0);
        EXPECT_EQ(start(dir.core()), "refused: core may be changed by another account");
        ASSERT_EQ(::chown(core.toLocal8Bit().constData(), 0, 0), 0);
    }
    EXPECT_EQ(start(dir.core()).rfind("ok:", 0), 0u);
}

TEST(CoreLaunch, OnlyThePinnedFileEverRuns) {
    // While starts run, another file is swapped in at the core's path again and again. Whatever the timing, a
    // start runs the very file it checked, or refuses it: the other file never runs.
    QTemporaryDir marks;
    const QString ran = QDir(marks.path()).filePath("ran");
    const auto script = [&](const char* who) {
        return QByteArray("#!/bin/sh\necho ") + who + " >> '" + ran.toUtf8() + "'\nexec sleep 30\n";
    };
    ScriptCoreDir dir(script("good"));
    const std::string goodDigest = dir.digest();
    const QString good = QFileInfo(dir.corePath()).dir().filePath("good");
    const QString evil = QFileInfo(dir.corePath()).dir().filePath("evil");
    for (const auto& [path, text] : {std::pair{good, script("good")}, std::pair{evil, script("evil")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    helper::CoreLaunchConfig config = dir.config();
    config.expectedDigest = goodDigest;
    auto logs = std::make_shared<helper::LogBuffer>();
    helper::CoreControl control(config, logs);

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        const std::string core = dir.core(), tmp = dir.core() + ".next";
        for (int i = 0; !done; ++i) {
            std::error_code ec;
            std::filesystem::copy_file((i % 2 ? evil : good).toStdString(), tmp,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            std::filesystem::rename(tmp, core, ec);
        }
    });
    const auto lines = [&] {
        QFile f(ran);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    // A refusal takes far less time than the swapper's time slice, so on a loaded machine a whole run of
    // starts can fall while one file stands. Starts go on past the first 60 until both a start and a refusal
    // have been seen, so that the swaps really raced the starts.
    int started = 0, refused = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 60 || ((started == 0 || refused == 0) && std::chrono::steady_clock::now() < deadline);
         ++i) {
        const std::string reply = control.handleStart({dir.core(), kAddress});
        if (reply.rfind("ok:", 0) == 0) {
            ++started;
            // Whatever was started writes its mark before the next start stops it.
            EXPECT_TRUE(eventually([&] { return lines().size() >= started; }));
        } else {
            ++refused;
            EXPECT_EQ(reply.rfind("refused: core signature mismatch", 0), 0u) << reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // lets the swapper move on
        }
    }
    done = true;
    swapper.join();
    control.stopCore();
    EXPECT_GT(started, 0);
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(lines().contains("evil")) << lines().join(' ').toStdString();
    EXPECT_EQ(lines().count("good"), started);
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
