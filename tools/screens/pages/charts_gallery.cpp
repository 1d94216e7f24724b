// The line and donut charts at card size: a speed-like curve of 32 samples, a flat line, two and six slices,
// and two empty slices sharing the ring.

#include "checks/screen_checks.h"
#include "widgets/card.h"
#include "widgets/charts.h"
#include "widgets/grid.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <functional>

namespace charts_gallery {

// Wraps a chart in a filled card under its caption. The card is returned without a parent, so the
// caller has to place it, which build() does by adding it to the grid at once. The layout makes
// the chart a child of body.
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

    // One closure for each chart, run together by colour() below: once at the end of the build,
    // then again on each theme change.
    QList<std::function<void()>> colourings;
    QList<QPointF> speed;
    // Two sines over a rising drift of 900 a step. At i = 10 both sines are near -1, yet the drift
    // keeps the value at about 8,100, so the curve stays above zero.
    for (int i = 0; i < 32; ++i)
        speed.append(QPointF(i, 40e3 + 30e3 * std::sin(i * 0.45) + 12e3 * std::sin(i * 1.7) + i * 900));
    // The charts take their colours from the caller, which gives them again on a theme change, as the
    // dashboard's cards do.
    auto* line = new qv::LineChart(ctx);
    line->setPoints(speed);
    grid->addWidget(panel(ctx, QStringLiteral("32 samples"), line), {2, 1});
    colourings.append([line, &t] { line->setColor(t.color(qv::SchemeRole::primary)); });

    auto* flat = new qv::LineChart(ctx);
    // The y values are all equal, so their range is zero and gives a chart nothing to scale by.
    flat->setPoints({{0, 5}, {1, 5}, {2, 5}, {3, 5}});
    grid->addWidget(panel(ctx, QStringLiteral("flat"), flat), {2, 1});
    colourings.append([flat, &t] { flat->setColor(t.color(qv::SchemeRole::tertiary)); });

    using Role = qv::SchemeRole;
    // The slices are kept as roles, not colours, so each run of the closure looks the colours up
    // in the theme as it is then.
    const auto donut = [&](QString caption, QList<std::pair<double, Role>> slices) {
        auto* chart = new qv::DonutChart(ctx);
        // Set before colour() hands over the first data, so the zero duration already holds for
        // it.
        chart->setDuration(0);
        colourings.append([chart, slices, &t] {
            QList<qv::DonutChartData> data;
            for (const auto& [value, role] : slices)
                data.append({value, t.color(role)});
            chart->setData(data);
        });
        grid->addWidget(panel(ctx, std::move(caption), chart), {1, 1});
    };
    // The first value is about 1.4% of the total, a sliver of some 5 degrees beside a nearly full
    // ring.
    donut(QStringLiteral("up / down"), {{1.2e6, Role::primary}, {8.4e7, Role::tertiary}});
    // The values add up to 3265: the 5 comes to about half a degree of the ring, the 2000 to over
    // 60%.
    donut(QStringLiteral("six slices"), {{5, Role::primary},
                                         {40, Role::secondary},
                                         {300, Role::tertiary},
                                         {2000, Role::error},
                                         {20, Role::primaryContainer},
                                         {900, Role::outline}});
    // The total is zero here, so no share can be had by dividing by it.
    donut(QStringLiteral("both zero"), {{0, Role::primary}, {0, Role::tertiary}});
    donut(QStringLiteral("none"), {});
    // This copies the list, so it must come after the last chart is added; a closure appended
    // later would not be run.
    const auto colour = [colourings] {
        for (const auto& c : colourings)
            c();
    };
    colour();
    // With page as the context object the connection ends when the page is destroyed, so the
    // closures' raw chart pointers are not used after that.
    QObject::connect(&t, &qv::Theme::changed, page, colour);
    qv::declareSampleData(page); // the captions are the gallery's
    return page;
}

qv::ScreenRegistration reg(QStringLiteral("charts"), build);

} // namespace charts_gallery
