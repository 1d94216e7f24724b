// GUI-thread time of one paint of the dashboard's charts at card size: a line chart of 32 samples and a
// donut of 6 slices, drawn offscreen into an image the way the window backing store is.

#include "base/state.h"
#include "widgets/charts.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cmath>

namespace {

struct Context {
    qv::StateContainer state;
    qv::Theme theme{qv::SchemeRoles::baseline(false), 1.0};
    qv::RenderGate render;
    qv::ViewContext ctx{{&state, &theme, &render}};
};

QList<QPointF> samples(int shift) {
    QList<QPointF> pts;
    for (int i = 0; i < 32; ++i)
        pts.append(
            QPointF(i, 4e4 + 3e4 * std::sin((i + shift) * 0.45) + 1.2e4 * std::sin((i + shift) * 1.7)));
    return pts;
}

QList<qv::DonutChartData> slices(int shift) {
    QList<qv::DonutChartData> data;
    for (int i = 0; i < 6; ++i)
        data.append(
            qv::DonutChartData(std::pow(10.0, 2 + (i + shift) % 6), QColor::fromHsv(i * 60, 200, 200)));
    return data;
}

// Paints w once per iteration, after `beforeEach` (such as new data) inside the timed loop.
template <typename BeforeEach> void paintFrames(benchmark::State& state, QWidget& w, BeforeEach beforeEach) {
    QImage frame(w.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        beforeEach();
        frame.fill(Qt::transparent);
        w.render(&frame, {}, {}, QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void paintFrames(benchmark::State& state, QWidget& w) {
    paintFrames(state, w, [] {});
}

void BM_LineChartPaint(benchmark::State& state) {
    Context c;
    qv::LineChart chart(c.ctx);
    chart.resize(340, 140);
    chart.setColor(c.theme.color(qv::SchemeRole::primary));
    chart.setPoints(samples(0));
    paintFrames(state, chart);
}
BENCHMARK(BM_LineChartPaint)->Unit(benchmark::kMillisecond);

// New samples before every paint: the normalising and the path are made again each time.
void BM_LineChartNewSamplesAndPaint(benchmark::State& state) {
    Context c;
    qv::LineChart chart(c.ctx);
    chart.resize(340, 140);
    chart.setColor(c.theme.color(qv::SchemeRole::primary));
    int i = 0;
    paintFrames(state, chart, [&] { chart.setPoints(samples(++i)); });
}
BENCHMARK(BM_LineChartNewSamplesAndPaint)->Unit(benchmark::kMillisecond);

void BM_DonutChartPaint(benchmark::State& state) {
    Context c;
    qv::DonutChart chart(c.ctx);
    chart.resize(140, 140);
    chart.setDuration(0);
    chart.setData(slices(0));
    paintFrames(state, chart);
}
BENCHMARK(BM_DonutChartPaint)->Unit(benchmark::kMillisecond);

// New slices before every paint: the slices are tweened from the previous list again each time.
void BM_DonutChartNewSlicesAndPaint(benchmark::State& state) {
    Context c;
    qv::DonutChart chart(c.ctx);
    chart.resize(140, 140);
    chart.setDuration(0);
    const QList<qv::DonutChartData> lists[2] = {slices(0), slices(3)};
    int i = 0;
    paintFrames(state, chart, [&] {
        chart.setData(lists[++i % 2]); // the other instance each frame
        chart.currentSlices();
    });
}
BENCHMARK(BM_DonutChartNewSlicesAndPaint)->Unit(benchmark::kMillisecond);

} // namespace
