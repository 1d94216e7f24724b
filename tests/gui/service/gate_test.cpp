/*
 * Checks which face the gate shows for each session state, when a sign-in imports the
 * subscription, and whom it guides to the shop or to onboarding afterwards. A test sets the fake
 * port's answers first, then changes the session, waits for the import count and moves the fake
 * clock past the guide delay. Imports finish through the event loop, so they are waited for, while
 * the guide delay runs on the fake clock alone. The last two tests run the same gate as the root
 * of a whole application.
 */
#include "application.h"
#include "gate_frame.h"
#include "manager/status_manager.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "views/account/zentorra_onboarding.h"
#include "views/service/zentorra_overlay.h"
#include "views/session/zentorra_gate.h"

#include <QTest>

using namespace qv;

namespace {

// A gate over a plain home page in the frame's window.
struct Gated : GateFrame {
    QWidget* homePage = new QWidget;
    ZentorraGate* gate = nullptr;
    // The session is set before the gate is built, so its first face comes from start. The start
    // also decides the kind of sign-in: from restoring it counts as restored and may rely on the
    // profile on disk, while from loggedOut it is fresh, imports without an ownership check and
    // may end in guidance.
    explicit Gated(ZentorraAuthStatus start = ZentorraAuthStatus::restoring) {
        homePage->setObjectName(QStringLiteral("home"));
        port->setSession(start);
        gate = new ZentorraGate(ctx, homePage, &window);
        gate->resize(window.size());
        window.show();
    }
    // Only the host differs between tests, and the gate judges by it whether the profile belongs
    // to the service's present domain.
    Profile serviceProfile(const QString& host) const {
        Profile p = Profile::normal(QStringLiteral("Zentorra Residential IP"));
        p.url = QStringLiteral("https://") + host + QStringLiteral("/api/v1/client/subscribe?token=abc");
        return p;
    }
    void signIn(std::optional<ZentorraUser> user, const QString& token = QStringLiteral("tok")) {
        port->setSession(ZentorraAuthStatus::loggedIn, token, user);
    }
    ZentorraUser neverHadPlan() const { return {}; }
    // The expiry lies one day before the fake clock's time. A trial differs from a plan only in
    // its id, 18 instead of 3, and keeps the name Pro, so the choice of message can't come from
    // the name.
    ZentorraUser expired(bool trial) const {
        ZentorraUser u = userExpiringIn(-kDay);
        if (trial) u.currentPlanId = 18;
        return u;
    }
};

} // namespace

TEST(Gate, StoredTokenShowsTheSplashThenHomeWithoutADownloadWhenTheOwnerMatches) {
    Gated g;
    // The profile must be in the list before the sign-in, since the gate looks for it when the
    // session turns to loggedIn.
    g.state.notifier(profilesProvider).setValue({g.serviceProfile(QStringLiteral("sub.zentorra.test"))});
    EXPECT_EQ(g.gate->face(), ZentorraGate::Face::splash);
    EXPECT_NE(g.gate->findChild<ZentorraSplash*>(), nullptr);
    g.signIn(g.userExpiringIn(kDay * 30));
    EXPECT_EQ(g.gate->face(), ZentorraGate::Face::home);
    EXPECT_EQ(g.gate->shown(), g.homePage);
    EXPECT_TRUE(g.homePage->isVisible());
    EXPECT_TRUE(qvtest::waitUntil([&] { return g.port->ownedChecks == 1; }));
    // Passes when the short wait runs out with no import started. The event loop turns meanwhile,
    // so a queued import would be caught.
    EXPECT_FALSE(qvtest::waitUntil([&] { return g.port->imports > 0; }, 10));
    EXPECT_TRUE(g.gate->done());
}

TEST(Gate, RestoredSignInImportsWhenTheProfileIsNotProvenTheSessionsOwn) {
    struct Case {
        const char* name;
        QString host;
        bool owned;
        // How often the gate should ask the port about ownership. It asks only about a profile on
        // the current host: the first case answers owned yet expects 0 questions, as the old host
        // already forces an import.
        int ownedChecks;
    };
    for (const Case& c : {Case{"profile only on a former own domain", "old.zentorra.test", true, 0},
                          Case{"marker of another sign-in", "sub.zentorra.test", false, 1},
                          Case{"no profile", "", true, 0}}) {
        SCOPED_TRACE(c.name);
        Gated g;
        if (!c.host.isEmpty()) g.state.notifier(profilesProvider).setValue({g.serviceProfile(c.host)});
        g.port->owned = c.owned;
        g.port->importResult = false;
        g.signIn(g.neverHadPlan());
        EXPECT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 1; }));
        EXPECT_EQ(g.port->ownedChecks, c.ownedChecks);
        // A restored sign-in is never guided, and the failed import may be tried again by a later build.
        EXPECT_TRUE(qvtest::waitUntil([&] { return !g.gate->done(); }));
        // Well past the guide delay, so guidance would have appeared by now if a restored sign-in
        // led to it.
        g.clock.advance(2000);
        EXPECT_FALSE(
            qvtest::waitUntil([&] { return g.overlay->depth() > 0 || !g.host.messages.isEmpty(); }, 10));
        g.gate->rebuild();
        EXPECT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 2; }));
    }
}

TEST(Gate, ExpiredPlanGivesTheMessageAndTheShop900msAfterTheImportFailed) {
    for (const bool trial : {false, true}) {
        SCOPED_TRACE(trial ? "trial" : "plan");
        Gated g(ZentorraAuthStatus::loggedOut);
        EXPECT_EQ(g.gate->face(), ZentorraGate::Face::login);
        g.port->setSession(ZentorraAuthStatus::loggingIn);
        EXPECT_EQ(g.gate->face(), ZentorraGate::Face::login);
        g.port->importResult = false;
        g.signIn(g.expired(trial));
        ASSERT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 1; }));
        // One millisecond short of the delay nothing may have happened. The single step after it
        // must give the message and the page change together, which pins the delay exactly.
        g.clock.advance(ZentorraGate::kGuideDelayMs - 1);
        EXPECT_TRUE(g.host.messages.isEmpty());
        EXPECT_EQ(g.state.read(currentPageLabelProvider), PageLabel::dashboard);
        g.clock.advance(1);
        EXPECT_EQ(g.host.messages,
                  QStringList{trial ? "Your trial has expired. Upgrade to a full plan to keep going."
                                    : "Your plan has expired. Renew to keep using it."});
        EXPECT_EQ(g.state.read(currentPageLabelProvider), PageLabel::shop);
        // A failed import leaves the sign-in open, so a later build may try again.
        EXPECT_FALSE(g.gate->done());
    }
}

TEST(Gate, AUserWhoNeverHadAPlanGetsTheOnboardingSheet) {
    Gated g(ZentorraAuthStatus::loggedOut);
    g.port->importResult = false;
    g.signIn(g.neverHadPlan());
    ASSERT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 1; }));
    EXPECT_EQ(g.overlay->depth(), 0);
    g.clock.advance(ZentorraGate::kGuideDelayMs);
    EXPECT_EQ(g.overlay->depth(), 1);
    EXPECT_NE(g.window.findChild<ZentorraOnboardingBody*>(), nullptr);
    EXPECT_TRUE(g.host.messages.isEmpty());
}

// An import that ends in an error is no answer that the account lacks a plan: nobody is guided, and the
// sign-in counts as ensured until it ends, so that later builds do not run into the same error again.
TEST(Gate, AThrowingImportGuidesNobodyAndIsNotTriedAgainWithinTheSignIn) {
    Gated g(ZentorraAuthStatus::loggedOut);
    g.port->importThrows = true;
    // This user would get the onboarding sheet if the import merely returned false, so an empty
    // overlay shows that an error is told apart from a failure.
    g.signIn(g.neverHadPlan());
    ASSERT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 1; }));
    g.clock.advance(ZentorraGate::kGuideDelayMs);
    EXPECT_FALSE(qvtest::waitUntil([&] { return g.overlay->depth() > 0 || !g.host.messages.isEmpty(); }, 10));
    EXPECT_TRUE(g.gate->done());
    // The port would now answer normally, so a count that stays at 1 is due to the gate holding
    // the sign-in as ensured.
    g.port->importThrows = false;
    g.gate->rebuild();
    EXPECT_FALSE(qvtest::waitUntil([&] { return g.port->imports != 1; }, 10));

    // The next sign-in imports again.
    g.port->setSession(ZentorraAuthStatus::loggedOut);
    g.signIn(g.neverHadPlan(), QStringLiteral("tok2"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 2; }));
}

TEST(Gate, OneImportPerSignInAndAgainAfterSigningOutAndIn) {
    Gated g(ZentorraAuthStatus::loggedOut);
    // Keeps the import in flight until the fake clock moves on by 100 ms, so both rebuilds below
    // fall inside it.
    g.port->importDelayMs = 100;
    g.signIn(g.userExpiringIn(kDay));
    // Builds while the import runs start none of their own.
    g.gate->rebuild();
    g.gate->rebuild();
    ASSERT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 1; }));
    g.clock.advance(100);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !g.state.read(zentorraSessionViewProvider).importing; }));
    g.gate->rebuild();
    EXPECT_FALSE(qvtest::waitUntil([&] { return g.port->imports != 1; }, 10));
    EXPECT_TRUE(g.gate->done());

    g.port->setSession(ZentorraAuthStatus::loggedOut);
    EXPECT_EQ(g.gate->face(), ZentorraGate::Face::login);
    EXPECT_FALSE(g.homePage->isVisible());
    // Signing out clears the mark that the import was done, which lets the next sign-in import
    // again.
    EXPECT_FALSE(g.gate->done());
    g.signIn(g.userExpiringIn(kDay), QStringLiteral("tok2"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return g.port->imports == 2; }));
    EXPECT_EQ(g.port->ownedChecks, 0); // a fresh sign-in never trusts the profile on disk
    // Lets the second import finish before the frame is torn down.
    g.clock.advance(100);
}

TEST(Gate, AGateThatGoesDuringTheWaitGuidesNobody) {
    auto g = std::make_unique<Gated>(ZentorraAuthStatus::loggedOut);
    g->port->importResult = false;
    g->signIn(g->neverHadPlan());
    ASSERT_TRUE(qvtest::waitUntil([&] { return g->port->imports == 1; }));
    // Deleting the gate also takes it out of the window's children, so the window won't delete it
    // a second time. The clock and overlay live on, so the delay can still run out with the gate
    // gone.
    delete g->gate;
    g->clock.advance(ZentorraGate::kGuideDelayMs);
    EXPECT_EQ(g->overlay->depth(), 0);
}

TEST(Gate, TheApplicationRootShowsTheGateWhoseSignedInFaceIsTheHomePage) {
    GateFrame f; // for the port and the clock
    GlobalServices services{f.state};
    Application app(Application::Parts{&f.state, &services, {}, &f.clock, zentorraGateRoot});
    f.port->install(app.context());
    app.window().resize(1040, 760);
    auto* gate = app.window().findChild<ZentorraGate*>();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->home(), app.window().home());
    // No session has been set yet, and the gate waits on the splash until one is.
    EXPECT_EQ(gate->face(), ZentorraGate::Face::splash);
    f.port->setSession(ZentorraAuthStatus::loggedOut);
    EXPECT_EQ(gate->face(), ZentorraGate::Face::login);
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), f.userExpiringIn(kDay));
    EXPECT_EQ(gate->shown(), app.window().home());
}

TEST(Gate, TheSidebarsLinksImportCheckForUpdatesAndSignOut) {
    GateFrame f;
    GlobalServices services{f.state};
    Application app(Application::Parts{&f.state, &services, {}, &f.clock, zentorraGateRoot});
    f.port->install(app.context());
    app.window().resize(1040, 760);
    // The window is shown and the user signed in before the clicks, as the sidebar sits on the
    // home page, which the gate shows only to a signed-in user.
    app.window().show();
    auto* gate = app.window().findChild<ZentorraGate*>();
    ASSERT_NE(gate, nullptr);
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), f.userExpiringIn(kDay));
    ASSERT_EQ(gate->shown(), app.window().home());
    auto* sidebar = app.window().home()->findChild<HomeSidebar*>(QStringLiteral("homeSidebar"));
    ASSERT_NE(sidebar, nullptr);
    const auto click = [&](HomeLink link) {
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, sidebar->linkRect(link).center());
    };

    // No service profile yet: the link imports the subscription and says how it went.
    click(HomeLink::updateSubscription);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !app.window().status()->shown().isEmpty(); }));
    EXPECT_EQ(f.port->imports, 1);
    // Stops the test here on an empty list, because last() must not be called on one.
    ASSERT_FALSE(app.window().status()->shown().isEmpty());
    EXPECT_EQ(app.window().status()->shown().last().text, QStringLiteral("Subscription updated"));

    click(HomeLink::checkUpdate);
    EXPECT_EQ(f.port->updateChecks, 1);

    // Opened beforehand so that the check after the sign-out can see it closed again.
    f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::userCenter);
    click(HomeLink::logOut);
    OverlayHost* overlay = app.window().overlay();
    ASSERT_EQ(overlay->depth(), 1);
    const auto buttons = overlay->top()->findChildren<QWidget*>(QStringLiteral("dialogAction"));
    // The count guards the use of last() below, which relies on the confirming button coming
    // second.
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons.last(), Qt::LeftButton, {}, buttons.last()->rect().center()); // Exit
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.port->signOuts == 1; }));
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    EXPECT_EQ(gate->face(), ZentorraGate::Face::login);
}
