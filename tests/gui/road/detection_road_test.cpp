// The whole client connected over the stand-in core by the system proxy (TUN off, no helper service) on a
// desktop without proxy settings, where nothing could be set: the connection stays, the client says once
// where it listens, and the dashboard and the detection page's local-environment card (read with this
// machine's own tools) say the same.

#include "core/core_service.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "models/config.h"
#include "packages/proxy.h"
#include "providers/setup/setup_actions.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "support/accessible_read.h"
#include "support/test_support.h"
#include "views/diagnostics/zentorra_detection_view.h"

#include <QLabel>
#include <QTest>

using namespace qv;
using namespace clienttest;

TEST(DetectionRoad, WithoutDesktopProxySettingsTheConnectionStaysAndEveryPageSaysWhereItListens) {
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
        const AppLocalizations& l = currentAppLocalizations();
        const QString address = QStringLiteral("127.0.0.1:%1").arg(mixedPort);
        QWidget* connect = window.findChild<QWidget*>(QStringLiteral("connectButton"));
        ASSERT_NE(connect, nullptr);
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(proxyStateProvider).isStart; }, 15000));
        ASSERT_TRUE(qvtest::waitUntil([&] {
            const auto layer = SystemProxyLayer::installed();
            return layer && layer->lastReport() && layer->lastReport()->enabled;
        }));
        EXPECT_EQ(SystemProxyLayer::installed()->lastReport()->layer, QStringLiteral("memory"));

        // The check finds nothing set: the user is told once where the client listens, and the connection
        // outlasts the checks that would stop one whose proxy is not in effect.
        const QString notice = l.ztDesktopProxyNotSet(address);
        EXPECT_TRUE(qvtest::waitUntil([&] { return road.notices().contains(notice); }, 15000))
            << road.notices().join(" | ").toStdString();
        const SetupSession& session = road.setupActions().session;
        ASSERT_TRUE(qvtest::waitUntil([&] { return session.tickCount >= 12; }, 20000));
        EXPECT_TRUE(state.read(proxyStateProvider).isStart) << "the connection stays";
        EXPECT_EQ(road.notices().count(notice), 1);
        // The dashboard's connect button says the same.
        EXPECT_TRUE(qvtest::readAccessible(connect).description.contains(l.ztConnModeListening(address)))
            << qvtest::readAccessible(connect).description.toStdString();

        state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
        ZentorraDetectionView* page = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                page = window.findChild<ZentorraDetectionView*>();
                return page && page->isVisible() && page->pageState().diagnosis &&
                       !page->pageState().diagRunning;
            },
            20000));
        // The detection page's card tells the same truth: the desktop's proxy is not set, and where the
        // client listens.
        const LocalDiagnosis& d = *page->pageState().diagnosis;
        EXPECT_EQ(d.summary, notice);
        EXPECT_EQ(d.level, DiagLevel::warn);
        ASSERT_EQ(d.items.size(), 4);
        EXPECT_EQ(d.items[1].value, l.ztNotSetNoDesktopSettings());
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
        EXPECT_TRUE(shown.contains(l.ztNotSetNoDesktopSettings()));
        EXPECT_TRUE(shown.contains(l.ztLocalPortNum(mixedPort)));
        EXPECT_TRUE(shown.contains(l.ztZentorraListening()));
        EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("detectResetProxy")));
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}
