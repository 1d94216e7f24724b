/*
 * Drives a tab bar with synthetic mouse events and checks which choice it reports, where its
 * highlight thumb sits and how its labels are drawn. The interaction tests build a Bar, click or
 * drag on it, then compare the recorded onChanged values with highlightedIndex and thumbRect. The
 * two can differ: a tap only reports and waits for setSelected, while a drag moves the thumb
 * itself. The geometry functions are tested without a widget, and label wrapping through the
 * TextAudit switch.
 */
#include "checks/screen_checks.h"
#include "models/config_parts.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/tab_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace qv;

namespace {

// Declaration order matters: state and view come before bar, which is built from ctx. The
// onChanged handler captures this, so a Bar must stay where it was constructed.
struct Bar {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    CommonTabBar bar{ctx};
    QList<QVariant> calls;
    // Three segments of 99 px (299 wide, two 1 px separators).
    explicit Bar(QVariant selected = QStringLiteral("rule")) {
        bar.setChoices({{QStringLiteral("rule"), QStringLiteral("Rule")},
                        {QStringLiteral("global"), QStringLiteral("Global")},
                        {QStringLiteral("direct"), QStringLiteral("Direct")}});
        bar.setSelected(selected);
        bar.onChanged = [this](const QVariant& v) { calls.append(v); };
        bar.resize(299, bar.sizeHint().height());
        bar.show();
    }
    // The pitch is 100, a segment and its separator, so segment 1 starts at 100 and is probed at
    // 150.
    QPoint at(int segment) const { return QPoint(segment * 100 + 50, bar.height() / 2); }
    void drag(QPoint from, const QList<QPoint>& path) {
        QTest::mousePress(&bar, Qt::LeftButton, {}, from);
        for (const QPoint& p : path)
            QTest::mouseMove(&bar, p);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, path.isEmpty() ? from : path.last());
    }
};

} // namespace

TEST(CommonTabBar, SegmentWidthsAndPositions) {
    // A tight width shares it equally whatever the labels; loose ones give label + 20 within the bounds.
    EXPECT_DOUBLE_EQ(tabSegmentWidth(300, 300, 3, 500), 298.0 / 3);
    EXPECT_DOUBLE_EQ(tabSegmentWidth(0, 1000, 2, 40), 60);
    EXPECT_DOUBLE_EQ(tabSegmentWidth(0, 101, 2, 400), 50);
    struct Case {
        double x;
        bool rtl;
        int segment;
    };
    // 99.5 lies in the separator and goes to the segment after it. Positions beyond either end
    // clamp, and right-to-left mirrors the order, so a far right x there gives segment 0.
    for (const Case& c : {Case{0, false, 0}, Case{99, false, 0}, Case{99.5, false, 1}, Case{250, false, 2},
                          Case{5000, false, 2}, Case{-5, false, 0}, Case{10, true, 2}, Case{5000, true, 0}})
        EXPECT_EQ(tabSegmentAt(c.x, 99, 3, c.rtl), c.segment) << c.x << (c.rtl ? " rtl" : "");
}

TEST(CommonTabBar, ATapReportsTheOtherSegmentAndLeavesTheThumbToTheOwner) {
    Bar b;
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, b.at(0));
    EXPECT_TRUE(b.calls.isEmpty()); // the selected one: nothing
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, b.at(2));
    ASSERT_EQ(b.calls.size(), 1);
    EXPECT_EQ(b.calls[0].toString(), "direct");
    EXPECT_EQ(b.bar.highlightedIndex(), 0);
    b.bar.setSelected(QStringLiteral("direct"));
    EXPECT_EQ(b.bar.highlightedIndex(), 2);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !b.bar.animating(); }));
    // Segment 2 covers x 200 to 299 and the thumb reaches 1 px past it on both sides, hence 199
    // and 101. The wait comes first because thumbRect follows the slide.
    EXPECT_EQ(b.bar.thumbRect(), QRectF(199, 0, 101, b.bar.height()));
}

TEST(CommonTabBar, ADragFromAnotherSegmentPicksTheOneReleasedOverUnlessFarOutside) {
    Bar b;
    b.drag(b.at(1), {b.at(1) + QPoint(30, 0), b.at(2)});
    ASSERT_EQ(b.calls.size(), 1);
    EXPECT_EQ(b.calls[0].toString(), "direct");
    EXPECT_EQ(b.bar.highlightedIndex(), 2); // a drag moves the thumb at once

    Bar far;
    // at() is already half the height down, so the other half reaches the bottom edge and 60 goes
    // beyond it. With 40 still accepted below, the limit lies between the two.
    far.drag(far.at(1), {far.at(2), far.at(2) + QPoint(0, 60 + far.bar.height() / 2)});
    EXPECT_TRUE(far.calls.isEmpty());
    EXPECT_EQ(far.bar.highlightedIndex(), 0);
    EXPECT_EQ(far.bar.pressedIndex(), -1);

    Bar below; // straight down, far outside: not a tap either
    below.drag(below.at(1), {below.at(1) + QPoint(0, 100)});
    EXPECT_TRUE(below.calls.isEmpty());

    Bar near; // 40 outside still counts
    near.drag(near.at(1), {near.at(2), near.at(2) + QPoint(0, 40 + near.bar.height() / 2)});
    ASSERT_EQ(near.calls.size(), 1);
    EXPECT_EQ(near.calls[0].toString(), "direct");
}

TEST(CommonTabBar, DraggingTheThumbFollowsThePointerAndReportsOnceOnRelease) {
    Bar b;
    // Pressing the selected segment grabs the thumb. The events are sent singly because drag()
    // would release before the state in between could be checked.
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, b.at(0));
    QTest::mouseMove(&b.bar, b.at(1));
    EXPECT_EQ(b.bar.highlightedIndex(), 1);
    QTest::mouseMove(&b.bar, QPoint(900, b.at(0).y())); // past the last counts as the last
    EXPECT_EQ(b.bar.highlightedIndex(), 2);
    b.bar.setSelected(QStringLiteral("global")); // the owner waits while the thumb is dragged
    EXPECT_EQ(b.bar.highlightedIndex(), 2);
    EXPECT_TRUE(b.calls.isEmpty());
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, b.at(2));
    ASSERT_EQ(b.calls.size(), 1);
    EXPECT_EQ(b.calls[0].toString(), "direct");

    Bar back; // dragged away and back: nothing changed, nothing reported
    back.drag(back.at(0), {back.at(2), back.at(0)});
    EXPECT_TRUE(back.calls.isEmpty());
    EXPECT_EQ(back.bar.highlightedIndex(), 0);
}

TEST(CommonTabBar, ANewSelectionMidSlideContinuesFromTheThumbAndPausesSettle) {
    Bar b;
    const QRectF start = b.bar.thumbRect();
    b.bar.setSelected(QStringLiteral("direct"));
    // Held at a point of the slide, so that the test does not race the clock.
    auto* thumb = b.bar.findChild<SpringAnimation*>(QStringLiteral("thumbController"));
    ASSERT_NE(thumb, nullptr);
    thumb->pause();
    thumb->setCurrentTime(40);
    b.bar.thumbRect();
    // The thumb must be well away from its start at -1, or the check for no jump would also pass
    // if it went back there.
    ASSERT_GT(b.bar.thumbRect().left(), start.left() + 20);
    const QRectF mid = b.bar.thumbRect();
    ASSERT_TRUE(b.bar.animating());
    b.bar.setSelected(QStringLiteral("rule"));
    EXPECT_NEAR(b.bar.thumbRect().left(), mid.left(), 1); // no jump back to either end
    EXPECT_TRUE(b.bar.animating());
    // Closing the gate ends the slide at its target: segment 0 starts at 0, and the 1 px overhang
    // makes that -1.
    b.render.setActive(false);
    EXPECT_FALSE(b.bar.animating());
    EXPECT_EQ(b.bar.thumbRect().left(), -1);
    b.bar.setSelected(QStringLiteral("global")); // paused: at once, no timer
    EXPECT_FALSE(b.bar.animating());
    EXPECT_EQ(b.bar.thumbRect().left(), 99);
}

TEST(CommonTabBar, ALabelTooLongForOneLineWrapsWhenTheSegmentHoldsItsLinesAndIsElidedOtherwise) {
    struct Case {
        int segmentHeight;
        QString label;
        bool elided;
    };
    const Case cases[] = {
        {48, QStringLiteral("Умная маршрутизация"), false}, // two lines fit a segment of the dashboard card
        {28, QStringLiteral("Умная маршрутизация"), true},  // a segment one line high
        {48, QStringLiteral("Маршрутизацияпоправиламвсегда"), true}, // one word wider than the segment
        {48, QStringLiteral("Rule"), false},
    };
    TextAudit::setEnabled(true);
    for (const Case& c : cases) {
        Bar b;
        b.bar.setChoices(
            {{QStringLiteral("rule"), c.label}, {QStringLiteral("global"), QStringLiteral("Global")}});
        b.bar.setSegmentHeight(c.segmentHeight);
        // Two segments share 281 px less one separator, 140 px each.
        b.bar.resize(281, c.segmentHeight);
        // Empties the audit, so that the next take holds only what paintedTexts causes to be
        // drawn.
        TextAudit::take();
        const QList<PaintedText> painted = paintedTexts(&b.bar);
        const QStringList cuts = cutTextFindings(&b.bar, painted, TextAudit::take());
        QString drawn;
        for (const PaintedText& t : painted)
            drawn += t.text + QLatin1Char('|');
        EXPECT_EQ(!cuts.isEmpty(), c.elided) << c.segmentHeight << " " << drawn.toStdString();
        EXPECT_EQ(drawn.contains(QChar(0x2026)), c.elided) << drawn.toStdString();
    }
    // The switch is static and outlasts the test. An ASSERT inside the loop would return early and
    // leave it on.
    TextAudit::setEnabled(false);
}
