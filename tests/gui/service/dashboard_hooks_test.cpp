/*
 * Drives the dashboard's connect button, account card and banners over the fake session port. Each
 * test changes the session held in the state and then reads the import count, the overlay depth or
 * the widgets that react to it.
 */
#include "gate_frame.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_banners.h"
#include "views/account/zentorra_onboarding.h"
#include "views/dashboard/connect_button.h"
#include "views/dashboard/dashboard_view.h"

using namespace qv;

TEST(DashboardHooks, WithoutProfilesTheButtonImportsAfterAFailureElseOnboards) {
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed ? "import failed" : "no import yet");
        GateFrame f;
        f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), ZentorraUser{});
        // The flag is set straight in the session view, so no import has run and the count of 1
        // below can come from the tap alone.
        f.state.notifier(zentorraSessionViewProvider).update([failed](ZentorraSessionView v) {
            v.importFailed = failed;
            return v;
        });
        auto* button = new ConnectButton(f.ctx, &f.window);
        f.window.show();
        button->tap();
        EXPECT_TRUE(
            qvtest::waitUntil([&] { return failed ? f.port->imports == 1 : f.overlay->depth() == 1; }));
        EXPECT_EQ(f.port->imports, failed ? 1 : 0);
        EXPECT_EQ(f.window.findChild<ZentorraOnboardingBody*>() != nullptr, !failed);
        // While the import runs a tap does nothing.
        f.port->setImporting(true);
        button->tap();
        EXPECT_EQ(f.port->imports, failed ? 1 : 0);
    }
}

TEST(DashboardHooks, TheDashboardShowsTheAccountCardAndTheBanners) {
    GateFrame f;
    DashboardView view(f.ctx);
    EXPECT_NE(qobject_cast<ZentorraAccount*>(view.card(DashboardWidget::zentorraAccount)), nullptr);
    EXPECT_NE(view.banners()->findChild<ZentorraRemoteBanner*>(), nullptr);
    // Found while nobody is signed in, when the banner exists but is hidden. Signing in with an
    // empty user, who has no plan, shows it at once, without an event loop turn.
    auto* noPlan = view.banners()->findChild<ZentorraNoPlanBanner*>();
    ASSERT_NE(noPlan, nullptr);
    EXPECT_FALSE(noPlan->showing());
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), ZentorraUser{});
    EXPECT_TRUE(noPlan->showing());
}
