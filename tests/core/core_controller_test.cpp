// The facade over a handler that answers from a table: what each operation sends, how it reads the reply,
// and what it falls back to when no reply comes.

#include "core/core_controller.h"

#include "models/record_json.h"
#include "storage/path.h"
#include "support/test_support.h"

#include <QDir>

#include <map>

using qv::ActionMethod;
using qv::CoreReply;
using qv::Json;

namespace {

// Stands in for the link to the core. Its coroutines never suspend, so a call made through it has
// run to its end when it returns and its request is already in sent. Tests look at sent straight
// after a call without turning the event loop.
class TableHandler : public qv::CoreHandlerInterface {
public:
    // The link counts as up from the start, so nothing that awaits completer() is held back.
    TableHandler() { connected_.complete(); }

    std::map<ActionMethod, CoreReply> replies; // a method without an entry gets no reply
    struct Sent {
        ActionMethod method;
        std::optional<Json> data;
        std::optional<qint64> timeoutMs;
    };
    std::vector<Sent> sent;

    qv::Completion<> completer() const override { return connected_; }
    QCoro::Task<std::optional<CoreReply>> invoke(ActionMethod method, std::optional<qint64> timeoutMs,
                                                 std::optional<Json> data) override {
        // Recorded before the lookup, so a request that gets no reply still shows up in sent. The
        // fallback tests depend on that.
        sent.push_back({method, data, timeoutMs});
        auto it = replies.find(method);
        if (it == replies.end()) co_return std::nullopt;
        // Returns a copy and keeps the entry, so one entry answers the same method any number of
        // times.
        co_return it->second;
    }
    QCoro::Task<QString> preload() override { co_return QString(); }
    QCoro::Task<bool> shutdown(bool) override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }

private:
    qv::Completion<> connected_;
};

// A plain literal becomes a JSON string, not parsed JSON: ok("2048") is a reply whose data is the
// text 2048, while ok(true) holds a real boolean.
CoreReply ok(Json data) {
    return CoreReply(std::move(data));
}

class CoreControllerTest : public ::testing::Test {
protected:
    void SetUp() override { qv::appPath().setDirs({home.path(), {}}); }
    // The path object is shared by the whole process, so it is reset here, before the home member
    // removes its directory.
    void TearDown() override { qv::appPath().setDirs({}); }

    // Needs at least one request sent. The reference goes stale with the next request, because
    // sent may reallocate.
    const TableHandler::Sent& last() const { return handler->sent.back(); }

    qvtest::TempHome home;
    // Declared before controller, whose initialiser takes it. Ownership is shared, so a test can
    // change replies and read sent while the controller uses the same handler.
    std::shared_ptr<TableHandler> handler = std::make_shared<TableHandler>();
    qv::CoreController controller{handler};
};

} // namespace

TEST_F(CoreControllerTest, OperationsSendTheirDataAndReadTheirReplies) {
    // Both shapes of reply occur here: traffic, delay, memory and the provider list come as JSON
    // text inside a string, proxies and the configuration as JSON objects.
    handler->replies = {
        {ActionMethod::changeProxy, ok("")},
        {ActionMethod::getTraffic, ok(R"({"up":1.5,"down":2})")},
        {ActionMethod::asyncTestDelay, ok(R"({"name":"P","url":"http://t.test/","value":120})")},
        {ActionMethod::getMemory, ok("2048")},
        {ActionMethod::sideLoadExternalProvider, ok("provider p not found")},
        {ActionMethod::getProxies, ok(Json{{"proxies",
                                            {{"G", {{"type", "Selector"}, {"all", {"P"}}, {"name", "G"}}},
                                             {"P", {{"type", "Direct"}, {"name", "P"}}}}},
                                           {"all", {"G"}}})},
        {ActionMethod::getExternalProviders, ok("[]")},
        {ActionMethod::startListener, ok(true)},
        {ActionMethod::getConfig, ok(Json{{"mode", "rule"}})},
    };

    EXPECT_EQ(qvtest::run(controller.changeProxy({QStringLiteral("G"), QStringLiteral("P")})), QString());
    // The expected value is a JSON string as well, so this compares the encoded text character by
    // character, key order and spacing included.
    EXPECT_EQ(last().data, Json(R"({"group-name":"G","proxy-name":"P"})"));

    EXPECT_EQ(qvtest::run(controller.getTraffic(true)), (qv::Traffic{1.5, 2}));
    // A lone flag travels as a JSON boolean and is not turned into text.
    EXPECT_EQ(last().data, Json(true));

    EXPECT_EQ(qvtest::run(controller.getDelay(QStringLiteral("http://t.test/"), QStringLiteral("P"))),
              (qv::Delay{QStringLiteral("P"), QStringLiteral("http://t.test/"), 120}));
    // Two separate limits go out: 8000 inside the data for the core, and kDelayReplyMs beside it
    // as the time the handler may wait for the reply.
    EXPECT_EQ(last().data, Json(R"({"proxy-name":"P","timeout":8000,"test-url":"http://t.test/"})"));
    EXPECT_EQ(last().timeoutMs, qv::CoreController::kDelayReplyMs);

    EXPECT_EQ(qvtest::run(controller.getMemory()), 2048);
    EXPECT_EQ(qvtest::run(controller.sideLoadExternalProvider(QStringLiteral("p"), QStringLiteral("x: 1"))),
              QStringLiteral("provider p not found"));
    EXPECT_EQ(last().data, Json(R"({"providerName":"p","data":"x: 1"})"));

    // The reply describes two proxies, but only G is listed under the outer "all", so one group
    // comes back. Its single member P is found through G's own "all".
    const QList<qv::Group> groups =
        qvtest::run(controller.getProxiesGroups({}, {}, {}, qv::ProxiesSortType::none));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].name, QStringLiteral("G"));
    ASSERT_EQ(groups[0].all.size(), 1);

    // A configuration without "rule" still gets its "rules", with nothing in it.
    EXPECT_EQ(qvtest::run(controller.getConfig(qv::ProfileId(5)))->dump(), R"({"mode":"rule","rules":null})");

    EXPECT_TRUE(qvtest::run(controller.getExternalProviders()).isEmpty());
    EXPECT_TRUE(qvtest::run(controller.startListener()));
    // last() is now the startListener request, which names no limit and leaves the choice to the
    // handler.
    EXPECT_FALSE(last().timeoutMs.has_value());
}

TEST_F(CoreControllerTest, WithoutAReplyEveryOperationFallsBack) {
    // replies stays empty in this test, so each awaited call gets nullopt from invoke and has to
    // produce its own default.
    EXPECT_FALSE(qvtest::run(controller.isInit()));
    EXPECT_EQ(qvtest::run(controller.updateConfig({})), QString());
    EXPECT_EQ(qvtest::run(controller.getProxiesRaw()), qv::ProxiesData{});
    EXPECT_EQ(qvtest::run(controller.getTraffic(false)), qv::Traffic{});
    EXPECT_EQ(qvtest::run(controller.getTotalTraffic(false)), qv::Traffic{});
    EXPECT_FALSE(qvtest::run(controller.getConnections()).has_value());
    EXPECT_TRUE(qvtest::run(controller.getExternalProviders()).isEmpty());
    EXPECT_FALSE(qvtest::run(controller.getExternalProvider(QStringLiteral("p"))).has_value());
    // The fallback keeps the name and the URL it was asked about and uses -1 as the value, which
    // tells a missing answer from a delay of 0.
    EXPECT_EQ(qvtest::run(controller.getDelay(QStringLiteral("u"), QStringLiteral("P"))),
              (qv::Delay{QStringLiteral("P"), QStringLiteral("u"), -1}));
    EXPECT_EQ(qvtest::run(controller.getMemory()), 0);
    EXPECT_FALSE(qvtest::run(controller.startListener()));
    EXPECT_EQ(qvtest::run(controller.deleteFile(QStringLiteral("x"))), QString());
    // Nothing from getConfig, setupConfig and validateConfig is no success (an empty configuration or text
    // would be one).
    EXPECT_FALSE(qvtest::run(controller.getConfig(qv::ProfileId(1))).has_value());
    EXPECT_FALSE(qvtest::run(controller.setupConfig({})).has_value());
    EXPECT_FALSE(qvtest::run(controller.validateConfig(QStringLiteral("/x.yaml"))).has_value());
    // Operations that do not wait send all the same.
    const size_t before = handler->sent.size();
    controller.resetTraffic();
    controller.startLog();
    // Neither call was awaited, yet both entries are there at once because the handler never
    // suspends. The assertion also guards the two index reads below.
    ASSERT_EQ(handler->sent.size(), before + 2);
    EXPECT_EQ(handler->sent[before].method, ActionMethod::resetTraffic);
    EXPECT_EQ(handler->sent[before + 1].method, ActionMethod::startLog);
}

TEST_F(CoreControllerTest, RepliesOfTheWrongShapeFail) {
    // An unreadable reply is an error, unlike a missing one: "12 MB" is not cut down to 12, "yes"
    // is no boolean, and empty text is not an empty list of connections.
    handler->replies = {{ActionMethod::getMemory, ok("12 MB")},
                        {ActionMethod::getIsInit, ok("yes")},
                        {ActionMethod::getConnections, ok("")}};
    EXPECT_THROW(qvtest::run(controller.getMemory()), qv::FormatError);
    EXPECT_THROW(qvtest::run(controller.isInit()), qv::FormatError);
    EXPECT_THROW(qvtest::run(controller.getConnections()), qv::FormatError);
}

TEST_F(CoreControllerTest, SetupConfigRunsTheStepBetweenTheRequestAndItsReply) {
    handler->replies = {{ActionMethod::setupConfig, ok("")}};
    std::vector<QString> order;
    qv::SetupParams params;
    params.selectedMap.insert(QStringLiteral("G"), QStringLiteral("P"));
    params.testUrl = QStringLiteral("http://t.test/");
    // The step is a coroutine lambda that reads its captures when it runs. Its closure is a
    // temporary that lasts to the end of this statement, which is long enough because run()
    // returns only once setupConfig has finished.
    const std::optional<QString> result =
        qvtest::run(controller.setupConfig(params, [&]() -> QCoro::Task<void> {
            // sent is empty until invoke has been called, so its state at this moment tells on
            // which side of the request the step runs.
            order.push_back(handler->sent.empty() ? QStringLiteral("step before the request")
                                                  : QStringLiteral("step after the request"));
            co_return;
        }));
    // An empty text means accepted. nullopt would compare unequal here, so this also proves that a
    // reply was read.
    EXPECT_EQ(result, QString());
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], QStringLiteral("step after the request"));
    EXPECT_EQ(last().data, Json(R"({"selected-map":{"G":"P"},"test-url":"http://t.test/"})"));
}

TEST_F(CoreControllerTest, ValidatingATextLeavesNoTemporaryFile) {
    handler->replies = {{ActionMethod::validateConfig, ok("proxy group G: no proxies")}};
    EXPECT_EQ(qvtest::run(controller.validateConfigWithData(QStringLiteral("proxy-groups: []"))),
              QStringLiteral("proxy group G: no proxies"));
    // The request carries the path of a file, not the text itself. That gives the test the name to
    // look for after the call.
    const QString path = qv::json::toQString(last().data->get<std::string>());
    EXPECT_TRUE(path.startsWith(home.path()));
    EXPECT_FALSE(QFileInfo::exists(path));
    handler->replies = {{ActionMethod::validateConfig, ok("")}};
    EXPECT_EQ(qvtest::run(controller.validateConfigWithData(QStringLiteral("x"))), QString());
    // A core that never answers has not accepted the text.
    handler->replies.clear();
    // Caught by hand because the message is checked too. Without the ADD_FAILURE line, a call that
    // returned normally would pass unnoticed.
    try {
        qvtest::run(controller.validateConfigWithData(QStringLiteral("x")));
        ADD_FAILURE() << "no reply passed as acceptance";
    } catch (const qv::CoreError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("validateConfig timed out: the core gave no answer"));
    }
    // The handler recorded this request although it gave no reply, so last() names the file of the
    // failed call. It must be gone on the throwing path as well.
    EXPECT_FALSE(QFileInfo::exists(qv::json::toQString(last().data->get<std::string>())));
}
