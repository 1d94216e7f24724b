// The transport's frame handling and connection state, fed frames directly, and its pipe name.

#include "core/core_transport.h"

#include "models/core_payloads.h"
#include "models/print.h"
#include "packages/kelm_api.h"

#include "core_pipe/core_pipe.h"
#include "support/test_support.h"

#include <QRegularExpression>

using qv::IPCCoreTransport;
using qv::pipe::FrameType;

namespace {

// Builds a frame in the form handleFrame takes here: one type byte, then the payload, with no
// length in front. An error frame carrying "pipe broke" is 11 bytes. With no payload the frame is
// still one byte long, which is not the same input as an empty QByteArray.
QByteArray frame(FrameType type, const QByteArray& payload = {}) {
    return QByteArray(1, char(type)) + payload;
}

class CoreTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::run(qv::KelmLib::init());
        // The sink captures this fixture, so TearDown has to detach it before the fixture is
        // destroyed; otherwise a later log entry would write into a dead lines vector.
        qv::commonPrint().attach([this](const qv::Log& entry) { lines.push_back(entry.payload); });
        listener =
            transport->addConnectionListener([this](std::optional<bool> v) { broadcasts.push_back(v); });
    }
    void TearDown() override { qv::commonPrint().detach(); }

    std::shared_ptr<IPCCoreTransport> transport =
        std::make_shared<IPCCoreTransport>(QStringLiteral("\\\\.\\pipe\\ZentorraCore_test"));
    // What the listener heard, in order: true for a connection, false for a loss, and nullopt once
    // close() has ended the broadcast.
    std::vector<std::optional<bool>> broadcasts;
    std::vector<QString> lines;
    quint64 listener = 0;
};

} // namespace

TEST(CorePipeName, IsThePrefixAndAStableBase36Nonce) {
    const QString name = qv::windowsPipeName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\\\\\.\\pipe\\ZentorraCore_[0-9a-z]{1,6}$)"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_TRUE(qv::pipe::isCorePipeName(name));
    // Fails if the nonce were drawn anew on each call: every caller in the process has to get the
    // same name.
    EXPECT_EQ(qv::windowsPipeName(), name);
}

TEST_F(CoreTransportTest, FramesMoveTheConnectionState) {
    transport->handleFrame(QByteArray()); // nothing at all
    EXPECT_TRUE(broadcasts.empty());
    EXPECT_TRUE(lines.empty());

    transport->handleFrame(frame(FrameType::ready));
    EXPECT_TRUE(transport->isReady());

    const qv::Completion<> first = transport->connectedSignal();
    transport->handleFrame(frame(FrameType::connected));
    transport->handleFrame(frame(FrameType::connected));
    EXPECT_TRUE(first.isCompleted());
    EXPECT_TRUE(transport->connectedSignal().sameAs(first)); // the second left the signal as it was
    EXPECT_TRUE(transport->isConnected());

    // A disconnect with no callback set only changes the state.
    transport->handleFrame(frame(FrameType::disconnected));
    EXPECT_FALSE(transport->isConnected());
    // The completed signal was replaced by a pending one, so a caller that asks for it now waits
    // for the next connection.
    EXPECT_FALSE(transport->connectedSignal().isCompleted());
    EXPECT_TRUE(transport->isReady());
    // Repeated connected frames are not merged: each one broadcasts true although the second left
    // the signal alone. The ready frame broadcasts nothing.
    EXPECT_EQ(broadcasts, (std::vector<std::optional<bool>>{true, true, false}));

    // A disconnect while down keeps the pending signal: whoever waits on it waits for the next core.
    const qv::Completion<> pending = transport->connectedSignal();
    int callbacks = 0;
    transport->setDisconnectCallback([&] { ++callbacks; });
    transport->handleFrame(frame(FrameType::disconnected));
    transport->disconnected();
    // Two disconnects in a row, one as a frame and one as a direct call, run the callback once.
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(transport->connectedSignal().sameAs(pending));
    transport->handleFrame(frame(FrameType::connected));
    EXPECT_TRUE(pending.isCompleted());

    transport->handleFrame(frame(FrameType::error, "pipe broke"));
    transport->handleFrame(QByteArray(1, char(9)));
    EXPECT_EQ(lines.end()[-2], QStringLiteral("[APP] IPC error: pipe broke"));
    EXPECT_EQ(lines.back(), QStringLiteral("[APP] IPC unknown frame type: 9"));
}

TEST_F(CoreTransportTest, DataWaitsForItsListenerAndAnEmptyPayloadIsData) {
    // Both frames arrive before a listener is set. They are held and reach it in order, ahead of
    // "three", and the empty one keeps its own place.
    transport->handleFrame(frame(FrameType::data, "one"));
    transport->handleFrame(frame(FrameType::data));
    std::vector<QByteArray> got;
    transport->setDataListener([&](const QByteArray& p) { got.push_back(p); });
    transport->handleFrame(frame(FrameType::data, "three"));
    EXPECT_EQ(got, (std::vector<QByteArray>{"one", "", "three"}));
}

TEST_F(CoreTransportTest, WaitConnectedWaitsForTheConnectionUpToItsLimit) {
    qvtest::FakeClock clock;
    std::optional<bool> result;
    // Named so that the closure outlives the suspended coroutine that reaches its captures.
    auto waitingBody = [&]() -> QCoro::Task<void> { result = co_await transport->waitConnected(); };
    auto waiting = waitingBody();
    clock.advance(1000);
    transport->handleFrame(frame(FrameType::connected));
    ASSERT_TRUE(qvtest::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);

    // The connection has to be down again, or the second wait would find it up. The old result is
    // cleared too, since the checks below read has_value().
    transport->disconnected();
    result.reset();
    auto againBody = [&]() -> QCoro::Task<void> { result = co_await transport->waitConnected(); };
    auto again = againBody();
    // Pins the limit to the millisecond: still waiting at kConnectWaitMs - 1, and false once the
    // last millisecond has passed.
    clock.advance(IPCCoreTransport::kConnectWaitMs - 1);
    EXPECT_FALSE(result.has_value());
    clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
}

TEST_F(CoreTransportTest, AfterCloseADisconnectBroadcastsNothing) {
    transport->handleFrame(frame(FrameType::connected));
    const qv::Completion<> connected = transport->connectedSignal();
    qvtest::run(transport->close());
    EXPECT_EQ(broadcasts.back(), std::nullopt); // the broadcast ended
    // Counted after close() so that the ending nullopt is included, and anything disconnected()
    // added would show.
    const size_t before = broadcasts.size();
    // close() also swaps the completed signal for a pending one, and the later disconnected()
    // leaves it pending.
    EXPECT_FALSE(transport->connectedSignal().sameAs(connected));
    EXPECT_FALSE(transport->connectedSignal().isCompleted());
    transport->disconnected();
    EXPECT_EQ(broadcasts.size(), before);
    EXPECT_FALSE(transport->connectedSignal().isCompleted());
}
