// The exit-address lookup against loopback stand-ins: a lookup service answered directly, the core's mixed
// port (an HTTP proxy that answers for the public service it is asked for), services that never answer or
// answer too much, on a fake clock so that the 10 s limit passes at once.

#include "corelink/http.h"
#include "corelink/request.h"
#include "support/loopback_http.h"
#include "support/test_support.h"

using namespace qv;
using qvtest::HttpAnswer;
using qvtest::HttpRequestSeen;
using qvtest::LoopbackHttp;

namespace {

using IpCheck = Outcome<std::optional<IpInfo>>;

HttpAnswer jsonAnswer(const QByteArray& body) {
    return HttpAnswer{200, {{"Content-Type", "application/json"}}, body};
}

QCoro::Task<void> collectCheck(Request& request, CancelToken token, std::optional<IpCheck>& out) {
    auto checking = request.checkIp(std::move(token));
    out = co_await std::move(checking);
}

// One check, driven until it ends or the real-time bound passes.
std::optional<IpCheck> runCheck(Request& request, CancelToken token = {}, int waitMs = 5000) {
    std::optional<IpCheck> got;
    auto task = collectCheck(request, std::move(token), got);
    qvtest::waitUntil([&] { return got.has_value(); }, waitMs);
    return got;
}

struct RuleInstalled {
    explicit RuleInstalled(ProxyRuleState state) {
        QuorvelHttpOverrides::install([state] { return state; });
    }
    ~RuleInstalled() { QuorvelHttpOverrides::uninstall(); }
};

} // namespace

TEST(CheckIp, LoopbackServicesAreAskedDirectlyAndOthersThroughTheMixedPortWhileConnected) {
    LoopbackHttp direct([](const HttpRequestSeen&) { return jsonAnswer(R"({"ip":"192.0.2.1","cc":"DE"})"); });
    LoopbackHttp mixedPort(
        [](const HttpRequestSeen&) { return jsonAnswer(R"({"ip":"198.51.100.2","country_code":"JP"})"); });
    const int port = QUrl(mixedPort.url()).port();
    RuleInstalled rule(ProxyRuleState{true, false, port});
    Request request;

    // A public service: the name is never resolved here, the mixed port asks for it.
    request.setExitAddressServices(
        {{QStringLiteral("http://exit-address.test/json"), IpInfo::fromIpCountryCodeJson}});
    std::optional<IpCheck> got = runCheck(request);
    ASSERT_TRUE(got && got->ok() && got->value());
    EXPECT_EQ(*got->value(), (IpInfo{"198.51.100.2", "JP"}));
    ASSERT_EQ(mixedPort.requests().size(), 1);
    EXPECT_EQ(mixedPort.requests()[0].path, "http://exit-address.test/json");
    EXPECT_EQ(mixedPort.requests()[0].headers.value("user-agent"), Request::kGeneralUserAgent);

    // A loopback service goes direct even while connected.
    request.setExitAddressServices({{direct.url() + QStringLiteral("/json"), IpInfo::fromIpCcJson}});
    got = runCheck(request);
    ASSERT_TRUE(got && got->ok() && got->value());
    EXPECT_EQ(*got->value(), (IpInfo{"192.0.2.1", "DE"}));
    EXPECT_EQ(direct.requests().size(), 1);
    EXPECT_EQ(mixedPort.requests().size(), 1);
}

TEST(CheckIp, EachServiceIsBoundByItsTimeLimitAndSizeCapAndTheFirstAnswerEndsTheRest) {
    qvtest::FakeClock clock;
    LoopbackHttp silent([](const HttpRequestSeen&) { return HttpAnswer{200, {}, {}, -1, true}; });
    // A well-formed answer, but over the cap.
    LoopbackHttp oversized([](const HttpRequestSeen&) {
        return jsonAnswer(R"({"ip":"203.0.113.9","country_code":"US"})" + QByteArray(1024 * 1024, ' '));
    });
    LoopbackHttp good(
        [](const HttpRequestSeen&) { return jsonAnswer(R"({"ip":"203.0.113.7","country_code":"NL"})"); });
    const auto service = [](const LoopbackHttp& server) {
        return ExitAddressService{server.url() + QStringLiteral("/"), IpInfo::fromIpCountryCodeJson};
    };
    Request request;

    // Nothing usable: the check waits for the silent service's limit, then ends with no address.
    request.setExitAddressServices({service(silent), service(oversized)});
    std::optional<IpCheck> got;
    auto task = collectCheck(request, CancelToken{}, got);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !silent.requests().isEmpty(); }));
    qvtest::waitUntil([&] { return got.has_value(); }, 300);
    clock.advance(Request::kCheckIpTimeoutMs - 1);
    qvtest::waitUntil([&] { return got.has_value(); }, 300);
    EXPECT_FALSE(got) << "ended before the time limit";
    clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return got.has_value(); }));
    ASSERT_TRUE(got->ok());
    EXPECT_FALSE(got->value());

    // The first answer wins at once and the token ends the rest.
    request.setExitAddressServices({service(silent), service(good)});
    CancelToken token;
    got = runCheck(request, token);
    ASSERT_TRUE(got && got->ok() && got->value());
    EXPECT_EQ(got->value()->ip, "203.0.113.7");
    EXPECT_TRUE(token.isCancelled());

    // A caller that cancels gets "cancelled".
    request.setExitAddressServices({service(silent)});
    CancelToken mine;
    std::optional<IpCheck> cancelled;
    auto waiting = collectCheck(request, mine, cancelled);
    ASSERT_TRUE(qvtest::waitUntil([&] { return silent.requests().size() == 3; }));
    mine.cancel();
    ASSERT_TRUE(qvtest::waitUntil([&] { return cancelled.has_value(); }));
    ASSERT_FALSE(cancelled->ok());
    EXPECT_EQ(cancelled->failure(), (Failure{ErrorKind::internal, "cancelled"}));
}
