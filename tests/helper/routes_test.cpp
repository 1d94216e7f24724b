#include "script_core.h"

#include "service/hub/routes.h"

#include <gtest/gtest.h>

namespace {

using helper::HttpReply;
using helper::HttpRequest;

const std::string kToken = std::string(64, 'a');
const std::string kHost = "127.0.0.1:47893";

struct RoutesTest : ::testing::Test {
    helpertest::ScriptCoreDir dir;
    std::shared_ptr<helper::LogBuffer> logs = std::make_shared<helper::LogBuffer>();
    std::shared_ptr<helper::CoreControl> core = std::make_shared<helper::CoreControl>(dir.config(), logs);
    helper::Hub hub{{kHost, kToken}, core, logs};

    void TearDown() override { core->stopCore(); }

    static HttpRequest request(std::string method, std::string target, std::string body = {},
                               std::optional<std::string> contentType = std::string("application/json")) {
        HttpRequest r{std::move(method),
                      std::move(target),
                      {{"Host", kHost}, {"x-helper-token", kToken}},
                      std::move(body)};
        if (contentType) r.headers.emplace_back("Content-Type", *contentType);
        return r;
    }
    std::string pingBody() const { return R"({"core_sha256":")" + dir.digest() + "\"}"; }
};

const char* const kNotAllowed = "HTTP method not allowed";
const char* const kBadType = "The request's content-type is not supported";

TEST_F(RoutesTest, RouteSelectionAndRefusals) {
    const std::string ping = pingBody();
    const struct {
        HttpRequest req;
        int status;
        std::string body;
    } cases[] = {
        {request("POST", "/ping", ping), 200, "ok"},
        {request("POST", "/ping/x", ping), 200, "ok"},
        {request("POST", "/ping?y=1", ping), 200, "ok"},
        {request("POST", "/ping", ping, std::nullopt), 200, "ok"},
        {request("POST", "/ping", ping, "Application/JSON; charset=utf-8"), 200, "ok"},
        {request("POST", "/ping", "[\"" + dir.digest() + "\"]"), 200, "ok"},
        {request("POST", "/ping", ping, "text/plain"), 415, kBadType},
        {request("POST", "/ping", ping, "*/*"), 415, kBadType},
        {request("POST", "/ping", ping, "application/json-seq"), 415, kBadType},
        {request("POST", "/ping", R"({"core_sha256":5})"), 400, ""},
        {request("POST", "/start", "", std::nullopt), 400, ""},
        {request("GET", "/ping"), 405, kNotAllowed},
        {request("POST", "/Ping", ping), 405, kNotAllowed},
        {request("POST", "/pings", ping), 405, kNotAllowed},
        {request("POST", "/logs"), 405, kNotAllowed},
        {request("HEAD", "/logs"), 405, kNotAllowed},
        {request("GET", "/unknown"), 405, kNotAllowed},
        {request("POST", "/", ping), 405, kNotAllowed},
        {request("DELETE", "/stop"), 405, kNotAllowed},
        {request("POST", "/stop/extra", R"({"session_id":"x"})"), 200, ""},
    };
    for (const auto& c : cases) {
        const HttpReply reply = hub.handle(c.req);
        EXPECT_EQ(reply.status, c.status) << c.req.method << " " << c.req.target << " " << c.req.body;
        if (c.status == 400) {
            EXPECT_EQ(reply.body.rfind("Request body deserialize error: ", 0), 0u) << reply.body;
        } else {
            EXPECT_EQ(reply.body, c.body) << c.req.method << " " << c.req.target;
        }
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    }
}

TEST_F(RoutesTest, PingComparesTheDigestExactly) {
    std::string upper = dir.digest();
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& d : {upper, dir.digest().substr(0, 63), dir.digest() + "0"}) {
        EXPECT_EQ(hub.handle(request("POST", "/ping", R"({"core_sha256":")" + d + "\"}")).body, "mismatch")
            << d;
    }
    EXPECT_EQ(hub.handle(request("POST", "/ping", R"({"core_sha256":")" + dir.digest() + R"(","x":1})")).body,
              "ok");
}

TEST_F(RoutesTest, StartWithAMissingMemberStartsNothing) {
    const HttpReply reply = hub.handle(request("POST", "/start", R"({"path":"p"})"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find("`arg`"), std::string::npos) << reply.body;
    EXPECT_EQ(core->corePid(), -1);
}

TEST_F(RoutesTest, LogsJoinEntriesWithABlankLine) {
    HttpReply reply = hub.handle(request("GET", "/logs"));
    EXPECT_EQ(reply, (HttpReply{200, "text/plain", ""}));
    logs->push("a");
    logs->push("b");
    reply = hub.handle(request("GET", "/logs?tail=1", "ignored"));
    EXPECT_EQ(reply, (HttpReply{200, "text/plain", "a\n\nb\n"}));
}

TEST_F(RoutesTest, CallersWithoutTheTokenOrFromAPageAreRefused) {
    auto with = [&](std::vector<std::pair<std::string, std::string>> headers) {
        HttpRequest r = request("GET", "/logs");
        r.headers = std::move(headers);
        return hub.handle(r);
    };
    const HttpReply unauthenticated{401, "text/plain; charset=utf-8", "refused: caller not authenticated"};
    const HttpReply badHost{403, "text/plain; charset=utf-8", "refused: host not allowed"};
    EXPECT_EQ(with({{"Host", kHost}}), unauthenticated);
    EXPECT_EQ(with({{"Host", kHost}, {"X-Helper-Token", kToken.substr(1) + "b"}}), unauthenticated);
    EXPECT_EQ(with({{"Host", kHost}, {"X-Helper-Token", kToken + "a"}}), unauthenticated);
    EXPECT_EQ(with({{"Host", kHost}, {"X-Helper-Token", kToken}, {"Origin", "null"}}),
              (HttpReply{403, "text/plain; charset=utf-8", "refused: origin not allowed"}));
    EXPECT_EQ(with({{"Host", "localhost:47893"}, {"X-Helper-Token", kToken}}), badHost);
    EXPECT_EQ(with({{"X-Helper-Token", kToken}}), badHost);
    EXPECT_EQ(with({{"Host", kHost}, {"X-Helper-Token", kToken}}).status, 200);

    // Without a readable token file nobody is admitted, not even a caller that sends an empty token.
    helper::Hub closed{{kHost, ""}, core, logs};
    HttpRequest r = request("GET", "/logs");
    r.headers = {{"Host", kHost}, {"X-Helper-Token", ""}};
    EXPECT_EQ(closed.handle(r), unauthenticated);
}

TEST(Routes, TokenFileIsTrimmed) {
    helpertest::ScriptCoreDir dir;
    const QString path = QFileInfo(dir.corePath()).dir().filePath("token");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("  abc\n");
    f.close();
    EXPECT_EQ(helper::readTokenFile(path.toStdString()), "abc");
    EXPECT_EQ(helper::readTokenFile(path.toStdString() + ".missing"), "");
}

} // namespace
