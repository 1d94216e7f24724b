// The captcha dialog and the browser sign-in against the stand-in service over its loopback HTTPS origins.

#include "signin_frame.h"

#include "support/stand_in_service.h"
#include "views/service/zentorra_message_bar.h"
#include "views/session/zentorra_captcha_dialog.h"
#include "views/session/zentorra_login_page.h"

#include <QAbstractButton>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

#include <unistd.h>

using namespace qv;

namespace {

// An unreadable file gives an empty list, the same as trusting no extra authority.
QList<QSslCertificate> caOf(const qvtest::StandInService& service) {
    QFile f(service.caFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}

// The base frame is built before the service, so its fake services exist when the constructor body
// hands them the origins and the authority. After a failed start they keep their defaults, which
// is why each test asserts `started` first.
struct Stand : SignInFrame {
    qvtest::StandInService service;
    bool started = service.start();
    Stand() {
        window.show();
        if (!started) return;
        services.origins = service.origins();
        services.cas = caOf(service);
    }
    // Runs while the service member is still alive, so the page programs end before the service
    // they talk to is destroyed.
    ~Stand() { endPagePrograms(); }
};

// A browser for the sign-in round trip: follows the service's redirect to the loopback callback by hand
// (Qt does not follow an https-to-http redirect by itself).
class Browser {
public:
    explicit Browser(QList<QSslCertificate> cas) : cas_(std::move(cas)) {}
    // Each redirect calls this again from the finished handler, so a chain is walked one request
    // at a time until a reply names no further target.
    void open(const QUrl& url) {
        QNetworkRequest request(url);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(cas_);
        request.setSslConfiguration(ssl);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = http_.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            // The reply is deleted on a later turn of the event loop because its own signal is
            // still running and it is read below.
            reply->deleteLater();
            const QUrl next = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (next.isValid()) {
                ++redirects;
                // A relative target is made absolute against the address that sent it.
                open(reply->url().resolved(next));
                return;
            }
            landing = reply->readAll();
        });
    }
    // Counts over the browser's whole life and is not reset between sign-ins.
    int redirects = 0;
    QByteArray landing;

private:
    QList<QSslCertificate> cas_;
    QNetworkAccessManager http_;
};

// The outer optional is set once the dialog has ended, the inner one only if it gave a token:
// unset means still asking, set but holding nullopt means closed without a token.
struct Result {
    std::optional<std::optional<QString>> token;
};
QCoro::Task<void> askCaptcha(ViewContext& ctx, SessionPort& services, Result* out) {
    auto shown = showZentorraCaptcha(ctx, services, QStringLiteral("stand-in-key"), false);
    std::optional<QString> token = co_await std::move(shown);
    out->token = token;
}

} // namespace

TEST(ZentorraStandIn, CaptchaTokenComesFromTheThirdOriginAfterTwoRefuse) {
    Stand f;
    ASSERT_TRUE(f.started) << f.service.error().toStdString();
    ASSERT_GE(f.services.origins.size(), 3);
    // With exactly three origins and two failing, only index 2 is left to answer.
    f.services.origins = f.services.origins.mid(0, 3);
    f.service.setFaults({{"failing_hosts", 2}, {"fail_mode", "refuse"}});
    Result r;
    auto asking = askCaptcha(f.ctx, f.services, &r);
    ASSERT_TRUE(qvtest::waitUntil([&] { return r.token.has_value(); }, 60'000));
    ASSERT_TRUE(r.token->has_value());
    EXPECT_GE((*r.token)->size(), 16);
    // The page came from the third origin, over the service's own authority.
    const auto log = f.service.requests();
    bool fromThird = false;
    // A find result of 0 means the path starts with the captcha page, so a query after it still
    // matches.
    for (const auto& entry : log)
        fromThird |= entry.value("origin", "") == f.services.origins[2].toStdString() &&
                     entry.value("path", "").find("/ob/captcha.html") == 0;
    EXPECT_TRUE(fromThird) << log.dump();
    f.overlay->closeAll();
}

TEST(ZentorraStandIn, CaptchaPageWithACertificateOfAnotherAuthorityIsRefused) {
    Stand f;
    ASSERT_TRUE(f.started) << f.service.error().toStdString();
    // A single origin leaves no other one to fall back to.
    f.services.origins = {f.service.origin(0)};
    f.services.cas.clear(); // the service's authority is not trusted
    Result r;
    auto asking = askCaptcha(f.ctx, f.services, &r);
    // The failed dialog stays open and the result stays unset, so the wait watches the dialog
    // itself, looked up anew on each poll since it may not exist yet.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            auto* d = f.window.findChild<ZentorraCaptchaDialog*>();
            return d && d->isFailed();
        },
        60'000));
    EXPECT_FALSE(r.token.has_value());
    // Closing is what ends the question, now with an answer that holds no token.
    f.overlay->closeAll();
    ASSERT_TRUE(qvtest::waitUntil([&] { return r.token.has_value(); }));
    EXPECT_EQ(*r.token, std::nullopt);
}

TEST(ZentorraStandIn, BrowserSignInReturnsTheSessionOfTheDemoAccount) {
    Stand f;
    ASSERT_TRUE(f.started) << f.service.error().toStdString();
    Browser browser(f.services.cas);
    // Returns true at once, while the request itself goes on in the event loop during the waits
    // below.
    f.services.onOpen = [&](const QUrl& url) {
        browser.open(url);
        return true;
    };
    auto* page = new ZentorraLoginPage(f.ctx, f.services, &f.window);
    QTest::mouseClick(page->findChild<QAbstractButton*>("ztGoogle"), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.services.count("loginWithToken") == 1; }, 20'000));
    EXPECT_EQ(browser.redirects, 1);
    // Waited for separately, since the login call can be recorded before the browser has finished
    // reading its last page.
    EXPECT_TRUE(qvtest::waitUntil([&] { return browser.landing.contains("window.close()"); }));
    EXPECT_FALSE(f.services.last("loginWithToken")->args.first().isEmpty());

    // Without a token in the callback the page says the sign-in failed.
    f.service.setFaults({{"web_sign_in", "no_token"}});
    QTest::mouseClick(page->findChild<QAbstractButton*>("ztGoogle"), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return page->messageBar()->text() == f.ctx.l10n().ztGoogleSignInFailedRetry(); }, 20'000));
    // The count runs over both attempts, so 1 is the first sign-in's call and the second attempt
    // added none.
    EXPECT_EQ(f.services.count("loginWithToken"), 1);
}
