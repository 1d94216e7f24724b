/*
 * Exercises the service's API client against small HTTP panels on loopback: which origins it uses,
 * when it moves to the next one, how it reads replies and what it says on failure. A test gives
 * each panel a fixed behaviour, makes a call through the client, then checks both the outcome and
 * the requests the panels recorded. The table at the start covers the fail-over rules themselves,
 * and the later cases cover sign-in, account, shop and subscription calls built on them. Origins
 * from the environment, the remote host list and the fetch log are shared by the whole process, so
 * the tests that change origins clear them again and reload the list.
 */
#include "support/test_support.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_fetch_log.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/fake_panel.h"
#include "zentorra/shop/zentorra_shop.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>

using namespace qv;
using zttest::FakePanel;
using zttest::PanelAnswer;
using zttest::PanelRequest;

namespace qv {
// Reaches the client's try loop directly, so a test sees the plain reply or the raised error
// before an endpoint turns it into its own outcome.
struct ZentorraApiProbe {
    static QCoro::Task<ZentorraReply> call(ZentorraApi& api, QString path, QByteArray method, bool idempotent,
                                           bool retryOn401) {
        ZentorraApi::TryOptions o;
        o.method = method;
        o.idempotent = idempotent;
        o.retryOn401 = retryOn401;
        // Only a POST carries a body here; its content has no bearing on the fail-over.
        if (method == "POST") o.data = Json{{"x", 1}};
        return api._try(path, o);
    }
};
} // namespace qv

namespace {

// One origin per behaviour: a status, "refuse" (nobody listens) or "silent" (never answers).
struct Panels {
    // Kept in step with origins, index for index, with a null pointer where nobody listens.
    std::vector<std::unique_ptr<FakePanel>> panels;
    QStringList origins;

    explicit Panels(const QStringList& behaviours) {
        for (const QString& b : behaviours) {
            if (b == "refuse") {
                // The empty slot keeps the positions aligned, so that hits() can report -1 for
                // this origin.
                panels.push_back(nullptr);
                origins << zttest::refusedOrigin();
                continue;
            }
            const bool silent = b == "silent";
            const int status = silent ? 0 : b.toInt();
            // The body repeats the status number, which lets a test recognise which panel's reply
            // it was given.
            panels.push_back(std::make_unique<FakePanel>([silent, status](const PanelRequest&) {
                PanelAnswer a = PanelAnswer::json(status, Json{{"data", status}});
                a.silent = silent;
                return a;
            }));
            origins << panels.back()->origin();
        }
    }
    // Counts per origin in the order given. A 0 is a panel that listened but was not asked, which
    // is not the same as the -1 of a refusing one.
    QList<int> hits() const {
        QList<int> out;
        for (const auto& p : panels)
            out << (p ? int(p->requests().size()) : -1);
        return out;
    }
};

ZentorraApiSettings settingsFor(const QStringList& origins) {
    ZentorraApiSettings s;
    // The list is captured by value, so the client does not depend on the lifetime of the caller's
    // list.
    s.hosts = [origins] { return origins; };
    s.connectTimeoutMs = 2'000;
    // Short, because a silent panel costs a test this whole time, yet long enough for a loopback
    // panel to answer.
    s.receiveTimeoutMs = 400;
    s.extraCaCertificates = QList<QSslCertificate>{};
    return s;
}

// Every test answers from loopback panels only.
class ZentorraApiTest : public ::testing::Test {
protected:
    // Declared before the client, so it is destroyed after it and the client does not outlive the
    // server it talks to.
    std::unique_ptr<FakePanel> panel;
    std::unique_ptr<ZentorraApi> api;
    // Starts a new panel with an empty request list and a client that knows just that panel, which
    // is why tests may look at the first request after each call to this.
    void serve(FakePanel::Handler handler) {
        panel = std::make_unique<FakePanel>(std::move(handler));
        api = std::make_unique<ZentorraApi>(settingsFor({panel->origin()}));
    }
    void answer(PanelAnswer a) {
        serve([a](const PanelRequest&) { return a; });
    }
};

} // namespace

// Remote origins lead in their own order, and the built-in ones follow without those already
// named.
TEST(ZentorraHosts, RemoteOriginsGoFirstAndBuiltInRepeatsAreSkipped) {
    qunsetenv(kZentorraOriginsEnv);
    // The built-in list is worked out from the environment and then kept, so a change of the
    // variable takes effect only after this call.
    reloadZentorraBuiltInOrigins();
    setZentorraRemotePanelHosts({});
    const QStringList builtIn = zentorraBuiltInOrigins();
    // Stops the test if the count is wrong, since entries up to index 5 are used below.
    ASSERT_EQ(builtIn.size(), 6);
    for (const QString& o : builtIn) {
        const QUrl u(o);
        EXPECT_EQ(u.scheme(), "https") << o.toStdString();
        EXPECT_TRUE(u.path().isEmpty()) << o.toStdString();
    }
    EXPECT_EQ(zentorraHosts(), builtIn);

    // Moves the third and fourth built-in origins to the front. The expected order of indexes is
    // 2, 3, 0, 1, 4, 5: nothing appears twice and the rest keep their order.
    setZentorraRemotePanelHosts({builtIn[2], builtIn[3]});
    EXPECT_EQ(zentorraHosts(),
              (QStringList{builtIn[2], builtIn[3], builtIn[0], builtIn[1], builtIn[4], builtIn[5]}));
    // The remote list outlives the test, so it is emptied for those that follow.
    setZentorraRemotePanelHosts({});
}

TEST(ZentorraHosts, TheEnvironmentReplacesTheBuiltInOriginsAndCountsAsOwnBySchemeHostAndPort) {
    // Covers the parsing as well: blanks around an entry are trimmed, the ftp entry is dropped,
    // and so is a.example with port 99, while the two loopback addresses keep their ports.
    qputenv(kZentorraOriginsEnv, "https://127.0.0.1:8443, https://stand.example , ftp://x.example,"
                                 "https://a.example:99,http://127.0.0.2:8080");
    reloadZentorraBuiltInOrigins();
    EXPECT_EQ(zentorraBuiltInOrigins(),
              (QStringList{"https://127.0.0.1:8443", "https://stand.example", "http://127.0.0.2:8080"}));
    // An empty certificate will do, as the test looks only at how many are handed back for a URL.
    const QList<QSslCertificate> extra{QSslCertificate()};
    struct Case {
        const char* url;
        bool service; // the service's URL, its subscription's, and trusted with the extra authority
    };
    // The scheme is matched without regard to case, and port 443 equals no port for https. A
    // matching host with another scheme or port does not count as the service's.
    for (const Case& c : {
             Case{"https://127.0.0.1:8443/s/abc", true},
             Case{"HTTPS://127.0.0.1:8443/s", true},
             Case{"https://stand.example/sub", true},
             Case{"https://stand.example:443/sub", true},
             Case{"http://127.0.0.2:8080/s", true},
             // A loopback host is shared: another port or scheme there is somebody else's server.
             Case{"http://127.0.0.1:8001/s?token=x", false},
             Case{"https://127.0.0.1:8001/s", false},
             Case{"https://127.0.0.1/s", false},
             Case{"https://127.0.0.2:8080/s", false},
             Case{"http://stand.example/sub", false},
             Case{"https://stand.example:8443/sub", false},
             Case{"https://a.example:99/x", false},
             Case{"", false},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isZentorraProfileUrl(c.url), c.service);
        EXPECT_EQ(isZentorraCurrentProfileUrl(c.url), c.service);
        EXPECT_EQ(isZentorraOwnSubscriptionUrl(c.url), c.service);
        // The extra authority is offered for exactly the URLs that count as the service's own: one
        // certificate for them, none for the rest.
        EXPECT_EQ(zentorraExtraAuthoritiesFor(QUrl(c.url), extra).size(), c.service ? 1 : 0);
    }
    // The built-in domains stay the service's, but their hosts are vouched for by the system alone.
    EXPECT_TRUE(isZentorraProfileUrl("https://panel.zentorra.com/s"));
    EXPECT_TRUE(zentorraExtraAuthoritiesFor(QUrl("https://panel.zentorra.com/s"), extra).isEmpty());
    qunsetenv(kZentorraOriginsEnv);
    reloadZentorraBuiltInOrigins();
    // Ownership follows the list now in force: the origins the variable had added stop counting
    // once it is unset and the list reloaded.
    EXPECT_FALSE(isZentorraProfileUrl("https://stand.example/sub"));
    EXPECT_FALSE(isZentorraOwnSubscriptionUrl("https://127.0.0.1:8443/s/abc"));
}

// One row of the fail-over table. Either status is non-zero or raised is set, according to whether
// the call returns or throws.
struct TryCase {
    const char* name;
    QStringList behaviours;
    QByteArray method;
    bool idempotent;
    bool retryOn401;
    int status; // the reply's status, or 0 when a failure is raised
    std::optional<ZentorraNetErrorKind> raised;
    QList<int> hits; // requests each origin saw (-1: nobody listens)
};

// Runs each row against new panels and compares the outcome together with the number of requests
// per origin. The counts matter as much as the result: a POST repeated at a second origin could
// take effect twice.
TEST(ZentorraTry, OriginsAreTriedByTheFailOverRules) {
    using K = ZentorraNetErrorKind;
    // A status below 500 is an answer and ends the search, except 401 and 403 when the caller asks
    // to try those elsewhere. A 5xx moves on for a repeatable request; a POST moves on only after
    // a refused connection, since nothing was received then. In "a failure beats refusals" the
    // first origin refuses the connection and the others answer 403 and 401; the call raises the
    // connection error rather than returning the 401.
    const TryCase cases[] = {
        {"404 is an answer", {"404", "200"}, "GET", true, false, 404, {}, {1, 0}},
        {"499 is an answer", {"499", "200"}, "GET", true, false, 499, {}, {1, 0}},
        {"502 moves on", {"502", "200"}, "GET", true, false, 200, {}, {1, 1}},
        {"502 everywhere raises", {"502", "503"}, "GET", true, false, 0, K::badStatus, {1, 1}},
        {"refused POST moves on", {"refuse", "200"}, "POST", false, false, 200, {}, {-1, 1}},
        {"POST answered 500 stops", {"500", "200"}, "POST", false, false, 0, K::badStatus, {1, 0}},
        {"POST timing out stops", {"silent", "200"}, "POST", false, false, 0, K::receiveTimeout, {1, 0}},
        {"401 everywhere is the reply", {"401", "401"}, "GET", true, true, 401, {}, {1, 1}},
        {"a failure beats refusals",
         {"refuse", "403", "401"},
         "GET",
         true,
         true,
         0,
         K::connectionError,
         {-1, 1, 1}},
        {"403 then 200", {"403", "200"}, "GET", true, true, 200, {}, {1, 1}},
        {"401 without retry is a reply", {"401", "200"}, "GET", true, false, 401, {}, {1, 0}},
    };
    for (const TryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Panels panels(c.behaviours);
        ZentorraApi api(settingsFor(panels.origins));
        try {
            const ZentorraReply reply =
                qvtest::run(ZentorraApiProbe::call(api, "/user/info", c.method, c.idempotent, c.retryOn401));
            EXPECT_EQ(reply.status, c.status);
            // A reply where the row expects a failure is a mismatch, even if the status happens to
            // agree.
            EXPECT_FALSE(c.raised);
        } catch (const ZentorraNetError& e) {
            // Has to stop the test, because the expected kind is dereferenced on the next line.
            ASSERT_TRUE(c.raised) << e.what();
            EXPECT_EQ(e.kind(), *c.raised);
            if (e.kind() == K::badStatus) {
                ASSERT_TRUE(e.reply());
                // When all origins answer 5xx, the error carries one of their replies. Either of
                // 502 and 503 is accepted, but its body must belong to its status.
                EXPECT_GE(e.reply()->status, 500);
                EXPECT_EQ(e.reply()->body, Json({{"data", e.reply()->status}}));
            }
        }
        EXPECT_EQ(panels.hits(), c.hits);
        for (const auto& p : panels.panels) {
            if (p && !p->requests().isEmpty()) {
                // The caller passed "/user/info"; the client puts the "/api/v1" prefix in front
                // for each origin.
                EXPECT_EQ(p->requests().first().path(), "/api/v1/user/info");
            }
        }
    }
}

// With an empty origin list nothing is attempted, so the failure is a general exception with its
// own text and not one of the transport kinds.
TEST(ZentorraTry, NoOriginAtAllRaisesTheUnreachableText) {
    ZentorraApi api(settingsFor({}));
    try {
        qvtest::run(ZentorraApiProbe::call(api, "/user/info", "GET", true, false));
        FAIL() << "no failure";
    } catch (const ZentorraNetError&) {
        FAIL() << "a transport failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No endpoint is reachable");
    }
}

// The user's text depends on the kind alone: the error's own message "x" appears in none of them.
TEST(ZentorraTry, EachKindHasItsReason) {
    using K = ZentorraNetErrorKind;
    const std::pair<K, QString> cases[] = {
        {K::connectTimeout, "Connection timed out. Check your network and try again."},
        {K::sendTimeout, "Connection timed out. Check your network and try again."},
        {K::receiveTimeout, "The server is responding slowly. Please try again later."},
        {K::certificate, "Certificate check failed. Check your network (e.g. public Wi-Fi login page)."},
        {K::cancelled, "Request cancelled"},
        {K::badStatus, "Server error. Please try again later."},
        {K::connectionError, "Can't reach the server. Check your network or try again later."},
        {K::other, "Can't reach the server. Check your network or try again later."},
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(zentorraNetErrorReason(ZentorraNetError(kind, "x")), text);
    // An exception that is no transport error gets the same words as a failed connection, and its
    // own text is not shown.
    EXPECT_EQ(zentorraNetErrorReason(std::make_exception_ptr(std::runtime_error("parse error"))),
              "Can't reach the server. Check your network or try again later.");
}

// The content type decides how a body is read. One declared as JSON must parse, while anything
// else is kept whole as a string.
TEST_F(ZentorraApiTest, AJsonBodyThatDoesNotParseIsAnOtherFailureAndTextStaysText) {
    answer(PanelAnswer{200, "application/json", "{nope"});
    try {
        qvtest::run(ZentorraApiProbe::call(*api, "/x", "GET", true, false));
        FAIL();
    } catch (const ZentorraNetError& e) {
        EXPECT_EQ(e.kind(), ZentorraNetErrorKind::other);
    }
    answer(PanelAnswer{200, "text/plain", "hello"});
    const ZentorraReply text = qvtest::run(ZentorraApiProbe::call(*api, "/x", "GET", true, false));
    EXPECT_FALSE(text.isJson);
    EXPECT_EQ(text.body, Json("hello"));
    // The charset parameter does not hide the JSON type, and an empty body under it is read as
    // null instead of failing like the broken one above.
    answer(PanelAnswer{200, "application/json; charset=utf-8", ""});
    const ZentorraReply empty = qvtest::run(ZentorraApiProbe::call(*api, "/x", "GET", true, false));
    EXPECT_TRUE(empty.isJson);
    EXPECT_TRUE(empty.body.is_null());
}

// Each row is a panel's reply and the outcome login makes of it, followed by a check of the
// request that was sent.
TEST_F(ZentorraApiTest, SignInReadsTheTokenOrTheServicesWords) {
    struct Case {
        const char* name;
        PanelAnswer answer;
        Outcome<QString> expected;
    };
    // A 400 is a refusal and a 502 a network failure. In both the service's own message wins,
    // trimmed of its blanks, and a fixed text stands in where there is none. A 200 without a
    // usable token or envelope is a format failure.
    const Case cases[] = {
        {"auth_data", PanelAnswer::data({{"auth_data", "T1"}}), QString("T1")},
        {"token", PanelAnswer::data({{"token", "T2"}}), QString("T2")},
        {"empty token", PanelAnswer::data({{"auth_data", ""}}),
         Failure{ErrorKind::format, "Empty response, please try again"}},
        {"refused with words", PanelAnswer::json(400, {{"message", "Bad credentials"}}),
         Failure{ErrorKind::refused, "Bad credentials"}},
        {"refused without words", PanelAnswer::json(400, Json::object()),
         Failure{ErrorKind::refused, "Wrong email or password"}},
        {"502 with words", PanelAnswer::json(502, {{"message", "  Maintenance  "}}),
         Failure{ErrorKind::network, "Maintenance"}},
        {"502 without words", PanelAnswer{502, "text/html", "<html>"},
         Failure{ErrorKind::network, "Network error: Server error. Please try again later."}},
        {"not an envelope", PanelAnswer{200, "text/plain", "hello"},
         Failure{ErrorKind::format, "Wrong email or password: unexpected reply from the service"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.answer);
        // The e-mail is sent without its surrounding blanks, but the password goes out exactly as
        // typed, since blanks may be part of it.
        EXPECT_EQ(qvtest::run(api->login("  a@b.example ", " pass word ")), c.expected);
        // One request for each sign-in, the 502 rows included. The assertion also makes first()
        // below valid.
        ASSERT_EQ(panel->requests().size(), 1);
        const PanelRequest& r = panel->requests().first();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path(), "/api/v1/passport/auth/login");
        EXPECT_EQ(r.json(), Json({{"email", "a@b.example"}, {"password", " pass word "}}));
        EXPECT_FALSE(r.headers.contains("authorization"));
    }
}

// Fields the user left empty are missing from the request altogether, not sent as empty strings;
// those given are trimmed, so " INV " becomes "INV".
TEST_F(ZentorraApiTest, SignUpSendsOnlyTheExtrasGiven) {
    answer(PanelAnswer::data({{"auth_data", "T"}}));
    qvtest::run(api->register_("a@b.example", "pw", " INV ", "", QString("cap")));
    EXPECT_EQ(panel->requests().last().json(), Json({{"email", "a@b.example"},
                                                     {"password", "pw"},
                                                     {"invite_code", "INV"},
                                                     {"turnstile_token", "cap"}}));
    // Both calls go to the same panel, which is why the last request is the one examined.
    qvtest::run(api->register_("a@b.example", "pw", "", " 123 ", std::nullopt));
    EXPECT_EQ(panel->requests().last().json(),
              Json({{"email", "a@b.example"}, {"password", "pw"}, {"email_code", "123"}}));
}

TEST_F(ZentorraApiTest, AccountCallsCarryTheRawTokenAndReadTheBundle) {
    // Used traffic is 30 + 90 = 120 against an allowance of 100, so the remainder must stop at 0
    // and not become -20. The plan id comes as text and is read as the number 7.
    answer(PanelAnswer::data({{"subscribe_url", "https://sub.example/s/x"},
                              {"email", "a@b.example"},
                              {"plan_id", "7"},
                              {"transfer_enable", 100},
                              {"u", 30},
                              {"d", 90}}));
    const ZentorraSubscribeBundle bundle = qvtest::run(api->getSubscribeBundle("tok-123"));
    // The token stands alone in the header, with no scheme word such as Bearer before it.
    EXPECT_EQ(panel->requests().first().headers.value("authorization"), "tok-123");
    EXPECT_EQ(bundle.status, 200);
    EXPECT_EQ(bundle.subscribeUrl, QString("https://sub.example/s/x"));
    ASSERT_TRUE(bundle.user);
    EXPECT_EQ(bundle.user->currentPlanId, 7);
    EXPECT_EQ(bundle.user->remain(), 0);
    EXPECT_EQ(bundle.user->remainRatio(), 0.0);

    // The data may also be the address itself instead of an object that holds it.
    answer(PanelAnswer::data("https://sub.example/plain"));
    EXPECT_EQ(qvtest::run(api->getSubscribeUrl("t")), QString("https://sub.example/plain"));
    answer(PanelAnswer{200, "text/plain", "x"});
    // A reply that is no envelope throws, so a caller cannot mistake it for an account without a
    // subscription.
    EXPECT_THROW(qvtest::run(api->getSubscribeBundle("t")), std::exception);
}

TEST_F(ZentorraApiTest, CheckoutTellsBalancePageAndQrCodeApart) {
    // A true means that the balance paid. A string is a page unless type 0 marks it as a QR code,
    // and an object is read by its field names. An empty url or a false gives no payment, so the
    // outcome is a refusal in the service's words or, without any, a default text.
    const std::pair<Json, Outcome<ZentorraCheckout>> cases[] = {
        {{{"data", true}}, ZentorraCheckout::balance()},
        {{{"data", "https://pay.example/p"}}, ZentorraCheckout::url("https://pay.example/p")},
        {{{"data", "weixin://q"}, {"type", 0}}, ZentorraCheckout::qrcode("weixin://q")},
        {{{"data", {{"qr_code", "Q"}}}}, ZentorraCheckout::qrcode("Q")},
        {{{"data", {{"url", "U"}, {"type", "1"}}}}, ZentorraCheckout::url("U")},
        {{{"data", {{"url", ""}}}, {"message", "no gateway"}}, Failure{ErrorKind::refused, "no gateway"}},
        {{{"data", false}}, Failure{ErrorKind::refused, "Could not start the payment"}},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body.dump());
        answer(PanelAnswer::json(200, body));
        EXPECT_EQ(qvtest::run(ZentorraShop(api->transport()).checkout("t", "2024", 3)), expected);
        EXPECT_EQ(panel->requests().first().json(), Json({{"trade_no", "2024"}, {"method", 3}}));
    }
    // An error status below 500 is a refusal too, with the panel's message kept.
    answer(PanelAnswer::json(422, {{"message", "expired"}}));
    EXPECT_EQ(qvtest::run(ZentorraShop(api->transport()).checkout("t", "1", 1)),
              Outcome<ZentorraCheckout>(Failure{ErrorKind::refused, "expired"}));
    // Puts the client on an origin where nobody listens. The earlier panel still runs but is no
    // longer asked, so checkout reports a network failure.
    api = std::make_unique<ZentorraApi>(settingsFor({zttest::refusedOrigin()}));
    EXPECT_EQ(qvtest::run(ZentorraShop(api->transport()).checkout("t", "1", 1)),
              Outcome<ZentorraCheckout>(
                  Failure{ErrorKind::network,
                          "Network error: Can't reach the server. Check your network or try again later."}));
}

TEST_F(ZentorraApiTest, OrdersPlansAndChangesFollowTheirEnvelopes) {
    // Captured by reference, so that setting it later changes what the running panel answers.
    bool hadTrial = false;
    serve([&hadTrial](const PanelRequest& r) {
        const QByteArray p = r.path();
        if (p.endsWith("/user/order/save")) return PanelAnswer::data({{"trade_no", 42}});
        if (p.endsWith("/user/order/cancel")) return PanelAnswer::data(true);
        // No data field at all; the order's state is then expected to read as 0.
        if (p.endsWith("/user/order/check")) return PanelAnswer::json(200, Json::object());
        if (p.endsWith("/user/plan/fetch"))
            return PanelAnswer::data(Json::array({{{"id", 1}, {"month_price", 1500}, {"year_price", "15000"}},
                                                  {{"id", 2}, {"month_price", 0}},
                                                  "not an object"}));
        // A number where text is expected: the refusal shows it as "7" and does not lose it.
        if (p.endsWith("/user/changePassword")) return PanelAnswer::json(400, {{"message", 7}});
        if (p.endsWith("/user/trial/apply"))
            return hadTrial ? PanelAnswer::json(400, {{"message", "您已有试用"}})
                            : PanelAnswer::data({{"message", "Enjoy"}});
        return PanelAnswer::json(404, Json::object());
    });
    // The order number arrives as a number and is handed on as text, the form in which the later
    // calls take it.
    EXPECT_EQ(qvtest::run(ZentorraShop(api->transport()).createOrder("t", 5, "month_price", true)),
              Outcome<QString>(QString("42")));
    EXPECT_EQ(panel->requests().last().json(),
              Json({{"plan_id", 5}, {"period", "month_price"}, {"confirm_replace", 1}}));
    qvtest::run(ZentorraShop(api->transport()).createOrder("t", 5, "month_price", false));
    // Without the consent to replace, the field is left out rather than sent as 0.
    EXPECT_FALSE(panel->requests().last().json().contains("confirm_replace"));
    EXPECT_TRUE(qvtest::run(ZentorraShop(api->transport()).cancelOrder("t", "42")));
    EXPECT_EQ(qvtest::run(ZentorraShop(api->transport()).checkOrder("t", "42")), std::optional<int>(0));
    EXPECT_EQ(panel->requests().last().target, "/api/v1/user/order/check?trade_no=42");
    const QList<ZentorraPlan> plans = qvtest::run(ZentorraShop(api->transport()).fetchPlans("t"));
    // Plan 2 has no price above zero and the third entry is no object, so one plan remains. Its
    // lowest price is 1500, shown divided by 100 as 15; the yearly price is given as text.
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans.first().priceRangeText(), "From ¥15");
    // The new password comes before the old one in this call. Swapping them would compile, and the
    // request body checked below would show it.
    EXPECT_EQ(qvtest::run(api->changePassword("t", "new", "old")),
              Outcome<void>(Failure{ErrorKind::refused, "7"}));
    EXPECT_EQ(panel->requests().last().json(), Json({{"old_password", "old"}, {"new_password", "new"}}));
    EXPECT_EQ(qvtest::run(api->applyTrial("t")),
              Outcome<ZentorraTrialApplied>(ZentorraTrialApplied::activated));
    EXPECT_EQ(panel->requests().last().json(),
              Json({{"source", "android_app"}, {"goal", "One-tap trial in app"}}));
    // The service's refusal for an account that has had its trial: what it has is there to import.
    hadTrial = true;
    EXPECT_EQ(qvtest::run(api->applyTrial("t")),
              Outcome<ZentorraTrialApplied>(ZentorraTrialApplied::alreadyHad));
    // The panel has no answer for this path but a 404, which leaves the status unknown instead of
    // raising an error.
    EXPECT_EQ(qvtest::run(api->getTrialStatus("t")), std::nullopt);
}

TEST(ZentorraSubscriptionDownload, WalksTheHostsKeepingPathAndQueryAndDroppingTheStamp) {
    int hits = 0;
    FakePanel empty([&](const PanelRequest&) {
        ++hits;
        return PanelAnswer{200, "text/plain", ""};
    });
    FakePanel full([&](const PanelRequest&) {
        ++hits;
        return PanelAnswer{200, "text/yaml", "proxies: []\n"};
    });
    QStringList log;
    // The order sets up the walk: the first origin refuses, the second answers 200 with nothing in
    // it, which counts as a failure, and the third delivers.
    ZentorraApiSettings s = settingsFor({zttest::refusedOrigin(), empty.origin(), full.origin()});
    s.fetchLog = [&](const QString& host, bool ok, const QString& detail) {
        log << host + (ok ? " ok " : " fail ") + detail;
    };
    ZentorraApi api(s);
    // The address names a host outside the list. Its path and query are carried over to each
    // listed origin in turn, while its old stamp _t=1 is replaced.
    const auto got = qvtest::run(
        api.fetchSubscribeBytes("https://foreign.example:9/api/v1/client/subscribe?token=abc&_t=1&flag=x"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, "proxies: []\n");
    // The address handed back is that of the origin which delivered, with the token but without
    // the stamp.
    const QUrl served(got->url);
    EXPECT_EQ(served.host(), "127.0.0.1");
    EXPECT_EQ(served.port(), QUrl(full.origin()).port());
    EXPECT_EQ(served.path(), "/api/v1/client/subscribe");
    EXPECT_EQ(QUrlQuery(served).queryItemValue("token"), "abc");
    EXPECT_FALSE(QUrlQuery(served).hasQueryItem("_t"));

    for (const FakePanel* p : {&empty, &full}) {
        ASSERT_EQ(p->requests().size(), 1);
        const PanelRequest& r = p->requests().first();
        // A recorded target is a path with its query, so an origin is put in front to make it a
        // full URL for parsing.
        const QUrlQuery q(QUrl("http://h" + QString::fromUtf8(r.target)));
        EXPECT_EQ(q.queryItemValue("flag"), "x");
        EXPECT_NE(q.queryItemValue("_t"), "1");
        // A single stamp, so the new one replaces the caller's and is not added beside it.
        EXPECT_EQ(q.allQueryItemValues("_t").size(), 1);
        EXPECT_EQ(r.headers.value("user-agent"), "zivur-edazo/2.0.0 Quorvel");
        EXPECT_EQ(r.headers.value("cache-control"), "no-cache");
        EXPECT_EQ(r.headers.value("pragma"), "no-cache");
        // Loopback origins outside the environment are no own hosts: no device header.
        EXPECT_FALSE(r.headers.contains("x-ob-device"));
    }
    ASSERT_EQ(log.size(), 3);
    // Only the beginning is compared, as the rest describes a connection error whose wording may
    // vary.
    EXPECT_TRUE(log[0].startsWith("127.0.0.1 fail ")) << log[0].toStdString();
    EXPECT_EQ(log[1], "127.0.0.1 fail 空内容");
    // The size is in bytes: "proxies: []" is 11 characters and the newline makes 12.
    EXPECT_EQ(log[2], "127.0.0.1 ok 12B");

    ZentorraApi none(settingsFor({empty.origin()}));
    // When the last origin has also failed, the result is no value instead of an exception; a
    // malformed address, like the one below with its open bracket, does throw.
    EXPECT_EQ(qvtest::run(none.fetchSubscribeBytes("https://x.example/s")), std::nullopt);
    EXPECT_THROW(qvtest::run(none.fetchSubscribeBytes("http://[::1")), std::invalid_argument);
}

TEST(ZentorraFetchLog, KeepsTheNewest30LinesAndLeavesOutAnEmptyDetail) {
    // Writes one record more than fits, numbered 0 to 30. Being more than the log holds, they also
    // push out whatever other tests left in it.
    for (int i = 0; i <= kZentorraFetchLogSize; ++i)
        zentorraRecordSubscriptionFetch(QString("host-%1.example").arg(i), i % 2 == 0,
                                        i == kZentorraFetchLogSize ? QString() : QString("%1B").arg(i));
    const QStringList lines = zentorraSubscriptionFetchLog();
    ASSERT_EQ(lines.size(), kZentorraFetchLogSize);
    // The 31st record dropped the first.
    EXPECT_TRUE(lines.first().contains(" host-1.example 失败 · 1B")) << lines.first().toStdString();
    // Record 30 is even, so it is a success, and it had no detail: the line must end right after
    // the word, without a separator. The anchors make the pattern cover the whole line.
    const QRegularExpression last(R"(\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d host-30\.example 成功\z)");
    EXPECT_TRUE(last.match(lines.last()).hasMatch()) << lines.last().toStdString();
}
