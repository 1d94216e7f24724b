/*
 * Drives the onboarding sheet over a fake port, a fake clock and a test window, from the trial
 * status to the subscription import. Each test builds an Onboarding, which sets the port's answers
 * before the sheet opens, because opening it starts the status request. The tests then wait for
 * loading() to end, change the port's next results, click an option, and read the port's counters,
 * the host's messages and the overlay's depth. Delays run on the fake clock, so a request stays
 * open until a test advances it.
 */
#include "gate_frame.h"
#include "l10n/locale.h"
#include "providers/state/app_state_shell.h"
#include "views/account/zentorra_onboarding.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

// The sheet's body with the session signed in (or not) and the trial status the service gives.
struct Onboarding {
    GateFrame f;
    // Not owned: this is a child found under the window, and it can be deleted when the sheet
    // closes. After a close, tests ask the overlay's depth or a QPointer instead.
    ZentorraOnboardingBody* body = nullptr;
    explicit Onboarding(std::optional<ZentorraTrialStatus> trial, bool token = true, qint64 delayMs = 0) {
        f.port->trial = trial;
        f.port->trialDelayMs = delayMs;
        // Without a token the session is left alone, and the sheet then asks for no status, as the
        // first row of the table below expects.
        if (token) f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), ZentorraUser{});
        f.window.show();
        auto opening = showZentorraOnboarding(f.ctx);
        // No event loop turn lies between the call and this lookup, so the body has to exist as
        // soon as the call returns.
        body = f.window.findChild<ZentorraOnboardingBody*>();
    }
    // The label is used without a null check, so it has to exist in the body even when there is no
    // error to show.
    QString error() const { return body->findChild<QLabel*>("onboardingError")->text(); }
};

} // namespace

TEST(Onboarding, RowsByTrialStatus) {
    struct Case {
        const char* name;
        // Empty means that the status request fails. Without a token it plays no part, since
        // nothing is asked.
        std::optional<ZentorraTrialStatus> trial;
        bool token;
        QString head, title;
        bool secondary;
        // Status requests made by the time loading has ended: 0 without a token, else 1, so a
        // failed one is not repeated by itself.
        int asks;
    };
    // The second flag of a status outranks the first: {true, true} shows the row for an existing
    // plan, while {true, false} offers the free trial.
    const std::vector<Case> cases{
        {"no token: no request, the starter pack", std::nullopt, false,
         "Buy the starter pack for a full test", QStringLiteral("Buy the ¥3.9 starter pack"), true, 0},
        {"status failed", std::nullopt, true, "Network is unstable; plan details are unavailable right now",
         QStringLiteral("Network is unstable — tap to retry"), false, 1},
        {"paid", ZentorraTrialStatus{true, true}, true, "You already have a plan", "Subscribe now", false, 1},
        {"eligible", ZentorraTrialStatus{true, false}, true,
         "Try it free, or buy the starter pack for a full test", "Activate the free trial now", true, 1},
        {"neither", ZentorraTrialStatus{false, false}, true, "Buy the starter pack for a full test",
         QStringLiteral("Buy the ¥3.9 starter pack"), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Onboarding o(c.trial, c.token);
        ASSERT_NE(o.body, nullptr);
        EXPECT_TRUE(qvtest::waitUntil([&] { return !o.body->loading(); }));
        EXPECT_EQ(o.f.port->trialAsks, c.asks);
        EXPECT_EQ(o.body->headText(), c.head);
        EXPECT_EQ(o.body->primary()->shownTitle(), c.title);
        // isVisibleTo asks whether the option is hidden within the body, so the answer does not
        // depend on the sheet itself being on screen yet.
        EXPECT_EQ(o.body->secondary()->isVisibleTo(o.body), c.secondary);
    }
}

TEST(Onboarding, RetryOfTheStatusAndRemoteTexts) {
    Onboarding o(std::nullopt);
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.body->statusFailed(); }));
    // Both the status and the remote text must be in place before the click, because the retry it
    // starts reads them.
    o.f.port->trial = ZentorraTrialStatus{true, false};
    o.f.port->remote.insert(QStringLiteral("ztTrialSpecs"), QStringLiteral("2 hours / 200 MB"));
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    // The failed state may be cleared as soon as the retry starts, so the end of loading is
    // awaited as well.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->statusFailed() && !o.body->loading(); }));
    EXPECT_EQ(o.f.port->trialAsks, 2);
    EXPECT_EQ(o.body->primary()->subtitle(), "2 hours / 200 MB");
    EXPECT_EQ(o.body->secondary()->label(),
              QStringLiteral("Already claimed? Buy the ¥3.9 starter pack · 3 GB, no time limit"));
}

// The full chain behind one click: apply for the trial, refresh the user, import the subscription,
// show the message, close the sheet. Each port call is expected exactly once.
TEST(Onboarding, TrialGrantedAndImportedClosesTheSheet) {
    Onboarding o(ZentorraTrialStatus{true, false});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->loading(); }));
    QPointer<ZentorraOnboardingBody> body(o.body);
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !o.f.host.messages.isEmpty(); }));
    EXPECT_EQ(o.f.port->trialApplies, 1);
    EXPECT_EQ(o.f.port->refreshUsers, 1);
    EXPECT_EQ(o.f.port->imports, 1);
    EXPECT_EQ(o.f.host.messages,
              QStringList{QStringLiteral("✅ Activated — tap the centre circle to connect")});
    // The sheet may need further event loop turns to leave after the message, so its end is
    // awaited separately.
    EXPECT_TRUE(qvtest::waitUntil([&] { return o.f.overlay->depth() == 0; }));
}

TEST(Onboarding, AlreadyClaimedGoesOnToImportWithoutTheActivatedRow) {
    Onboarding o(ZentorraTrialStatus{true, false});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->loading(); }));
    // alreadyHad is a result and not a Failure, so the chain goes on to the import. The delay
    // holds that import open for the checks below, and the false result then makes it fail.
    o.f.port->trialResult = ZentorraTrialApplied::alreadyHad;
    o.f.port->importDelayMs = 1000;
    o.f.port->importResult = false;
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    // The port counts an import when it starts, so this is reached while the 1000 ms are still
    // running.
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.port->imports == 1; }));
    // While the import runs: the eligible row, busy, and no tile acts.
    EXPECT_TRUE(o.body->busy());
    EXPECT_FALSE(o.body->trialActivated());
    EXPECT_EQ(o.body->headText(), "Try it free, or buy the starter pack for a full test");
    EXPECT_EQ(o.body->primary()->shownTitle(), "Activating...");
    EXPECT_FALSE(o.body->primary()->hasAction());
    EXPECT_FALSE(o.body->secondary()->hasAction());
    // Clicks on both busy options must do nothing: a second application would raise trialApplies
    // to 2, and the starter pack would move the page from the dashboard to the shop.
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    QTest::mouseClick(o.body->secondary(), Qt::LeftButton);
    EXPECT_EQ(o.f.port->trialApplies, 1);
    EXPECT_EQ(o.f.state.read(currentPageLabelProvider), PageLabel::dashboard);
    o.f.clock.advance(1000);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->busy(); }));
    // This text lacks the opening "Activated, but" of the next test, because no trial was
    // activated by this click.
    EXPECT_EQ(o.error(), "Subscription import failed, please try again later.");
    EXPECT_EQ(o.f.overlay->depth(), 1);
}

TEST(Onboarding, TrialGrantedButImportFailedOffersTheRetry) {
    Onboarding o(ZentorraTrialStatus{true, false});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->loading(); }));
    o.f.port->importResult = false;
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    // The activation may be recorded before the import has ended, so the end of the busy state is
    // awaited too.
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.body->trialActivated() && !o.body->busy(); }));
    EXPECT_EQ(o.body->primary()->shownTitle(), "Retry subscription import");
    EXPECT_FALSE(o.body->secondary()->isVisibleTo(o.body));
    EXPECT_TRUE(o.error().startsWith("Activated, but the subscription import failed"));
    o.f.port->importResult = true;
    // The primary option now repeats the import, which brings imports to 2; this time it works and
    // the sheet closes.
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return o.f.overlay->depth() == 0; }));
    EXPECT_EQ(o.f.port->imports, 2);
}

TEST(Onboarding, RefusedTrialShowsTheMessageAndTheStarterPackLeadsToTheShop) {
    Onboarding o(ZentorraTrialStatus{true, false});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->loading(); }));
    // A Failure ends the chain at the application: the service's own text is shown, and no import
    // is started.
    o.f.port->trialResult = Failure{ErrorKind::refused, QStringLiteral("Trial not available in your region")};
    QTest::mouseClick(o.body->primary(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->busy(); }));
    EXPECT_EQ(o.error(), "Trial not available in your region");
    EXPECT_EQ(o.f.port->imports, 0);
    QTest::mouseClick(o.body->secondary(), Qt::LeftButton);
    // Read right after the click without waiting: the page changes at once, while the sheet's
    // closing is awaited.
    EXPECT_EQ(o.f.state.read(currentPageLabelProvider), PageLabel::shop);
    EXPECT_TRUE(qvtest::waitUntil([&] { return o.f.overlay->depth() == 0; }));
}

TEST(Onboarding, ASheetClosedDuringARequestIsLeftAsItWas) {
    Onboarding o(ZentorraTrialStatus{true, false}, true, 500);
    ASSERT_NE(o.body, nullptr);
    // The status is held back for 500 ms, so the sheet can be closed while the request is still
    // open.
    EXPECT_TRUE(o.body->loading());
    QPointer<ZentorraOnboardingBody> body(o.body);
    o.f.overlay->closeAll();
    o.f.clock.advance(500); // the status request ends after the sheet went
    // This wait is meant to run out. Its condition names what must not happen after the close: a
    // second status request, or a body that is still alive and has finished loading.
    EXPECT_FALSE(
        qvtest::waitUntil([&] { return o.f.port->trialAsks != 1 || (body && !body->loading()); }, 10));

    // An import that succeeds after its sheet was closed shows no message.
    Onboarding later(ZentorraTrialStatus{true, true});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !later.body->loading(); }));
    later.f.port->importDelayMs = 300;
    // With an existing plan, the click leads to the import. The delay set above keeps it open
    // until the sheet has been closed.
    QTest::mouseClick(later.body->primary(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return later.f.port->imports == 1; }));
    later.f.overlay->closeAll();
    later.f.clock.advance(300);
    EXPECT_FALSE(qvtest::waitUntil([&] { return !later.f.host.messages.isEmpty(); }, 10));
}

// In Russian the options' texts are long for a side sheet: each option is as tall as its wrapped texts, so
// the title is never cut and the outlined option's lines all lie inside it.
TEST(Onboarding, TheOptionsGrowWithTheirWrappedTexts) {
    // Loaded before the sheet is built, so its options take their texts in Russian from the start.
    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    Onboarding o(ZentorraTrialStatus{true, false});
    ASSERT_NE(o.body, nullptr);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.body->loading() && o.body->primary()->isVisible(); }));
    QCoreApplication::processEvents();
    const Theme& t = o.f.ctx.theme();
    ZentorraPrimaryOption* primary = o.body->primary();
    ZentorraSecondaryOption* secondary = o.body->secondary();
    QFont title = t.font(TextStyle::titleMedium);
    title.setWeight(QFont::Bold);
    // The width left for the text after 74 px of insets: an option 374 px wide leaves 300. The
    // measured wrapping matches the drawn one only while these numbers agree with the option's own
    // layout.
    const int textW = primary->width() - 16 - 28 - 14 - 16;
    // The height of 10'000 is no real limit, so the result is as tall as the wrapped title needs.
    const QRect titleLines =
        QFontMetrics(title).boundingRect(QRect(0, 0, textW, 10'000), Qt::TextWordWrap, primary->shownTitle());
    const QRect subLines =
        QFontMetrics(t.font(TextStyle::bodySmall))
            .boundingRect(QRect(0, 0, textW, 10'000), Qt::TextWordWrap, primary->subtitle());
    // Title, a gap of 4, subtitle, and 16 above and below: with 48 px of title and 32 px of
    // subtitle the option must be at least 48 + 4 + 32 + 32 = 116 px high.
    EXPECT_GE(primary->height(), titleLines.height() + 4 + subLines.height() + 2 * 16) << primary->width();
    const QRect labelLines =
        QFontMetrics(t.font(TextStyle::labelLarge))
            .boundingRect(QRect(0, 0, secondary->width() - 24, 10'000), Qt::TextWordWrap, secondary->label());
    EXPECT_GE(secondary->height(), labelLines.height() + 20) << secondary->width();
    // The loaded language is shared by the whole process, and other tests here compare English
    // texts.
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
}
