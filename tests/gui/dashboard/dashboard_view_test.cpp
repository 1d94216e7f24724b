/*
 * Tests the dashboard page from its sizing rules to its live cards. Pure functions for column
 * counts, unit heights and speed points are checked directly; the page and card tests run on a
 * DashFrame, writing providers and reading back geometry or card state. Grid changes arrive later
 * than the width that causes them, so those tests wait for the expected column count before
 * measuring. Polling runs on the frame's fake clock, so the memory tests advance time by hand and
 * count calls on a probe or a core stub.
 */
#include "base/fixed_list.h"
#include "core/core_port.h"
#include "dashboard_frame.h"
#include "models/record.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/config_state.h"
#include "support/accessible_read.h"
#include "support/core_port_stub.h"
#include "support/fake_zentorra_port.h"
#include "views/dashboard/dashboard_view.h"
#include "views/dashboard/traffic_cards.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/buttons.h"
#include "widgets/charts.h"
#include "widgets/dashboard_card.h"
#include "widgets/grid.h"

#include <QTest>

using namespace qv;

// The expected values fit four columns for each started 280 pixels, with eight as the floor: 561
// runs just into a third step and gives 3 * 4 = 12, and 840 still ends inside that step. Widths on
// a boundary and one past it catch a rounding slip.
TEST(Dashboard, ColumnsFollowTheContentWidth) {
    for (const auto& [w, columns] : std::vector<std::pair<double, int>>{
             {0, 8}, {280, 8}, {560, 8}, {561, 12}, {840, 12}, {1120, 16}, {1121, 20}})
        EXPECT_EQ(dashboardColumns(w), columns) << w;
}

TEST(Dashboard, UnitHeightsScaleWithTheTextButGapsOnlyShrink) {
    Theme t(SchemeRoles::baseline(false), 1.0);
    EXPECT_DOUBLE_EQ(getWidgetHeight(t, 1), 80);
    // A height of several units includes the gaps between them: 2 * 80 + 14 = 174, so a card two
    // units high lines up with two stacked single cards.
    EXPECT_DOUBLE_EQ(getWidgetHeight(t, 2), 174);
    EXPECT_DOUBLE_EQ(getWidgetHeight(t, 0), 0);
    t.apply(SchemeRoles::baseline(false), 1.4);
    // At 1.4 the unit grows from 80 to 96, half the text's increase, while the gap stays at 14.
    EXPECT_DOUBLE_EQ(getWidgetHeight(t, 2), 2 * 96 + 14);
    t.apply(SchemeRoles::baseline(false), 0.8);
    // At 0.8 both shrink by a tenth, the unit to 72 and the gap to 12.6. The gap is no longer a
    // whole number, hence the tolerance.
    EXPECT_NEAR(getWidgetHeight(t, 2), 2 * 72 + 12.6, 1e-9);
}

namespace {
QRect placed(DashboardView& v, DashboardWidget kind) {
    return v.card(kind)->geometry();
}
} // namespace

TEST(Dashboard, CardsStackAtEightColumnsAndSplitIntoThirdsAtTwelve) {
    DashFrame f;
    f.setContentWidth(500);
    auto* view = new DashboardView(f.ctx, &f.window);
    view->resize(500, 1400);
    f.window.resize(500, 1400);
    f.window.show();
    // The column count follows the provider's content width, not the widget's own size, and
    // changes only after the event loop has run. Geometry read before this would belong to the old
    // grid.
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->grid()->crossAxisCount() == 8; }));
    QCoreApplication::processEvents();
    using K = DashboardWidget;
    const QRect account = placed(*view, K::zentorraAccount), connect = placed(*view, K::connectButton),
                route = placed(*view, K::currentRoute), mode = placed(*view, K::outboundMode),
                usage = placed(*view, K::trafficUsage), speed = placed(*view, K::networkSpeed);
    EXPECT_EQ(account.width(), connect.width());
    EXPECT_LT(account.bottom(), connect.top());
    EXPECT_LT(connect.bottom(), route.top());
    EXPECT_LT(route.bottom(), mode.top());
    EXPECT_EQ(mode.top(), usage.top());
    EXPECT_LT(mode.left(), usage.left());
    // Two half-width cards share the row with one 14 pixel gap between them; the tolerance of 1
    // absorbs rounding to whole pixels.
    EXPECT_NEAR(mode.width(), (account.width() - 14) / 2.0, 1);
    EXPECT_LT(usage.bottom(), speed.top());
    EXPECT_EQ(mode.height(), 174);

    f.setContentWidth(700);
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->grid()->crossAxisCount() == 12; }));
    view->resize(700, 1400);
    QCoreApplication::processEvents();
    const QRect a = placed(*view, K::zentorraAccount), m = placed(*view, K::outboundMode),
                u = placed(*view, K::trafficUsage), s = placed(*view, K::networkSpeed),
                c = placed(*view, K::connectButton);
    // At twelve columns the account, connect and speed cards share the left edge, and the routing
    // and traffic cards form the column to their right, starting level with the account card.
    EXPECT_EQ(a.left(), s.left());
    EXPECT_EQ(a.left(), c.left());
    EXPECT_EQ(m.top(), a.top());
    EXPECT_GT(m.left(), a.right());
    EXPECT_EQ(u.left(), m.left());
    // QRect::bottom() is top + height - 1, so the first free pixel is bottom() + 1 and the 14
    // pixel gap is counted from there.
    EXPECT_EQ(u.top(), m.bottom() + 1 + 14);
}

TEST(Dashboard, StoredWidgetListLeavesThePageAlone) {
    DashFrame f;
    // The stored list names one card the page does not have and one it does, so following it would
    // change both the count and the lookup below.
    f.state.notifier(appSettingProvider).update([](AppSettingProps a) {
        a.dashboardWidgets = {DashboardWidget::memoryInfo, DashboardWidget::networkSpeed};
        return a;
    });
    DashboardView view(f.ctx);
    EXPECT_EQ(view.grid()->count(), 6);
    EXPECT_EQ(view.card(DashboardWidget::memoryInfo), nullptr);
    EXPECT_NE(view.card(DashboardWidget::zentorraAccount), nullptr);
}

TEST(TrafficCards, SpeedPointsStartFromTwoZerosAndTheLineShowsTheLastSample) {
    DashFrame f;
    NetworkSpeed card(f.ctx);
    FixedList<Traffic> samples(30);
    // Two zero points lead the line, so even an empty history has a segment to draw.
    EXPECT_EQ(networkSpeedPoints(samples), (QList<QPointF>{{0, 0}, {1, 0}}));
    samples.add(Traffic{2048, 1024});
    f.state.notifier(trafficsProvider).setValue(samples);
    // Samples start at x = 2 after the leading zeros, and y is the sum of both directions: 2048 +
    // 1024 = 3072.
    EXPECT_EQ(networkSpeedPoints(samples), (QList<QPointF>{{0, 0}, {1, 0}, {2, 3072}}));
    EXPECT_EQ(card.speedText(), Traffic({2048, 1024}).speedText());
    EXPECT_TRUE(card.speedText().contains(QStringLiteral("2KB")));
    // Overfills the list, whose capacity is 30: only 30 samples remain, and with the two leading
    // zeros that makes 32 points.
    for (int i = 0; i < 40; ++i)
        samples.add(Traffic{double(i), 0});
    EXPECT_EQ(networkSpeedPoints(samples).size(), 32);
}

TEST(TrafficCards, ZeroTotalsShareTheRingAndANarrowCardDropsTheLegend) {
    DashFrame f;
    auto* card = new TrafficUsage(f.ctx, &f.window);
    card->resize(260, 174);
    f.window.show();
    const auto& slices = card->chart()->currentSlices();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !card->chart()->animating(); }));
    // An assertion that ends the test, because the next line indexes both slices.
    ASSERT_EQ(card->chart()->currentSlices().size(), 2);
    // With no traffic both values are 0, yet the ring still needs something to divide, so the two
    // slices get equal shares.
    EXPECT_EQ(slices[0].value(), slices[1].value());
    EXPECT_TRUE(card->legendShown());
    card->resize(150, 174);
    EXPECT_FALSE(card->legendShown());
    f.state.notifier(totalTrafficProvider).setValue(Traffic{1536, 1024});
    EXPECT_EQ(card->total(), (Traffic{1536, 1024}));
}

namespace {
// Stands in for the process's own memory reading with a fixed figure and counts the calls, so that
// polls can be told apart from clicks.
struct CountingProbe : MemoryProbe {
    int reads = 0;
    int gcs = 0;
    qint64 residentSize() override {
        ++reads;
        return 1536;
    }
    QCoro::Task<void> requestGc() override {
        ++gcs;
        co_return;
    }
};

// The core's side of the memory card: a link that is up or not, and its figure.
struct MemoryCore final : qvtest::CorePortStub {
    bool completed = true;
    qint64 bytes = 0;
    bool malformed = false;
    int asked = 0, gcs = 0;
    bool isCompleted() const override { return completed; }
    QCoro::Task<qint64> getMemory() override {
        ++asked;
        // Thrown inside the coroutine, so the caller meets it when it awaits the reply, after
        // asked has already counted the request.
        if (malformed) throw FormatError(QStringLiteral("getMemory: not a number"));
        co_return bytes;
    }
    QCoro::Task<void> requestGc() override {
        ++gcs;
        co_return;
    }
};
} // namespace

TEST(TrafficCards, MemoryPollsEveryTwoSecondsOnlyWhileShownAndDrawn) {
    DashFrame f;
    auto probe = std::make_shared<CountingProbe>();
    auto* card = new MemoryInfo(f.ctx, probe, &f.window);
    card->resize(200, 80);
    EXPECT_EQ(probe->reads, 0);
    f.window.show();
    // Showing the card triggers the first read without the clock moving; only the later reads need
    // an advance.
    ASSERT_TRUE(qvtest::waitUntil([&] { return probe->reads == 1; }));
    EXPECT_EQ(memoryTotal(), 1536);
    f.clock.advance(2000);
    EXPECT_EQ(probe->reads, 2);
    f.render.setActive(false);
    // Five polling intervals pass while drawing is paused. None may be read, and none may be made
    // up for later.
    f.clock.advance(10000);
    EXPECT_EQ(probe->reads, 2);
    f.render.setActive(true);
    // Resuming reads at once instead of waiting out another interval, and exactly once despite the
    // missed ones.
    EXPECT_EQ(probe->reads, 3);
    card->hide();
    f.clock.advance(10000);
    EXPECT_EQ(probe->reads, 3);
    card->show();
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(probe->gcs, 1);
    delete card;
    f.clock.advance(10000);
    // Deleting the card must also cancel its poll: a timer left on the clock would call into a
    // destroyed widget.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

// The card the dashboard builds reaches the core through its context's port: the core's memory is added to
// the client's while the link is up, a stopped core adds nothing but still gets the collection request, and a
// reply that is no number counts as none.
TEST(TrafficCards, MemoryAddsTheCoresFigureThroughThePort) {
    DashFrame f;
    MemoryCore core;
    core.bytes = qint64(1) << 40; // far above what this process takes
    ViewPorts ports;
    ports.core = &core;
    f.ctx.setPorts(ports);
    QWidget* card = buildDashboardCard(f.ctx, DashboardWidget::memoryInfo, &f.window);
    ASSERT_NE(card, nullptr);
    card->resize(200, 80);
    f.window.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.asked == 1; }));
    // The core's figure is 2^40 bytes, so a total above it shows that the core was counted, and
    // subtracting it leaves the client's share. The checks below use the same threshold to tell
    // whether the core is included.
    ASSERT_TRUE(qvtest::waitUntil([&] { return memoryTotal() > core.bytes; }));
    const qint64 client = memoryTotal() - core.bytes;
    EXPECT_GT(client, 0);
    EXPECT_LT(client, core.bytes);

    core.completed = false;
    f.clock.advance(2000);
    ASSERT_TRUE(qvtest::waitUntil([&] { return memoryTotal() < core.bytes; }));
    // Still 1: while the link is down the poll skips the core instead of asking and dropping the
    // answer.
    EXPECT_EQ(core.asked, 1);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(core.gcs, 1);

    core.completed = true;
    core.malformed = true;
    f.clock.advance(2000);
    EXPECT_EQ(core.asked, 2);
    EXPECT_LT(memoryTotal(), core.bytes);
    EXPECT_GT(memoryTotal(), 0);
    // The chain goes on after the failed reply.
    ASSERT_TRUE(qvtest::waitUntil([&] { return static_cast<MemoryInfo*>(card)->polling(); }));
    f.clock.advance(2000);
    EXPECT_EQ(core.asked, 3);
}

TEST(Dashboard, TheRouteCardInGlobalModeIsAsHighAsItsContentInEveryGrid) {
    DashFrame f;
    f.state.notifier(patchClashConfigProvider).update([](PatchClashConfig c) {
        c.mode = Mode::global;
        return c;
    });
    auto* view = new DashboardView(f.ctx, &f.window);
    f.window.resize(1000, 1600);
    f.window.show();
    // These widths give 8, 12 and 16 columns, so the card's own width differs in each grid and its
    // wrapped content may need another height.
    for (const int w : {500, 700, 1000}) {
        f.setContentWidth(w);
        view->resize(w, 1600);
        ASSERT_TRUE(qvtest::waitUntil([&] { return view->grid()->crossAxisCount() == dashboardColumns(w); }));
        QCoreApplication::processEvents();
        QWidget* route = view->card(DashboardWidget::currentRoute);
        // Taller than without the banner, and no taller than what it draws.
        EXPECT_EQ(route->height(), route->heightForWidth(route->width())) << w;
        EXPECT_GT(route->height(), 120) << w;
    }
}

// The connect card keeps the first-run tip's room after the tip goes, by "Got it" or hidden by a tap: at
// every column count each card stays where it was (at sixteen columns a shorter connect card let the
// routing and traffic cards under it and the speed card to the left).
TEST(Dashboard, EveryCardKeepsItsPlaceWhenTheConnectTipGoes) {
    using K = DashboardWidget;
    for (const bool gotIt : {true, false})
        for (const int w : {500, 700, 1000}) {
            SCOPED_TRACE(testing::Message() << w << (gotIt ? " got it" : " tap"));
            DashFrame f;
            // Has to be set before the view is built, so that the connect card starts out with the
            // tip.
            f.view.installZentorraFake()->tipUnseen = true;
            f.state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Zentorra"))});
            f.setContentWidth(w);
            auto* view = new DashboardView(f.ctx, &f.window);
            f.window.resize(w, 1600);
            view->resize(w, 1600);
            f.window.show();
            auto* tip = view->card(K::connectButton)->findChild<ZentorraConnectTipBubble*>();
            ASSERT_TRUE(qvtest::waitUntil(
                [&] { return view->grid()->crossAxisCount() == dashboardColumns(w) && tip->isVisible(); }));
            QCoreApplication::processEvents();
            const auto places = [&] {
                QList<QRect> out;
                for (K kind : dashboardPageWidgets())
                    out << view->card(kind)->geometry();
                return out;
            };
            const QList<QRect> before = places();
            if (gotIt) {
                QTest::mouseClick(tip->gotIt(), Qt::LeftButton);
            } else {
                QWidget* connect = view->card(K::connectButton);
                // Aims at the centre of the rectangle the card reports to accessibility, so the
                // tap lands on the button and not on the tip or the card's margin.
                QTest::mouseClick(connect, Qt::LeftButton, {}, qvtest::readAccessible(connect).rect.center());
            }
            ASSERT_FALSE(tip->isVisible());
            // A relayout would come through the event loop, so comparing at once could miss it.
            // This watches for 300 ms and expects the wait to fail; the comparison after it prints
            // the rectangles if a card did move.
            EXPECT_FALSE(qvtest::waitUntil([&] { return places() != before; }, 300));
            EXPECT_EQ(places(), before);
        }
}
