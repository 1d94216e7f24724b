/*
 * Drives SuperGrid with synthetic mouse events and checks dragging, dropping, deleting, painting
 * and automatic scrolling. Most tests use GridFixture, which counts the grid's update callbacks
 * and starts them from one known update. A drag goes from press through a quiet hover, timed by a
 * fake clock, to a drop that flies into its slot; the new order is only a preview until the grid
 * is idle again. Glides and flights are waited for with waitUntil, and the ordering and packing
 * functions are tested without a grid.
 */
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/super_grid.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace qv;

namespace {

// Paints its whole area in one colour, so a single pixel is enough to tell whether the content was
// drawn at a given place.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor c) : color_(c) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// Four columns of 95 px square cells with 10 px gaps: tile i of the first row at x = 105 i, below the 8 px
// margin the delete buttons reach into.
struct GridFixture {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    qvtest::FakeClock clock;
    // Weak pointers, so a test can tell whether a content widget is still alive after its tile was
    // deleted.
    QList<QPointer<QWidget>> contents;
    int updates = 0;
    // Declared last and so destroyed first, while the clock, the context and the counter its
    // callback increments still exist. Being a unique_ptr, it can also be reset in the middle of a
    // test.
    std::unique_ptr<SuperGrid> grid;

    explicit GridFixture(int count) {
        QList<SuperGridItem> items;
        for (int i = 0; i < count; ++i) {
            auto* w = new Swatch(QColor::fromHsv(i * 50, 200, 220));
            contents.append(w);
            items.append({w, GridItem{1, 1}});
        }
        grid = std::make_unique<SuperGrid>(ctx, items, 4, 10.0, 10.0, [this] { ++updates; });
        // 4 * 95 + 3 * 10 = 410, and the margin for the delete buttons adds 8, hence 418.
        grid->resize(418, grid->heightForWidth(418));
        grid->show();
        // The grid reports once after it is set up. Waiting for that gives each test a fixed base:
        // 1 now, 2 after the first finished drop or deletion.
        EXPECT_TRUE(qvtest::waitUntil([&] { return updates == 1; }));
    }
    QPointF centre(int i) const { return grid->slotRect(i).center(); }
    // Sends the event to the grid synchronously in the grid's own coordinates, without a search
    // for the widget under the pointer. The buttons argument is the state after the event, so it
    // is empty for a release.
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, grid->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(grid.get(), &e);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void move(QPointF at) { send(QEvent::MouseMove, at, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }
    QList<QWidget*> order() const {
        QList<QWidget*> out;
        for (const SuperGridItem& it : grid->items())
            out.append(it.content);
        return out;
    }
    QList<QWidget*> contentsIn(std::initializer_list<int> idx) const {
        QList<QWidget*> out;
        for (int i : idx)
            out.append(contents[i]);
        return out;
    }
    bool idle() const { return grid->phase() == SuperGrid::Phase::idle; }
};

} // namespace

TEST(SuperGridOrder, MovesAndThePreviewPacking) {
    struct Move {
        QList<int> order;
        int from, to;
        QList<int> want;
    };
    // from and to are positions in the order, not tile numbers, and the tile is taken out before
    // it is inserted: {0, 1, 2, 3} with 0 to 2 becomes {1, 2, 3} and then {1, 2, 0, 3}. The last
    // case undoes the first.
    for (const Move& m : {Move{{0, 1, 2, 3}, 0, 2, {1, 2, 0, 3}}, Move{{0, 1, 2, 3}, 3, 1, {0, 3, 1, 2}},
                          Move{{2, 0, 1}, 1, 1, {2, 0, 1}}, Move{{1, 2, 0, 3}, 2, 0, {0, 1, 2, 3}}})
        EXPECT_EQ(moveInDisplayOrder(m.order, m.from, m.to), m.want) << m.from << "->" << m.to;

    // Spans 2, 1, 2 with heights 100, 50, 50 in four columns of a 410 px grid with 10 px gaps: in list order
    // the preview lands where the span grid puts them; reordered, the short wide tile goes first.
    const QList<QSizeF> sizes{{200, 100}, {95, 50}, {200, 50}};
    const QSizeF box(410, 110);
    // The third tile is 200 wide and does not fit into the 95 px left beside the second at the
    // top, so it goes below that one, at y = 50 + 10.
    EXPECT_EQ(previewPositions({0, 1, 2}, sizes, box, 10, 10), (QList<QPointF>{{0, 0}, {210, 0}, {210, 60}}));
    // Sizes are looked up by tile number, but the positions come back in display order: (0, 0)
    // belongs to tile 2, (210, 0) to tile 0 and (0, 60) to tile 1.
    EXPECT_EQ(previewPositions({2, 0, 1}, sizes, box, 10, 10), (QList<QPointF>{{0, 0}, {210, 0}, {0, 60}}));
    // Tops closer than the tolerance count as equal: the left-most of them wins.
    EXPECT_EQ(previewPositions({0, 1, 2}, {{95, 50.5}, {95, 50}, {95, 10}}, {200, 200}, 10, 10),
              (QList<QPointF>{{0, 0}, {105, 0}, {0, 60.5}}));
}

TEST(SuperGrid, HoverReordersOnlyAfterAQuietTimeAndTheDropSpringsIntoTheSlot) {
    GridFixture f(5);
    f.press(f.centre(0));
    f.move(f.centre(1));
    EXPECT_EQ(f.grid->phase(), SuperGrid::Phase::dragging);
    f.clock.advance(200);
    f.move(f.centre(2)); // moved on before the quiet time: the last tile entered decides
    // Entering tile 2 restarted the wait. After 299 ms, 499 in all since tile 1 was entered,
    // nothing has moved; the next millisecond completes the 300 and reorders.
    f.clock.advance(299);
    EXPECT_EQ(f.grid->displayOrder(), (QList<int>{0, 1, 2, 3, 4}));
    f.clock.advance(1);
    EXPECT_EQ(f.grid->displayOrder(), (QList<int>{1, 2, 0, 3, 4}));
    // The others glide toward their new places.
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return f.grid->visualRect(1).topLeft() == f.grid->slotRect(0).topLeft(); }));
    // The display order has changed but the item list has not, so the owner has heard nothing yet.
    EXPECT_EQ(f.updates, 1);

    f.release(f.centre(2));
    EXPECT_EQ(f.grid->phase(), SuperGrid::Phase::dropping);
    // While the tile flies in, presses (even on a delete button) do nothing.
    const QPointF button = f.grid->slotRect(3).topRight() + QPointF(-4, -4);
    f.press(button);
    f.release(button);
    // The completer's task stays open while the tile flies, so running it is the way to wait for
    // the end of the drop.
    auto done = f.grid->isTransformCompleter();
    EXPECT_TRUE(qvtest::run(std::move(done)));
    EXPECT_TRUE(f.idle());
    EXPECT_EQ(f.updates, 2);
    EXPECT_EQ(f.order(), f.contentsIn({1, 2, 0, 3, 4}));
    // The items themselves now stand in the new order, so the display order, which indexes into
    // them, returns to 0, 1, 2 and so on.
    EXPECT_EQ(f.grid->displayOrder(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(f.grid->deleteButtonRect(3).isEmpty()); // the press during the flight was not taken
}

TEST(SuperGrid, ReleasingWithoutAReorderStillFliesBackAndNotifies) {
    GridFixture f(3);
    f.press(f.centre(0));
    // The centre of the row is at y = 55.5, so the pointer ends at 255.5, far below the tiles'
    // lower edge at 103. No tile is entered, and even a long wait reorders nothing.
    f.move(f.centre(0) + QPointF(0, 200)); // below every tile
    f.clock.advance(1000);
    f.release(f.centre(0) + QPointF(0, 200));
    EXPECT_EQ(f.grid->phase(), SuperGrid::Phase::dropping);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.updates, 2);
    EXPECT_EQ(f.order(), f.contentsIn({0, 1, 2}));
    // With no drop running, the completer answers on a later turn.
    auto done = f.grid->isTransformCompleter();
    EXPECT_TRUE(qvtest::run(std::move(done)));
}

TEST(SuperGrid, DeleteButtonsTakePressesOutsideTheirTilesAndTheLastDeleteLeavesAnEmptyList) {
    GridFixture f(2);
    // The part of each button above its tile, outside the tile's rectangle; both pressed at once.
    for (int i : {1, 0}) {
        // For tile 0 this is (91, 4): above the tile's top at 8, but within the margin that its
        // delete button reaches into.
        const QPointF p = f.grid->slotRect(i).topRight() + QPointF(-4, -4);
        ASSERT_FALSE(f.grid->slotRect(i).contains(p));
        ASSERT_TRUE(f.grid->deleteButtonRect(i).contains(p));
        f.press(p);
        f.release(p);
        // The button disappears on release, before the tile has gone, so the same tile cannot be
        // deleted twice.
        EXPECT_TRUE(f.grid->deleteButtonRect(i).isEmpty());
    }
    EXPECT_EQ(f.updates, 1);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.grid->items().isEmpty(); }));
    EXPECT_EQ(f.grid->length(), 0);
    // No exact number, because the two deletions may be reported together or one by one.
    EXPECT_GE(f.updates, 2);
    // The owner's widgets survive their tiles.
    EXPECT_TRUE(f.contents[0] && f.contents[1]);
}

TEST(SuperGrid, DeletingOneTileKeepsTheOthersInOrder) {
    GridFixture f(4);
    const QPointF p = f.grid->slotRect(1).topRight() + QPointF(-4, -4);
    f.press(p);
    f.release(p);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.updates == 2; }));
    EXPECT_EQ(f.order(), f.contentsIn({0, 2, 3}));
    // The third tile has moved up into the freed slot: x = 95 + 10, below the 8 px margin.
    EXPECT_EQ(f.grid->slotRect(1).topLeft(), QPointF(105, 8));
}

TEST(SuperGrid, WobbleStopsWhileRenderingPausesAndNothingFiresAfterTheGridGoes) {
    GridFixture f(3);
    auto* shake = f.grid->findChild<QAbstractAnimation*>(QStringLiteral("shakeController"));
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Running);
    // Paused rather than stopped, so the wobble goes on from where it was when rendering resumes.
    f.render.setActive(false);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Paused);
    f.render.setActive(true);
    EXPECT_EQ(shake->state(), QAbstractAnimation::Running);

    // A hover waiting for its quiet time dies with the grid.
    f.press(f.centre(0));
    f.move(f.centre(1));
    QPointer<QAbstractAnimation> watched = shake;
    f.grid.reset();
    EXPECT_TRUE(watched.isNull());
    // Runs well past the 300 ms quiet time. A wait that had outlived the grid would now fire into
    // a deleted object, so getting through this line is itself the check.
    f.clock.advance(1000);
}

TEST(SuperGrid, TilesShowTheirContentLaidOutThoughItIsNeverShown) {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::ViewContext& ctx = view.ctx;
    auto* card = new QWidget;
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->addWidget(new Swatch(Qt::red));
    SuperGrid grid(ctx, {{card, GridItem{1, 1}}}, 1, 0, 0, {});
    grid.resize(208, grid.heightForWidth(208)); // one 200 px square tile
    grid.show();
    const QImage img = grid.grab().toImage();
    const QPointF c = grid.slotRect(0).center();
    EXPECT_EQ(img.pixelColor(c.toPoint()), QColor(Qt::red));
    // 15 px from the left lies within the card's 30 px margin, so red here would mean that the
    // swatch had been stretched over the tile instead of being laid out.
    EXPECT_NE(img.pixelColor((grid.slotRect(0).topLeft() + QPointF(15, 100)).toPoint()), QColor(Qt::red));
}

TEST(SuperGrid, DraggingPastTheViewportsEdgeScrollsTheEnclosingScrollView) {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::ViewContext& ctx = view.ctx;
    QList<SuperGridItem> items;
    for (int i = 0; i < 8; ++i)
        items.append({new Swatch(Qt::blue), GridItem{1, 1}});
    QScrollArea area;
    area.resize(240, 240);
    auto* grid = new SuperGrid(ctx, items, 1, 10, 10, {});
    area.setWidget(grid);
    // A QScrollArea leaves its widget's size alone unless told otherwise, so the grid is fitted to
    // the viewport's width by hand. Eight square tiles in one column then far exceed the view's
    // height.
    grid->resize(area.viewport()->width(), grid->heightForWidth(area.viewport()->width()));
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QPointF from = grid->slotRect(0).center();
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, grid->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(grid, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPointF(0, 150), Qt::LeftButton); // the tile now reaches below the view
    // No further mouse moves are sent, so the scrolling has to continue by itself while the
    // pointer rests past the edge.
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar->value() > 40; }));
    send(QEvent::MouseButtonRelease, from + QPointF(0, 150), Qt::NoButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return grid->phase() == SuperGrid::Phase::idle; }));
}
