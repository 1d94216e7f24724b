// The reply road of the request service, with this test at the other end of the real pipe playing the core:
// matching by id, events, replies that cannot be read, and a long reply.

#include "core_link_support.h"

#include "models/json_text.h"
#include "models/record_json.h"

#include <QCoreApplication>
#include <QLocalSocket>

using namespace coretest;
using qv::Json;

namespace {

// The core's end of the pipe, driven by the test.
class Peer {
public:
    bool connect(const QString& pipeName) {
        socket_.connectToServer(qv::pipe::pipeNameToLocalPath(pipeName));
        return qvtest::waitUntil([&] { return socket_.state() == QLocalSocket::ConnectedState; });
    }
    // The next request the client sent.
    std::optional<Json> request(int timeoutMs = 5000) {
        std::optional<qv::pipe::FrameReader::Frame> frame;
        const bool got = qvtest::waitUntil(
            [&] {
                // Bytes gather in reader_ across calls, and each call takes one frame. Two
                // requests that arrive in a single read are therefore handed out one after the
                // other, in the order they were sent.
                reader_.feed(socket_.readAll());
                frame = reader_.next();
                return frame.has_value();
            },
            timeoutMs);
        if (!got) return std::nullopt;
        return Json::parse(frame->payload.toStdString());
    }
    void close() { socket_.disconnectFromServer(); }
    void send(const QByteArray& text) {
        // The payload goes out exactly as given, with no check that it is JSON, so tests can send
        // broken replies in a well-formed frame.
        socket_.write(qv::pipe::encodeFrame(qv::pipe::FrameType::data, text));
        socket_.flush();
    }
    // Echoes the request's method and id, which is what ties the reply to its waiting call. The
    // request must hold both keys, since reading a missing key of a const Json is undefined.
    void reply(const Json& request, const Json& data, int code = 0) {
        send(QByteArray::fromStdString(
            Json{{"method", request["method"]}, {"data", data}, {"id", request["id"]}, {"code", code}}
                .dump()));
    }

private:
    QLocalSocket socket_;
    qv::pipe::FrameReader reader_;
};

class CoreRepliesTest : public CoreLinkTest {
protected:
    void SetUp() override {
        CoreLinkTest::SetUp();
        serve();
        // The peer lives in this very process, so its own pid is named as the core's. This has to
        // happen for the connection to be accepted, as the bridge refuses a peer that nobody
        // names.
        qv::KelmLib::trustCorePid(QCoreApplication::applicationPid());
        ASSERT_TRUE(peer.connect(service->transport().pipeName()));
        ASSERT_TRUE(qvtest::waitUntil([&] { return controller->isCompleted(); }));
    }
    void TearDown() override {
        // The peer goes first, so that the closing stop does not wait for a shutdown reply from it.
        peer.close();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !service->transport().isConnected(); }));
        CoreLinkTest::TearDown();
    }

    // The outer optional says whether the call has ended, apart from what it yielded. If T is
    // itself an optional, a finished call without an answer has value set to an empty T, and
    // done() is still true.
    template <typename T> struct Pending {
        std::optional<T> value;
        bool done() const { return value.has_value(); }
    };
    // Starts a call without waiting for it, so the test can play the core meanwhile. The task and
    // the result holder are passed as parameters, which are kept in the coroutine frame. Captures
    // would die with the temporary closure. An exception never reaches the holder, so done() would
    // stay false.
    template <typename T> std::shared_ptr<Pending<T>> start(QCoro::Task<T> task) {
        auto pending = std::make_shared<Pending<T>>();
        [](QCoro::Task<T> t, std::shared_ptr<Pending<T>> p) -> QCoro::Task<void> {
            p->value = co_await t;
        }(std::move(task), pending);
        return pending;
    }

    Peer peer;
};

} // namespace

TEST_F(CoreRepliesTest, RepliesAreMatchedByIdAndOnlyTheFirstOneCounts) {
    auto first = start(controller->validateConfig(QStringLiteral("/a.yaml")));
    auto second = start(controller->validateConfig(QStringLiteral("/b.yaml")));
    // Frames keep their order on the pipe, so a belongs to the first call and b to the second.
    const auto a = peer.request();
    const auto b = peer.request();
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["data"], "/a.yaml");
    EXPECT_TRUE((*a)["id"].get<std::string>().starts_with("validateConfig#"));
    EXPECT_NE((*a)["id"], (*b)["id"]);

    // Answered in the other order, the second one twice and wrapped in white space.
    peer.send(" \n" +
              QByteArray::fromStdString(
                  Json{{"method", "validateConfig"}, {"data", "bad b"}, {"id", (*b)["id"]}}.dump()) +
              "\t\n");
    // The reply built by hand above has no "code" and still counts, and it has used up b's id.
    // This second one finds no waiting call and must not replace "bad b".
    peer.reply(*b, "ignored");
    peer.reply(*a, "");
    ASSERT_TRUE(qvtest::waitUntil([&] { return first->done() && second->done(); }));
    EXPECT_EQ(*first->value, QString());
    EXPECT_EQ(*second->value, QStringLiteral("bad b"));
    EXPECT_EQ(service->pendingRequestCount(), 0);
}

TEST_F(CoreRepliesTest, EventsAndUnreadableRepliesCompleteNothing) {
    auto asking = start(controller->getMemory());
    const auto request = peer.request();
    ASSERT_TRUE(request);
    const Json event = {{"type", "crash"}, {"data", "from the core"}};
    peer.send(QByteArray::fromStdString(Json{{"method", "message"}, {"data", event}, {"id", ""}}.dump()));
    // The numbers "1", "2" and "3" in the bad replies differ from the final 4096, so a wrongly
    // accepted one would show in the result.
    peer.send(QByteArray::fromStdString(Json{{"method", "getMemory"}, {"data", "1"}}.dump())); // no id
    peer.send("not json");
    peer.send(R"([1, 2])");
    // This reply and the next carry the id of the waiting request. Only the unknown method here
    // and the code 7 there keep them from completing it.
    peer.send(QByteArray::fromStdString(
        Json{{"method", "noSuchMethod"}, {"data", "2"}, {"id", (*request)["id"]}}.dump()));
    peer.send(QByteArray::fromStdString(
        Json{{"method", "getMemory"}, {"data", "3"}, {"id", (*request)["id"]}, {"code", 7}}.dump()));
    peer.send("\xff\xfe"); // not UTF-8
    // Frames are handled in order: once the last one has been, so have the others.
    ASSERT_TRUE(qvtest::waitUntil([&] { return logLines.contains("Transport data stream error: "); }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return eventLog.hasCrash("from the core"); }));
    EXPECT_FALSE(asking->done());
    // A bad reply must not drop the entry either, or the real answer further down would find
    // nothing to complete.
    EXPECT_EQ(service->pendingRequestCount(), 1);
    const auto parseFailures = std::count_if(logLines.lines.begin(), logLines.lines.end(), [](const auto& l) {
        return l.first == qv::LogLevel::error &&
               l.second.startsWith("[APP] Failed to parse transport data: ");
    });
    // The count is exact, so the test notices both a bad frame that is let through and a good one
    // that is rejected.
    EXPECT_EQ(parseFailures, 4);

    // The stream goes on: the real answer still completes the request.
    peer.reply(*request, "4096");
    ASSERT_TRUE(qvtest::waitUntil([&] { return asking->done(); }));
    EXPECT_EQ(*asking->value, 4096);
}

TEST_F(CoreRepliesTest, ALongReplyIsDecodedIntoRecords) {
    auto asking = start(controller->getConnections());
    const auto request = peer.request();
    ASSERT_TRUE(request);
    Json connections = Json::array();
    for (int i = 0; i < 5000; ++i) {
        // Each field is derived from the index, so a record deep in the list can be checked alone:
        // for i = 4321 the id is c4321 and the download 2 * 4321 = 8642.
        connections.push_back(
            {{"id", "c" + std::to_string(i)},
             {"upload", i},
             {"download", 2 * i},
             {"start", "2024-03-05T14:07:09.000Z"},
             {"metadata", {{"host", "h" + std::to_string(i) + ".test"}, {"network", "tcp"}}},
             {"chains", {"DIRECT"}},
             {"rule", "MATCH"},
             {"rulePayload", ""}});
    }
    const std::string text = Json{{"downloadTotal", 0}, {"connections", connections}}.dump();
    // Guards the test's own premise: a text shorter than kBackgroundJsonChars would not count as a
    // long reply.
    ASSERT_GE(text.size(), size_t(qv::kBackgroundJsonChars));
    // The document is sent as a string, so it is JSON encoded within JSON and has to be decoded
    // twice on the way to the records.
    peer.reply(*request, text);
    ASSERT_TRUE(qvtest::waitUntil([&] { return asking->done(); }, 20000));
    ASSERT_TRUE(asking->value->has_value());
    // The first dereference opens the holder, the second the answer inside it. The reference stays
    // valid as long as asking lives.
    const QList<qv::TrackerInfo>& list = **asking->value;
    ASSERT_EQ(list.size(), 5000);
    EXPECT_EQ(list[4321].id, QStringLiteral("c4321"));
    EXPECT_EQ(list[4321].download, 8642);
    EXPECT_EQ(list[4321].metadata.host, QStringLiteral("h4321.test"));
}

TEST_F(CoreRepliesTest, GetConfigReadsTheCodeAndRenamesTheRules) {
    const qv::ProfileId id(42);
    auto ok = start(controller->getConfig(id));
    const auto request = peer.request();
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["data"], qv::json::toStd(qv::appPath().getProfilePath(id)));
    // The configuration comes as an object, not as text. Its "rule" list must return under
    // "rules", with the other keys unchanged.
    peer.reply(*request, Json{{"mixed-port", 7890}, {"rule", {"MATCH,DIRECT"}}, {"mode", "rule"}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return ok->done(); }));
    ASSERT_TRUE(ok->value->has_value());
    EXPECT_EQ((*ok->value)->dump(), R"({"mixed-port":7890,"mode":"rule","rules":["MATCH,DIRECT"]})");

    // An error reply is thrown with the core's message.
    std::optional<QString> error;
    // start() would lose the exception, so this coroutine catches it itself. The controller and
    // error come in as reference parameters, not captures, and both outlive the call.
    [](qv::CoreController& c, std::optional<QString>& out) -> QCoro::Task<void> {
        try {
            co_await c.getConfig(qv::ProfileId(43));
        } catch (const qv::CoreError& e) {
            out = e.message();
        }
    }(*controller, error);
    const auto failing = peer.request();
    ASSERT_TRUE(failing);
    // The code -1 turns the same kind of reply into a failure, and its data is then read as the
    // message instead of a configuration.
    peer.reply(*failing, "yaml: line 3: mapping values are not allowed", -1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, QStringLiteral("yaml: line 3: mapping values are not allowed"));
}
