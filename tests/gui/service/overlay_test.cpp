/*
 * Checks how long the support panel stays alive after it is left, and where the app bar's back
 * button leads. The keep-alive tests change the current page, the content overlay or the session,
 * and then read csAliveProvider and its timer, with time moved by the fake clock alone. The app
 * bar test uses the same bar first inside a Navigator and then inside an overlay panel.
 */
#include "gate_frame.h"
#include "providers/state/app_state_shell.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"

#include <QTest>

using namespace qv;

namespace {

struct Keepalive : GateFrame {
    bool alive() { return state.read(csAliveProvider); }
    bool timer() { return state.notifier(csAliveProvider).timerRunning(); }
    void page(PageLabel label) { state.notifier(currentPageLabelProvider).setValue(label); }
    void overlayTo(ContentOverlay o) { state.notifier(contentOverlayProvider).setValue(o); }
};

} // namespace

TEST(CsKeepAlive, NeverOpenedStaysDead) {
    Keepalive k;
    EXPECT_FALSE(k.alive());
    k.page(PageLabel::proxies);
    k.overlayTo(ContentOverlay::invite);
    EXPECT_FALSE(k.alive());
    EXPECT_FALSE(k.timer());
    // Looks at the clock itself, so a timer started elsewhere in the frame would show up too.
    EXPECT_EQ(k.clock.pendingTimers(), 0);
}

TEST(CsKeepAlive, LeavingStartsTheTimerReturningCancelsItAndTimeEndsIt) {
    Keepalive k;
    k.page(PageLabel::support);
    EXPECT_TRUE(k.alive());
    k.page(PageLabel::dashboard);
    EXPECT_TRUE(k.alive());
    EXPECT_TRUE(k.timer());
    // One millisecond before the end, so the return to the page still finds the panel alive and
    // must cancel the timer.
    k.clock.advance(CsAliveNotifier::kKeepAliveMs - 1);
    k.page(PageLabel::support);
    EXPECT_TRUE(k.alive());
    EXPECT_FALSE(k.timer());
    // An overlay over the support page hides it too; closing it in time keeps the panel.
    k.overlayTo(ContentOverlay::invite);
    EXPECT_TRUE(k.timer());
    k.clock.advance(1000);
    k.state.notifier(contentOverlayProvider).close();
    EXPECT_FALSE(k.timer());
    EXPECT_TRUE(k.alive());
    // Left for good.
    k.page(PageLabel::tools);
    k.page(PageLabel::proxies); // a second change does not restart the timer
    k.clock.advance(CsAliveNotifier::kKeepAliveMs - 1);
    EXPECT_TRUE(k.alive());
    // The last millisecond of kKeepAliveMs: the panel is alive just before it and dead once it is
    // reached.
    k.clock.advance(1);
    EXPECT_FALSE(k.alive());
    EXPECT_FALSE(k.timer());
}

TEST(CsKeepAlive, ASessionChangeEndsItAndClosesTheCsOverlay) {
    Keepalive k;
    // The session is set before the page is opened, because a change of session would end the
    // panel.
    k.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"));
    k.page(PageLabel::support);
    ASSERT_TRUE(k.alive());
    k.page(PageLabel::dashboard);
    k.overlayTo(ContentOverlay::cs);
    ASSERT_TRUE(k.timer());
    // The same token stored again changes nothing.
    k.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), ZentorraUser{});
    EXPECT_TRUE(k.alive());
    EXPECT_EQ(k.state.read(contentOverlayProvider), ContentOverlay::cs);
    k.port->setSession(ZentorraAuthStatus::loggedOut);
    // The clock has not moved here, so the logout itself ends the panel without waiting for the
    // timer.
    EXPECT_FALSE(k.alive());
    EXPECT_FALSE(k.timer());
    EXPECT_EQ(k.state.read(contentOverlayProvider), ContentOverlay::none);
}

TEST(ZoxAppBar, BackGoesBackOnTheNavigatorElseClosesTheOverlay) {
    GateFrame f;
    auto* root = new QWidget;
    auto* nav = new Navigator(f.ctx, root, &f.window);
    nav->resize(f.window.size());
    f.window.show();
    auto* pushed = new QWidget;
    zoxAppBar(f.ctx, pushed, QStringLiteral("Referrals"));
    auto pushing = nav->push(pushed);
    ASSERT_TRUE(qvtest::waitUntil([&] { return nav->canPop(); }));
    auto* back = pushed->findChild<QAbstractButton*>("zoxBack");
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !nav->canPop(); }));

    // The same page as an overlay panel.
    auto* panel = new QWidget(&f.window);
    int closed = 0;
    // Nothing above this panel is a Navigator, so the back button has to use the attached scope,
    // whose callback counts the closings.
    ContentOverlayScope::attach(panel, [&] { ++closed; });
    auto* inner = new QWidget(panel);
    AppBar* bar = zoxAppBar(f.ctx, inner, QStringLiteral("Referrals"));
    EXPECT_EQ(bar->title(), "Referrals");
    panel->show();
    QTest::mouseClick(inner->findChild<QAbstractButton*>("zoxBack"), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
}
