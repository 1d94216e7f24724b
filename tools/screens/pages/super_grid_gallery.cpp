// The editable grid as the dashboard shows it while editing: cards of mixed spans, each wobbling with its
// delete button on the top-right corner.

#include "checks/screen_checks.h"
#include "widgets/screen_gallery.h"
#include "widgets/super_grid.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace super_grid_gallery {

// A stand-in dashboard card: a title and a line of content on the card colours.
class SampleCard : public QWidget {
public:
    SampleCard(qv::ViewContext& ctx, QString title, int lines)
        : ctx_(ctx), title_(std::move(title)), lines_(lines) {}
    QSize sizeHint() const override { return {100, 56 + 20 * lines_}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const qv::Theme& t = ctx_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(shape, t.color(qv::SchemeRole::surfaceContainerHigh));
        p.setPen(t.color(qv::SchemeRole::onSurfaceVariant));
        p.setFont(t.font(qv::TextStyle::titleSmall));
        p.drawText(QRectF(16, 12, width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter, title_);
        for (int i = 0; i < lines_; ++i) {
            const QRectF bar(16, 44 + 20 * i, (width() - 32) * (0.9 - 0.2 * (i % 3)), 10);
            p.fillRect(bar, qv::opacity30(t.color(qv::SchemeRole::primary)));
        }
    }

private:
    qv::ViewContext& ctx_;
    QString title_;
    int lines_;
};

QWidget* build(qv::ScreenFrame& f, bool dragging) {
    struct Tile {
        const char* title;
        int span;
        std::optional<int> cells;
        int lines;
    };
    const Tile tiles[] = {{"Network speed", 4, std::nullopt, 3},
                          {"Outbound mode", 2, std::nullopt, 2},
                          {"Traffic usage", 2, std::nullopt, 2},
                          {"TUN", 1, 1, 1},
                          {"System proxy", 1, 1, 1},
                          {"Intranet IP", 2, std::nullopt, 1},
                          {"Memory", 2, std::nullopt, 1}};
    QList<qv::SuperGridItem> items;
    for (const Tile& t : tiles)
        items.append(
            {new SampleCard(f.ctx, QString::fromUtf8(t.title), t.lines), qv::GridItem{t.span, t.cells}});
    const int columns = f.window->width() > 600 ? 4 : 2;
    auto* scroll = new QScrollArea(f.window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    auto* grid = new qv::SuperGrid(f.ctx, items, columns, 14, 14, {}, page);
    column->addWidget(grid);
    column->addStretch();
    scroll->setWidget(page);
    if (dragging) {
        // Pick up the TUN card and hold it over the first card, so that the picture shows the lifted copy,
        // the faded place it left and the others on their way to the new order.
        QTimer::singleShot(60, grid, [grid] {
            const QPointF from = grid->slotRect(3).center();
            const QPointF to = grid->slotRect(0).center() + QPointF(-grid->slotRect(0).width() / 4, 0);
            const auto send = [grid](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
                QMouseEvent e(type, at, grid->mapToGlobal(at), Qt::LeftButton, buttons, {});
                QCoreApplication::sendEvent(grid, &e);
            };
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            send(QEvent::MouseMove, from + QPointF(0, -20), Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::LeftButton);
            // The copy is lifted past the window's top on purpose.
            if (QWidget* copy = grid->dragCopy()) qv::declareOverflowOnPurpose(copy);
        });
    }
    return scroll;
}

qv::ScreenRegistration reg(QStringLiteral("super_grid"), [](qv::ScreenFrame& f) { return build(f, false); });
qv::ScreenRegistration dragReg(QStringLiteral("super_grid_drag"),
                               [](qv::ScreenFrame& f) { return build(f, true); });

} // namespace super_grid_gallery
