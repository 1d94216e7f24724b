#include "common/system.h"

#include "core_digest.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(HelperReplies, AreJudgedAsTheClientReadsThem) {
    EXPECT_EQ(qv::sessionIdFromStartReply(200, "ok:abc"), "abc");
    EXPECT_EQ(qv::sessionIdFromStartReply(200, " \r\nok:abc\n"), "abc");
    EXPECT_EQ(qv::sessionIdFromStartReply(200, "ok:"), ""); // an id, but an empty one
    EXPECT_EQ(qv::sessionIdFromStartReply(200, "refused: malformed core address"), std::nullopt);
    EXPECT_EQ(qv::sessionIdFromStartReply(405, "ok:abc"), std::nullopt);
    EXPECT_TRUE(qv::pingReplyOk(200, " ok\n"));
    EXPECT_FALSE(qv::pingReplyOk(200, "mismatch"));
    EXPECT_FALSE(qv::pingReplyOk(401, "ok"));
    EXPECT_TRUE(qv::stopReplyOk(200, ""));
    EXPECT_FALSE(qv::stopReplyOk(200, " "));
    EXPECT_FALSE(qv::stopReplyOk(200, "refused: session mismatch"));
    EXPECT_FALSE(qv::stopReplyOk(500, ""));
}

TEST(WindowsServiceCommands, QuotedPathAndArgumentLists) {
    const QString path = QStringLiteral(R"(C:\Program Files\Quorvel\ZentorraHelperService.exe)");
    const auto fresh = qv::windowsServiceInstallCommands(path, false);
    ASSERT_EQ(fresh.size(), 2);
    EXPECT_EQ(fresh[0], (qv::ServiceCommand{"sc",
                                            {"create", "ZentorraHelperService",
                                             "binPath=", "\"" + path + "\"", "start=", "auto"}}));
    EXPECT_EQ(fresh[1], (qv::ServiceCommand{"sc", {"start", "ZentorraHelperService"}}));
    const auto stale = qv::windowsServiceInstallCommands(path, true);
    ASSERT_EQ(stale.size(), 4);
    EXPECT_EQ(stale[0], (qv::ServiceCommand{"taskkill", {"/F", "/IM", "ZentorraHelperService.exe"}}));
    EXPECT_EQ(stale[1], (qv::ServiceCommand{"sc", {"delete", "ZentorraHelperService"}}));

    // The binary path with blanks stays one word, its own quotes escaped for the command line.
    EXPECT_EQ(
        qv::windowsCommandLine(fresh[0].arguments),
        R"(create ZentorraHelperService binPath= "\"C:\Program Files\Quorvel\ZentorraHelperService.exe\"" start= auto)");
    EXPECT_EQ(qv::windowsCommandLine({"a b", R"(x\)", R"(dir\ x\)", R"(q"t)", "", "&|"}),
              R"("a b" x\ "dir\ x\\" "q\"t" "" &|)");
}

// A private installation: copies of the built helper and core in a temporary directory, so the pid and token
// files of the test never touch the build's own.
struct HelperInstall : ::testing::Test {
    qvtest::TempHome home;
    QString helperPath;
    QString corePath;
    std::unique_ptr<qv::BackgroundServiceControl> control;
    std::unique_ptr<qv::HelperRequest> helper;
    std::unique_ptr<qv::Windows> windows;
    std::unique_ptr<qv::OsProbes> probes;
    qv::ProcessCommandRunner runner;
    std::unique_ptr<qv::System> system;
    QStringList logged;

    void SetUp() override {
        helperPath = home.file("ZentorraHelperService");
        corePath = home.file("QuorvelCore");
        ASSERT_TRUE(QFile::copy(qvtest::binDir() + "/ZentorraHelperService", helperPath));
        ASSERT_TRUE(QFile::copy(qvtest::binDir() + "/QuorvelCore", corePath));
        wire(helperPath);
    }

    void wire(const QString& path) {
        control = std::make_unique<qv::BackgroundServiceControl>(path);
        qv::HelperEndpoint endpoint;
        endpoint.corePath = corePath;
        endpoint.expectedDigest = QString::fromLatin1(quorvelCoreDigest());
        endpoint.tokenPath = qv::helperTokenPath(path);
        helper = std::make_unique<qv::HelperRequest>(endpoint);
        windows = std::make_unique<qv::Windows>(
            *control, *helper, path, [this](qv::LogLevel, const QString& t) { logged << t; },
            qv::ServiceWaitTiming{20, 40, 20});
        probes = qv::makePlatformOsProbes(runner);
        system = std::make_unique<qv::System>(*probes, *windows);
    }

    void TearDown() override {
        if (const qint64 pid = qv::runningHelperPid(control->pidFilePath())) {
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            qvtest::waitUntil([&] { return qv::runningHelperPid(control->pidFilePath()) == 0; }, 5000);
        }
    }
};

TEST_F(HelperInstall, AuthorizeInstallsOnceThenFindsItRunning) {
    EXPECT_EQ(qvtest::run(windows->checkService()), qv::WindowsHelperServiceStatus::none);
    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::success);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], "windows runas: " + helperPath + " resultCode:42");

    // The token is private to the user.
    const QFile::Permissions perms = QFile(qv::helperTokenPath(helperPath)).permissions();
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_EQ(qv::readHelperToken(qv::helperTokenPath(helperPath)).size(), 64);

    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::none);
    EXPECT_EQ(logged.size(), 1); // no second install
    EXPECT_TRUE(qvtest::run(system->checkIsAdmin()));
}

TEST_F(HelperInstall, StartPingAndStopThroughTheHelper) {
    ASSERT_TRUE(qvtest::run(windows->registerService()));
    EXPECT_TRUE(qvtest::run(helper->stopCoreByHelper())); // nothing held: no request
    ASSERT_TRUE(qvtest::run(helper->startCoreByHelper(R"(\\.\pipe\ZentorraCore_t1)")));
    const QString first = helper->sessionId().value();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(qvtest::run(helper->pingHelper()));
    EXPECT_TRUE(qvtest::run(helper->stopCoreByHelper()));
    // The id is kept; the helper has forgotten it and answers the empty text again.
    EXPECT_EQ(helper->sessionId(), first);
    EXPECT_TRUE(qvtest::run(helper->stopCoreByHelper()));
    // A refused start keeps the old id.
    EXPECT_FALSE(qvtest::run(helper->startCoreByHelper("bad")));
    EXPECT_EQ(helper->sessionId(), first);
}

TEST_F(HelperInstall, WrongTokenOrDigestIsNotUsable) {
    ASSERT_TRUE(qvtest::run(windows->registerService()));
    QFile token(qv::helperTokenPath(helperPath));
    ASSERT_TRUE(token.open(QIODevice::WriteOnly | QIODevice::Truncate));
    token.write(QByteArray(64, 'f'));
    token.close();
    EXPECT_FALSE(qvtest::run(helper->pingHelper()));
    EXPECT_EQ(qvtest::run(windows->checkService()), qv::WindowsHelperServiceStatus::presence);
    // Re-registering replaces the stale installation (new token, new process) and it answers again.
    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::success);
    EXPECT_TRUE(qvtest::run(helper->pingHelper()));
}

TEST_F(HelperInstall, AStalePidFileNamingAnotherProgramIsNotTouched) {
    QFile pid(control->pidFilePath());
    ASSERT_TRUE(pid.open(QIODevice::WriteOnly));
    pid.write(QByteArray::number(QCoreApplication::applicationPid()));
    pid.close();
    EXPECT_EQ(qvtest::run(windows->checkService()), qv::WindowsHelperServiceStatus::presence);
    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::success); // and this process lives on
}

TEST_F(HelperInstall, AMissingHelperIsAnError) {
    wire(home.file("missing/ZentorraHelperService"));
    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::error);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].endsWith("resultCode:2")) << logged[0].toStdString();
}

} // namespace
