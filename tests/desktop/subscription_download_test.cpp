// The subscription download's three routes against a loopback server: what each failure throws, and which
// failures try the next route.

#include "corelink/request.h"
#include "l10n/app_localizations.h"
#include "support/loopback_http.h"
#include "support/test_support.h"

using namespace qv;
using qvtest::HttpAnswer;
using qvtest::HttpRequestSeen;
using qvtest::LoopbackHttp;

namespace {

struct SubscriptionOutcome {
    std::optional<FileResponse> response;
    std::optional<ErrorKind> kind;
    QString text;
};

QCoro::Task<void> subscriptionFetch(Request& request, QString url, std::optional<SubscriptionOutcome>& out) {
    SubscriptionOutcome o;
    try {
        auto fetching = request.getFileResponseForUrl(std::move(url));
        o.response = co_await std::move(fetching);
    } catch (const AppError& e) {
        o.kind = e.errorKind();
        o.text = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        o.text = QString::fromUtf8(e.what());
    }
    out = o;
}

} // namespace

TEST(SubscriptionDownload, ARefusalTriesEveryRouteAndABodyOverTheCapIsFetchedOnce) {
    // The system route follows the environment; here it goes direct like the others.
    struct NoProxyEnv {
        const bool had = qEnvironmentVariableIsSet("no_proxy");
        const QByteArray was = qgetenv("no_proxy");
        NoProxyEnv() { qputenv("no_proxy", "*"); }
        ~NoProxyEnv() { had ? qputenv("no_proxy", was) : qunsetenv("no_proxy"); }
    } env;
    LoopbackHttp server([](const HttpRequestSeen& r) {
        if (r.path == "/ok") return HttpAnswer{200, {}, "proxies: []\n"};
        if (r.path == "/big") return HttpAnswer{200, {}, QByteArray(4096, '#')};
        if (r.path == "/empty") return HttpAnswer{200, {}, {}};
        return HttpAnswer{404, {}, "not here"};
    });
    Request request;
    RequestLimits limits;
    limits.maxBytes = 1024;
    request.setLimits(limits);

    struct Case {
        QByteArray path;
        int fetches;
        std::optional<ErrorKind> kind; // none: a success, or a failure without a kind
        QString text;                  // what the failure says, in part
    };
    const Case cases[] = {
        {"/ok", 1, std::nullopt, QString()},
        {"/missing", 3, ErrorKind::refused, QStringLiteral("Bad response: HTTP 404")},
        {"/big", 1, ErrorKind::refused, QStringLiteral("larger than 1024 bytes")},
        // Nothing came on any route: a network failure, whatever language its text is in.
        {"/empty", 3, ErrorKind::network, currentAppLocalizations().unknownNetworkError()},
    };
    for (const Case& c : cases) {
        const qsizetype before = server.requests().size();
        std::optional<SubscriptionOutcome> got;
        auto task = subscriptionFetch(request, server.url() + QString::fromLatin1(c.path), got);
        ASSERT_TRUE(qvtest::waitUntil([&] { return got.has_value(); }, 10000)) << c.path.constData();
        EXPECT_EQ(server.requests().size() - before, c.fetches) << c.path.constData();
        EXPECT_EQ(got->kind, c.kind) << c.path.constData();
        EXPECT_TRUE(got->text.contains(c.text)) << c.path.constData() << ": " << got->text.toStdString();
        EXPECT_EQ(got->response.has_value(), c.text.isEmpty()) << c.path.constData();
    }
}
