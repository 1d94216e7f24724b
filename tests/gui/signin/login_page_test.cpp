/*
 * Drives the Zentorra login page through its widgets and checks what it shows, what it sends to
 * the session services and what it stores. The services of the sign-in frame record calls and give
 * canned answers, and a manual clock moves timers on, so countdowns and message times need no real
 * waiting. A test usually sets up services, calls open(), types and clicks by object name, then
 * waits for a recorded call, as submitting runs in coroutines. Store and connectivity are set
 * before open(), while some configuration is changed afterwards to show that it is read at submit.
 */
#include "signin_frame.h"

#include "views/service/zentorra_message_bar.h"
#include "views/service/zentorra_text_field.h"
#include "views/session/zentorra_login_page.h"
#include "widgets/buttons.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace qv;

namespace {

struct Page : SignInFrame {
    // A child of the frame's window. After a test deletes it the pointer dangles until open()
    // makes a new page.
    ZentorraLoginPage* page = nullptr;
    QStringList captchaAsked;
    std::optional<QString> captchaAnswer = QStringLiteral("captcha-token");

    void open() {
        page = new ZentorraLoginPage(ctx, services, &window);
        page->resize(window.size());
        // Takes the place of the real captcha dialog, so no web page is started. It notes the key
        // it was asked for and answers without suspending.
        page->setCaptchaPresenter([this](const QString& key) -> QCoro::Task<std::optional<QString>> {
            captchaAsked << key;
            co_return captchaAnswer;
        });
        window.show();
    }
    template <typename T = QWidget> T* find(const char* name) {
        T* w = page->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, as a failed ASSERT returns nothing and cannot stand in a
        // function with a result. The missing name is printed either way.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    ZentorraTextField* field(const char* name) { return find<ZentorraTextField>(name); }
    // Sets the whole text at once; no key presses are sent.
    void type(const char* name, const QString& text) { field(name)->setText(text); }
    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    QString toast() const { return page->messageBar()->text(); }
    QString sendText() { return find<CommonButton>("ztSendCode")->text(); }
    // Needs an open page, since it clicks the mode switch. The configuration is replaced first, so
    // the switch to account creation already finds the code required and shows its row.
    void createAccountWithCode() {
        services.config = ZentorraClientConfig{};
        services.config->emailCodeRequired = true;
        click("ztSwitchMode");
    }
};

} // namespace

TEST(ZentorraLoginPage, CodeButtonCountsDownFromSixtyAndComesBack) {
    Page f;
    f.open();
    f.createAccountWithCode();
    ASSERT_TRUE(f.find("ztSendCode")->isVisible());
    f.type("ztEmail", QStringLiteral("a@b"));
    f.click("ztSendCode");
    // Sending runs in a coroutine, so the call is waited for before the label and the message are
    // read.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.services.count("sendEmailVerify") == 1; }));
    EXPECT_EQ(f.services.last("sendEmailVerify")->args, (QStringList{"a@b", "<none>"}));
    EXPECT_EQ(f.toast(), f.ctx.l10n().ztCodeSent());
    // The countdown starts at its full value, without waiting for a first tick.
    EXPECT_EQ(f.sendText(), QStringLiteral("60s"));
    EXPECT_FALSE(f.find("ztSendCode")->isEnabled());
    f.clock.advance(1000);
    EXPECT_EQ(f.sendText(), QStringLiteral("59s"));
    // 59 seconds have now passed in total, 1000 + 58,000 ms, which leaves one on the button.
    f.clock.advance(58'000);
    EXPECT_EQ(f.sendText(), QStringLiteral("1s"));
    f.clock.advance(1000);
    // At 60 seconds the button gets its text back instead of showing 0s.
    EXPECT_EQ(f.sendText(), f.ctx.l10n().ztSend());
    EXPECT_TRUE(f.find("ztSendCode")->isEnabled());
    f.clock.advance(1000); // the timer ends one tick later
    // No timer of any kind may be left on the clock, so a countdown that kept ticking would show
    // here.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

TEST(ZentorraLoginPage, CodeSendingThatFailsOrLacksAnAtSignStartsNoCountdown) {
    Page f;
    f.open();
    f.createAccountWithCode();
    f.type("ztEmail", QStringLiteral("no-at-sign"));
    f.click("ztSendCode");
    // Checked without waiting: an address with no at sign is refused within the click.
    EXPECT_EQ(f.toast(), f.ctx.l10n().ztEnterValidEmailFirst());
    EXPECT_EQ(f.services.count("sendEmailVerify"), 0);

    f.services.answer = false;
    f.type("ztEmail", QStringLiteral("a@b"));
    f.click("ztSendCode");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztSendFailedRetry(); }));
    // After a failure the button stays usable, so the user can try again without sitting out a
    // minute.
    EXPECT_EQ(f.sendText(), f.ctx.l10n().ztSend());
    EXPECT_TRUE(f.find("ztSendCode")->isEnabled());
}

TEST(ZentorraLoginPage, RememberedEmailFillsTheFieldAndSignInStoresOrRemovesIt) {
    Page f;
    // Stored before open(), because the page fills the field while it is being set up.
    f.services.store->setString(kZentorraRememberEmailKey, QStringLiteral("old@example.com"));
    f.open();
    EXPECT_EQ(f.field("ztEmail")->text(), QStringLiteral("old@example.com"));

    f.type("ztEmail", QStringLiteral("  new@example.com "));
    f.type("ztPassword", QStringLiteral("x"));
    f.click("ztSubmit");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.services.count("login") == 1; }));
    // The services get the text as typed, spaces included, while the remembered address is stored
    // trimmed.
    EXPECT_EQ(f.services.last("login")->args, (QStringList{"  new@example.com ", "x"}));
    EXPECT_EQ(f.services.store->getString(kZentorraRememberEmailKey), QStringLiteral("new@example.com"));

    // A new page fills the field; with remember off a sign-in removes the key.
    delete f.page;
    f.open();
    // The page was deleted and built again, so this value can only have come from the store.
    EXPECT_EQ(f.field("ztEmail")->text(), QStringLiteral("new@example.com"));
    // The click goes to the text beside the box, which has to toggle the setting as well.
    f.click("ztRememberText");
    EXPECT_FALSE(f.page->rememberEmail());
    // Only the address is remembered, so the new page needs its password typed again.
    f.type("ztPassword", QStringLiteral("x"));
    f.click("ztSubmit");
    // The services outlive the page, so the count goes on from the first sign-in.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.services.count("login") == 2; }));
    // The key is removed, not set to an empty text.
    EXPECT_FALSE(f.services.store->contains(kZentorraRememberEmailKey));
}

TEST(ZentorraLoginPage, RefusedSignInShowsTheSessionErrorAndKeepsTheRememberedEmail) {
    Page f;
    f.services.store->setString(kZentorraRememberEmailKey, QStringLiteral("kept@example.com"));
    f.open();
    f.services.answer = false;
    f.services.failText = QStringLiteral("Wrong email or password");
    f.type("ztEmail", QStringLiteral("a@b"));
    f.type("ztPassword", QStringLiteral("x"));
    f.click("ztSubmit");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == QStringLiteral("Wrong email or password"); }));
    // A refused sign-in changes nothing in the store: the typed a@b does not replace the earlier
    // address.
    EXPECT_EQ(f.services.store->getString(kZentorraRememberEmailKey), QStringLiteral("kept@example.com"));
    EXPECT_EQ(f.field("ztPassword")->text(), QStringLiteral("x"));

    // With neither a failure text nor an old session error to show, the page has to fall back on
    // its general sign-up message.
    f.services.failText.reset();
    f.services.auth.error.reset();
    f.click("ztSwitchMode");
    // Nothing is typed again, because switching modes keeps the fields.
    f.click("ztSubmit");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztSignUpFailed(); }));
}

TEST(ZentorraLoginPage, ValidatorsRunOnSubmitOnly) {
    struct Case {
        const char* email;
        const char* password;
        bool sent;
    };
    const Case cases[] = {
        {"a@", "p", true},   // one letter and the at sign pass; a one-character password passes
        {"abc", "p", false}, // no at sign
        {"a@b", "", false},  // empty password
    };
    for (const Case& c : cases) {
        // A new page for each case, so its login count starts at zero.
        Page f;
        f.open();
        f.type("ztEmail", QString::fromLatin1(c.email));
        EXPECT_TRUE(f.field("ztEmail")->errorText().isEmpty()) << "validated while typing";
        f.type("ztPassword", QString::fromLatin1(c.password));
        f.click("ztSubmit");
        // The result is ignored on purpose. A case that sends ends the wait early; one that does
        // not uses the full 300 ms, which gives a wrong call time to appear.
        qvtest::waitUntil([&] { return f.services.count("login") > 0; }, 300);
        EXPECT_EQ(f.services.count("login"), c.sent ? 1 : 0) << c.email << " / " << c.password;
    }
}

TEST(ZentorraLoginPage, ModesShowTheirRowsAndKeepTypedValues) {
    Page f;
    f.services.config = ZentorraClientConfig{};
    f.services.config->emailCodeRequired = true;
    f.services.config->captchaRequired = true;
    f.open();
    // Sign-in mode: no code row, no referral field, whatever the configuration says.
    EXPECT_FALSE(f.find("ztEmailCode")->isVisible());
    // The configuration already asks for a code and a captcha, yet these rows belong to account
    // creation and stay hidden while signing in.
    EXPECT_FALSE(f.find("ztReferral")->isVisible());
    EXPECT_TRUE(f.find("ztRememberBox")->isVisible());
    f.type("ztEmail", QStringLiteral("a@b"));
    f.type("ztPassword", QStringLiteral("secret"));
    f.click("ztSwitchMode");
    EXPECT_TRUE(f.page->isCreateAccount());
    EXPECT_TRUE(f.find("ztEmailCode")->isVisible());
    EXPECT_TRUE(f.find("ztReferral")->isVisible());
    EXPECT_FALSE(f.find("ztRememberBox")->isVisible());
    EXPECT_EQ(f.field("ztEmail")->text(), QStringLiteral("a@b"));
    EXPECT_EQ(f.field("ztPassword")->text(), QStringLiteral("secret"));

    // Code required but empty: nothing sent; with a code the captcha token goes with the sign-up.
    f.services.config->captchaKind = QStringLiteral("turnstile");
    // Kind and key are set after the page was opened, so this also shows that the captcha settings
    // are read at submit.
    f.services.config->turnstileKey = QStringLiteral("site-key");
    f.click("ztSubmit");
    EXPECT_EQ(f.field("ztEmailCode")->errorText(), f.ctx.l10n().ztEnterCode());
    f.type("ztEmailCode", QStringLiteral("123"));
    f.type("ztReferral", QStringLiteral("REF"));
    f.click("ztSubmit");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.services.count("register") == 1; }));
    // Exactly one request, although submit was clicked twice: the missing code stopped the first
    // attempt before the captcha was reached.
    EXPECT_EQ(f.captchaAsked, QStringList{"site-key"});
    // The order is address, password, referral, code, captcha token.
    EXPECT_EQ(f.services.last("register")->args,
              (QStringList{"a@b", "secret", "REF", "123", "captcha-token"}));

    // Without the configuration loaded the code row is absent and its validator does not apply.
    f.services.config.reset();
    // Two switches end in account creation again and make the page work out its rows anew, now
    // without a configuration.
    f.click("ztSwitchMode");
    f.click("ztSwitchMode");
    EXPECT_FALSE(f.find("ztEmailCode")->isVisible());
    f.type("ztEmailCode", QString());
    // The same empty text was refused above; with no code required it passes.
    EXPECT_TRUE(f.field("ztEmailCode")->validate());
}

TEST(ZentorraLoginPage, CaptchaIsAskedOnlyForATurnstileKey) {
    struct Case {
        bool required;
        const char* kind;
        std::optional<QString> key;
        bool asked;
    };
    const Case cases[] = {
        {false, "turnstile", QStringLiteral("k"), false},
        {true, "recaptcha-v3", QStringLiteral("k"), false},
        {true, "turnstile", QString(), false},
        {true, "turnstile", std::nullopt, false},
        {true, "turnstile", QStringLiteral("k"), true},
    };
    // The captcha is asked for only when it is required, its kind is "turnstile" and there is a
    // key; the first four cases each break one of these.
    for (const Case& c : cases) {
        Page f;
        // With no configuration at hand the page has to fetch one, and the values below are what
        // the services return for it.
        f.services.config.reset(); // not loaded yet: fetched once
        f.services.fetched.captchaRequired = c.required;
        f.services.fetched.captchaKind = QString::fromLatin1(c.kind);
        f.services.fetched.turnstileKey = c.key;
        f.open();
        std::optional<std::optional<QString>> got;
        got = qvtest::run(f.page->captchaTokenIfNeeded());
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(f.services.count("fetchClientConfig"), 1);
        EXPECT_EQ(f.captchaAsked.size(), c.asked ? 1 : 0) << c.kind;
        // When no captcha is needed the token is empty but present. A missing token is kept for a
        // closed dialog, so callers can tell "go on" from "stop".
        EXPECT_EQ(*got,
                  c.asked ? std::optional<QString>("captcha-token") : std::optional<QString>(QString()));
    }
    // A closed dialog stops the caller and says so.
    Page f;
    f.services.config->captchaRequired = true;
    f.services.config->captchaKind = QStringLiteral("turnstile");
    f.services.config->turnstileKey = QStringLiteral("k");
    f.captchaAnswer.reset();
    f.open();
    f.click("ztSwitchMode");
    f.type("ztEmail", QStringLiteral("a@b"));
    f.type("ztPassword", QStringLiteral("p"));
    f.click("ztSubmit");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.toast() == f.ctx.l10n().ztCaptchaRequired(); }));
    // The message alone would not prove that the sign-up was stopped, so the recorded calls are
    // checked as well.
    EXPECT_EQ(f.services.count("register"), 0);
}

TEST(ZentorraLoginPage, BusySessionDisablesEveryControlAndShowsTheRing) {
    Page f;
    f.open();
    // The page follows the session status, so a sign-in it did not start itself locks the controls
    // too. No event pumping is needed before the checks.
    f.services.setStatus(ZentorraAuthStatus::loggingIn);
    EXPECT_TRUE(f.page->isBusy());
    // The list mixes text fields and buttons, which is why find() is used with its plain QWidget
    // default.
    for (const char* name : {"ztEmail", "ztPassword", "ztSubmit", "ztGoogle", "ztSwitchMode", "ztRememberBox",
                             "ztForgotPassword"})
        EXPECT_FALSE(f.find(name)->isEnabled()) << name;
    EXPECT_TRUE(f.find("ztSubmitRing")->isVisible());
    f.services.setStatus(ZentorraAuthStatus::loggedOut);
    EXPECT_TRUE(f.find("ztSubmit")->isEnabled());
    EXPECT_FALSE(f.find("ztSubmitRing")->isVisible());
}

TEST(ZentorraLoginPage, OfflineSubmitSendsNothing) {
    Page f;
    // Set before open(), so the page is offline from the start.
    f.services.kinds = {ConnectivityKind::none};
    f.open();
    f.type("ztEmail", QStringLiteral("a@b"));
    f.type("ztPassword", QStringLiteral("p"));
    f.click("ztSubmit");
    // No wait here: the connection is checked within the click, before anything is sent.
    EXPECT_EQ(f.toast(), f.ctx.l10n().ztNetworkUnavailableRetry());
    f.click("ztGoogle");
    // The Google sign-in would open an address, so an empty list shows that it was held back as
    // well.
    EXPECT_TRUE(f.services.opened.isEmpty());
    EXPECT_EQ(f.services.count("login"), 0);
}

TEST(ZentorraLoginPage, PageGoneDuringTheWaitStoresNothing) {
    Page f;
    f.open();
    f.type("ztEmail", QStringLiteral("gone@example.com"));
    f.type("ztPassword", QStringLiteral("p"));
    // The presenter never answers before the page is deleted.
    f.click("ztSwitchMode");
    // Changed after the mode switch but before submit, which is when the captcha settings are
    // looked at.
    f.services.config->captchaRequired = true;
    f.services.config->captchaKind = QStringLiteral("turnstile");
    f.services.config->turnstileKey = QStringLiteral("k");
    // Replaces the presenter that open() installed, so that submit hangs at the captcha until the
    // clock is moved by 10 seconds.
    f.page->setCaptchaPresenter([](const QString&) -> QCoro::Task<std::optional<QString>> {
        co_await qv::sleepFor(10'000);
        co_return QStringLiteral("late-token");
    });
    f.click("ztSubmit");
    delete f.page;
    // Wakes the presenter after the page is gone. The late token must not lead to a sign-up or to
    // a stored address, and the resumed code must not touch the deleted page.
    f.clock.advance(10'000);
    EXPECT_EQ(f.services.count("register"), 0);
    EXPECT_FALSE(f.services.store->contains(kZentorraRememberEmailKey));
}

// Without a keyring the sign-in lasts only as long as the client: the page says so once, when the notice
// falls due (at once, or when the restore has found no store), and a page made later does not say it again.
TEST(ZentorraLoginPage, NoKeyringIsToldOnceInTheMessage) {
    Page f;
    f.open();
    EXPECT_TRUE(f.toast().isEmpty());
    f.services.sessionOnlyNotice = true;
    // The status change is what makes an open page look at the notice; setting the flag alone
    // shows nothing.
    f.services.setStatus(ZentorraAuthStatus::loggedOut);
    EXPECT_EQ(f.toast(), f.ctx.l10n().ztNoKeyringSignInEndsOnQuit());
    // Showing the notice clears the flag in the services, and that is how a later page knows to
    // keep quiet.
    EXPECT_FALSE(f.services.sessionOnlyNotice);

    Page g;
    // This time the notice is due before the page exists, so it has to appear on opening, with no
    // status change.
    g.services.sessionOnlyNotice = true;
    g.open();
    EXPECT_EQ(g.toast(), g.ctx.l10n().ztNoKeyringSignInEndsOnQuit());
    delete g.page;
    g.open();
    EXPECT_TRUE(g.toast().isEmpty());
}

// A message takes a row of its own under the form: no control that shows is under it, at any window size,
// in either mode, for a short and a wrapping text. Signing in, a one-line message pushes no control out of
// sight either, down to the smallest window (its page under the title bar).
TEST(ZentorraLoginPage, TheMessageCoversNoControl) {
    struct Case {
        QSize size;
        bool createAccount;
        QString text;
        // Set where every control must be fully in view, not merely clear of the message. The
        // narrow windows and account creation leave it off, since their forms may scroll.
        bool allShown = false;
    };
    // 25 characters repeated six times give 150, enough to wrap over several lines in a 420 pixel
    // window.
    const QString longText = QStringLiteral("Wrong email or password. ").repeated(6);
    const QString wrong = QStringLiteral("Incorrect email or password");
    const Case cases[] = {
        {{1040, 760}, false, wrong, true}, {{900, 660}, false, wrong, true},
        {{900, 620}, false, wrong, true},  {{900, 660}, true, QStringLiteral("Code sent")},
        {{420, 800}, false, longText},     {{420, 640}, true, longText},
    };
    for (const Case& c : cases) {
        Page f;
        f.services.config->emailCodeRequired = true;
        // Resized before open(), which takes the page's size from the window.
        f.window.resize(c.size);
        f.open();
        if (c.createAccount) f.click("ztSwitchMode");
        f.page->toast(c.text);
        // Lets the layout give the message its row before positions are measured.
        QCoreApplication::processEvents();
        ZentorraMessageBar* bar = f.page->messageBar();
        ASSERT_TRUE(bar->isVisible());
        // Box, viewport and controls are all mapped to page coordinates, as rectangles from
        // different widgets cannot be compared directly.
        const QRect box(bar->mapTo(f.page, bar->box().topLeft()), bar->box().size());
        // A collapsed box would overlap nothing and let the checks below pass without meaning.
        EXPECT_GT(box.height(), 20);
        EXPECT_LE(box.bottom(), f.page->height());
        auto* scroll = f.page->findChild<QScrollArea*>();
        const QRect viewport(scroll->viewport()->mapTo(f.page, QPoint()), scroll->viewport()->size());
        int controls = 0;
        for (QWidget* w : f.page->findChildren<QWidget*>()) {
            if (!w->isVisible() ||
                (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<ZentorraTextField*>(w)))
                continue;
            // The part of the control that shows: inside the scrolled viewport.
            const QRect whole(w->mapTo(f.page, QPoint()), w->size());
            // A control at y 600 and 48 high, in a viewport that ends after 620 rows, shows only
            // 20 of them. That differs from the whole, so it counts as partly out of sight.
            const QRect shown = whole & viewport;
            if (c.allShown) {
                EXPECT_EQ(shown, whole) << w->objectName().toStdString() << " out of sight at "
                                        << c.size.width() << "x" << c.size.height();
            }
            // A control scrolled out entirely cannot be covered. The skip comes after the allShown
            // check, which has to report just such a control.
            if (shown.isEmpty()) continue;
            ++controls;
            EXPECT_FALSE(shown.intersects(box)) << w->objectName().toStdString() << " under the message at "
                                                << c.size.width() << "x" << c.size.height();
        }
        // Makes sure the loop really compared something: with no visible controls found, the
        // overlap check would pass by itself.
        EXPECT_GT(controls, 4);
        // The message goes by itself, and the form gets its room back.
        f.clock.advance(ZentorraMessageBar::kShowMs);
        QCoreApplication::processEvents();
        EXPECT_FALSE(bar->isVisible());
        // The scroll area fills the page again, so the message's row is gone and not just hidden.
        EXPECT_EQ(scroll->height(), f.page->height());
    }
}
