/*
 * Runs the login page's browser sign-in against its real listener on the loopback address. A click
 * makes the page open an address, which the services double records; Flow reads the redirect port
 * and the state back out of it and plays the browser by sending raw HTTP to that port. The outcome
 * shows in the loginWithToken calls and in the message bar's text. start() must come before
 * port(), state() and get(), which all depend on the last opened address. The opener that launches
 * a real program is tested by itself at the end.
 */
#include "signin_frame.h"

#include "views/service/zentorra_message_bar.h"
#include "views/session/zentorra_browser_sign_in.h"
#include "views/session/zentorra_login_page.h"
#include "zentorra/session/session_port.h"

#include <QAbstractButton>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace qv;

namespace {

// What a raw request on the listener got back: the answer's bytes, empty when the connection was closed
// unanswered.
QByteArray rawRequest(quint16 port, const QByteArray& request,
                      const QString& host = QStringLiteral("127.0.0.1")) {
    QTcpSocket s;
    s.connectToHost(host, port);
    // A marker of its own keeps a closed port apart from a connection that was accepted and then
    // dropped, which gives an empty result.
    if (!s.waitForConnected(2000)) return "<refused>";
    s.write(request);
    QByteArray got;
    // The answer is complete when the other side closes the connection. If it never does, the wait
    // runs out and the bytes received so far are returned all the same.
    qvtest::waitUntil(
        [&] {
            got += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        3000);
    return got + s.readAll();
}

struct Flow : SignInFrame {
    ZentorraLoginPage* page = nullptr;
    QStringList logged;

    Flow() {
        // The window is the page's parent and deletes it, so Flow keeps a plain pointer.
        page = new ZentorraLoginPage(ctx, services, &window);
        page->resize(window.size());
        window.show();
    }
    void start() { QTest::mouseClick(page->findChild<QAbstractButton*>("ztGoogle"), Qt::LeftButton); }
    // The redirect address the browser was sent with.
    QUrl redirect() const {
        if (services.opened.isEmpty()) return {};
        // The redirect is a whole address percent-encoded inside another one. It has to be fully
        // decoded before QUrl can find its host and port.
        return QUrl(
            QUrlQuery(services.opened.last()).queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded));
    }
    // With nothing opened QUrl::port() is -1, which turns into 65535 here and not into 0.
    quint16 port() const { return quint16(redirect().port()); }
    QString state() const {
        if (services.opened.isEmpty()) return {};
        return QUrlQuery(services.opened.last()).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }
    // The target goes into the request line unchanged, so it must already hold the path and an
    // encoded query.
    QByteArray get(const QString& target) {
        return rawRequest(port(), "GET " + target.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    QString toast() const { return page->messageBar()->text(); }
};

// A Qt message handler is a plain function and can't capture a local list, so it reaches the list
// through this pointer. While it is null, messages are dropped.
QStringList* captured = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (captured) captured->append(text);
}

} // namespace

TEST(ZentorraBrowserSignIn, StartAddressCarriesTheEncodedRedirectAndAState) {
    Flow f;
    // With two origins set, the start address must use the first.
    f.services.origins = {QStringLiteral("https://panel.example"), QStringLiteral("https://second.example")};
    f.start();
    ASSERT_EQ(f.services.opened.size(), 1);
    // The expected text is rebuilt from the redirect and state just read, so this comparison pins
    // the path, the order of the parameters and the encoding. The lines below check the values
    // themselves.
    const QString expectedStart =
        QStringLiteral("https://panel.example/api/v2/passport/auth/google?redirect=") +
        QUrl::toPercentEncoding(f.redirect().toString()) + QStringLiteral("&state=") + f.state();
    EXPECT_EQ(f.services.opened.first().toString(QUrl::FullyEncoded).toStdString(),
              expectedStart.toStdString());
    EXPECT_TRUE(expectedStart.contains(QStringLiteral("http%3A%2F%2F127.0.0.1%3A")));
    EXPECT_EQ(f.redirect().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f.redirect().toString(), QStringLiteral("http://127.0.0.1:%1/").arg(f.port()));
    // 32 bytes take 43 characters in unpadded base64 and 64 in hex, so either form passes 40.
    EXPECT_GE(f.state().size(), 40); // 32 random bytes

    // Another flow gets its own listener and state.
    Flow g;
    // f is still waiting and holds its port, so the second listener has to get another one.
    g.start();
    EXPECT_NE(g.port(), f.port());
    EXPECT_NE(g.state(), f.state());
}

TEST(ZentorraBrowserSignIn, OnlyAGetOnItsPathWithTheStateEndsTheWait) {
    Flow f;
    QStringList messages;
    captured = &messages;
    // Installed before the flow starts, so that whatever is logged from the click to the refused
    // second callback is searched for the token.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    f.start();
    ASSERT_NE(f.port(), 0);
    const QString token = QStringLiteral("tok-9f8e7d6c5b4a");
    const QString state = f.state();

    struct Case {
        const char* what;
        QByteArray request;
    };
    // Each request breaks one rule, and some carry the right state: even that state given twice,
    // sent by POST or on another path must not count.
    const Case ignored[] = {
        {"wrong state", "GET /?state=nope&auth_data=" + token.toLatin1() + " HTTP/1.1\r\n\r\n"},
        {"no state", "GET /?auth_data=" + token.toLatin1() + " HTTP/1.1\r\n\r\n"},
        {"two states",
         "GET /?state=" + state.toLatin1() + "&state=" + state.toLatin1() + " HTTP/1.1\r\n\r\n"},
        {"POST", "POST /?state=" + state.toLatin1() + "&auth_data=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
        {"other path", "GET /other?state=" + state.toLatin1() + "&auth_data=x HTTP/1.1\r\n\r\n"},
        {"not HTTP", "hello\r\n\r\n"},
        {"too long", "GET /?state=" + QByteArray(20'000, 'a') + " HTTP/1.1\r\n\r\n"},
    };
    // An empty result, not the refused marker, shows that the connection was accepted and dropped,
    // and so that the listener outlived the requests before it.
    for (const Case& c : ignored)
        EXPECT_EQ(rawRequest(f.port(), c.request), QByteArray()) << c.what;
    EXPECT_EQ(f.services.count("loginWithToken"), 0);

    // Not on the IPv4 loopback address it was opened on: no listener there.
    EXPECT_EQ(rawRequest(f.port(), "GET / HTTP/1.1\r\n\r\n", QStringLiteral("127.0.0.2")), "<refused>");

    // The same listener must still take the right callback after all the ignored ones.
    const QByteArray answer =
        f.get(QStringLiteral("/?state=") + state + QStringLiteral("&auth_data=") + token);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(60).constData();
    EXPECT_TRUE(answer.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(answer.contains("<html lang=\"zh\">"));
    EXPECT_TRUE(answer.contains("setTimeout(function(){window.close();},1200);"));
    // The browser can have its answer before the token is passed on, so the call is waited for.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.services.count("loginWithToken") == 1; }));
    EXPECT_EQ(f.services.last("loginWithToken")->args, QStringList{token});

    // Closed after the one good callback.
    EXPECT_EQ(f.get(QStringLiteral("/?state=") + state + QStringLiteral("&auth_data=again")), "<refused>");
    // The handler is put back first and the pointer cleared after it, because messages is a local
    // list that ends with this test.
    qInstallMessageHandler(previous);
    captured = nullptr;
    for (const QString& m : messages)
        EXPECT_FALSE(m.contains(token)) << m.toStdString();
}

TEST(ZentorraBrowserSignIn, CallbackOutcomesReachTheMessageBar) {
    {
        Flow f; // a callback without auth_data is answered, then fails
        f.start();
        // The right state is enough for the browser to get its 200 page; the missing token shows
        // only in the app, as a message and no login call.
        EXPECT_TRUE(f.get(QStringLiteral("/?state=") + f.state()).startsWith("HTTP/1.1 200"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztGoogleSignInFailedRetry(); }));
        EXPECT_EQ(f.services.count("loginWithToken"), 0);
    }
    {
        Flow f; // a refused token shows the session's error
        // The double refuses the login, and its text must reach the bar word for word.
        f.services.answer = false;
        f.services.failText = QStringLiteral("Your session expired. Please sign in again.");
        f.start();
        f.get(QStringLiteral("/?state=") + f.state() + QStringLiteral("&auth_data=t"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == *f.services.failText; }));
    }
    {
        Flow f; // no callback within 300 s
        f.start();
        const quint16 port = f.port();
        // The frame's clock is moved by hand: 299 s leaves the wait open, and the next 1 s makes
        // the full 300 s that end it.
        f.clock.advance(299'000);
        EXPECT_TRUE(f.toast().isEmpty());
        f.clock.advance(1'000);
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztGoogleSignInFailedNetwork(); }));
        EXPECT_EQ(rawRequest(port, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
    }
}

// No browser opened: the opener said so at once, or only when it ended (xdg-open's exit code) while the
// listener was waiting. Either way the wait ends, the listener closes and the page says the sign-in failed;
// forgot password says that no browser opened.
TEST(ZentorraBrowserSignIn, ABrowserThatDoesNotOpenEndsTheWaitWithAMessage) {
    {
        Flow f;
        // The opener fails straight away, during the click.
        f.services.onOpen = [](const QUrl&) { return false; };
        f.start();
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztGoogleSignInFailedNetwork(); }));
        EXPECT_EQ(f.get(QStringLiteral("/?state=") + f.state() + QStringLiteral("&auth_data=t")),
                  "<refused>");
    }
    {
        Flow f;
        // A completion left open stands for an opener that is still running; the test settles it
        // further down.
        f.services.verdict = qv::Completion<bool>();
        f.start();
        ASSERT_EQ(f.services.opened.size(), 1);
        EXPECT_FALSE(qvtest::waitUntil([&] { return !f.toast().isEmpty(); }, 50));
        const quint16 port = f.port();
        // A wrong path is a harmless probe: the listener drops it and goes on waiting, where a
        // valid callback would have ended the flow.
        EXPECT_NE(rawRequest(port, "GET /other HTTP/1.1\r\n\r\n"), "<refused>"); // still listening
        f.services.verdict->complete(false);
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztGoogleSignInFailedNetwork(); }));
        EXPECT_EQ(rawRequest(port, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
        EXPECT_EQ(f.services.count("loginWithToken"), 0);
    }
    {
        Flow f;
        f.services.verdict = qv::Completion<bool>();
        QTest::mouseClick(f.page->findChild<QAbstractButton*>("ztForgotPassword"), Qt::LeftButton);
        // Forgot password opens the bare origin, with no redirect or state, and stays silent until
        // the opener's verdict is in.
        ASSERT_EQ(f.services.opened, QList<QUrl>{QUrl(QStringLiteral("https://panel.example"))});
        EXPECT_TRUE(f.toast().isEmpty());
        f.services.verdict->complete(false);
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztCannotOpenBrowser(); }));
    }
}

// The desktop's opener decides: a program that fails or is missing is a browser that did not open.
TEST(ZentorraBrowserSignIn, TheDesktopOpenerAnswersWithItsExitCode) {
    const struct {
        const char* opener;
        bool opened;
    } cases[] = {{"true", true}, {"false", false}, {"/nonexistent/xdg-open", false}};
    // The standard programs true and false ignore their arguments and exit with 0 and 1. The third
    // path can't be started at all, so there is no exit code and the answer must still be false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        EXPECT_EQ(qvtest::run(zentorraOpenInBrowser(QUrl(QStringLiteral("https://panel.example")),
                                                    QString::fromLatin1(c.opener))),
                  c.opened);
    }
}
