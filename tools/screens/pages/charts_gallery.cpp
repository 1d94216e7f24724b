// The line and donut charts at card size: a speed-like curve of 32 samples, a flat line, two and six slices,
// and two empty slices sharing the ring.

#include "widgets/card.h"
#include "widgets/charts.h"
#include "widgets/grid.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace charts_gallery {

qv::CommonCard* panel(qv::ViewContext& ctx, const QString& caption, QWidget* chart) {
    auto* card = new qv::CommonCard(ctx, qv::CommonCardType::filled);
    card->setInfo(qv::Info{caption, {}});
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    const int m = int(ctx.theme().ap(16));
    box->setContentsMargins(m, 0, m, m);
    box->addWidget(chart);
    card->setChild(body);
    return card;
}

QWidget* build(qv::ScreenFrame& f) {
    auto& ctx = f.ctx;
    const qv::Theme& t = ctx.theme();
    auto* page = new QWidget;
    auto* grid = new qv::Grid(page);
    const int m = int(t.mAp(14));
    grid->setContentsMargins(m * 2, m * 2, m * 2, m * 2);
    const bool narrow = f.window->width() <= 600;
    grid->setCrossAxisCount(narrow ? 2 : 4);
    grid->setCrossAxisSpacing(m);
    grid->setMainAxisSpacing(m);

    QList<QPointF> speed;
    for (int i = 0; i < 32; ++i)
        speed.append(QPointF(i, 40e3 + 30e3 * std::sin(i * 0.45) + 12e3 * std::sin(i * 1.7) + i * 900));
    auto* line = new qv::LineChart(ctx);
    line->setColor(t.color(qv::SchemeRole::primary));
    line->setPoints(speed);
    grid->addWidget(panel(ctx, QStringLiteral("32 samples"), line), {2, 1});

    auto* flat = new qv::LineChart(ctx);
    flat->setColor(t.color(qv::SchemeRole::tertiary));
    flat->setPoints({{0, 5}, {1, 5}, {2, 5}, {3, 5}});
    grid->addWidget(panel(ctx, QStringLiteral("flat"), flat), {2, 1});

    const auto donut = [&](QString caption, QList<qv::DonutChartData> data) {
        auto* chart = new qv::DonutChart(ctx);
        chart->setDuration(0);
        chart->setData(data);
        grid->addWidget(panel(ctx, std::move(caption), chart), {1, 1});
    };
    donut(QStringLiteral("up / down"),
          {{1.2e6, t.color(qv::SchemeRole::primary)}, {8.4e7, t.color(qv::SchemeRole::tertiary)}});
    donut(QStringLiteral("six slices"), {{5, t.color(qv::SchemeRole::primary)},
                                         {40, t.color(qv::SchemeRole::secondary)},
                                         {300, t.color(qv::SchemeRole::tertiary)},
                                         {2000, t.color(qv::SchemeRole::error)},
                                         {20, t.color(qv::SchemeRole::primaryContainer)},
                                         {900, t.color(qv::SchemeRole::outline)}});
    donut(QStringLiteral("both zero"),
          {{0, t.color(qv::SchemeRole::primary)}, {0, t.color(qv::SchemeRole::tertiary)}});
    donut(QStringLiteral("none"), {});
    return page;
}

qv::ScreenRegistration reg(QStringLiteral("charts"), build);

} // namespace charts_gallery
