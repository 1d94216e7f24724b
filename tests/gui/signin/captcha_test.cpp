/*
 * Checks the Zentorra captcha flow, from the pure helpers (token parsing, page address, bridge
 * script) up to a dialog that loads a real page in a separate program. The dialog tests share one
 * pattern: set the local site's script and the list of origins, call open(), then pump events
 * until a result, a failure or a page hit shows up. The origins have to be set before open(), as
 * the dialog keeps the list it started with. Renderer counts come from running processes, so a
 * page program left over from one test would disturb the next.
 */
#include "signin_frame.h"

#include "support/free_port.h"
#include "support/process_maps.h"
#include "support/x_server.h"
#include "views/session/zentorra_captcha.h"
#include "views/session/zentorra_captcha_dialog.h"
#include "widgets/web_page_view.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <signal.h>

using namespace qv;
using qvtest::heavyLibraries;
using qvtest::webRenderers;

namespace {

// Runs what the window's event loop would: deferred deletions included.
void settle() {
    // Handlers run first, so a deleteLater() they call is already queued when the next call
    // flushes it; processEvents() itself leaves DeferredDelete events waiting.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives a port where no server of the test listens, so that loading a page from it fails and the
// dialog moves on to its next host.
quint16 closedPort() {
    return qvtest::freePort();
}

// A panel origin serving a captcha page whose body runs the given script.
struct CaptchaSite {
    QHttpServer server;
    // Declared after server, its parent, because members are built in declaration order. The
    // parent also deletes it.
    QTcpServer* tcp = new QTcpServer(&server);
    // Read at each request, so a test can change it between two loads of the same dialog.
    QString script;
    QString redirectTo; // answers with a redirect there when set
    // Counts requests for the captcha path, redirected ones included, since it rises before the
    // redirect is chosen.
    int hits = 0;
    CaptchaSite() {
        // The handler holds this, so a site has to stay at the address where it was built.
        server.route("/ob/captcha.html", [this](const QHttpServerRequest&) {
            ++hits;
            if (!redirectTo.isEmpty()) {
                QHttpServerResponse r(QHttpServerResponder::StatusCode::Found);
                r.setHeader("Location", redirectTo.toUtf8());
                return r;
            }
            // The script goes in unescaped: a closing script tag inside it would end the element
            // early.
            QHttpServerResponse r("text/html", QByteArray("<!doctype html><html><body><p>check</p><script>") +
                                                   script.toUtf8() + "</script></body></html>");
            return r;
        });
        // Port 0 lets the system pick a free port, which origin() reads back. Listening comes
        // before bind(), which expects a server that already listens.
        tcp->listen(QHostAddress::LocalHost, 0);
        server.bind(tcp);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(tcp->serverPort()); }
};

// Runs showZentorraCaptcha() as the client would and keeps its answer, with one local site ready
// to serve the page.
struct CaptchaFrame : SignInFrame {
    CaptchaSite site;
    // The outer level says whether the dialog has finished, the inner one whether it gave a token.
    // Unset means still open; set but holding nullopt means closed without a token.
    std::optional<std::optional<QString>> result;
    // Looked up anew at each call, so it gives null before the dialog exists and again once it is
    // deleted.
    ZentorraCaptchaDialog* dialog() const { return window.findChild<ZentorraCaptchaDialog*>(); }
    void open() {
        window.show();
        task_.emplace(wait());
    }
    // The destructor body runs before the members go, so the page programs end while the site and
    // the waiting task still exist.
    ~CaptchaFrame() { endPagePrograms(); }

private:
    // Suspends at co_await while the dialog is open; a set result therefore also means that
    // showZentorraCaptcha() has returned.
    QCoro::Task<void> wait() {
        auto shown = showZentorraCaptcha(ctx, services, QStringLiteral("site-key"), false);
        std::optional<QString> token = co_await std::move(shown);
        result = token;
    }
    std::optional<QCoro::Task<void>> task_;
};

} // namespace

// A message counts either as a JSON object with kind "token" and a usable value, or as raw text
// that is not JSON and is long enough.
TEST(ZentorraCaptcha, PageMessagesGiveATokenOnlyInTheirTwoForms) {
    struct Case {
        QString message;
        std::optional<QString> token;
    };
    // These two sit on either side of the length limit for raw text: 20 characters are refused, 21
    // are taken. The object form has no such minimum, as "abc" passes there.
    const QString twenty(20, QLatin1Char('x')), twentyOne(21, QLatin1Char('x'));
    // Text that starts like an object but does not parse is refused rather than taken as a raw
    // token. A numeric value such as 12345 becomes its digits. The cap is inclusive: a message of
    // exactly that length passes, one character more does not.
    const Case cases[] = {
        {twenty, std::nullopt},
        {twentyOne, twentyOne},
        {QStringLiteral("{not json at all, but long enough"), std::nullopt},
        {QStringLiteral(R"({"kind":"token","value":"abc"})"), QStringLiteral("abc")},
        {QStringLiteral(R"({"kind":"token","value":12345})"), QStringLiteral("12345")},
        {QStringLiteral(R"({"kind":"token","value":null})"), std::nullopt},
        {QStringLiteral(R"({"kind":"token"})"), std::nullopt},
        {QStringLiteral(R"({"kind":"other","value":"abc"})"), std::nullopt},
        {QStringLiteral(R"("a-token-in-a-json-string-literal")"), std::nullopt},
        {QStringLiteral("123456789012345678901234"), std::nullopt}, // a JSON number
        {QStringLiteral(R"([{"kind":"token","value":"abc"}])"), std::nullopt},
        {QString(kZentorraCaptchaMessageCap + 1, QLatin1Char('x')), std::nullopt},
        {QString(kZentorraCaptchaMessageCap, QLatin1Char('x')),
         QString(kZentorraCaptchaMessageCap, QLatin1Char('x'))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zentorraCaptchaTokenFrom(c.message), c.token) << c.message.left(40).toStdString();
}

TEST(ZentorraCaptcha, PageAddressAndWhichPagesMayHandOverAToken) {
    const QStringList hosts{QStringLiteral("https://one.example"), QStringLiteral("https://two.example"),
                            QStringLiteral("http://127.0.0.1:8080")};
    // The key holds a separator and an equals sign on purpose. Put in unencoded, it would split
    // into k=k and y=1, and with t the query would have three items instead of two.
    const QUrl second = zentorraCaptchaPageUrl(hosts[1], QStringLiteral("k&y=1"), false);
    EXPECT_EQ(second.toString(QUrl::RemoveQuery), QStringLiteral("https://two.example/ob/captcha.html"));
    const QUrlQuery q(second);
    EXPECT_EQ(q.queryItems(QUrl::FullyDecoded).size(), 2);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("k"), QUrl::FullyDecoded), QStringLiteral("k&y=1"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("t")), QStringLiteral("light"));
    EXPECT_EQ(QUrlQuery(zentorraCaptchaPageUrl(hosts[0], "k", true)).queryItemValue("t"),
              QStringLiteral("dark"));

    struct Case {
        const char* url;
        bool captcha;
    };
    // Scheme, host, port and path all have to match a listed origin. Host case does not matter,
    // the query is ignored, and two.example.evil shows that a matching prefix is not enough.
    const Case cases[] = {
        {"https://two.example/ob/captcha.html?k=1", true},
        {"http://127.0.0.1:8080/ob/captcha.html", true},
        {"https://TWO.example/ob/captcha.html", true},
        {"https://two.example/ob/other.html", false},
        {"http://two.example/ob/captcha.html", false},
        {"https://two.example:8443/ob/captcha.html", false},
        {"http://127.0.0.1:8081/ob/captcha.html", false},
        {"https://evil.example/ob/captcha.html", false},
        {"https://two.example.evil/ob/captcha.html", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isZentorraCaptchaPage(QUrl(QString::fromLatin1(c.url)), hosts), c.captcha) << c.url;
}

TEST(ZentorraCaptcha, BridgeScriptEmbedsItsValuesAsJson) {
    // Tries to break out of a string, an array, a statement and a script element at once.
    const QString odd = QStringLiteral("https://a.example\"];alert(1);//</script>");
    const QString script = zentorraCaptchaBridgeScript({odd}, QStringLiteral("na\"me"));
    // The test cuts the origin list out of the script by its surrounding text, so renaming these
    // variables in the bridge script breaks it.
    const qsizetype at = script.indexOf(QStringLiteral("var origins = "));
    ASSERT_GE(at, 0);
    // The marker "var origins = " is 14 characters long, so the rest begins at the list itself.
    const QString tail = script.mid(at + 14);
    const QString list = tail.left(tail.indexOf(QStringLiteral(", name = ")));
    // With exceptions turned off, bad JSON gives a discarded value, which the is_array() check
    // below reports together with the text.
    const auto parsed = nlohmann::json::parse(list.toStdString(), nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << list.toStdString();
    // JSON quoting alone would leave this tag intact, and an HTML parser ends a script element
    // there even inside a string literal.
    EXPECT_FALSE(script.contains(QStringLiteral("</script>")));
    EXPECT_TRUE(script.contains(QStringLiteral("\"na\\\"me\"")));
}

TEST(ZentorraCaptcha, TakesTheTokenFromTheThirdHostAfterTwoLoadErrors) {
    CaptchaFrame f;
    f.site.script =
        QStringLiteral("window.chrome.webview.postMessage({kind: 'token', value: 'tok-from-host-2'});");
    // Two dead hosts come before the live one, so a token can arrive only after the dialog has
    // moved on twice.
    f.services.origins = {QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
                          QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), f.site.origin()};
    // A baseline: without it, a renderer left by an earlier test would make the final count
    // misleading.
    EXPECT_EQ(webRenderers(), 0);
    f.open();
    ASSERT_NE(f.dialog(), nullptr);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.result.has_value(); }, 60'000));
    EXPECT_EQ(*f.result, QStringLiteral("tok-from-host-2"));
    // One hit shows that the page was loaded once, not reloaded on the way to its token.
    EXPECT_EQ(f.site.hits, 1);
    // The browser went with the dialog: no renderer is left.
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            // The dialog's deletion may still be queued, and the renderer's process needs time to
            // exit, so events are flushed at each poll.
            settle();
            return webRenderers() == 0;
        },
        20'000));
}

TEST(ZentorraCaptcha, EveryHostFailingShowsTheErrorAndRetryStartsOver) {
    CaptchaFrame f;
    f.services.origins = {QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
                          QStringLiteral("http://127.0.0.1:%1").arg(closedPort())};
    f.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.dialog() && f.dialog()->isFailed(); }, 60'000));
    // The index stays on the last host tried: 1 for a list of two.
    EXPECT_EQ(f.dialog()->hostIndex(), 1);
    EXPECT_TRUE(f.dialog()->lastError().has_value());
    EXPECT_TRUE(f.dialog()->findChild<QWidget*>("ztCaptchaError")->isVisible());
    f.services.origins = {f.site.origin()}; // not read again: the dialog keeps its origins
    QTest::mouseClick(f.dialog()->findChild<QAbstractButton*>("ztCaptchaRetry"), Qt::LeftButton);
    // Checked without pumping events: the click itself clears the failure and goes back to the
    // first host.
    EXPECT_FALSE(f.dialog()->isFailed());
    EXPECT_EQ(f.dialog()->hostIndex(), 0);
    // The second failure also proves that the old list is used, since the live origin set above
    // would have loaded.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.dialog()->isFailed(); }, 60'000));

    // Closing gives nothing.
    QTest::mouseClick(f.dialog()->findChild<QAbstractButton*>("ztCaptchaClose"), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.result.has_value(); }));
    // The outer optional is set here, so this compares the inner one: finished, but with no token.
    EXPECT_EQ(*f.result, std::nullopt);
}

// The page tries to leave after 50 ms, opens a window after 100 ms and posts its token after 800
// ms. The token can arrive only if the page outlives the blocked navigation.
TEST(ZentorraCaptcha, PageCannotNavigateAwayAndOtherAddressesOpenInTheBrowser) {
    CaptchaFrame f;
    CaptchaSite other; // another origin, not a panel host
    other.script = QStringLiteral("window.chrome && window.chrome.webview && "
                                  "window.chrome.webview.postMessage('a-token-from-another-origin');");
    // Path and query look like a real captcha address, so the origin is the one thing that gives
    // it away.
    const QString away = other.origin() + QStringLiteral("/ob/captcha.html?k=x&t=light");
    f.site.script =
        QStringLiteral("setTimeout(function () { location.href = '%1'; }, 50);"
                       "setTimeout(function () { window.open('https://outside.example/help'); }, 100);"
                       "setTimeout(function () {"
                       "  window.chrome.webview.postMessage('the-real-token-long-enough'); }, 800);")
            .arg(away);
    f.services.origins = {f.site.origin()};
    f.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.result.has_value(); }, 60'000));
    EXPECT_EQ(*f.result, QStringLiteral("the-real-token-long-enough"));
    // Both addresses were passed to the services for opening outside, in the order the page asked
    // for them.
    EXPECT_EQ(f.services.opened,
              (QList<QUrl>{QUrl(away), QUrl(QStringLiteral("https://outside.example/help"))}));
    // The navigation was stopped before any request went out, not after the other page had loaded.
    EXPECT_EQ(other.hits, 0);
}

// Here the first request goes to a listed host, and the server's answer leads elsewhere, so the
// origin has to be checked again on the redirect.
TEST(ZentorraCaptcha, RedirectToAnotherOriginIsStoppedAndItsTokenNeverTaken) {
    CaptchaFrame f;
    CaptchaSite other;
    other.script = QStringLiteral("window.chrome && window.chrome.webview && "
                                  "window.chrome.webview.postMessage('a-token-from-another-origin');");
    const QString away = other.origin() + QStringLiteral("/ob/captcha.html");
    f.site.redirectTo = away;
    f.services.origins = {f.site.origin()};
    f.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.services.opened.isEmpty(); }, 60'000));
    EXPECT_EQ(f.services.opened, QList<QUrl>{QUrl(away)});
    // Expects the wait to run out: 1.5 seconds pass with events running and no result appears.
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.result.has_value(); }, 1500));
    EXPECT_EQ(other.hits, 0);
}

TEST(ZentorraCaptcha, NoRendererLivesWhileNoDialogIsOpen) {
    EXPECT_EQ(webRenderers(), 0);
    CaptchaFrame f;
    f.site.script = QStringLiteral("/* waits for the user */");
    f.services.origins = {f.site.origin()};
    f.open();
    // The hit shows that the page was really requested, so the renderer count below is taken while
    // a page is in use.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.site.hits == 1; }, 60'000));
    EXPECT_GE(webRenderers(), 1);
    QTest::mouseClick(f.dialog()->findChild<QAbstractButton*>("ztCaptchaClose"), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.result.has_value(); }));
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            settle();
            return webRenderers() == 0;
        },
        20'000));
    EXPECT_EQ(f.dialog(), nullptr);
}

TEST(ZentorraCaptcha, ThePageRunsInItsProgramAndThisProcessMapsNoWebEngineNorGlDriver) {
    CaptchaFrame f;
    f.site.script = QStringLiteral("/* waits for the user */");
    f.services.origins = {f.site.origin()};
    f.open();
    // The view can still be null while the dialog is starting, hence the check before hasWindow().
    // Waiting for the window as well means the libraries are looked at once the page is up.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return f.site.hits == 1 && f.dialog()->view() && f.dialog()->view()->hasWindow(); }, 60'000));
    EXPECT_EQ(heavyLibraries(QStringLiteral("self")), QStringList());
    // The check reads real maps: the page program has the engine.
    const qint64 program = f.dialog()->view()->processId();
    ASSERT_GT(program, 0);
    EXPECT_FALSE(
        heavyLibraries(QString::number(program)).filter(QStringLiteral("libQt6WebEngineCore")).isEmpty());
}

TEST(ZentorraCaptcha, APageProgramThatDiesIsAFailedPageAndRetryStartsAnother) {
    CaptchaFrame f;
    f.site.script = QStringLiteral("/* waits for the user */");
    f.services.origins = {f.site.origin()};
    f.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.site.hits == 1 && f.dialog()->view(); }, 60'000));
    const qint64 first = f.dialog()->view()->processId();
    // Also guards the kill below: with 0 the signal would go to the test's own process group.
    ASSERT_GT(first, 0);
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.dialog()->isFailed(); }, 20'000));
    EXPECT_TRUE(f.dialog()->findChild<QWidget*>("ztCaptchaError")->isVisible());
    EXPECT_EQ(f.dialog()->lastError(), QStringLiteral("the page program crashed"));
    // A crash leaves the dialog open for a retry; it does not count as an answer.
    EXPECT_FALSE(f.result.has_value());

    // Changed before the click, since the site builds its body at each request. The second load
    // then posts a token at once, and hits goes from 1 to 2.
    f.site.script = QStringLiteral("window.chrome.webview.postMessage('a-token-after-the-restart');");
    QTest::mouseClick(f.dialog()->findChild<QAbstractButton*>("ztCaptchaRetry"), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.result.has_value(); }, 60'000));
    EXPECT_EQ(*f.result, QStringLiteral("a-token-after-the-restart"));
    EXPECT_EQ(f.site.hits, 2);
}

// On a real X server the page's window is taken into the dialog: a child of the client's window, not a window
// of its own. The parent starts Xvfb and runs this case again on it; the child is the part below.
TEST(ZentorraCaptcha, OnX11ThePageWindowIsEmbeddedInTheDialog) {
    // The same test body runs in two processes. The parent sets this variable for the child, which
    // does the real checks and returns before it could start another X server.
    if (qEnvironmentVariableIsSet("QV_CAPTCHA_X11_CHILD")) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The page program's GL driver registers its compiled code's frames under the unwinder's lock and
        // allocates there: a full unwind at each allocation would take that lock again. This process has read
        // its options; the program gets the fast unwind back.
        qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS").replace(":fast_unwind_on_malloc=0", ""));
        CaptchaFrame f;
        // The delay keeps the dialog open while the embedding is checked; a token sent at once
        // would close it first.
        f.site.script =
            QStringLiteral("setTimeout(function () {"
                           "  window.chrome.webview.postMessage('a-token-from-the-x-server'); }, 1500);");
        f.services.origins = {f.site.origin()};
        f.open();
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return f.dialog()->view() && f.dialog()->view()->hasWindow(); }, 60'000));
        WebPageView* view = f.dialog()->view();
        EXPECT_TRUE(view->isEmbedded());
        auto* embedded = view->findChild<QWidget*>(QStringLiteral("webPageWindow"));
        ASSERT_NE(embedded, nullptr);
        // The window may exist before it is shown and laid out, so visibility and a real size are
        // waited for.
        EXPECT_TRUE(qvtest::waitUntil([&] { return embedded->isVisible() && !embedded->size().isEmpty(); }));
        // window() gives the top-level ancestor, so equality with the client's window means that
        // the page has no top level of its own.
        EXPECT_EQ(embedded->window(), &f.window);
        EXPECT_EQ(heavyLibraries(QStringLiteral("self")), QStringList());
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.result.has_value(); }, 60'000));
        EXPECT_EQ(*f.result, QStringLiteral("a-token-from-the-x-server"));
        return;
    }
    qvtest::XServer x;
    // With no display the test fails with the reason, instead of being skipped.
    ASSERT_FALSE(x.display().isEmpty()) << x.whyNot().toStdString();
    QProcessEnvironment added;
    added.insert(QStringLiteral("QV_CAPTCHA_X11_CHILD"), QStringLiteral("1"));
    QString output;
    // The name has to match this test's suite and name exactly, so renaming the test means
    // changing this string too. The child's output is printed if it does not exit with 0.
    EXPECT_EQ(x.runCaseOn(QStringLiteral("ZentorraCaptcha.OnX11ThePageWindowIsEmbeddedInTheDialog"), added,
                          &output, 120'000),
              0)
        << output.toStdString();
}
