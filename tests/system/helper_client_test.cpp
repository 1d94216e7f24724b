#include "common/system.h"

#include "core_pipe/core_digest.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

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
        // The helper's installation files live in its state directory, apart from the program: here the
        // test's.
        qputenv("XDG_STATE_HOME", home.file("state").toLocal8Bit());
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
        endpoint.tokenPath = qv::helperTokenPath();
        helper = std::make_unique<qv::HelperRequest>(endpoint);
        windows = std::make_unique<qv::Windows>(
            *control, *helper, path, [this](qv::LogLevel, const QString& t) { logged << t; },
            qv::ServiceWaitTiming{20, 40, 20});
        probes = qv::makePlatformOsProbes(runner);
        system = std::make_unique<qv::System>(*probes, *windows);
    }

    // The install's own lines, without its warnings.
    QStringList runasLines() const { return logged.filter(QRegularExpression("^windows runas: ")); }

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
    ASSERT_EQ(runasLines().size(), 1);
    EXPECT_EQ(runasLines()[0], "windows runas: " + helperPath + " resultCode:42");
    // The helper runs as this account here, so a program directory it can change is installed but said.
    EXPECT_TRUE(logged.contains("helper install: the helper's program directory " + home.path() +
                                " can be changed by this account"))
        << logged.join('\n').toStdString();

    // The token is private to the user.
    // The token lives apart from the program directory and is private to the user.
    EXPECT_FALSE(QFileInfo::exists(home.file("ZentorraHelperService.token")));
    EXPECT_EQ(QFile(home.file("state/ZentorraHelperService")).permissions() &
                  ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFile::Permissions perms = QFile(qv::helperTokenPath()).permissions();
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_EQ(qv::readHelperToken(qv::helperTokenPath()).size(), 64);

    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::none);
    EXPECT_EQ(runasLines().size(), 1); // no second install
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
    QFile token(qv::helperTokenPath());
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
    ASSERT_TRUE(qv::ensureHelperStateDir());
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
    ASSERT_EQ(runasLines().size(), 1);
    EXPECT_TRUE(runasLines()[0].endsWith("resultCode:2")) << runasLines()[0].toStdString();
}

// A listener that is not the helper (another account that took the port while the helper was down): it
// answers as the helper would, with a challenge, so the client goes as far as it ever goes.
TEST(HelperAuth, TheTokenNeverReachesAListenerThatIsNotTheHelper) {
    qvtest::TempHome home;
    const QString tokenPath = home.file("token");
    const QByteArray token = QByteArray(32, '7').toHex();
    QFile file(tokenPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(token + '\n');
    file.close();

    const QByteArray challenge(64, 'e');
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QByteArray received;
    int requests = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        QTcpSocket* peer = listener.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
            received += peer->readAll();
            // Each request is headers and a small body; answer every one as a refusal with a challenge.
            while (requests < received.count("\r\n\r\n") && received.endsWith("}")) {
                ++requests;
                peer->write("HTTP/1.1 401 Unauthorized\r\nX-Helper-Challenge: " + challenge +
                            "\r\nContent-Length: 0\r\n\r\n");
            }
        });
    });

    qv::HelperEndpoint endpoint;
    endpoint.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    endpoint.expectedDigest = QString(64, 'a');
    endpoint.tokenPath = tokenPath;
    qv::HelperRequest helper(endpoint);
    EXPECT_FALSE(qvtest::run(helper.pingHelper()));

    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(received.contains(token)) << received.toStdString();
    // The repeat carried only a proof, which is worth nothing for any challenge but this listener's.
    const QByteArray body = QByteArray(R"({"core_sha256":")") + QByteArray(64, 'a') + "\"}";
    EXPECT_TRUE(received.contains("X-Helper-Auth: " + challenge + ":" +
                                  qv::helperProof(token, challenge, "POST", "/ping", body)))
        << received.toStdString();
}

} // namespace
