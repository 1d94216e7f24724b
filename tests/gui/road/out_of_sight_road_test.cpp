// The whole client's window minimised: once drawing has paused it gives back the pages out of view, and
// when it is restored the user finds what was left on them, a detection check under way and where the page
// was scrolled to. A detection page given back checks nothing when the connection comes up; one that is
// built does, 3 s later.

#include "base/completion.h"
#include "gui/road/road_fixture.h"
#include "main_window.h"
#include "models/config.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_port.h"
#include "providers/state/connection_state.h"
#include "support/test_support.h"
#include "views/diagnostics/zentorra_detection_view.h"
#include "widgets/buttons.h"
#include "widgets/view_context.h"
#include "zentorra/diagnostics/zentorra_detection_port.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

using namespace qv;
using namespace clienttest;

namespace {

// Probes that answer at once but for the split-routing test, which waits until the test lets it go.
struct HeldSplitProbes final : DetectionProbes {
    Completion<> split;
    QCoro::Task<std::optional<ExitIpInfo>> exitIp() override {
        co_return ExitIpInfo{"198.51.100.4", "JP", "Japan", "Tokyo", "Example"};
    }
    QCoro::Task<UnlockResult> unlockCheck(int index) override {
        co_return UnlockResult{
            ZentorraDetectionView::unlockNames().value(index), UnlockStatus::yes, "JP", {}};
    }
    QCoro::Task<QList<SplitRouteResult>> splitTest() override {
        Completion<> held = split;
        co_await held;
        co_return QList<SplitRouteResult>{{"General", false, "JP", true}};
    }
    QCoro::Task<std::optional<int>> ping(QString) override { co_return 42; }
};

struct HeldDetectionPort final : DetectionPort {
    std::shared_ptr<HeldSplitProbes> probes = std::make_shared<HeldSplitProbes>();
    int runs = 0;
    void install(ViewContext& ctx) {
        ViewPorts ports = ctx.ports();
        ports.detection = this;
        ctx.setPorts(ports);
    }
    std::shared_ptr<DetectionProbes> makeProbes(int) override {
        ++runs;
        return probes;
    }
    QCoro::Task<LocalDiagnosis> diagnose(bool, int, bool) override {
        co_return LocalDiagnosis{{}, QStringLiteral("fine"), DiagLevel::info, false};
    }
    QCoro::Task<void> resetOwnSystemProxy(int, QStringList) override { co_return; }
};

// A port whose checks all answer at once; it counts the full runs.
struct CountingDetectionPort final : DetectionPort {
    std::shared_ptr<HeldSplitProbes> probes = std::make_shared<HeldSplitProbes>();
    int runs = 0;
    CountingDetectionPort() { probes->split.complete(); }
    void install(ViewContext& ctx) {
        ViewPorts ports = ctx.ports();
        ports.detection = this;
        ctx.setPorts(ports);
    }
    std::shared_ptr<DetectionProbes> makeProbes(int) override {
        ++runs;
        return probes;
    }
    QCoro::Task<LocalDiagnosis> diagnose(bool, int, bool) override {
        co_return LocalDiagnosis{{}, QStringLiteral("fine"), DiagLevel::info, false};
    }
    QCoro::Task<void> resetOwnSystemProxy(int, QStringList) override { co_return; }
};

ZentorraDetectionView* shownDetectionPage(MainWindow& window) {
    return lastShown<ZentorraDetectionView>(window, QStringLiteral("detectionView"));
}

} // namespace

TEST(OutOfSightRoad, AMinimisedWindowGivesBackItsPagesAndKeepsACheckUnderWayAndTheScrollPosition) {
    Road road;
    ASSERT_TRUE(road.startClient(Config{}, DesktopProxy::recorded, false));
    auto port = road.install(std::make_shared<HeldDetectionPort>());
    StateContainer& state = road.state();
    MainWindow& window = road.window();

    // The detection page's check starts with its first show and waits on the split-routing test.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
    QPointer<ZentorraDetectionView> page;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        page = shownDetectionPage(window);
        return page && page->pageState().running && page->pageState().exitInfo;
    }));
    QScrollBar* bar = page->findChild<QScrollArea*>(QStringLiteral("detectionScroll"))->verticalScrollBar();
    ASSERT_TRUE(qvtest::waitUntil([&] { return bar->maximum() > 40; }));
    bar->setValue(40);

    // On the dashboard, minimised: the detection page goes once drawing has paused.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    window.showMinimized();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page; }, 15000));
    ASSERT_FALSE(road.context().render().active());
    EXPECT_FALSE(window.home()->page(PageLabel::detection));

    window.showNormal();
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.context().render().active(); }));
    state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
    ASSERT_TRUE(qvtest::waitUntil([&] { return (page = shownDetectionPage(window)) != nullptr; }));
    // Built again, it shows the check still under way rather than starting another, where it was scrolled.
    EXPECT_TRUE(page->pageState().running);
    EXPECT_FALSE(page->findChild<CommonButton*>(QStringLiteral("detectCheckAll"))->isEnabled());
    EXPECT_TRUE(page->pageState().exitInfo);
    bar = page->findChild<QScrollArea*>(QStringLiteral("detectionScroll"))->verticalScrollBar();
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar->value() == 40; })) << bar->value();

    // The check ends in the page of now.
    port->probes->split.complete();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->pageState().running; }));
    EXPECT_EQ(page->pageState().splitResults.size(), 1);
    EXPECT_EQ(page->pageState().domesticLatency.size(), 5);
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("detectSplitCard"))->isVisible());
    EXPECT_TRUE(page->findChild<CommonButton*>(QStringLiteral("detectCheckAll"))->isEnabled());
    EXPECT_EQ(port->runs, 1);
}

TEST(OutOfSightRoad, TheDetectionChecksAConnectionThatComesUpOnlyWhileItsPageIsBuilt) {
    Road road;
    const Profile profile = road.home.storeProfile("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    Config config = systemProxyRoadConfig(freePort());
    config.currentProfileId = profile.id.value();
    ASSERT_TRUE(road.startClient(config, DesktopProxy::recorded, false));
    auto port = road.install(std::make_shared<CountingDetectionPort>());
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    ConnectionPort* connection = road.context().ports().connection;
    ASSERT_TRUE(connection);
    const auto connected = [&] { return state.read(proxyStateProvider).isStart; };

    // Opened once: its first show checks everything.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
    QPointer<ZentorraDetectionView> page;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        page = shownDetectionPage(window);
        return page && port->runs == 1 && !page->pageState().running;
    }));

    // Given back behind the minimised window: a connection that comes up now is not checked.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    window.showMinimized();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page; }, 15000));
    connection->requestStatus(true);
    ASSERT_TRUE(qvtest::waitUntil(connected, 15000));
    EXPECT_FALSE(qvtest::waitUntil([&] { return port->runs > 1; }, 5000)) << "checked with no page built";

    // Built again: the next connection that comes up is checked 3 s later.
    window.showNormal();
    state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
    ASSERT_TRUE(qvtest::waitUntil([&] { return (page = shownDetectionPage(window)) != nullptr; }));
    EXPECT_EQ(port->runs, 1) << "a page built again finds its run done";
    connection->requestStatus(false);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !connected(); }, 15000));
    connection->requestStatus(true);
    ASSERT_TRUE(qvtest::waitUntil(connected, 15000));
    EXPECT_TRUE(qvtest::waitUntil([&] { return port->runs == 2; }, 10000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->pageState().running; }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return startSettled(road.setupActions()); }, 15000));
}
