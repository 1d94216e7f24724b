/*
 * Checks how a grid packs tiles into columns, first as plain arithmetic and then through a live
 * layout. placeGridTiles works on rectangles without widgets, and gridOrigin picks the spot for
 * one tile from the current column bottoms. The widget test repeats the spans and heights of the
 * first placement test, so both must give the same rectangles. The last test stands apart and
 * covers ActivateBox, which blocks or passes pointer input to its child.
 */
#include "widgets/grid.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

// With no cell count the callback decides the height, and it ignores the width it is offered.
GridTile tile(int span, qreal height) {
    return {{span, std::nullopt}, [height](qreal) { return height; }};
}

struct Natural : QWidget {
    explicit Natural(int h) : h(h) {}
    QSize sizeHint() const override { return {10, h}; }
    int h;
};

} // namespace

TEST(Grid, PlacesEachTileAtTheLowestFreePlaceLeftMostFirst) {
    // Four columns of stride 110 (width 430, gaps 10).
    const GridPlacement p = placeGridTiles({tile(2, 100), tile(1, 50), tile(2, 50)}, 4, 10, 10, 430);
    ASSERT_EQ(p.rects.size(), 3u);
    EXPECT_EQ(p.rects[0], QRectF(0, 0, 210, 100));
    EXPECT_EQ(p.rects[1], QRectF(220, 0, 100, 50));
    // After two tiles the columns are free from 110, 110, 60 and 0, gaps included. A span of two
    // therefore starts best at 60 over the last two columns, at x = 2 * 110.
    EXPECT_EQ(p.rects[2], QRectF(220, 60, 210, 50));
    EXPECT_DOUBLE_EQ(p.height, 110);

    // Too wide a span takes every column; a cell count fixes the height whatever the content wants.
    const GridPlacement q =
        placeGridTiles({tile(9, 20), {{1, 2}, [](qreal) { return 500.0; }}}, 3, 0, 0, 108);
    EXPECT_EQ(q.rects[0], QRectF(0, 0, 108, 20));
    // Three columns of 36 without gaps: two cells make 72, and the 500 from the callback plays no
    // part.
    EXPECT_EQ(q.rects[1], QRectF(0, 20, 36, 72));
    EXPECT_DOUBLE_EQ(q.height, 92);

    // The gap after the last tile is taken off the height, and with no tiles this still happens: 0
    // - 12.
    EXPECT_DOUBLE_EQ(placeGridTiles({}, 4, 10, 12, 400).height, -12);
}

TEST(Grid, ColumnBottomsWithinTheToleranceCountAsEqual) {
    struct Case {
        std::vector<double> bottoms;
        int span;
        int column;
        double top;
    };
    for (const Case& c : {
             Case{{10, 10.5, 100, 100}, 2, 0, 10},   // starts at the lower, overlapping by 0.5
             Case{{10.5, 10, 100, 100}, 2, 0, 10.5}, // the first of equal tops wins
             Case{{10, 12, 100, 100}, 2, 0, 12},
             Case{{50, 0, 20, 0}, 1, 1, 0},
             Case{{50, 0, 20, 0}, 2, 1, 20},
             Case{{0, 0}, 3, 0, std::numeric_limits<double>::infinity()},
         }) {
        // A span starts at the largest bottom it covers: 50, 0, 20, 0 with span 2 offers 50, 20
        // and 20, and the first 20 wins. A span wider than the grid fits nowhere, hence infinity.
        const GridOrigin o = gridOrigin(c.bottoms, c.span);
        EXPECT_EQ(o.column, c.column) << c.bottoms[0] << " span " << c.span;
        EXPECT_EQ(o.top, c.top) << c.bottoms[0] << " span " << c.span;
    }
}

TEST(Grid, LaysOutWidgetsAndRelayoutsOnlyOnChange) {
    QWidget host;
    auto* grid = new Grid(&host);
    grid->setCrossAxisCount(4);
    grid->setCrossAxisSpacing(10);
    grid->setMainAxisSpacing(10);
    // Declared after host so that they are destroyed first; a parent that still held them would
    // delete stack objects.
    Natural a(100), b(50), c(50);
    grid->addWidget(&a, {2});
    grid->addWidget(&b);
    grid->addWidget(&c, {2});
    EXPECT_EQ(grid->heightForWidth(430), 110);
    grid->setGeometry(QRect(0, 0, 430, 110));
    EXPECT_EQ(a.geometry(), QRect(0, 0, 210, 100));
    EXPECT_EQ(b.geometry(), QRect(220, 0, 100, 50));
    EXPECT_EQ(c.geometry(), QRect(220, 60, 210, 50));
    EXPECT_FALSE(grid->overflowed());
    EXPECT_EQ(grid->parentData(&c)->toString(), "crossAxisCellCount=2; mainAxisCellCount=null;");

    b.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // a cell count sizes it all the same
    // One cell is as high as a column is wide, 100. All four columns are then free from 110, so c
    // starts there and ends at 160.
    grid->setItem(&b, {2, 1});
    EXPECT_EQ(grid->heightForWidth(430), 160); // b moves beside a, c below both
    grid->setGeometry(QRect(0, 0, 430, 100));
    EXPECT_TRUE(grid->overflowed());
    EXPECT_EQ(b.geometry(), QRect(220, 0, 210, 100));
    EXPECT_EQ(*grid->parentData(&b)->fixedHeight, 100);
    EXPECT_EQ(c.geometry(), QRect(0, 110, 210, 50));
}

TEST(Grid, AnInactiveBoxSwallowsPointerInputAndKeepsItsChild) {
    auto* button = new QPushButton(QStringLiteral("x"));
    ActivateBox box(button, false);
    box.resize(100, 40);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QSignalSpy clicks(button, &QPushButton::clicked);
    // Through the window, so that the press is hit-tested like a real one.
    QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(box.child(), button);
    box.setActive(true);
    QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(clicks.count(), 1);
}
