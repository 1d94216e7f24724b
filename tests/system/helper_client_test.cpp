#include "corelink/request_helper.h"
#include "corelink/system.h"

#include "core_pipe/core_digest.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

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

    // Ends the helper and waits until its port is free again: every case starts one on the same port, and a
    // helper still ending (it no longer counts as running while it closes its sockets) would fail the next.
    void stopHelper() {
        const qint64 pid = qv::runningHelperPid(control->pidFilePath());
        if (!pid) return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        const auto helperPort = quint16(QUrl(qv::HelperEndpoint().baseUrl).port());
        EXPECT_TRUE(qvtest::waitUntil(
            [&] {
                QTcpServer port;
                return qv::runningHelperPid(control->pidFilePath()) == 0 &&
                       port.listen(QHostAddress::LocalHost, helperPort);
            },
            30'000))
            << "the helper outlived the case";
    }
    void TearDown() override { stopHelper(); }
};

// A program of another account that took the helper's port while the helper was down. It answers as the
// helper does, a challenge first and then "ok" (or at once), with a proof of the right form under a key that
// is not the token.
class Impostor : public QObject {
public:
    QTcpServer server;
    bool challengeFirst = true;
    int requests = 0;
    QByteArray received;

    Impostor() {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* peer = server.nextPendingConnection();
            auto buffer = std::make_shared<QByteArray>();
            connect(peer, &QTcpSocket::readyRead, peer, [this, peer, buffer] {
                const QByteArray bytes = peer->readAll();
                received += bytes;
                *buffer += bytes;
                while (answerOne(peer, *buffer)) {
                }
            });
        });
    }

private:
    static QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }

    bool answerOne(QTcpSocket* peer, QByteArray& buffer) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return false;
        const QByteArray head = buffer.left(end);
        const qsizetype length = headerOf(head, "content-length").toLongLong();
        if (buffer.size() < end + 4 + length) return false;
        buffer.remove(0, end + 4 + length);
        ++requests;
        if (challengeFirst && headerOf(head, "x-helper-auth").isEmpty()) {
            peer->write("HTTP/1.1 401 Unauthorized\r\nX-Helper-Challenge: " + QByteArray(64, 'e') +
                        "\r\nContent-Length: 0\r\n\r\n");
            return true;
        }
        const QByteArray target = head.split(' ').value(1);
        const QByteArray body = target == "/ping"    ? QByteArray("ok")
                                : target == "/start" ? "ok:" + QByteArray(32, 'd')
                                                     : QByteArray();
        const QByteArray proof =
            qv::helperReplyProof(QByteArray(64, '0'), headerOf(head, "x-helper-nonce"), 200, body);
        peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nX-Helper-Proof: " + proof +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return true;
    }
};

TEST_F(HelperInstall, AListenerThatCannotProveItselfIsNoHelper) {
    // The helper proves itself: its replies are taken.
    ASSERT_TRUE(qvtest::run(windows->registerService()));
    ASSERT_TRUE(qvtest::run(helper->startCoreByHelper(R"(\\.\pipe\ZentorraCore_i1)")));
    const std::optional<QString> started = helper->sessionId();
    ASSERT_TRUE(started);
    const QByteArray token = qv::readHelperToken(qv::helperTokenPath()).toLatin1();

    // It goes down and another program takes its port.
    stopHelper();
    Impostor impostor;
    // The helper's process may still be closing its socket when it no longer counts as running.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return impostor.server.listen(QHostAddress::LocalHost, 47893); }, 5000))
        << impostor.server.errorString().toStdString();
    for (const bool challengeFirst : {true, false}) {
        impostor.challengeFirst = challengeFirst;
        EXPECT_FALSE(qvtest::run(helper->pingHelper())) << challengeFirst;
        EXPECT_FALSE(qvtest::run(helper->startCoreByHelper(R"(\\.\pipe\ZentorraCore_i2)"))) << challengeFirst;
        EXPECT_EQ(helper->sessionId().value_or("").toStdString(), started->toStdString());
    }
    EXPECT_GE(impostor.requests, 6);
    EXPECT_FALSE(impostor.received.contains(token));
    // The helper counts as not running, and no install makes the listener usable.
    EXPECT_EQ(qvtest::run(windows->checkService()), qv::WindowsHelperServiceStatus::presence);
    EXPECT_FALSE(qvtest::run(system->checkIsAdmin()));
    EXPECT_EQ(qvtest::run(system->authorizeCore()), qv::AuthorizeCode::error);
    EXPECT_FALSE(qvtest::run(helper->pingHelper()));
}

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
    // The installing account, whose client the helper keeps connection slots for.
    QFile installer(home.file("state/ZentorraHelperService/ZentorraHelperService.installer"));
    ASSERT_TRUE(installer.open(QIODevice::ReadOnly));
    EXPECT_EQ(installer.readAll(), QByteArray::number(qulonglong(::geteuid())) + '\n');
    EXPECT_EQ(installer.permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);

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

// Another caller of this account, asking the helper for a ping as the client does, without waiting for more
// than its answer: with no proof it gets a challenge, which the helper keeps open for its lifetime; with one
// it uses that challenge up.
struct RawAnswer {
    int status = 0;
    QByteArray body;
    QByteArray challenge;
};
RawAnswer askHelperRaw(const QByteArray& auth = {}) {
    const QByteArray body = "{}";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(QUrl(qv::HelperEndpoint().baseUrl).port()));
    if (!socket.waitForConnected(5000)) return {};
    QByteArray request = "POST /ping HTTP/1.1\r\nHost: 127.0.0.1:47893\r\nContent-Type: application/json\r\n"
                         "Connection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
    if (!auth.isEmpty()) request += QByteArray(qv::kHelperAuthHeader) + ": " + auth + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray in;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        in += socket.readAll();
    in += socket.readAll();
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) return {};
    RawAnswer out;
    const QList<QByteArray> head = in.left(end).split('\n');
    out.status = head.value(0).split(' ').value(1).toInt();
    for (const QByteArray& line : head) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().toLower() == QByteArray(qv::kHelperChallengeHeader).toLower())
            out.challenge = line.mid(colon + 1).trimmed();
    }
    out.body = in.mid(end + 4);
    return out;
}

// The challenges of this account taken by other callers, all the helper keeps open for one account: until
// they are used or expire it answers busy.
QList<QByteArray> takeEveryChallenge() {
    QList<QByteArray> held;
    for (;;) {
        const RawAnswer a = askHelperRaw();
        if (a.status == 503) {
            EXPECT_EQ(a.body, "refused: helper busy, try again");
            return held;
        }
        EXPECT_EQ(a.status, 401) << a.body.toStdString();
        if (a.status != 401 || held.size() > 64) return held;
        held << a.challenge;
    }
}

// The real helper answering busy, with its proof: the client asks again after short pauses on its clock, is
// served once room is made, and after the helper's challenge lifetime gives up, as busy, without installing
// the helper again.
TEST_F(HelperInstall, ABusyHelperIsAskedAgainForUpToItsChallengeLifetime) {
    ASSERT_TRUE(qvtest::run(windows->registerService()));
    const QByteArray token = qv::readHelperToken(qv::helperTokenPath()).toLatin1();
    qvtest::FakeClock clock;
    qv::Clock::setInstance(&clock);
    struct Restore {
        ~Restore() { qv::Clock::setInstance(nullptr); }
    } restore;
    // Advances the clock over each pause of the task until it ends; gives how long it waited on the clock.
    const auto drive = [&clock](auto& task) {
        const qint64 from = clock.monotonicMillis();
        while (!task.isReady()) {
            EXPECT_TRUE(qvtest::waitUntil([&] { return task.isReady() || clock.pendingTimers() > 0; }));
            if (clock.pendingTimers() > 0) clock.advance(100);
        }
        return clock.monotonicMillis() - from;
    };

    // Busy at first; the other callers then use their challenges, and the ping asked again is answered.
    const QList<QByteArray> held = takeEveryChallenge();
    ASSERT_EQ(held.size(), 8);
    auto pinging = helper->pingHelper();
    ASSERT_TRUE(qvtest::waitUntil([&] { return pinging.isReady() || clock.pendingTimers() > 0; }));
    ASSERT_FALSE(pinging.isReady()) << "a busy answer is asked again";
    for (const QByteArray& challenge : held)
        EXPECT_EQ(
            askHelperRaw(challenge + ':' + qv::helperProof(token, challenge, "POST", "/ping", "{}")).status,
            400);
    EXPECT_LT(drive(pinging), 2000);
    EXPECT_TRUE(qvtest::run(std::move(pinging)));
    EXPECT_FALSE(helper->lastCallBusy());

    // Busy through the whole wait: the start fails as busy after the helper's challenge lifetime.
    ASSERT_EQ(takeEveryChallenge().size(), 8);
    auto starting = helper->startCoreByHelper(R"(\\.\pipe\ZentorraCore_b1)");
    const qint64 waited = drive(starting);
    EXPECT_GT(waited, 10000) << "the last question goes after the lifetime of a challenge taken just before";
    EXPECT_LE(waited, 11000);
    EXPECT_FALSE(qvtest::run(std::move(starting)));
    EXPECT_TRUE(helper->lastCallBusy());
    // It runs: a busy helper is not installed again, and TUN is refused for this start.
    takeEveryChallenge(); // again, should the others' challenges have expired meanwhile
    auto authorizing = system->authorizeCore();
    drive(authorizing);
    EXPECT_EQ(qvtest::run(std::move(authorizing)), qv::AuthorizeCode::error);
    EXPECT_TRUE(system->helperBusy());
    EXPECT_EQ(runasLines().size(), 1);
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

// A listener that is not the helper answers busy, without the helper's proof: that is no reply either, asked
// neither again nor blamed on a busy helper.
TEST(HelperAuth, ABusyAnswerWithoutTheHelpersProofIsNoReply) {
    qvtest::TempHome home;
    const QString tokenPath = home.file("token");
    QFile file(tokenPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(32, '7').toHex() + '\n');
    file.close();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int answered = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
        QTcpSocket* peer = listener.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
            peer->readAll();
            ++answered;
            peer->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 31\r\n\r\n"
                        "refused: helper busy, try again");
        });
    });
    qvtest::FakeClock clock;
    qv::Clock::setInstance(&clock);
    struct Restore {
        ~Restore() { qv::Clock::setInstance(nullptr); }
    } restore;

    qv::HelperEndpoint endpoint;
    endpoint.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    endpoint.tokenPath = tokenPath;
    qv::HelperRequest helper(endpoint);
    auto pinging = helper.pingHelper();
    ASSERT_TRUE(qvtest::waitUntil([&] { return pinging.isReady() || clock.pendingTimers() > 0; }));
    EXPECT_TRUE(pinging.isReady()) << "an unproven busy answer is not waited out";
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_FALSE(qvtest::run(std::move(pinging)));
    EXPECT_FALSE(helper.lastCallBusy());
    EXPECT_EQ(answered, 1);
}

// A program on the helper's port when this one starts is not its helper (ctest runs it under the port's lock,
// and every case ends its helper): the program stops before its first case, in one line that names the
// listener, instead of failing case after case against it.
TEST(HelperPortCheck, AListenerOnThePortAtTheStartStopsTheProgramInOneLine) {
    QTcpServer other;
    ASSERT_TRUE(qvtest::waitUntil([&] { return other.listen(QHostAddress::LocalHost, 47893); }, 5000))
        << other.errorString().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=HelperReplies.AreJudgedAsTheClientReadsThem")});
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitCode(), 1) << output.toStdString();
    const QString line =
        QStringLiteral("127.0.0.1:47893 is held by a process that is not this test's helper (pid "
                       "%1, %2): stop it first\n")
            .arg(QCoreApplication::applicationPid())
            .arg(QCoreApplication::applicationFilePath());
    EXPECT_TRUE(output.contains(line)) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[ RUN      ]"))) << output.toStdString();
}

} // namespace
