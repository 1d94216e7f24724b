#include "widgets/scroll_behavior.h"

#include "checks/screen_checks.h"
#include "widgets/scroll_bar.h"
#include "widgets/theme.h"

#include "support/test_support.h"

#include <memory>

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

using namespace qv;

namespace {

struct List {
    QStringListModel model;
    QListView view;
    List() {
        QStringList rows;
        for (int i = 0; i < 200; ++i)
            rows << QStringLiteral("row %1").arg(i);
        model.setStringList(rows);
        view.setModel(&model);
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(300, 400);
        ClampingScroll::attach(&view);
        view.show();
    }
    QScrollBar* bar() { return view.verticalScrollBar(); }
    // Presses at from, moves in steps of dy with a pause of stepMs between them, waits restMs and lets go.
    void drag(QPoint from, int steps, int dy, int stepMs, int restMs = 0) {
        QWidget* vp = view.viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QPoint at = from;
        for (int i = 0; i < steps; ++i) {
            at.ry() += dy;
            QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(vp, &move);
            if (stepMs > 0 && i + 1 < steps) QTest::qWait(stepMs);
        }
        if (restMs > 0) QTest::qWait(restMs);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST(ClampingScroll, ADragPastTheEndShowsTheEndAndNothingOvershoots) {
    List l;
    ASSERT_GT(l.bar()->maximum(), 1000);
    const QPoint viewport = l.view.viewport()->pos(); // inside the frame
    // Dragging up by far more than the content scrolls to the end and no further.
    l.bar()->setValue(l.bar()->maximum() - 100);
    l.drag(QPoint(150, 380), 40, -20, 0);
    EXPECT_EQ(l.bar()->value(), l.bar()->maximum());
    EXPECT_EQ(l.view.viewport()->pos(), viewport);
    // The other way: the start.
    l.bar()->setValue(100);
    l.drag(QPoint(150, 20), 40, 20, 0);
    EXPECT_EQ(l.bar()->value(), 0);
    EXPECT_EQ(l.view.viewport()->pos(), viewport);
}

TEST(ClampingScroll, AFlingSlowsDownAndStopsAtTheEnd) {
    List l;
    l.bar()->setValue(0);
    // A quick short drag let go in motion flings on.
    l.drag(QPoint(150, 300), 5, -30, 5);
    const int afterDrag = l.bar()->value();
    auto* scroll = ClampingScroll::of(&l.view);
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->isFlinging());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !scroll->isFlinging(); }, 5000));
    EXPECT_GT(l.bar()->value(), afterDrag);

    // A fling near the end stops there.
    l.bar()->setValue(l.bar()->maximum() - 50);
    l.drag(QPoint(150, 300), 5, -40, 5);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !scroll->isFlinging(); }, 5000));
    EXPECT_EQ(l.bar()->value(), l.bar()->maximum());

    // A drag that came to rest before it was let go does not fling.
    l.bar()->setValue(500);
    l.drag(QPoint(150, 300), 3, -20, 10, 200);
    EXPECT_FALSE(scroll->isFlinging());
}

TEST(ClampingScroll, APressThatDoesNotMoveIsAClick) {
    List l;
    QSignalSpy clicked(&l.view, &QAbstractItemView::clicked);
    const QRect row = l.view.visualRect(l.model.index(2, 0));
    QTest::mouseClick(l.view.viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(clicked.count(), 1);
    // A drag is no click.
    l.drag(row.center(), 4, -10, 0);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(CommonScrollBar, FollowsTheListAndDragsIt) {
    Theme theme;
    List l;
    CommonScrollBar* bar = CommonScrollBar::attach(&l.view, theme);
    EXPECT_EQ(CommonScrollBar::attach(&l.view, theme), bar);
    EXPECT_FALSE(l.bar()->isVisible()) << "the list's own bar is hidden";
    ASSERT_TRUE(bar->isVisible());
    const QRect viewport = l.view.viewport()->geometry();
    EXPECT_EQ(bar->geometry(), QRect(viewport.right() - 5, viewport.top(), 6, viewport.height()));

    // The thumb shows only once the list scrolls; its place follows the position.
    EXPECT_EQ(bar->thumbOpacity(), 0);
    l.bar()->setValue(l.bar()->maximum() / 2);
    EXPECT_EQ(bar->thumbOpacity(), 1);
    const QRect thumb = bar->thumbRect();
    EXPECT_NEAR(thumb.center().y(), bar->height() / 2, thumb.height() / 2 + 1);

    // Dragging the thumb to the bottom scrolls to the end; a press on the track above pages up.
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(3, bar->height() + 50), bar->mapToGlobal(QPointF(3, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, bar->height() - 1));
    EXPECT_EQ(l.bar()->value(), l.bar()->maximum());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(3, 2));
    EXPECT_EQ(l.bar()->value(), l.bar()->maximum() - l.bar()->pageStep());

    // Kept shown, the thumb does not wait for a scroll; a list that fits shows no bar.
    List kept;
    EXPECT_EQ(CommonScrollBar::attach(&kept.view, theme, {.thumbVisibility = true})->thumbOpacity(), 1);
    kept.model.setStringList({QStringLiteral("one row")});
    EXPECT_TRUE(qvtest::waitUntil([&] { return !CommonScrollBar::of(&kept.view)->isVisible(); }));
}

// While the application's style lives, every area shown that allows the platform's vertical bar gets the thin
// one in its place; the horizontal one, asked for, lies along the bottom and drags sideways. An area that
// allows none gets none.
TEST(CommonScrollBars, EveryAreaShownGetsTheApplicationsBarsInThePlatformsPlace) {
    Theme theme;
    auto style = std::make_unique<CommonScrollBars>(theme);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(300, 200);
    auto* area = new QScrollArea(&window);
    area->setGeometry(window.rect());
    auto* wide = new QWidget;
    wide->setMinimumSize(900, 900);
    area->setWidget(wide);
    auto* closed = new QScrollArea(&window);
    closed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    closed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.show();
    ASSERT_TRUE(CommonScrollBar::of(area));
    // Sideways the owner asks for the bar.
    CommonScrollBar* across = CommonScrollBar::attachHorizontal(area, theme);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->orientation(), Qt::Horizontal);
    EXPECT_TRUE(platformScrollBarFindings(&window).isEmpty())
        << platformScrollBarFindings(&window).join('\n').toStdString();
    EXPECT_FALSE(CommonScrollBar::of(closed) || CommonScrollBar::horizontalOf(closed));

    const QRect viewport = area->viewport()->geometry();
    EXPECT_EQ(across->geometry(), QRect(viewport.left(), viewport.bottom() - 5, viewport.width(), 6));
    QScrollBar* position = area->horizontalScrollBar();
    const QRect thumb = across->thumbRect();
    ASSERT_FALSE(thumb.isEmpty());
    QTest::mousePress(across, Qt::LeftButton, {}, thumb.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(across->width() + 50, 3), across->mapToGlobal(QPointF(0, 3)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(across, &move);
    QTest::mouseRelease(across, Qt::LeftButton, {}, QPoint(across->width() - 1, 3));
    EXPECT_EQ(position->value(), position->maximum());

    // Without the style, an area keeps the platform's bars.
    style.reset();
    auto* later = new QScrollArea(&window);
    later->show();
    EXPECT_FALSE(CommonScrollBar::of(later));
}
