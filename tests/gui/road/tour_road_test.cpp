// The guided tour after the first connection, in the whole client over the stand-in core: the first run's
// first connection offers it once the client is connected; a later run of the same installation connects
// without it.

#include "core/core_service.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "models/config.h"
#include "providers/state/connection_state.h"
#include "support/test_support.h"
#include "views/hints/zentorra_tour.h"

#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The tour showing now in the window, if any (an ended one waits hidden for its deletion).
ZentorraTourLayer* tourRoadShown(QWidget& window) {
    for (ZentorraTourLayer* l : window.findChildren<ZentorraTourLayer*>())
        if (!l->isClosing() && l->isVisible()) return l;
    return nullptr;
}

// Connects with the dashboard's button; true once the connection is up.
bool tourRoadConnect(Road& road) {
    QWidget* connect = waitShown<QWidget>(road.window(), QStringLiteral("connectButton"));
    if (!connect) return false;
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    return qvtest::waitUntil([&] { return road.state().read(proxyStateProvider).isStart; }, 15000);
}

} // namespace

TEST(TourRoad, TheFirstConnectionOffersTheTourOnceForTheInstallation) {
    NoDesktopProxySettings noDesktopProxy;
    Road road;
    const Profile profile = road.home.storeProfile("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    Config config = systemProxyRoadConfig(freePort());
    config.currentProfileId = profile.id.value();

    ASSERT_TRUE(road.startClient(config, DesktopProxy::clientsOwn, false));
    EXPECT_EQ(tourRoadShown(road.window()), nullptr) << "nothing before the first connection";
    ASSERT_TRUE(tourRoadConnect(road));
    ZentorraTourLayer* tour = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (tour = tourRoadShown(road.window())) != nullptr; }, 10000))
        << "the first connection offers the tour";
    EXPECT_GT(tour->total(), 1);
    road.context().overlay()->closeAll();
    ASSERT_TRUE(qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    road.stopClient();

    // The same installation again: the tour was claimed when it was offered.
    ASSERT_TRUE(road.startClient(config, DesktopProxy::clientsOwn, false));
    ASSERT_TRUE(tourRoadConnect(road));
    EXPECT_FALSE(qvtest::waitUntil([&] { return tourRoadShown(road.window()) != nullptr; }, 3000));
}
