// The connect road end to end against the stand-in service: the whole client in one process, offscreen, over
// the built stand-in core. Signed in, the account's subscription is the profile; the proxy picked on the
// proxies page is the service node that carries the traffic (its own count grows, no other's), and the
// account's used traffic grows by what the nodes relayed.

#include "core/core_service.h"
#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "models/config.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The bytes each of the stand-in service's proxy nodes relayed, by the name its profile gives the node.
std::map<QString, qint64> nodeBytes(qvtest::StandInService& service) {
    std::map<QString, qint64> bytes;
    const auto list = service.control("GET", QStringLiteral("/control/nodes"));
    for (const auto& node : list["nodes"])
        bytes[QString::fromStdString(node["name"].get<std::string>())] =
            node["up"].get<qint64>() + node["down"].get<qint64>();
    return bytes;
}

} // namespace

TEST(ServiceRoad, TheServiceProxyPickedOnTheProxiesPageCarriesTheTrafficAndTheAccountCountsIt) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    const int mixedPort = freePort();
    QHttpServer target;
    const QByteArray page(20'000, 'p');
    target.route("/", [&page] { return page; });
    const quint16 targetPort = target.listen(QHostAddress::LocalHost);
    ASSERT_NE(targetPort, 0);
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(mixedPort)));
    StateContainer& state = road.state();
    MainWindow& window = road.window();

    // Signed in, the account's subscription is the current profile.
    ASSERT_TRUE(road.signIn());
    auto& auth = state.notifier(zentorraAuthProvider);
    QWidget* connect = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            connect = window.findChild<QWidget*>(QStringLiteral("connectButton"));
            return connect && connect->isVisible();
        },
        10000));
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.systemProxy.started == mixedPort; }, 5000));
    qvtest::run(auth.refreshUser());
    ASSERT_TRUE(auth.value().user.has_value());
    const qint64 usedBefore = auth.value().user->uploadBytes + auth.value().user->downloadBytes;
    const std::map<QString, qint64> atStart = nodeBytes(service);
    ASSERT_EQ(atStart.size(), 3u);

    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(targetPort));
    for (const QString& pick : {QStringLiteral("Loopback SOCKS5 2"), QStringLiteral("Loopback HTTP 1")}) {
        SCOPED_TRACE(pick.toStdString());
        ASSERT_EQ(chooseOnTheProxiesPage(state, window, QStringLiteral("Proxy"), pick), "");
        const std::map<QString, qint64> before = nodeBytes(service);
        EXPECT_EQ(fetchThrough(mixedPort, url), QString::fromLatin1(page));
        const std::map<QString, qint64> after = nodeBytes(service);
        for (const auto& [name, bytes] : after) {
            if (name == pick) {
                EXPECT_GT(bytes - before.at(name), page.size()) << name.toStdString();
            } else {
                EXPECT_EQ(bytes, before.at(name)) << name.toStdString();
            }
        }
    }

    // The account's used traffic grew by what the nodes relayed for it.
    qint64 relayed = 0;
    for (const auto& [name, bytes] : nodeBytes(service))
        relayed += bytes - atStart.at(name);
    qvtest::run(auth.refreshUser());
    ASSERT_TRUE(auth.value().user.has_value());
    EXPECT_EQ(auth.value().user->uploadBytes + auth.value().user->downloadBytes - usedBefore, relayed);
    EXPECT_GT(relayed, 2 * page.size());

    qvtest::waitUntil([] { return false; }, 2 * ProxiesTabView::kAutoTestDelayMs);
    EXPECT_TRUE(qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
}
