// The span grid: tiles of one to four columns, square-cell and natural heights, packed lowest-first; an
// inactive box beside an active one.

#include "widgets/card.h"
#include "widgets/grid.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace grid_gallery {

// Fills a scrollable grid with cards whose spans and heights come from a table, and registers it
// as a screen. The build step sets the column count from the window width and the gaps from the
// theme, then makes a card for each table entry. Span and cell count go to the grid separately
// from the card, so a card's label reports what was asked for and not what the grid made of it.
qv::CommonCard* tile(qv::ViewContext& ctx, const QString& text, std::optional<int> natural, bool filled) {
    auto* card = new qv::CommonCard(ctx, filled ? qv::CommonCardType::filled : qv::CommonCardType::plain);
    card->setInfo(qv::Info{text, {}});
    auto* body = new QWidget;
    if (natural) body->setFixedHeight(*natural);
    card->setChild(body);
    card->setOnPressed([] {});
    return card;
}

QWidget* build(qv::ScreenFrame& f) {
    auto& ctx = f.ctx;
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Hides the bar so that it takes no width from the columns; the page still scrolls.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* grid = new qv::Grid(page);
    const qv::Theme& t = ctx.theme();
    const int m = int(t.mAp(14));
    grid->setContentsMargins(m * 2, m * 2, m * 2, m * 2);
    // Decided once while building, with 600 itself counted as narrow.
    const bool narrow = f.window->width() <= 600;
    grid->setCrossAxisCount(narrow ? 8 : 16);
    grid->setCrossAxisSpacing(t.mAp(14));
    grid->setMainAxisSpacing(t.mAp(14));
    // An entry without cells asks for its natural height, and natural then fixes the height of the
    // card's body.
    struct Spec {
        int span;
        std::optional<int> cells;
        std::optional<int> natural;
    };
    // The spans of 16 and 99 are deliberate extremes: 16 fills a wide grid but exceeds the 8
    // columns of a narrow one, and 99 exceeds both.
    const std::vector<Spec> specs = {
        {8, 4, {}},  {8, 2, {}}, {4, 2, {}}, {4, 2, {}}, {4, {}, 80}, {4, {}, 40}, {8, {}, 16},
        {16, {}, 0}, {4, 2, {}}, {4, 2, {}}, {4, 2, {}}, {4, 2, {}},  {99, 1, {}},
    };
    for (size_t i = 0; i < specs.size(); ++i) {
        const Spec& s = specs[i];
        const QString text = s.cells ? QStringLiteral("%1 × %2").arg(s.span).arg(*s.cells)
                                     : QStringLiteral("%1 × natural").arg(s.span);
        // Entries 1, 4, 7 and 10 come out plain and the others filled.
        grid->addWidget(tile(ctx, text, s.natural, i % 3 != 1), {s.span, s.cells});
    }
    scroll->setWidget(page);
    return scroll;
}

qv::ScreenRegistration reg(QStringLiteral("grid"), build);

} // namespace grid_gallery
