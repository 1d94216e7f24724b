/*
 * Drives the card family through real widgets and synthetic input: card colours, hover and press,
 * the header, the enter animation, compact button scopes, chips and the focus highlight. The
 * colour rules are checked first as a pure function of type, selection, warning and activity, and
 * the widget tests then show which input leads to those states. Widget tests build an
 * ElementFrame, whose context, theme, render gate and window the widgets share. Events are sent
 * synchronously, so most results are read on the next line; the enter animation needs the event
 * loop to run.
 */
#include "element_frame.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/fade_scale_enter.h"
#include "widgets/icons.h"
#include "widgets/info_header.h"
#include "widgets/select_icon.h"
#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

// Sent straight to the widget, so the result does not depend on where the real pointer is. The
// event has finished being handled when this returns.
void hover(QWidget* w, bool in) {
    QEvent e(in ? QEvent::HoverEnter : QEvent::HoverLeave);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(CardLook, BordersFollowTypeSelectionWarningAndInteraction) {
    Theme t;
    const QColor primary = t.color(SchemeRole::primary), error = t.color(SchemeRole::error);
    struct Case {
        CommonCardType type;
        bool selected, warning, active;
        // No value means that no border is expected at all, which is not the same as a transparent
        // one.
        std::optional<QColor> border;
    };
    const auto filled = CommonCardType::filled, plain = CommonCardType::plain;
    // Warning picks error over primary, and a filled card has a border only with a warning. On a
    // plain card, activity strengthens the border except when it is selected without a warning:
    // that one rests at full primary and drops to opacity80 while active.
    const Case cases[] = {
        {filled, false, true, false, error},
        {filled, true, true, true, error},
        {filled, false, false, true, std::nullopt},
        {filled, true, false, false, std::nullopt},
        {plain, true, true, true, opacity80(error)},
        {plain, true, true, false, opacity60(error)},
        {plain, false, true, true, opacity38(error)},
        {plain, false, true, false, opacity30(error)},
        {plain, true, false, true, opacity80(primary)},
        {plain, true, false, false, primary},
        {plain, false, false, true, opacity60(primary)},
        {plain, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << c.selected << c.warning << c.active);
        const CardLook look = cardLook(t, c.type, c.selected, c.warning, c.active);
        EXPECT_EQ(look.border, c.border);
        // The icon depends on the warning alone; type, selection and activity leave it as it is.
        EXPECT_EQ(look.icon, c.warning ? error : primary);
    }
    // A selected filled card is the secondary container at alpha 204; warning wins over selection.
    const CardLook sel = cardLook(t, filled, true, true, false);
    EXPECT_EQ(sel.background, opacity80(t.color(SchemeRole::secondaryContainer)));
    EXPECT_EQ(sel.foreground, error);
}

TEST(CommonCard, WithoutAnActionItNeitherReactsNorLightsUp) {
    qvtest::ElementFrame f;
    auto* card = new CommonCard(f.ctx, CommonCardType::plain, &f.window);
    card->setChild(new QLabel(QStringLiteral("content")));
    card->resize(200, 80);
    card->show();
    // Taken before any input, so that the comparison below is with the card truly at rest.
    const QColor rest = card->look().background;
    hover(card, true);
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(100, 40));
    // Checked while the button is still held down, when a card with an action would show its
    // reaction.
    EXPECT_FALSE(card->isActive());
    EXPECT_FALSE(card->look().border.has_value());
    EXPECT_EQ(card->look().background, rest);
    // Ends the first press before a handler exists, so it cannot count towards the presses below.
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(100, 40));

    int pressed = 0;
    card->setOnPressed([&] { ++pressed; });
    hover(card, true);
    // The same hover now gives the border of the plain, unselected, active row in the table above.
    EXPECT_EQ(card->look().border, opacity60(f.theme.color(SchemeRole::primary)));
    hover(card, false);
    EXPECT_FALSE(card->look().border.has_value());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 40));
    QTest::keyClick(card, Qt::Key_Return);
    // One from the click and one from Return.
    EXPECT_EQ(pressed, 2);
}

TEST(CommonCard, SelectOverlayShowsOnlyWhileSelectedAndHeaderSitsAboveTheChild) {
    qvtest::ElementFrame f;
    auto* card = new CommonCard(f.ctx, &f.window);
    auto* child = new QLabel(QStringLiteral("body"));
    card->setChild(child);
    card->setInfo(Info{QStringLiteral("Traffic"), icons::glyph(icons::info)});
    auto* overlay = new SelectIcon(f.ctx);
    card->setSelectOverlay(overlay);
    card->resize(240, 120);
    card->show();
    EXPECT_FALSE(overlay->isVisible());
    card->setSelected(true);
    EXPECT_TRUE(overlay->isVisible());
    // The overlay covers the whole card, padding included, and starts at its top-left corner.
    EXPECT_EQ(overlay->geometry(), card->rect());
    ASSERT_NE(card->header(), nullptr);
    // QRect::bottom() is the last row inside the rectangle: a header ending right above a child at
    // y = 40 has bottom 39.
    EXPECT_LE(card->header()->geometry().bottom(), child->geometry().top());
    EXPECT_EQ(card->header()->effectivePadding().bottom(), 0);
}

TEST(InfoHeader, ActionsTakeEightOffTopAndBottomAndACutLabelGetsATooltip) {
    qvtest::ElementFrame f({800, 600}, 0.8); // mAp(16) = 14.4 -> 14, mAp(8) = 7.2 -> 7
    InfoHeader bare(f.ctx, Info{QStringLiteral("Network speed"), {}});
    EXPECT_EQ(bare.effectivePadding(), QMargins(14, 14, 14, 14));
    auto* action =
        new CommonIconButton(f.ctx, CommonIconButton::Kind::standard, icons::glyph(icons::moreVert));
    InfoHeader withActions(f.ctx, Info{QStringLiteral("Network speed"), {}}, {action});
    // Top and bottom lose mAp(8): 14 - 7 = 7. The sides keep 14.
    EXPECT_EQ(withActions.effectivePadding(), QMargins(14, 7, 14, 7));

    InfoHeader cut(f.ctx, Info{QStringLiteral("A rather long header label that cannot fit"), {}}, {},
                   QMargins());
    cut.resize(60, 30);
    // Qt holds back the resize event of a hidden widget until it is shown. Once visible, each
    // resize() below takes effect at once and the cut state can be read directly.
    cut.show();
    EXPECT_TRUE(cut.isLabelCut());
    EXPECT_FALSE(cut.toolTip().isEmpty());
    cut.resize(2000, 30);
    EXPECT_FALSE(cut.isLabelCut());
    EXPECT_TRUE(cut.toolTip().isEmpty());

    // A label that does not fit one line takes two (the header grows) and is cut only beyond them.
    const int one = cut.heightForWidth(2000);
    // At 70% of its width the text cannot fit one line, while two lines offer 140%, which leaves
    // slack for a break between words. A 300 px text gets 210 px, or 420 px over both lines.
    const int half =
        int(QFontMetricsF(f.ctx.theme().font(TextStyle::titleSmall))
                .horizontalAdvance(QStringLiteral("A rather long header label that cannot fit")) *
            0.7);
    EXPECT_EQ(cut.labelLines(2000), 1);
    EXPECT_EQ(cut.labelLines(half), 2);
    EXPECT_GT(cut.heightForWidth(half), one);
    // The height has to be the one asked for at this same width, so that the second line has room.
    cut.resize(half, cut.heightForWidth(half));
    EXPECT_FALSE(cut.isLabelCut());
}

TEST(FadeScaleEnterBox, FadesOverTheFirstThirdAndPlaysOnce) {
    EXPECT_DOUBLE_EQ(FadeScaleEnterBox::opacityAt(0), 0);
    // Half way at 0.15 and full by 0.5, as for a ramp that ends at 0.3.
    EXPECT_NEAR(FadeScaleEnterBox::opacityAt(0.15), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(FadeScaleEnterBox::opacityAt(0.5), 1);
    EXPECT_NEAR(FadeScaleEnterBox::scaleAt(0), 0.7, 1e-9);
    EXPECT_NEAR(FadeScaleEnterBox::scaleAt(1), 1.0, 1e-9);
    // Linear growth from 0.7 to 1 would stand at 0.79 here.
    EXPECT_GT(FadeScaleEnterBox::scaleAt(0.3), 0.7 + 0.3 * 0.3); // decelerating: ahead of linear

    qvtest::ElementFrame f;
    auto* card = new CommonCard(f.ctx, &f.window);
    // Set before show(), since showing the card is what starts the animation.
    card->setEnterAnimation(true);
    card->show();
    auto* box = card->findChild<FadeScaleEnterBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isRunning());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !box->isRunning(); }));
    // An effect left in place would keep sending the card's painting through an offscreen pixmap.
    EXPECT_EQ(card->graphicsEffect(), nullptr);
    card->hide();
    card->show();
    EXPECT_FALSE(box->isRunning());

    // With the gate closed before show(), the animation does not start at all.
    f.render.setActive(false);
    auto* paused = new CommonCard(f.ctx, &f.window);
    paused->setEnterAnimation(true);
    paused->show();
    EXPECT_FALSE(paused->findChild<FadeScaleEnterBox*>()->isRunning());
}

TEST(Buttons, CompactScopesShrinkTheButtonsBelowThem) {
    qvtest::ElementFrame f({800, 600}, 1.4);
    auto* row = new QWidget;
    auto* filled = new CommonButton(f.ctx, CommonButton::Kind::tonal, QStringLiteral("Add"), row);
    auto* text = new CommonButton(f.ctx, CommonButton::Kind::text, QStringLiteral("Cancel"), row);
    auto* scope = new CommonMinFilledButtonTheme(row, &f.window);
    auto* icon = new CommonIconButton(f.ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::replay));
    auto* iconScope = new CommonMinIconButtonTheme(icon, &f.window);
    scope->show();
    iconScope->show();
    EXPECT_TRUE(filled->isCompact());
    // Stays 32 although the text scale is 1.4; the icon size below does follow the scale, through
    // ap().
    EXPECT_EQ(filled->sizeHint().height(), 32);
    // The scope reaches only the tonal button of the row, not the text button beside it.
    EXPECT_FALSE(text->isCompact());
    EXPECT_TRUE(icon->isCompact());
    EXPECT_DOUBLE_EQ(icon->iconPixelSize(), f.theme.ap(20));
    CommonIconButton plain(f.ctx, CommonIconButton::Kind::standard, icons::glyph(icons::replay));
    plain.show();
    EXPECT_FALSE(plain.isCompact());
    EXPECT_EQ(plain.sizeHint(), QSize(40, 40));
}

TEST(CommonChip, ADeleteChipActsOnlyThroughItsMark) {
    qvtest::ElementFrame f;
    int deleted = 0, pressed = 0;
    auto* del = new CommonChip(f.ctx, QStringLiteral("keyword"), ChipType::delete_, &f.window);
    del->setOnPressed([&] { ++deleted; });
    del->resize(del->sizeHint());
    del->show();
    // Near the left end, on the label and away from the mark.
    QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(10, del->height() / 2));
    EXPECT_EQ(deleted, 0);
    QTest::mouseClick(del, Qt::LeftButton, {}, del->deleteMarkRect().center());
    EXPECT_EQ(deleted, 1);

    auto* action = new CommonChip(f.ctx, QStringLiteral("keyword"), ChipType::action, &f.window);
    action->setOnPressed([&] { ++pressed; });
    action->resize(action->sizeHint());
    action->show();
    // The same spot that did nothing on the delete chip fires here, so the chip type makes the
    // difference.
    QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(10, action->height() / 2));
    EXPECT_EQ(pressed, 1);
}

TEST(Buttons, FocusLightsUpOnlyWhileTheKeyboardIsInUse) {
    qvtest::ElementFrame f;
    auto* first =
        new CommonIconButton(f.ctx, CommonIconButton::Kind::standard, icons::glyph(icons::replay), &f.window);
    auto* second = new CommonIconButton(f.ctx, CommonIconButton::Kind::standard,
                                        icons::glyph(icons::moreVert), &f.window);
    first->move(0, 0);
    second->move(100, 0);
    for (QWidget* b : {static_cast<QWidget*>(first), static_cast<QWidget*>(second)}) {
        b->resize(b->sizeHint());
        b->show();
    }
    f.window.activateWindow();
    // Keyboard focus needs an active window, so without one the checks below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    QTest::mouseClick(first, Qt::LeftButton);
    // The reference picture: the second button without focus, after the pointer was the last input
    // used.
    const QImage still = second->grab().toImage();
    // Focus that hiding the focused widget hands on (as a page change or a closed layer does) draws nothing.
    second->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(second->grab().toImage(), still);
    // Tabbing to it does, until the pointer is used again.
    first->setFocus(Qt::OtherFocusReason);
    // Focus was put back on the first button so that a real Tab key press carries it to the
    // second.
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_NE(second->grab().toImage(), still);
    // Clear of both buttons: the click ends keyboard use without moving the focus.
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(300, 300));
    // Had the focus been lost, the equal pictures below would prove nothing.
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(second->grab().toImage(), still);
}
