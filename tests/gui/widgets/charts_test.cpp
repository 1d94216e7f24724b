#include "models/config_parts.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/charts.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QVariantAnimation>

using namespace qv;

namespace {

struct ChartsFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
};

QImage draw(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img, {}, {}, QWidget::DrawChildren);
    return img;
}

int opaqueRowsInColumn(const QImage& img, int x, int alphaAbove) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        n += qAlpha(img.pixel(x, y)) > alphaAbove;
    return n;
}

} // namespace

TEST(LineChart, NormalisesAndSkipsTooFewPoints) {
    EXPECT_TRUE(normalizeChartPoints({}).empty());
    EXPECT_TRUE(normalizeChartPoints({{3, 4}}).empty());
    const auto flat = normalizeChartPoints({{10, 5}, {20, 5}, {40, 5}});
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[1], QPointF(1.0 / 3, 0)); // no y range: every y is 0
    const auto n = normalizeChartPoints({{0, 1e9}, {2, 3e9}, {1, 2e9}});
    EXPECT_EQ(n[1], QPointF(1, 1));
    EXPECT_EQ(n[2], QPointF(0.5, 0.5));

    // Extra target points stand at their final place from the first frame; surplus start points go.
    const auto mid = chartPointsAt({{0, 0}, {1, 1}}, {{0, 1}, {0.5, 0}, {1, 1}}, 0);
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(mid[0], QPointF(0, 0));
    EXPECT_EQ(mid[2], QPointF(1, 1));
    EXPECT_EQ(chartPointsAt({{0, 0}, {1, 1}, {2, 2}}, {{0, 1}, {1, 0}}, 0.5).size(), 2u);

    // Two points are one straight line; three make one curve to the midpoint and a line to the end.
    const QPainterPath two = lineChartPath({{0, 0}, {1, 1}}, QSizeF(100, 100));
    EXPECT_EQ(two.elementCount(), 2);
    EXPECT_EQ(two.elementAt(1), QPointF(100, 0));
    const QPainterPath three = lineChartPath({{0, 0}, {0.5, 1}, {1, 0}}, QSizeF(100, 100));
    EXPECT_EQ(three.currentPosition(), QPointF(100, 70));
}

TEST(LineChart, DrawsNothingForOnePointAndAFlatLineAt70PercentWithFillBelow) {
    ChartsFrame f;
    LineChart chart(f.ctx);
    chart.resize(200, 100);
    chart.setColor(Qt::red);
    chart.setPoints({{0, 3}});
    const QImage none = draw(chart);
    for (int x : {0, 100, 199})
        EXPECT_EQ(opaqueRowsInColumn(none, x, 0), 0);

    chart.setPoints({{0, 7}, {1, 7}, {2, 7}});
    const QImage flat = draw(chart);
    EXPECT_GT(qAlpha(flat.pixel(100, 70)), 200); // the line
    EXPECT_EQ(qAlpha(flat.pixel(100, 60)), 0);   // nothing above it
    EXPECT_GT(qAlpha(flat.pixel(100, 99)), 0);   // the fill reaches the bottom edge
    EXPECT_LT(qAlpha(flat.pixel(100, 99)), 60);
}

TEST(LineChart, AnimatesOnlyForANewListAndStopsWhenPausedOrGone) {
    ChartsFrame f;
    auto* chart = new LineChart(f.ctx);
    chart->setDuration(400);
    QList<QPointF> pts{{0, 1}, {1, 2}};
    chart->setPoints(pts);
    EXPECT_TRUE(chart->animating());
    f.render.setActive(false);
    EXPECT_FALSE(chart->animating());
    EXPECT_EQ(chart->progress(), 1);
    QList<QPointF> same = pts;
    f.render.setActive(true);
    chart->setPoints(same); // the same instance: nothing to do
    EXPECT_FALSE(chart->animating());
    chart->setPoints({{0, 1}, {1, 2}}); // equal points, new list
    EXPECT_TRUE(chart->animating());
    f.render.setActive(false);
    chart->setPoints({{0, 2}, {1, 1}}); // paused: at once
    EXPECT_FALSE(chart->animating());
    f.render.setActive(true);
    chart->setPoints({{0, 3}, {1, 1}});
    delete chart; // the running animation goes with it
    // The animation driver goes on ticking for a while: nothing reaches the chart that went.
    QVariantAnimation ticks;
    ticks.setDuration(40);
    ticks.start();
    EXPECT_TRUE(qvtest::waitUntil([&] { return ticks.state() == QAbstractAnimation::Stopped; }));
}

TEST(DonutChart, TweensInLogSpaceAndSwitchesAtOnceOnANewSliceCount) {
    EXPECT_EQ(DonutChartData(0, Qt::red).value(), 1);
    EXPECT_EQ(DonutChartData(2.5, Qt::red).toString(), "DonutChartData{_value: 3.5}");
    EXPECT_EQ(DonutChartData(1, Qt::red), DonutChartData(1, Qt::red));
    EXPECT_FALSE(DonutChartData(1, Qt::red) == DonutChartData(1, Qt::blue));

    const QList<DonutChartData> from{{1000, Qt::red}}, to{{100000, Qt::blue}};
    const auto half = donutSlicesAt(from, to, 0.5);
    ASSERT_EQ(half.size(), 1);
    EXPECT_NEAR(half[0].value(), 10000, 10000 * 0.002);
    EXPECT_EQ(half[0].color(), QColor(Qt::blue));
    // A tweened slice is built like any other, so it stores its value plus one again.
    EXPECT_NEAR(donutSlicesAt(from, to, 1)[0].value(), to[0].value() + 1, 1e-6);

    const QList<DonutChartData> three{{1, Qt::red}, {2, Qt::red}, {3, Qt::red}};
    EXPECT_EQ(donutSlicesAt(from, three, 0.1), three);
    EXPECT_TRUE(donutSlicesAt(from, {}, 0.5).isEmpty());
}

TEST(DonutChart, ArcsShareTheRingWithGapsAndSkipEmptySlices) {
    const QSizeF box(100, 100);
    const double w = 10, d = (50 - w / 2) * 2, gap = 2 * std::asin(w / d) * 1.2;
    const auto halves = donutArcs({{0, Qt::red}, {0, Qt::blue}}, box, w);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_DOUBLE_EQ(halves[0].sweep, halves[1].sweep);
    EXPECT_NEAR(halves[0].sweep, (2 * M_PI - 2 * gap) / 2, 1e-9);
    EXPECT_NEAR(halves[0].start, -M_PI / 2 + gap / 2, 1e-12);
    EXPECT_NEAR(halves[1].start, halves[0].start + halves[0].sweep + gap, 1e-12);

    // A slice stored as 0 (raw -1) is skipped without moving the start.
    const auto skipped = donutArcs({{-1, Qt::green}, {3, Qt::red}}, box, w);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NEAR(skipped[0].start, -M_PI / 2 + gap / 2, 1e-12);
    EXPECT_TRUE(donutArcs({}, box, w).empty());
    EXPECT_TRUE(donutArcs({{-1, Qt::red}}, box, w).empty());
}

TEST(DonutChart, RunsItsTransitionOnlyForANewListAndEndsAtTheNewSlices) {
    ChartsFrame f;
    DonutChart chart(f.ctx);
    chart.resize(80, 80);
    const QList<DonutChartData> a{{1000, Qt::red}, {10, Qt::blue}};
    chart.setData(a);
    QList<DonutChartData> copy = a;
    // From no slices (another slice count) the chart switches at once.
    EXPECT_FALSE(chart.animating());
    EXPECT_EQ(chart.currentSlices(), a);
    chart.setData(copy);
    EXPECT_FALSE(chart.animating());
    // A change that moves the ring by less than half a pixel is taken at once too.
    chart.setData({{1001, Qt::red}, {10, Qt::blue}});
    EXPECT_FALSE(chart.animating());
    EXPECT_NEAR(chart.currentSlices()[0].value(), 1003, 1e-6); // a built slice adds its one again
    chart.setData(a);
    EXPECT_FALSE(chart.animating());
    chart.setData({{100000, Qt::red}, {10, Qt::blue}});
    EXPECT_TRUE(chart.animating());
    EXPECT_NEAR(chart.currentSlices()[0].value(), 1002, 1e-6); // jumps to the previous list
    ASSERT_TRUE(qvtest::waitUntil([&] { return !chart.animating(); }));
    EXPECT_NEAR(chart.currentSlices()[0].value(), 100002, 1e-6);
    chart.setData(a);
    EXPECT_TRUE(chart.animating());
    chart.setData({{100000, Qt::red}, {10, Qt::blue}});
    f.render.setActive(false);
    EXPECT_FALSE(chart.animating());
    EXPECT_NEAR(chart.currentSlices()[0].value(), 100002, 1e-6);
    const QImage img = draw(chart);
    EXPECT_GT(qAlpha(img.pixel(5, 40)), 0);  // the ring's left side
    EXPECT_EQ(qAlpha(img.pixel(40, 2)), 0);  // the gap at the top
    EXPECT_EQ(qAlpha(img.pixel(40, 40)), 0); // no centre wedge
}
