// The core link with the real stand-in core over the real local socket: start, requests, events, stop,
// crashes and the peer check.

#include "core_link_support.h"
#include "packages/kelm_api_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <unistd.h>

using namespace coretest;
using qv::CoreService;

namespace {

// Seeds the four geo data files that init copies into the home directory.
void provideGeoAssets(const qvtest::TempHome& assets) {
    QDir().mkpath(assets.path());
    for (const QString& name : qv::CoreController::geoFileNames()) {
        QFile f(assets.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("geo " + name.toUtf8());
    }
    qv::CoreController::setGeoAssetDir(assets.path());
}

// A helper service stand-in that starts the core itself, as the real one does.
struct FakeHelper : qv::CoreHelperLink {
    bool running = true;
    bool accepts = true;
    // Answers only once the bridge holds the core, without turning the event loop: the start then ends on the
    // bridge's word while the core's connected frame still waits in the queue.
    bool answersOnceHeld = false;
    int stops = 0;
    QProcess core;

    QCoro::Task<bool> checkIsAdmin() override { co_return running; }
    QCoro::Task<bool> startCoreByHelper(QString pipeName) override {
        if (!accepts) co_return false;
        core.start(corePath(), {pipeName});
        const bool started = core.waitForStarted(5000);
        for (QDeadlineTimer limit(20000); started && answersOnceHeld && !limit.hasExpired();) {
            const bool held = co_await qv::KelmLib::api().isIpcConnected(); // answers at once, no event turns
            if (held) break;
            QThread::msleep(2);
        }
        co_return started;
    }
    QCoro::Task<bool> stopCoreByHelper() override {
        ++stops;
        core.kill();
        core.waitForFinished(5000);
        co_return true;
    }
    std::optional<uint> serviceUid() override { return ::getuid(); }
};

} // namespace

class CoreServiceTest : public CoreLinkTest {
protected:
    // A start may end on the bridge's word before the connected frame has reached the transport.
    bool connected() {
        return qvtest::waitUntil([&] { return controller->isCompleted(); });
    }
};

TEST_F(CoreServiceTest, StartsTheCoreThatConnectsInitialisesAndAnswers) {
    qvtest::TempHome assets;
    provideGeoAssets(assets);
    serve();
    EXPECT_FALSE(controller->isCompleted());
    EXPECT_EQ(qvtest::run(controller->preload()), QString());
    ASSERT_TRUE(connected());
    EXPECT_NE(service->coreProcessId(), 0);

    EXPECT_TRUE(qvtest::run(controller->init(6)));
    EXPECT_TRUE(qvtest::run(controller->isInit()));
    // init seeded the geo data into the home directory.
    for (const QString& name : qv::CoreController::geoFileNames())
        EXPECT_TRUE(QFileInfo::exists(home.file(name))) << name.toStdString();
    EXPECT_EQ(service->pendingRequestCount(), 0);
    EXPECT_TRUE(eventLog.crashes.empty());
}

TEST_F(CoreServiceTest, InitFailsWhenTheGeoDataCannotBeSeeded) {
    qv::CoreController::setGeoAssetDir(home.file("no-such-assets"));
    serve();
    EXPECT_THROW(qvtest::run(controller->init(6)), std::runtime_error);
    EXPECT_TRUE(logLines.contains("Failed to initialize geo data: "));
}

TEST_F(CoreServiceTest, AnEventOfTheCoreIsDispatched) {
    qvtest::TempHome assets;
    provideGeoAssets(assets);
    serve();
    qvtest::run(controller->preload());
    controller->startLog();
    // The core logs its home directory and streams the line as a log event, a reply with an empty id.
    qvtest::run(controller->init(6));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !eventLog.logs.empty(); }));
    EXPECT_TRUE(std::any_of(eventLog.logs.begin(), eventLog.logs.end(),
                            [](const qv::Log& l) { return l.payload.startsWith("Home directory: "); }));
    EXPECT_EQ(service->pendingRequestCount(), 0);
}

TEST_F(CoreServiceTest, AnUnansweredRequestYieldsNothingAtItsLimitAndLeavesNoEntry) {
    qvtest::FakeClock clock;
    serve();
    {
        CoreFault fault("silent");
        qvtest::run(controller->preload());
    }
    ASSERT_TRUE(connected());
    std::optional<bool> answer;
    // Named so that the closure outlives the suspended coroutine that reaches its captures.
    auto askingBody = [&]() -> QCoro::Task<void> { answer = co_await controller->isInit(); };
    auto asking = askingBody();
    EXPECT_EQ(service->pendingRequestCount(), 1);
    clock.advance(CoreService::kDefaultReplyMs - 1);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(service->pendingRequestCount(), 1);
    clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(service->pendingRequestCount(), 0);

    // A stop cuts a waiting request off at once.
    std::optional<qv::Traffic> traffic;
    auto trafficAskBody = [&]() -> QCoro::Task<void> { traffic = co_await controller->getTraffic(false); };
    auto trafficAsk = trafficAskBody();
    EXPECT_EQ(service->pendingRequestCount(), 1);
    auto stopping = controller->shutdown(false);
    clock.advance(CoreService::kShutdownReplyMs); // the silent core never confirms
    qvtest::run(std::move(stopping));
    ASSERT_TRUE(qvtest::waitUntil([&] { return traffic.has_value(); }));
    EXPECT_EQ(*traffic, qv::Traffic{});
    EXPECT_EQ(service->pendingRequestCount(), 0);
    EXPECT_TRUE(
        logLines.contains("Core graceful shutdown did not confirm within 2s; falling back to hard stop"));
}

TEST_F(CoreServiceTest, TwoPreloadsStartOneCore) {
    serve();
    auto first = controller->preload();
    auto second = controller->preload();
    qvtest::run(std::move(second));
    ASSERT_TRUE(connected()); // the second waited for the one start
    qvtest::run(std::move(first));
    settle();
    EXPECT_EQ(logLines.count("IPC Connected"), 1);
    EXPECT_EQ(logLines.count("IPC Disconnected"), 0);
    EXPECT_TRUE(qvtest::run(controller->startListener()));
}

TEST_F(CoreServiceTest, AStartWhileACoreIsHeldStopsTheOldOneFirst) {
    serve();
    qvtest::run(controller->preload());
    const qint64 old = service->coreProcessId();
    qvtest::run(controller->preload());
    EXPECT_NE(service->coreProcessId(), old);
    ASSERT_TRUE(qvtest::waitUntil([&] { return logLines.count("IPC Connected") == 2; }));
    EXPECT_TRUE(qvtest::run(controller->startListener())); // the new core answers
    EXPECT_EQ(logLines.count("Core disconnected after intentional stop (not a crash)"), 1);
    settle();
    EXPECT_TRUE(eventLog.crashes.empty());
}

TEST_F(CoreServiceTest, ADisconnectAfterAStopIsIntentionalOneWithoutIsCoreDone) {
    serve();
    qvtest::run(controller->preload());
    EXPECT_TRUE(qvtest::run(controller->shutdown(true)));
    EXPECT_EQ(logLines.count("Core disconnected after intentional stop (not a crash)"), 1);
    EXPECT_EQ(service->coreProcessId(), 0);
    settle();
    EXPECT_TRUE(eventLog.crashes.empty());

    // The pipe keeps listening: the next core connects under the same name, and its own end is a crash.
    qvtest::run(controller->preload());
    ASSERT_TRUE(connected());
    qvtest::run(controller->crash());
    ASSERT_TRUE(qvtest::waitUntil([&] { return eventLog.hasCrash("core done"); }));
    EXPECT_TRUE(eventLog.hasCrash("crash requested")); // the core's own event came first
    EXPECT_EQ(logLines.count("Core disconnected unexpectedly"), 1);
    EXPECT_FALSE(controller->isCompleted());
}

// The road of a crash: the crash handling stops the dead core, and the next core comes. A request made in
// between is answered by the next core, and that core's crash soon after is a crash again.
TEST_F(CoreServiceTest, AfterACrashTheNextCoreAnswersWhatWaitedAndItsOwnCrashIsNoStop) {
    qvtest::FakeClock clock; // no wait in here may end by its limit
    serve();
    qvtest::run(controller->preload());
    ASSERT_TRUE(connected());
    ASSERT_EQ(::kill(pid_t(service->coreProcessId()), SIGKILL), 0);
    ASSERT_TRUE(qvtest::waitUntil([&] { return eventLog.hasCrash("core done"); }));
    qvtest::run(controller->shutdown(false));

    std::optional<QString> answer;
    // The core's own answer: a request that yields nothing gives the empty text.
    auto askingBody = [&]() -> QCoro::Task<void> { answer = co_await controller->deleteFile("x"); };
    auto asking = askingBody();
    qvtest::run(controller->preload());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(qvtest::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringLiteral("the core is not initialised"));
    EXPECT_EQ(service->pendingRequestCount(), 0);

    ASSERT_EQ(::kill(pid_t(service->coreProcessId()), SIGKILL), 0);
    ASSERT_TRUE(qvtest::waitUntil([&] { return eventLog.crashes.size() == 2; }));
    EXPECT_EQ(eventLog.crashes, (std::vector<QString>{"core done", "core done"}));
    EXPECT_EQ(logLines.count("Core disconnected unexpectedly"), 2);
}

TEST(CoreServiceRules, ADisconnectWithinTenSecondsOfAStopIsIntentional) {
    const qint64 now = 1'000'000'000'000;
    struct Case {
        std::optional<qint64> stamp;
        bool intentional;
    };
    const Case cases[] = {{std::nullopt, false},
                          {now, true},
                          {now - 9'999'999, true},
                          {now - 10'000'000, false},
                          {now + 3'000'000, true}}; // a clock that went back
    for (const Case& c : cases)
        EXPECT_EQ(CoreService::isIntentionalCoreDisconnect(c.stamp, now), c.intentional)
            << (c.stamp ? *c.stamp - now : 0);
}

TEST_F(CoreServiceTest, WithoutACoreARequestFallsBackAfterThePreWaitAndSendsNothing) {
    qvtest::FakeClock clock;
    serve();
    std::optional<qv::Delay> delay;
    auto askingBody = [&]() -> QCoro::Task<void> {
        delay = co_await controller->getDelay(QStringLiteral("http://t.test/"), QStringLiteral("P1"));
    };
    auto asking = askingBody();
    clock.advance(CoreService::kPreWaitMs - 1);
    EXPECT_FALSE(delay.has_value());
    clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return delay.has_value(); }));
    EXPECT_EQ(*delay, (qv::Delay{QStringLiteral("P1"), QStringLiteral("http://t.test/"), -1}));
    EXPECT_EQ(service->pendingRequestCount(), 0);
    EXPECT_EQ(logLines.count("Drop core message: IPC not connected"), 0);
    EXPECT_TRUE(logLines.contains("Invoke pre asyncTestDelay timeout "));
}

TEST_F(CoreServiceTest, CancellingEndsEveryWaitingRequestAtOnceAndLaterOnesWaitAsUsual) {
    qvtest::FakeClock clock;
    serve();
    // No core yet: one request waits for the connection.
    std::optional<bool> unsent;
    auto unsentBody = [&]() -> QCoro::Task<void> { unsent = co_await controller->isInit(); };
    auto unsentAsk = unsentBody();
    {
        CoreFault fault("silent");
        qvtest::run(controller->preload());
    }
    ASSERT_TRUE(connected());
    // A core that never answers: one request waits for its reply.
    std::optional<qv::Traffic> unanswered;
    auto unansweredBody = [&]() -> QCoro::Task<void> { unanswered = co_await controller->getTraffic(false); };
    auto unansweredAsk = unansweredBody();
    ASSERT_TRUE(qvtest::waitUntil([&] { return unsent.has_value() || service->pendingRequestCount() == 2; }));
    ASSERT_EQ(service->pendingRequestCount(), 2) << "the first request went out once the core connected";

    // The same, both waiting for their replies and one more waiting for a connection that went.
    service->transport().disconnected();
    std::optional<bool> waitingForLink;
    auto linkBody = [&]() -> QCoro::Task<void> { waitingForLink = co_await controller->isInit(); };
    auto linkAsk = linkBody();
    EXPECT_FALSE(waitingForLink.has_value());

    controller->cancelPending();
    EXPECT_EQ(unsent, std::optional<bool>(false));
    EXPECT_EQ(unanswered, std::optional<qv::Traffic>(qv::Traffic{}));
    EXPECT_EQ(waitingForLink, std::optional<bool>(false));
    EXPECT_EQ(service->pendingRequestCount(), 0);
    EXPECT_FALSE(logLines.contains("Invoke pre ")) << "a cancelled wait is no time-out";

    // A request made after the cancel waits out its pre-wait as before.
    std::optional<bool> later;
    auto laterBody = [&]() -> QCoro::Task<void> { later = co_await controller->isInit(); };
    auto laterAsk = laterBody();
    clock.advance(CoreService::kPreWaitMs - 1);
    EXPECT_FALSE(later.has_value());
    clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return later.has_value(); }));
    EXPECT_TRUE(logLines.contains("Invoke pre getIsInit timeout "));
}

TEST_F(CoreServiceTest, AForeignPeerIsRefusedAndTheCoreStillConnects) {
    serve();
    QLocalSocket foreign;
    foreign.connectToServer(qv::pipe::pipeNameToLocalPath(service->transport().pipeName()));
    // The refusal comes at the end of the unknown peer's wait for the client to name it.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return logLines.contains("IPC error: refused a peer on the core pipe"); },
                          qv::KelmApiWorker::kTrustWaitMs * 3));
    EXPECT_TRUE(qvtest::waitUntil([&] { return foreign.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_FALSE(service->transport().isConnected());
    EXPECT_EQ(logLines.count("IPC Connected"), 0);

    qvtest::run(controller->preload());
    ASSERT_TRUE(connected());
}

// A client that goes while its start never ends (it closed mid-start) leaves no mark of a start behind: a
// later peer of the pipe that nobody named is refused at the end of its wait, not held.
TEST_F(CoreServiceTest, AClientThatGoesMidStartLeavesNoPeerHeld) {
    serve();
    qv::KelmLib::trustCoreStarting(); // what its start does before it names its core, which this one never
                                      // does
    qvtest::run(service->destroy());

    const QString name = freshPipeName();
    const std::shared_ptr<qv::IpcFrameStream> stream = qv::KelmLib::api().restartIpcServer(name);
    QLocalSocket peer;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        if (peer.state() == QLocalSocket::UnconnectedState)
            peer.connectToServer(qv::pipe::pipeNameToLocalPath(name));
        return peer.state() == QLocalSocket::ConnectedState;
    }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; },
                                  qv::KelmApiWorker::kTrustWaitMs * 3))
        << "a peer is held for a start that ended with its client";
}

TEST_F(CoreServiceTest, AFailedStartIsACrashEventNotAConnection) {
    {
        serve({}, home.file("NoSuchCore"));
        qvtest::run(controller->preload());
        ASSERT_TRUE(qvtest::waitUntil([&] { return eventLog.hasCrash("core-process-start-failed"); }));
        EXPECT_EQ(service->coreProcessId(), 0);
        EXPECT_FALSE(controller->isCompleted());
        EXPECT_TRUE(logLines.contains("Failed to start core process: "));
        qvtest::run(service->destroy());
    }
    qvtest::FakeClock clock;
    {
        // A "core" that talks on its output channels and never connects: its error output is logged line by
        // line as it comes, its standard output never, and at the limit it is killed.
        const QString script = home.file("talking-core");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho 'to stdout'\necho 'core: cannot bind' >&2\nexec sleep 30\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        serve({}, script);
        auto starting = controller->preload();
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return std::any_of(logLines.lines.begin(), logLines.lines.end(), [](const auto& l) {
                return l.first == qv::LogLevel::warning && l.second == "[APP] core: cannot bind";
            });
        }));
        EXPECT_NE(service->coreProcessId(), 0);
        clock.advance(qv::IPCCoreTransport::kConnectWaitMs);
        qvtest::run(std::move(starting));
        EXPECT_EQ(service->coreProcessId(), 0);
        EXPECT_FALSE(logLines.contains("to stdout"));
        qvtest::run(service->destroy());
    }
    serve();
    CoreFault fault("no-connect");
    auto starting = controller->preload();
    // Started, and waiting for the connection on the clock.
    ASSERT_TRUE(qvtest::waitUntil([&] { return clock.pendingTimers() > 0; }));
    EXPECT_NE(service->coreProcessId(), 0);
    clock.advance(qv::IPCCoreTransport::kConnectWaitMs);
    qvtest::run(std::move(starting));
    ASSERT_TRUE(qvtest::waitUntil([&] { return eventLog.hasCrash("core-start-timeout"); }));
    EXPECT_EQ(service->coreProcessId(), 0);
    EXPECT_TRUE(logLines.contains(
        "Core process started but IPC never connected within timeout; treating as start failure"));
}

TEST_F(CoreServiceTest, TheHelperStartsTheCoreWhenItRuns) {
    auto helper = std::make_shared<FakeHelper>();
    serve(helper);
    qvtest::run(controller->preload());
    ASSERT_TRUE(connected());
    EXPECT_EQ(service->coreProcessId(), 0); // the helper's core is not the client's process
    EXPECT_TRUE(qvtest::run(controller->startListener()));
    EXPECT_TRUE(qvtest::run(controller->shutdown(true)));
    EXPECT_EQ(helper->stops, 1);
    EXPECT_EQ(logLines.count("Core disconnected after intentional stop (not a crash)"), 1);

    // A helper that refuses leaves the start to the client.
    helper->accepts = false;
    qvtest::run(controller->preload());
    ASSERT_TRUE(connected());
    EXPECT_NE(service->coreProcessId(), 0);
    settle();
    EXPECT_TRUE(eventLog.crashes.empty());
}

// A start that ended on the bridge's word, stopped before the core's own connected frame came: that late
// frame belongs to the core being stopped and leaves the stop's mark for its disconnect.
TEST_F(CoreServiceTest, AStopBeforeTheCoresConnectedFrameArrivedIsStillItsStop) {
    auto helper = std::make_shared<FakeHelper>();
    helper->answersOnceHeld = true;
    serve(helper);
    qvtest::run(controller->preload());
    EXPECT_TRUE(qvtest::run(controller->shutdown(true)));
    ASSERT_TRUE(qvtest::waitUntil([&] { return logLines.count("IPC Connected") == 1; }));
    EXPECT_EQ(logLines.count("Core disconnected after intentional stop (not a crash)"), 1);
    settle();
    EXPECT_TRUE(eventLog.crashes.empty());
}

// The end of the client while the helper's core never connects: the stop does not wait for the start's
// limit, stops the helper's core, and the start's end is no crash.
TEST_F(CoreServiceTest, ADestroyDuringAStartThatNeverConnectsStopsTheHelpersCoreAtOnce) {
    qvtest::FakeClock clock;
    auto helper = std::make_shared<FakeHelper>();
    serve(helper);
    CoreFault fault("no-connect");
    auto starting = controller->preload();
    ASSERT_TRUE(qvtest::waitUntil([&] { return helper->core.state() == QProcess::Running; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return clock.pendingTimers() > 0; })); // waiting for the connection
    EXPECT_TRUE(qvtest::run(service->destroy()));
    EXPECT_EQ(helper->stops, 1);
    EXPECT_EQ(helper->core.state(), QProcess::NotRunning);
    qvtest::run(std::move(starting));
    settle();
    EXPECT_TRUE(eventLog.crashes.empty());
}
