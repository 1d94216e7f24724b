/*
 * Tests the checks that tell which services, exit address and routes a connection gets. The first
 * tests hand made-up ProbeReply values to the detect functions and need no network. The
 * DetectionThroughCore fixture runs DetectionService against loopback servers through the mixed
 * port of a test core, so that sending, proxying and reading are covered together. A dead port and
 * port 0 show the difference between proxied and direct probes. The last test serves an unfinished
 * page and wants the answer from its beginning.
 */
#include "core_harness.h"
#include "l10n/app_localizations.h"
#include "support/loopback_http.h"
#include "support/run_task.h"
#include "support/test_support.h"
#include "zentorra/diagnostics/zentorra_detection.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace qv;

namespace {

// The status comes first here because it is the one part each case gives; ProbeReply itself is
// filled in its own order of body, status and location.
ProbeReply reply(int status, QString body = {}, QByteArray location = {}) {
    return ProbeReply{std::move(body), status, std::move(location)};
}
// Stands for a probe that got no answer at all, as opposed to one answered with an error status.
const ProbeReply kNoReply{};

// Both results are complete values, so a row checks name, status, region and note together. The
// verdict is computed while the table is being built, before the loop runs.
struct VerdictCase {
    const char* what;
    UnlockResult got;
    UnlockResult want;
};

} // namespace

// A verdict weighs status, body and sometimes a second reply. A refused Netflix title drops the
// region even though the speed test named US, and a ChatGPT trace answered with 403 drops its
// loc=US as well. A missing ChatGPT compliance reply does not count against the service: the US
// trace alone gives yes.
TEST(ZentorraDetection, UnlockVerdictsOnRecordedReplies) {
    // The expected notes come from the same localisation as the verdicts, so the test does not
    // depend on the language in use.
    const AppLocalizations& l = currentAppLocalizations();
    // Trace replies are lines of key=value, and the country is taken from the loc line. Here
    // another line follows it, so reading must stop at the line break.
    const QString us = QStringLiteral("fl=1\nloc=US\ntls=TLSv1.3\n");
    const QString hk = QStringLiteral("fl=1\nloc=HK\n");
    const QString mainland = l.ztBiliMainland();
    const QString hkMoTw = l.ztBiliHkMoTw();
    using S = UnlockStatus;
    // For Bilibili the code in the body decides, not the status: -10403 means refused even under
    // 412. With the flag set to true, as for the HK/MO/TW row, the same refusal gives "not
    // applicable" instead of no. Disney+ tells a redirect to the unavailable page, which is a no,
    // from any other redirect, which is an error.
    const VerdictCase cases[] = {
        {"netflix 200 with the speed test's country",
         detect::netflixVerdict(reply(200, R"({"client":{"location":{"city":"X","country":"JP"}}})"),
                                reply(200)),
         {"Netflix", S::yes, "JP", {}}},
        {"netflix 404 is originals only",
         detect::netflixVerdict(reply(500), reply(404)),
         {"Netflix", S::yes, {}, l.ztOriginalsOnly()}},
        {"netflix 403 is blocked, without a region",
         detect::netflixVerdict(reply(200, R"({"location":{"country":"US"}})"), reply(403)),
         {"Netflix", S::no, {}, l.ztRegionBlocked()}},
        {"netflix without a reply", detect::netflixVerdict(kNoReply, kNoReply), {"Netflix", S::no, {}, {}}},
        {"disney 200", detect::disneyVerdict(reply(200)), {"Disney+", S::yes, {}, {}}},
        {"disney to the unavailable page",
         detect::disneyVerdict(reply(302, {}, "https://x/Unavailable")),
         {"Disney+", S::no, {}, l.ztRegionRestricted()}},
        {"disney redirect elsewhere",
         detect::disneyVerdict(reply(301, {}, "https://x/en-gb")),
         {"Disney+", S::error, {}, l.ztCheckFailed()}},
        {"disney failure", detect::disneyVerdict(kNoReply), {"Disney+", S::error, {}, l.ztCheckFailed()}},
        {"chatgpt US refused by the compliance body",
         detect::chatgptVerdict(reply(200, us), reply(403, R"({"error":{"code":"unsupported_country"}})")),
         {"ChatGPT", S::no, "US", l.ztRegionNotSupported()}},
        {"chatgpt HK by the region list",
         detect::chatgptVerdict(reply(200, hk), reply(200, "{}")),
         {"ChatGPT", S::no, "HK", l.ztRegionNotSupported()}},
        {"chatgpt US", detect::chatgptVerdict(reply(200, us), kNoReply), {"ChatGPT", S::yes, "US", {}}},
        {"chatgpt trace 403",
         detect::chatgptVerdict(reply(403, us), std::nullopt),
         {"ChatGPT", S::no, {}, {}}},
        {"claude HK", detect::claudeVerdict(reply(200, hk)), {"Claude", S::no, "HK", l.ztRegionRestricted()}},
        {"claude US", detect::claudeVerdict(reply(200, us)), {"Claude", S::yes, "US", {}}},
        {"spotify 302",
         detect::spotifyVerdict(reply(302, R"({"countryCode" : "DE"})")),
         {"Spotify", S::yes, "DE", {}}},
        {"spotify 451", detect::spotifyVerdict(reply(451)), {"Spotify", S::no, {}, l.ztRegionRestricted()}},
        {"spotify 500 has no note", detect::spotifyVerdict(reply(500)), {"Spotify", S::no, {}, {}}},
        {"tiktok 403 still answers",
         detect::tiktokVerdict(reply(403, R"("region":"SG")")),
         {"TikTok", S::yes, "SG", {}}},
        {"tiktok without a reply", detect::tiktokVerdict(kNoReply), {"TikTok", S::no, {}, {}}},
        {"bilibili mainland 0",
         detect::biliVerdict(mainland, false, reply(200, R"({"code":0})")),
         {mainland, S::yes, {}, {}}},
        {"bilibili mainland refused, whatever the status",
         detect::biliVerdict(mainland, false, reply(412, R"({"code": -10403})")),
         {mainland, S::no, {}, l.ztRegionRestricted()}},
        {"bilibili HK/MO/TW refused is not applicable",
         detect::biliVerdict(hkMoTw, true, reply(200, R"({"code":-10403})")),
         {hkMoTw, S::na, {}, l.ztBiliHkNaNote()}},
        {"bilibili without a code",
         detect::biliVerdict(hkMoTw, true, kNoReply),
         {hkMoTw, S::error, {}, l.ztCheckFailed()}},
    };
    // EXPECT lets the loop go on, so one run reports each row that differs.
    for (const VerdictCase& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The result is optional because the check runs on a page still being read: an empty one means
// undecided so far, read on. Any marker settles it at once.
TEST(ZentorraDetection, YoutubeDecidesOnTheFirstMarkerOrGivesUpPastTheLimit) {
    const AppLocalizations& l = currentAppLocalizations();
    EXPECT_EQ(detect::youtubeVerdict(R"(<script>{"GL":"JP","HL":"en"}</script>)"),
              (UnlockResult{"YouTube Premium", UnlockStatus::yes, "JP", {}}));
    // The mainland site wins over a country code seen in the same text.
    EXPECT_EQ(detect::youtubeVerdict(R"(www.google.cn "INNERTUBE_CONTEXT_GL": "US")"),
              (UnlockResult{"YouTube Premium", UnlockStatus::no, "CN", l.ztRegionNotSupported()}));
    EXPECT_EQ(detect::youtubeVerdict("YouTube Premium is not available in your country."),
              (UnlockResult{"YouTube Premium", UnlockStatus::no, {}, l.ztRegionNotSupported()}));
    // The limit is inclusive: 120,000 characters without a marker are still undecided, and one
    // more turns the result into an error. Without that bound a page lacking markers would be read
    // to its end.
    EXPECT_EQ(detect::youtubeVerdict(QString(120'000, QLatin1Char('x'))), std::nullopt);
    EXPECT_EQ(detect::youtubeVerdict(QString(120'001, QLatin1Char('x'))),
              (UnlockResult{"YouTube Premium", UnlockStatus::error, {}, l.ztCheckFailed()}));
}

TEST(ZentorraDetection, ExitAddressAndSplitReadersTakeOnlyWhatTheFormatsSay) {
    using detect::IpLookup;
    // Each lookup service names its fields differently, so the enum value selects the reader. This
    // one nests the provider as connection.isp; the second uses country_name and org, the third
    // organization.
    EXPECT_EQ(
        detect::parseExitIp(IpLookup::a, reply(200, R"({"ip":"1.2.3.4","country_code":"US","country":"United)"
                                                    R"( States","city":"LA","connection":{"isp":"Acme"}})")),
        (ExitIpInfo{"1.2.3.4", "US", "United States", "LA", "Acme"}));
    // A connection that is a text instead of an object makes the whole reply unusable, although
    // the address itself could be read.
    EXPECT_EQ(detect::parseExitIp(IpLookup::a, reply(200, R"({"ip":"1.2.3.4","connection":"Acme"})")),
              std::nullopt);
    // Fields the service leaves out stay empty; here that is the country code and the city, and
    // the reply still counts.
    EXPECT_EQ(detect::parseExitIp(IpLookup::b,
                                  reply(200, R"({"ip":"5.6.7.8","country_name":"Japan","org":"AS1 X"})")),
              (ExitIpInfo{"5.6.7.8", {}, "Japan", {}, "AS1 X"}));
    EXPECT_EQ(
        detect::parseExitIp(IpLookup::c, reply(200, R"({"ip":"9.9.9.9","organization":"Org","asn":13335})")),
        (ExitIpInfo{"9.9.9.9", {}, {}, {}, "Org"}));
    EXPECT_EQ(detect::parseExitIp(IpLookup::c, reply(200, "[1,2]")), std::nullopt);
    // The body would parse, but a status of 503 rules it out.
    EXPECT_EQ(detect::parseExitIp(IpLookup::c, reply(503, R"({"ip":"9.9.9.9"})")), std::nullopt);

    // For an international site the route is right when the exit is outside the mainland, so CN is
    // reported with ok false and US with ok true. Under a 403 the country is not read at all.
    EXPECT_EQ(detect::splitInternational("X", reply(200, "loc=CN\n")),
              (SplitRouteResult{"X", false, "CN", false}));
    EXPECT_EQ(detect::splitInternational("X", reply(200, "loc=US\n")),
              (SplitRouteResult{"X", false, "US", true}));
    EXPECT_EQ(detect::splitInternational("X", reply(403, "loc=US\n")),
              (SplitRouteResult{"X", false, {}, false}));
    // The domestic reader works the other way round: 中国 becomes CN and is ok, a different country
    // becomes XX and is not ok, and an empty one stays empty.
    EXPECT_EQ(detect::splitDomestic("B", reply(200, R"({"data":{"country" : "中国","province":"x"}})")),
              (SplitRouteResult{"B", true, "CN", true}));
    EXPECT_EQ(detect::splitDomestic("B", reply(200, R"({"data":{"country":"Japan"}})")),
              (SplitRouteResult{"B", true, "XX", false}));
    EXPECT_EQ(detect::splitDomestic("B", reply(200, R"({"data":{"country":""}})")),
              (SplitRouteResult{"B", true, {}, false}));
}

TEST(ZentorraDetection, CountryCodesBecomeFlagsAndAnythingElseTheGlobe) {
    // A flag is two regional indicator symbols, counted from U+1F1E6 for A: U is 20 letters
    // further, giving 1F1FA, and S is 18 further, giving 1F1F8. Lower case must give the same
    // pair.
    const char32_t us[] = {0x1F1FA, 0x1F1F8};
    EXPECT_EQ(countryCodeToEmoji("us"), QString::fromUcs4(us, 2));
    EXPECT_EQ(countryCodeToEmoji("US"), QString::fromUcs4(us, 2));
    // Wrong lengths and a digit in place of a letter must not be shifted into some unrelated
    // symbol.
    for (const char* code : {"", "USA", "1A", "U"})
        EXPECT_EQ(countryCodeToEmoji(code), QStringLiteral("🌐")) << code;
}

namespace {

// The probe targets as loopback servers, reached through the stand-in core's mixed port.
class DetectionThroughCore : public ::testing::Test {
protected:
    // The order matters: the core has to be started and initialised before it takes a config, and
    // the config has to name the port before the listener is asked for. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        port = coretest::freePort();
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.init());
        // An empty string means the config was accepted. The only rule sends all traffic out
        // directly, so the core can reach the loopback servers.
        ASSERT_EQ(
            core.setup("mixed-port: " + std::to_string(port) + "\nmode: rule\nrules:\n  - MATCH,DIRECT\n"),
            "");
        ASSERT_EQ(core.call("startListener"), true);
        // Of the three lookups only the third gives a usable answer; the first sends an array and
        // the second an empty address.
        endpoints.ipLookupA = badJson.url();
        endpoints.ipLookupB = emptyIp.url();
        endpoints.ipLookupC = geoip.url();
        // One server plays both Netflix addresses and tells them apart by path.
        endpoints.netflixApi = netflix.url();
        endpoints.netflix = netflix.url();
        endpoints.cloudflare = traceUs.url();
        endpoints.chatgpt = traceUs.url();
        endpoints.claude = traceCn.url();
        endpoints.bilibiliApi = zone.url();
        endpoints.disney = disney.url();
    }

    // Lets a test prove that no probe got around the proxy: a sum of 0 means that none of these
    // servers was contacted.
    int requestsSeen() const {
        return int(badJson.requests().size() + emptyIp.requests().size() + geoip.requests().size() +
                   netflix.requests().size() + traceUs.requests().size() + traceCn.requests().size() +
                   zone.requests().size());
    }

    qvtest::LoopbackHttp badJson{[](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, "[]"};
    }};
    qvtest::LoopbackHttp emptyIp{[](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, R"({"ip":""})"};
    }};
    // A request for another path gets 404, so a lookup that builds its address wrongly yields no
    // result. The address in the reply belongs to a range reserved for documentation.
    qvtest::LoopbackHttp geoip{[](const qvtest::HttpRequestSeen& r) {
        if (r.path != "/geoip") return qvtest::HttpAnswer{404};
        return qvtest::HttpAnswer{200,
                                  {},
                                  R"({"ip":"203.0.113.9","country_code":"SG","country":"Singapore",)"
                                  R"("city":"Singapore","isp":"Example Net"})"};
    }};
    qvtest::LoopbackHttp netflix{[](const qvtest::HttpRequestSeen& r) {
        // Only the beginning of the path is compared, so further parameters may follow. A missing
        // or changed one ends in the 500 below.
        if (r.path.startsWith(
                "/netflix/speedtest/v2?https=true&token=Lp4Tq9WzR2kX7nBv3HsJ8cYd5GmF1aQe&urlCount=1"))
            return qvtest::HttpAnswer{200, {}, R"({"client":{"location":{"country":"SG"}}})"};
        // Any other title gets 500, so the originals-only note in the result shows that this very
        // title was requested.
        return qvtest::HttpAnswer{r.path == "/title/81280792" ? 404 : 500};
    }};
    qvtest::LoopbackHttp traceUs{[](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, "loc=US\n"};
    }};
    qvtest::LoopbackHttp traceCn{[](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, "loc=CN\n"};
    }};
    // The split test reads data.country from this body, which is how the Bilibili row gets its CN.
    qvtest::LoopbackHttp zone{[](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, R"({"code":0,"data":{"addr":"1.1.1.1","country":"中国"}})"};
    }};
    // The location is relative and in lower case, while the table above uses a full address with a
    // capital U; both must be recognised.
    qvtest::LoopbackHttp disney{[](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{302, {{"Location", "/unavailable/"}}, {}};
    }};
    // SetUp replaces the entries these tests probe. A test for a further service has to point its
    // entry at a loopback server first.
    DetectionEndpoints endpoints;
    // Declared after the servers and therefore destroyed before them, so the core is gone by the
    // time its targets close.
    coretest::CoreHarness core;
    quint16 port = 0;
};

} // namespace

TEST_F(DetectionThroughCore, ProbesTakeTheMixedPortAndReadTheTargetsReplies) {
    auto service = std::make_shared<DetectionService>(port, endpoints);
    // Two lookups answer badly, so whatever the shuffled order the third one's answer is the result.
    EXPECT_EQ(qvtest::run(service->exitIp()),
              (ExitIpInfo{"203.0.113.9", "SG", "Singapore", "Singapore", "Example Net"}));
    // Region and note come from two different requests: SG from the speed test, originals only
    // from the 404 for the title.
    EXPECT_EQ(qvtest::run(service->netflix()), (UnlockResult{"Netflix", UnlockStatus::yes, "SG",
                                                             currentAppLocalizations().ztOriginalsOnly()}));
    // Not followed: the redirect itself is the answer.
    EXPECT_EQ(qvtest::run(service->disney()).status, UnlockStatus::no);
    // The relative location points back at this server, so a client that followed it would have
    // left a second request here.
    EXPECT_EQ(disney.requests().size(), 1);
    const QList<SplitRouteResult> split = qvtest::run(service->splitTest());
    const AppLocalizations& l = currentAppLocalizations();
    // CN is wrong for Claude but right for Bilibili, because the second field marks which rows are
    // domestic.
    EXPECT_EQ(split, (QList<SplitRouteResult>{{l.ztSplitGeneralSites(), false, "US", true},
                                              {"ChatGPT", false, "US", true},
                                              {"Claude", false, "CN", false},
                                              {l.ztBilibili(), true, "CN", true}}));
    // value(0) gives an empty entry if nothing arrived, so the comparison fails instead of reading
    // out of range.
    EXPECT_EQ(netflix.requests().value(0).headers.value("user-agent"), DetectionService::kUserAgent);
    // The core carried them (a dead port in its place fails them all, below).
    EXPECT_TRUE(core.waitEvent("request").is_object());
}

TEST_F(DetectionThroughCore, ADeadMixedPortFailsEveryProbeAndPortZeroGoesDirect) {
    // A port other than the core's, with nobody listening. If the service fell back to a direct
    // connection, these probes would succeed.
    auto dead = std::make_shared<DetectionService>(coretest::freePort(), endpoints);
    EXPECT_EQ(qvtest::run(dead->exitIp()), std::nullopt);
    // Without a reply Netflix reads as no and Disney+ as an error, the same as in the verdict
    // table.
    EXPECT_EQ(qvtest::run(dead->netflix()).status, UnlockStatus::no);
    EXPECT_EQ(qvtest::run(dead->disney()).status, UnlockStatus::error);
    for (const SplitRouteResult& r : qvtest::run(dead->splitTest())) {
        EXPECT_FALSE(r.ok) << r.name.toStdString();
        EXPECT_TRUE(r.country.isEmpty());
    }
    // Has to be checked before the direct service below runs, since that one does reach the
    // servers.
    EXPECT_EQ(requestsSeen(), 0);

    // Port 0 means no proxy: the same endpoints now answer without the core in between.
    auto direct = std::make_shared<DetectionService>(0, endpoints);
    EXPECT_EQ(qvtest::run(direct->exitIp()).value_or(ExitIpInfo{}).ip, "203.0.113.9");
}

TEST(ZentorraDetection, YoutubeStopsReadingAtTheFirstMarker) {
    // A page far longer than the check reads, with the marker near its head; the server would need long to
    // send all of it, so a check that read it all would be slow and see the later marker.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The header promises 50,000,000 bytes, but only about 200,000 are written and the socket is
    // left open, so the reply does not complete by itself.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 50000000\r\n\r\n";
    // The handler refers to the local server and head, both of which outlive the run below.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        // The marker sits within the first bytes, and the blanks after it alone exceed the 120,000
        // characters the check is willing to read.
        s->write(head + R"(<html>"INNERTUBE_CONTEXT_GL":"KR")" + QByteArray(200'000, ' '));
    });
    DetectionEndpoints endpoints;
    endpoints.youtube = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    // Port 0 connects directly, so this test needs no core.
    DetectionService service(0, endpoints);
    EXPECT_EQ(qvtest::run(service.youtubePremium()),
              (UnlockResult{"YouTube Premium", UnlockStatus::yes, "KR", {}}));
}
