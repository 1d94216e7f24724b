// The native bridge over a real local socket: frames, the peer check, and the stand-in core at the other end.

#include "packages/kelm_api.h"
#include "packages/kelm_api_worker.h"

#include "core_link_support.h"
#include "core_pipe/core_pipe.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <unistd.h>

using qv::KelmLib;

namespace {

// Everything a stream delivered, in order.
struct Frames {
    std::vector<QByteArray> all;
    std::vector<QString> errors;

    int count(qv::pipe::FrameType type) const {
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const QByteArray& f) { return quint8(f.at(0)) == quint8(type); }));
    }
    bool waitFor(qv::pipe::FrameType type, int n = 1, int timeoutMs = 5000) const {
        return qvtest::waitUntil([&] { return count(type) >= n; }, timeoutMs);
    }
    QByteArray last(qv::pipe::FrameType type) const {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (quint8(it->at(0)) == quint8(type)) return it->mid(1);
        return {};
    }
};

std::shared_ptr<Frames> collect(const std::shared_ptr<qv::IpcFrameStream>& stream) {
    auto frames = std::make_shared<Frames>();
    QObject::connect(stream.get(), &qv::IpcFrameStream::frame, stream.get(),
                     [frames](const QByteArray& f) { frames->all.push_back(f); });
    QObject::connect(stream.get(), &qv::IpcFrameStream::error, stream.get(),
                     [frames](const QString& e) { frames->errors.push_back(e); });
    return frames;
}

using qv::pipe::FrameType;

class KelmApi : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::run(KelmLib::init());
        KelmLib::trustCorePid(QCoreApplication::applicationPid());
        KelmLib::trustServiceUid(std::nullopt);
        name = coretest::freshPipeName();
        stream = KelmLib::api().restartIpcServer(name);
        frames = collect(stream);
        ASSERT_TRUE(frames->waitFor(FrameType::ready));
    }
    void TearDown() override { qvtest::run(KelmLib::api().stopIpcServer()); }

    bool connectPeer(QLocalSocket& peer) {
        peer.connectToServer(qv::pipe::pipeNameToLocalPath(name));
        return qvtest::waitUntil([&] { return peer.state() == QLocalSocket::ConnectedState; });
    }

    QString name;
    std::shared_ptr<qv::IpcFrameStream> stream;
    std::shared_ptr<Frames> frames;
};

} // namespace

TEST(KelmApiBeforeInit, OperationsFailWithAStateError) {
    if (!KelmLib::isInitialised()) {
        EXPECT_THROW(KelmLib::api(), qv::KelmStateError);
        return;
    }
    // An earlier case of this process initialised the bridge: this case runs again in a fresh process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KelmApiBeforeInit.OperationsFailWithAStateError")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray said = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test.")) << said.toStdString();
}

TEST_F(KelmApi, ServesTheTrustedPeerWithFramesBothWays) {
    // The socket lives in a directory that only this user can enter.
    const QString path = qv::pipe::pipeNameToLocalPath(name);
    EXPECT_TRUE(qv::pipe::isPrivateDir(QFileInfo(path).absolutePath()));
    EXPECT_FALSE(qvtest::run(KelmLib::api().isIpcConnected()));

    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(frames->waitFor(FrameType::connected));
    EXPECT_TRUE(qvtest::run(KelmLib::api().isIpcConnected()));

    peer.write(qv::pipe::encodeFrame(FrameType::data, "from the core") +
               qv::pipe::encodeFrame(FrameType::data, ""));
    ASSERT_TRUE(frames->waitFor(FrameType::data, 2));
    EXPECT_EQ(frames->all[frames->all.size() - 2], QByteArray("\x03"
                                                              "from the core"));
    EXPECT_EQ(frames->all.back(), QByteArray("\x03"));

    qvtest::run(KelmLib::api().sendIpcMessage("to the core"));
    qv::pipe::FrameReader reader;
    std::optional<qv::pipe::FrameReader::Frame> got;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        reader.feed(peer.readAll());
        got = reader.next();
        return got.has_value();
    }));
    EXPECT_EQ(got->type, quint8(FrameType::data));
    EXPECT_EQ(got->payload, "to the core");

    peer.disconnectFromServer();
    ASSERT_TRUE(frames->waitFor(FrameType::disconnected));
    EXPECT_FALSE(qvtest::run(KelmLib::api().isIpcConnected()));
    EXPECT_THROW(qvtest::run(KelmLib::api().sendIpcMessage("nobody listens")), qv::KelmError);

    // The server keeps listening: the next core connects under the same name.
    QLocalSocket next;
    ASSERT_TRUE(connectPeer(next));
    EXPECT_TRUE(frames->waitFor(FrameType::connected, 2));
}

TEST_F(KelmApi, RefusesAPeerThatIsNotTheCore) {
    KelmLib::trustCorePid(1);
    QLocalSocket foreign;
    ASSERT_TRUE(connectPeer(foreign));
    ASSERT_TRUE(frames->waitFor(FrameType::error, 1, 5000));
    const QString reason = QString::fromUtf8(frames->last(FrameType::error));
    EXPECT_TRUE(reason.startsWith(
        QStringLiteral("refused a peer on the core pipe (pid %1,").arg(QCoreApplication::applicationPid())))
        << reason.toStdString();
    EXPECT_TRUE(qvtest::waitUntil([&] { return foreign.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(frames->count(FrameType::connected), 0);
    EXPECT_FALSE(qvtest::run(KelmLib::api().isIpcConnected()));
}

TEST_F(KelmApi, APeerNamedRightAfterItConnectedIsServed) {
    KelmLib::trustCorePid(1);
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(peer));
    KelmLib::trustCorePid(QCoreApplication::applicationPid()); // the client notes the pid of what it started
    EXPECT_TRUE(frames->waitFor(FrameType::connected));
    EXPECT_EQ(frames->count(FrameType::error), 0);
}

TEST_F(KelmApi, APeerWaitsPastTheTrustWaitWhileTheClientIsStillStartingItsCore) {
    // On a loaded machine the client may note the pid of the core it started long after the core connected.
    KelmLib::trustCorePid(1);
    KelmLib::trustCoreStarting();
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(peer));
    EXPECT_FALSE(qvtest::waitUntil([&] { return frames->count(FrameType::error) > 0; },
                                   qv::KelmApiWorker::kTrustWaitMs * 2))
        << "refused while the client was still starting its core";
    KelmLib::trustCorePid(QCoreApplication::applicationPid());
    EXPECT_TRUE(frames->waitFor(FrameType::connected));
    EXPECT_EQ(frames->count(FrameType::error), 0);
}

TEST_F(KelmApi, ServiceAccountPeersAreServedAndOnlyOneAtATime) {
    KelmLib::trustCorePid(1);
    KelmLib::trustServiceUid(::getuid());
    QLocalSocket first, second;
    ASSERT_TRUE(connectPeer(first));
    ASSERT_TRUE(frames->waitFor(FrameType::connected));
    ASSERT_TRUE(connectPeer(second));
    ASSERT_TRUE(frames->waitFor(FrameType::error));
    EXPECT_TRUE(frames->last(FrameType::error).endsWith("a core is already connected"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return second.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(first.state(), QLocalSocket::ConnectedState);
}

// A restart stops the held core and starts the next; the next may connect before the bridge has read the
// stopped one's close, and it is the one served.
TEST_F(KelmApi, TheNextCoreIsServedWhileTheStoppedOnesCloseIsUnread) {
    QLocalSocket stopped; // stands for the core the client has just stopped: its close not yet read
    ASSERT_TRUE(connectPeer(stopped));
    ASSERT_TRUE(frames->waitFor(FrameType::connected));
    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    KelmLib::trustCorePid(0);
    KelmLib::trustCoreStarting();
    core.start(qvtest::binDir() + "/QuorvelCore", {name});
    ASSERT_TRUE(core.waitForStarted(5000));
    KelmLib::trustCorePid(core.processId());
    ASSERT_TRUE(frames->waitFor(FrameType::connected, 2, 10000));
    EXPECT_EQ(frames->count(FrameType::disconnected), 1);
    EXPECT_EQ(frames->count(FrameType::error), 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return stopped.state() == QLocalSocket::UnconnectedState; }));
    qvtest::run(KelmLib::api().stopIpcServer());
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.state() == QProcess::NotRunning; }));
}

TEST_F(KelmApi, ARestartEndsTheEarlierStreamAndABadNameIsAStreamError) {
    QLocalSocket peer;
    ASSERT_TRUE(connectPeer(peer));
    ASSERT_TRUE(frames->waitFor(FrameType::connected));
    auto bad = KelmLib::api().restartIpcServer(QStringLiteral("\\\\.\\pipe\\Elsewhere"));
    auto badFrames = collect(bad);
    EXPECT_TRUE(stream->isCancelled());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !badFrames->errors.empty(); }));
    EXPECT_TRUE(badFrames->errors[0].startsWith("not a core pipe name"))
        << badFrames->errors[0].toStdString();
    // The earlier run's peer went with its server; its stream heard nothing of it.
    EXPECT_TRUE(qvtest::waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(frames->count(FrameType::disconnected), 0);
}

TEST_F(KelmApi, EachRunHasAFreshPrivateDirectoryAndAnotherAccountsLeftoverIsRefused) {
    // The run's own directory, below a private root, goes with its server.
    const QString dir = qv::pipe::pipeSocketDir(name);
    EXPECT_TRUE(qv::pipe::isPrivateDir(dir));
    EXPECT_TRUE(qv::pipe::isPrivateDir(qv::pipe::pipeSocketRoot()));
    // Not the shared temporary directory nor a name made directly in it, where another account could have
    // made it first; below it is fine when the home or the runtime directory lies there.
    const QString root = QDir::cleanPath(qv::pipe::pipeSocketRoot());
    EXPECT_NE(root, QDir::cleanPath(QDir::tempPath()));
    EXPECT_NE(QFileInfo(root).absolutePath(), QDir::cleanPath(QDir::tempPath())) << root.toStdString();
    qvtest::run(KelmLib::api().stopIpcServer());
    EXPECT_FALSE(QFileInfo::exists(dir));

    // A directory of the next run's name that others may enter is not used, and the stream says why.
    const QString next = coretest::freshPipeName();
    ASSERT_TRUE(QDir().mkdir(qv::pipe::pipeSocketDir(next)));
    QFile::setPermissions(qv::pipe::pipeSocketDir(next), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::WriteOther |
                                                             QFile::ExeOther);
    auto refused = KelmLib::api().restartIpcServer(next);
    auto refusedFrames = collect(refused);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !refusedFrames->errors.empty(); }));
    EXPECT_TRUE(refusedFrames->errors[0].startsWith(
        "refusing the pipe directory: " + qv::pipe::pipeSocketDir(next) + " is open to other accounts"))
        << refusedFrames->errors[0].toStdString();
    EXPECT_EQ(refusedFrames->count(FrameType::ready), 0);
    QDir().rmdir(qv::pipe::pipeSocketDir(next));
    // The fixture's teardown stops a server that never started; the next run starts afresh.
    stream = KelmLib::api().restartIpcServer(name);
    frames = collect(stream);
    ASSERT_TRUE(frames->waitFor(FrameType::ready));
}

TEST(KelmPipeDir, WithoutARuntimeDirectoryThePipesLiveInTheUsersHome) {
    qvtest::TempHome home;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), oldHome = qgetenv("HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString name = coretest::freshPipeName();
    QString error;
    EXPECT_TRUE(qv::pipe::ensurePipeRunDir(name, &error)) << error.toStdString();
    EXPECT_TRUE(qv::pipe::pipeNameToLocalPath(name).startsWith(home.path() + "/"))
        << qv::pipe::pipeNameToLocalPath(name).toStdString();
    EXPECT_TRUE(qv::pipe::isPrivateDir(qv::pipe::pipeSocketDir(name)));
    // A root that is a link (to where another account could have made it) is refused with the reason.
    qv::pipe::removePipeRunDir(name);
    QDir().rmdir(qv::pipe::pipeSocketRoot());
    qvtest::TempHome elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), qv::pipe::pipeSocketRoot()));
    EXPECT_FALSE(qv::pipe::ensurePipeRunDir(name, &error));
    EXPECT_EQ(error, "refusing the pipe directory: " + qv::pipe::pipeSocketRoot() + " is not a directory");
    qputenv("HOME", oldHome);
    if (!runtime.isEmpty()) qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST_F(KelmApi, TheStandInCoreConnectsAndAnswers) {
    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    KelmLib::trustCorePid(1);
    core.start(qvtest::binDir() + "/QuorvelCore", {name});
    ASSERT_TRUE(core.waitForStarted(5000));
    KelmLib::trustCorePid(core.processId());
    ASSERT_TRUE(frames->waitFor(FrameType::connected, 1, 10000));

    auto ask = [&](const std::string& method, const nlohmann::ordered_json& data) {
        const nlohmann::ordered_json action = {{"method", method}, {"data", data}, {"id", method + "#1"}};
        const int before = frames->count(FrameType::data);
        qvtest::run(KelmLib::api().sendIpcMessage(QByteArray::fromStdString(action.dump())));
        if (!frames->waitFor(FrameType::data, before + 1)) return nlohmann::ordered_json();
        return nlohmann::ordered_json::parse(frames->last(FrameType::data).toStdString());
    };
    qvtest::TempHome home;
    const auto init = ask(
        "initClash", nlohmann::ordered_json{{"home-dir", home.path().toStdString()}, {"version", 1}}.dump());
    EXPECT_EQ(init["id"], "initClash#1");
    EXPECT_EQ(init["data"], true);
    EXPECT_EQ(ask("getIsInit", nullptr)["data"], true);

    // Stopping the server drops the core's connection, and the core ends by itself.
    qvtest::run(KelmLib::api().stopIpcServer());
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.state() == QProcess::NotRunning; }));
    EXPECT_EQ(core.exitCode(), 0);
}
