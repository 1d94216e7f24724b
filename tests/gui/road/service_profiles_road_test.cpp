// The service's profiles when its panel origin moves: the stand-in service takes new ports at each start, as
// a deployment may move. Signed in again after the move, the older service profile is replaced; signed out,
// none is left, wherever they came from.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "pages/home_sidebar.h"
#include "providers/state/config_state.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The profiles the client holds that a service import stored (by the label it gave them, "(2)" and so on
// added when one was there already).
QList<Profile> serviceProfilesRoadImported(StateContainer& state, const AppLocalizations& l) {
    QList<Profile> out;
    for (const Profile& p : state.read(profilesProvider))
        if (p.label.startsWith(l.ztResidentialIpProfile())) out << p;
    return out;
}

} // namespace

TEST(ServiceProfilesRoad, AfterThePanelMovesASignInReplacesTheOlderServiceProfileAndSignOutLeavesNone) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    const QString firstOrigin = road.service().origin();
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    ASSERT_TRUE(road.signIn());
    const Profile first = serviceProfilesRoadImported(road.state(), road.l10n()).value(0);
    ASSERT_TRUE(first.url.startsWith(firstOrigin)) << first.url.toStdString();
    road.stopClient();

    // The service comes back on other ports; the client starts again over the same home.
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    ASSERT_NE(road.service().origin(), firstOrigin);
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    ASSERT_EQ(serviceProfilesRoadImported(state, l).size(), 1) << "the first import's profile is kept";
    ASSERT_TRUE(road.signIn());
    const QString origin = road.service().origin();
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            bool fromNewOrigin = false;
            for (const Profile& p : serviceProfilesRoadImported(state, l))
                fromNewOrigin = fromNewOrigin || p.url.startsWith(origin);
            return fromNewOrigin && !state.read(zentorraImportingProvider);
        },
        15000));
    const QList<Profile> imported = serviceProfilesRoadImported(state, l);
    ASSERT_EQ(imported.size(), 1) << "the older service profile goes when the new one comes";
    EXPECT_NE(imported[0].id, first.id);
    EXPECT_TRUE(imported[0].url.startsWith(origin)) << imported[0].url.toStdString();
    EXPECT_EQ(state.read(currentProfileIdProvider), std::optional<qint64>(imported[0].id.value()));

    // Signed out from the sidebar, no service profile is left.
    auto* sidebar = waitShown<HomeSidebar>(window, QStringLiteral("homeSidebar"));
    ASSERT_NE(sidebar, nullptr);
    QTest::mouseClick(sidebar, Qt::LeftButton, {}, sidebar->linkRect(HomeLink::logOut).center());
    QList<QWidget*> actions;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        QWidget* top = window.overlay()->top();
        actions = top ? top->findChildren<QWidget*>(QStringLiteral("dialogAction")) : QList<QWidget*>{};
        return actions.size() == 2;
    }));
    QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center()); // Exit
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedOut; }, 10000));
    EXPECT_TRUE(qvtest::waitUntil([&] { return serviceProfilesRoadImported(state, l).isEmpty(); }, 10000))
        << serviceProfilesRoadImported(state, l).size();
}
