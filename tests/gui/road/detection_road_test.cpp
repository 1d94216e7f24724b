// The detection page in the whole client, connected over the stand-in core by the system proxy (TUN off, no
// helper service) on a desktop without proxy settings: the connection's check finds the proxy in effect, and
// the local-environment card names the path that carries the traffic (the system proxy, pointing at the
// client's mixed port) and the mixed port's row, read with this machine's own tools.

#include "core/core_service.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "models/config.h"
#include "packages/proxy.h"
#include "providers/setup/connection_state.h"
#include "providers/setup/setup_action.h"
#include "providers/shell/app_state_shell.h"
#include "support/test_support.h"
#include "views/diagnostics/zentorra_detection_view.h"

#include <QLabel>
#include <QTest>

using namespace qv;
using namespace clienttest;

TEST(DetectionRoad, TheConnectedClientsDetectionPageShowsTheSystemProxyPathAndItsListeningPort) {
    NoDesktopProxySettings noDesktopProxy;
    Road road;
    const Profile profile = road.home.storeProfile("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    const int mixedPort = freePort();
    Config config = systemProxyRoadConfig(mixedPort);
    config.currentProfileId = profile.id.value();

    {
        ASSERT_TRUE(road.startClient(config, DesktopProxy::clientsOwn, false));
        StateContainer& state = road.state();
        MainWindow& window = road.window();
        QWidget* connect = window.findChild<QWidget*>(QStringLiteral("connectButton"));
        ASSERT_NE(connect, nullptr);
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(proxyStateProvider).isStart; }, 15000));
        ASSERT_TRUE(qvtest::waitUntil([&] {
            const auto layer = SystemProxyLayer::installed();
            return layer && layer->lastReport() && layer->lastReport()->enabled;
        }));
        EXPECT_EQ(SystemProxyLayer::installed()->lastReport()->layer, QStringLiteral("memory"));
        // The running connection's check finds the system proxy in effect where the client keeps it (three
        // failed checks would stop the connection).
        const SetupSession& session = state.notifier(setupActionProvider).session();
        ASSERT_TRUE(qvtest::waitUntil([&] { return session.lastSystemProxyOk.has_value(); }, 15000));
        EXPECT_TRUE(*session.lastSystemProxyOk);

        state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
        ZentorraDetectionView* page = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                page = window.findChild<ZentorraDetectionView*>();
                return page && page->isVisible() && page->pageState().diagnosis &&
                       !page->pageState().diagRunning;
            },
            20000));
        const AppLocalizations& l = currentAppLocalizations();
        const QString target = QStringLiteral("127.0.0.1:%1").arg(mixedPort);
        const LocalDiagnosis& d = *page->pageState().diagnosis;
        EXPECT_EQ(d.summary, l.ztLocalEnvOkInControl(l.ztSystemProxy()));
        ASSERT_EQ(d.items.size(), 4);
        EXPECT_EQ(d.items[1].value, l.ztPointsToZentorraWith(target));
        EXPECT_EQ(d.items[2].title, l.ztLocalPortNum(mixedPort));
        EXPECT_EQ(d.items[2].value, l.ztZentorraListening());
        // As the card shows them, once it is built again.
        QStringList shown;
        qvtest::waitUntil([&] {
            shown.clear();
            for (const QLabel* label : page->findChildren<QLabel*>())
                if (label->isVisible()) shown << label->text();
            return shown.contains(d.summary);
        });
        EXPECT_TRUE(shown.contains(d.summary)) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown.contains(l.ztPointsToZentorraWith(target)));
        EXPECT_TRUE(shown.contains(l.ztLocalPortNum(mixedPort)));
        EXPECT_TRUE(shown.contains(l.ztZentorraListening()));
        EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("detectResetProxy")));
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}
