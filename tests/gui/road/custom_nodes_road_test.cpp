// A custom node of developer mode on the stand-in service, end to end: added on its page (one entry of the
// paste not recognised), it joins the service's manual selection group, shows on the proxies page and is
// picked there; the message names the groups and gives the failure count a line of its own.

#include "core/core_service.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "manager/status_manager.h"
#include "models/config.h"
#include "pages/app_screens.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "support/test_support.h"
#include "views/custom_nodes/zentorra_custom_nodes_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"

#include <QTest>

using namespace qv;
using namespace clienttest;

TEST(CustomNodesRoad, AnAddedNodeJoinsTheServicesManualGroupAndIsPickedOnTheProxiesPage) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    Config config = systemProxyRoadConfig(freePort());
    config.appSettingProps.developerMode = true;
    ASSERT_TRUE(road.startClient(config));
    ASSERT_TRUE(road.signIn());
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();

    QWidget* connect = waitShown(window, QStringLiteral("connectButton"));
    ASSERT_NE(connect, nullptr);
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));

    // The node: one of the service's own SOCKS5 proxies under a name of the user's, so that its delay tests
    // answer; and a line the parser does not know.
    int socksPort = 0;
    const auto nodes = road.service().control("GET", QStringLiteral("/control/nodes"));
    for (const auto& n : nodes["nodes"])
        if (n.value("type", "") == "socks5") socksPort = n.value("port", 0);
    ASSERT_GT(socksPort, 0);
    const QString node =
        QStringLiteral("{\"name\": \"Mine\", \"type\": \"socks5\", \"server\": \"127.0.0.1\", \"port\": %1}")
            .arg(socksPort);
    auto pushing =
        pushPage(road.context(), connect, appScreens().build(routes::kCustomNodes, road.context(), nullptr));
    ZentorraCustomNodesView* page = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        page = lastShown<ZentorraCustomNodesView>(window);
        return page && page->isLoaded();
    }));
    page->input()->setText(QStringLiteral("[%1, {\"type\": \"socks5\"}]").arg(node));
    QWidget* add = waitShown(*page, QStringLiteral("customNodesAdd"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    const QString name = QStringLiteral("🧪 自定义·Mine");
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->nodeNames() == QStringList{name}; }));

    // The message: the groups to pick it in, and on a line of its own the entry not recognised.
    const QString message = l.ztCustomNodesAdded(1) + QLatin1Char('\n') + l.ztCustomNodesFailed(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.notices().contains(message); }))
        << road.notices().join(" | ").toStdString();
    const QStringList lines = window.status()->findChild<StatusCard*>()->shownLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), l.ztCustomNodesFailed(1)) << lines.join(" | ").toStdString();

    // The reapplied configuration puts the node in the manual group, where the proxies page picks it.
    const QString group = QStringLiteral("🛠 全部节点·手动");
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            for (const Group& g : qvtest::run(CoreController::instance().getProxiesRaw()).toGroups())
                if (g.name == group)
                    for (const Proxy& p : g.all)
                        if (p.name == name) return true;
            return false;
        },
        15000));
    // The group's tab, pressed, then the node's card.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::proxies);
    ProxiesTabView* proxies = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            proxies = lastShown<ProxiesTabView>(window, QStringLiteral("proxiesTabView"));
            return proxies && proxies->tabs()->names().contains(group);
        },
        10000));
    const int tab = int(proxies->tabs()->names().indexOf(group));
    const QRectF tabRect = proxies->tabs()->tabRect(tab);
    ASSERT_TRUE(proxies->tabs()->rect().contains(tabRect.center().toPoint()));
    QTest::mouseClick(proxies->tabs(), Qt::LeftButton, {}, tabRect.center().toPoint());
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return proxies->currentGroupName() == std::optional<QString>(group); }));
    ASSERT_EQ(chooseOnTheProxiesPage(state, window, group, name), "");
    EXPECT_TRUE(qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 30000));
}
