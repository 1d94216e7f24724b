// The editable grid of the dashboard while editing: 13 cards wobbling, one frame every 16 ms. Each iteration
// moves the wobble on by one frame and paints the whole grid, as the window's backing store would; the time
// is GUI-thread time per frame. A second case paints frames while a dragged card makes the others glide.

#include "base/state.h"
#include "widgets/motion.h"
#include "widgets/super_grid.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

class Card : public QWidget {
public:
    Card(ViewContext& ctx, int lines) : ctx_(ctx), lines_(lines) {}
    QSize sizeHint() const override { return {100, 56 + 20 * lines_}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(shape, ctx_.theme().color(SchemeRole::surfaceContainerHigh));
        p.setFont(ctx_.theme().font(TextStyle::titleSmall));
        p.drawText(QPointF(16, 30), QStringLiteral("Card"));
        for (int i = 0; i < lines_; ++i)
            p.fillRect(QRectF(16, 44 + 20 * i, width() * 0.6, 10), ctx_.theme().color(SchemeRole::primary));
    }

private:
    ViewContext& ctx_;
    int lines_;
};

struct Bench {
    StateContainer state;
    Theme theme{SchemeRoles::baseline(false), 1.0};
    RenderGate render;
    ViewContext ctx{{&state, &theme, &render}};
    std::unique_ptr<SuperGrid> grid;
    QAbstractAnimation* shake = nullptr;
    QImage frame;

    Bench() {
        const GridItem spans[] = {{4, std::nullopt}, {2, std::nullopt}, {2, std::nullopt}, {1, 1}, {1, 1},
                                  {2, std::nullopt}, {2, std::nullopt}, {2, std::nullopt}, {1, 1}, {1, 1},
                                  {4, std::nullopt}, {2, std::nullopt}, {2, std::nullopt}};
        QList<SuperGridItem> items;
        int i = 0;
        for (const GridItem& g : spans)
            items.append({new Card(ctx, 1 + i++ % 3), g});
        grid = std::make_unique<SuperGrid>(ctx, items, 4, 14.0, 14.0, [] {});
        grid->resize(1008, grid->heightForWidth(1008));
        grid->setAttribute(Qt::WA_DontShowOnScreen);
        grid->show();
        QCoreApplication::processEvents();
        shake = grid->findChild<QAbstractAnimation*>(QStringLiteral("shakeController"));
        shake->pause(); // frames are stepped by hand
        frame = QImage(grid->size() * grid->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(grid->devicePixelRatioF());
    }
    void paintFrame(int n) {
        shake->setCurrentTime((n * 16) % 240);
        frame.fill(Qt::transparent);
        grid->render(&frame);
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, grid->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(grid.get(), &e);
    }
};

void BM_WobblingFrame(benchmark::State& state) {
    Bench b;
    int n = 0;
    b.paintFrame(n++); // the first frame takes the snapshots of the cards
    for (auto _ : state)
        b.paintFrame(n++);
    state.SetLabel("13 tiles, GUI-thread time per frame");
}
BENCHMARK(BM_WobblingFrame)->Unit(benchmark::kMillisecond);

void BM_DraggingFrame(benchmark::State& state) {
    Bench b;
    // Drag the first card down over the others; the glide animations run while frames are painted.
    const QPointF from = b.grid->slotRect(0).center();
    b.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    b.mouse(QEvent::MouseMove, from + QPointF(0, 40), Qt::LeftButton);
    int n = 0;
    for (auto _ : state) {
        b.mouse(QEvent::MouseMove, from + QPointF((n * 7) % 600, 40 + (n * 5) % 300), Qt::LeftButton);
        b.paintFrame(n++);
    }
    b.mouse(QEvent::MouseButtonRelease, from, Qt::NoButton);
    state.SetLabel("13 tiles, one dragged, GUI-thread time per frame");
}
BENCHMARK(BM_DraggingFrame)->Unit(benchmark::kMillisecond);

} // namespace
