/*
 * Opens sheets, pages and nested sheets as real widgets in a test window and checks their form,
 * geometry, results and transitions. Most tests build a SheetFrame, start showSheet or showExtend,
 * which hand back a pending task, and wait in shown() until the opening has ended before they
 * measure anything. They then close the sheet by a click, a drag or safeNestedPop and run the task
 * to the end, which yields the result or an empty optional. The page transition tests read widget
 * positions directly, first with progress set by hand and then with routes driven by a nested
 * sheet.
 */
#include "enum/enum_ops.h"
#include "support/run_task.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/app_bar.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/nested_sheet.h"
#include "widgets/overlay_host.h"
#include "widgets/page_transition.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace qv;

namespace {

// Member order matters: view takes pointers to state and elements, and theme and ctx are
// references into view, so all of these must be initialised in this order. The window comes later
// and is therefore destroyed first, taking its children nav and overlay with it while the context
// they were given still exists.
struct SheetFrame {
    StateContainer state;
    BasicElementHost elements;
    qvtest::ViewHarness view{{.state = &state, .elements = &elements}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    Navigator* nav = nullptr;
    OverlayHost* overlay = nullptr;
    explicit SheetFrame(int width, int height = 700) {
        window.resize(width, height);
        // The mode is derived from the same width as the window and set before the navigator and
        // overlay are built, so they never exist under a mode that contradicts the window.
        elements.setViewMode(viewModeForWidth(width));
        nav = new Navigator(ctx, new QLabel(QStringLiteral("home")), &window);
        nav->setGeometry(window.rect());
        // Created after the navigator, so as the later sibling it is stacked above the pages. Both
        // are children before window.show(), which shows them along with the window; a child added
        // afterwards would need its own show().
        overlay = new OverlayHost(ctx, &window);
        window.show();
    }
    // Waits until the topmost layer has finished opening, since geometry read during the animation
    // would be an intermediate value. Gives nullptr both when no layer exists and when the wait
    // fails, so callers assert on it before using the layer.
    OverlayLayer* shown() {
        OverlayLayer* top = overlay->top();
        if (!top || !qvtest::waitUntil([&] { return top->progress() >= 1; })) return nullptr;
        return top;
    }
};

// Returned without a parent; each caller hands it on as sheet content, a scaffold body or a
// navigator page. The minimum height keeps the label from shrinking to a single line of text.
QWidget* label(const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text));
    l->setMinimumHeight(120);
    return l;
}

} // namespace

TEST(Sheet, WindowWidthChoosesBottomOrSideSheet) {
    struct Case {
        int width;
        const char* layer;
    };
    // 600 and 601 lie on the two sides of the switch: 600 still gives a bottom sheet, and one
    // pixel more gives a side sheet.
    for (const Case c :
         {Case{600, "bottomSheetLayer"}, Case{601, "sideSheetLayer"}, Case{1040, "sideSheetLayer"}}) {
        SCOPED_TRACE(c.width);
        SheetFrame f(c.width);
        auto opened = showSheet(f.ctx, [] { return label("content"); });
        OverlayLayer* layer = f.shown();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->objectName(), QString::fromLatin1(c.layer));
        const QRect g = layer->content()->geometry();
        if (c.width > 600) {
            // QRect::right() is left + width - 1, hence the + 1 below: in a 1040 px window the 360
            // px sheet covers x = 680 to 1039, and 1039 + 1 equals the window width.
            EXPECT_EQ(g.width(), 360);
            EXPECT_EQ(g.right() + 1, c.width); // flush with the right edge
            EXPECT_EQ(g.top(), 0);
            EXPECT_EQ(g.height(), 700);
            EXPECT_TRUE(layer->options().blur);
            EXPECT_EQ(SheetProvider::of(layer->content()->findChild<QLabel*>())->type(),
                      SheetType::sideSheet);
        } else {
            EXPECT_EQ(g.width(), 600);
            EXPECT_EQ(g.bottom() + 1, 700);
            // Integer arithmetic: 700 * 9 / 16 is 393, the most a bottom sheet may take here
            // without isScrollControlled.
            EXPECT_LE(g.height(), 700 * 9 / 16);
            EXPECT_EQ(SheetProvider::of(layer->content()->findChild<QLabel*>())->type(),
                      SheetType::bottomSheet);
        }
        // A tap on the dimmed area beside the sheet closes it with no result.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
    }
}

TEST(Sheet, ContentClosesItsSheetWithAResultAndPaddingFollowsTheForm) {
    for (const int width : {420, 1040}) {
        SheetFrame f(width);
        // A QPointer because the label goes to the sheet and may be deleted with it; the builder
        // fills it in when the sheet asks for its content.
        QPointer<QLabel> content;
        // The sheet's result travels as a QVariant; asResult<int> wraps the task so that
        // QVariant(42) comes out as an optional int holding 42.
        auto opened = asResult<int>(showSheet(f.ctx, [&] {
            content = new QLabel(QStringLiteral("x"));
            return content.data();
        }));
        ASSERT_NE(f.shown(), nullptr);
        // The padding depends on the form and not on the content: 68 in the bottom sheet at width
        // 420, 10 in the side sheet at 1040.
        EXPECT_EQ(sheetTopPadding(content), width <= 600 ? 68 : 10);
        // The pop starts from the content widget, which knows nothing of the layer. It has to
        // reach the enclosing sheet and stop there, which is why the depth of the page navigator
        // is checked afterwards.
        safeNestedPop(content, QVariant(42));
        EXPECT_EQ(qvtest::run(std::move(opened)), std::optional<int>(42));
        EXPECT_EQ(f.nav->depth(), 1); // the page navigator was left alone
    }
}

TEST(Sheet, ExtendPushesAPageWhenForcedOrNarrowAndBlursOnlyWhenAsked) {
    struct Case {
        int width;
        bool forceFull, blur;
        bool page;
    };
    // One row for each way to decide: forced to a page although wide, a page because narrow, and
    // twice a side sheet, with and without blur. Blur is also asked for in both page rows, where
    // no layer exists to carry it.
    for (const Case c : {Case{1040, true, true, true}, Case{420, false, true, true},
                         Case{1040, false, true, false}, Case{1040, false, false, false}}) {
        SheetFrame f(c.width);
        QPointer<QLabel> content;
        auto opened = showExtend(
            f.ctx, f.nav->root(),
            [&] {
                content = new QLabel(QStringLiteral("extended"));
                return content.data();
            },
            ExtendProps{.blur = c.blur, .forceFull = c.forceFull});
        // Nothing has been waited for yet, so this also requires showExtend to run the builder
        // before it returns, for the page as well as for the side sheet.
        ASSERT_TRUE(content);
        if (c.page) {
            // Depth 2 is the root plus the extension. Together with an empty overlay it shows that
            // the content became a page and not a layer.
            EXPECT_EQ(f.nav->depth(), 2);
            EXPECT_EQ(f.overlay->depth(), 0);
            EXPECT_EQ(SheetProvider::of(content)->type(), SheetType::page);
            EXPECT_EQ(sheetTopPadding(content), 10);
        } else {
            OverlayLayer* layer = f.shown();
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->options().blur, c.blur);
            EXPECT_EQ(SheetProvider::of(content)->type(), SheetType::sideSheet);
        }
        // The same call closes either form, so content need not know whether it sits on a page or
        // in a side sheet; the result must arrive through the task both ways.
        safeNestedPop(content, QVariant(QStringLiteral("done")));
        const auto result = qvtest::run(std::move(opened));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->toString(), "done");
    }
}

TEST(AdaptiveSheetScaffold, CloseAndBackFollowTheFormAndTheActions) {
    // Outside a sheet: a page, no close button.
    {
        SheetFrame f(1040);
        auto* page = new AdaptiveSheetScaffold(f.ctx, QStringLiteral("Page"), label("body"));
        auto pushed = f.nav->push(page);
        EXPECT_EQ(page->type(), SheetType::page);
        EXPECT_EQ(page->findChild<QAbstractButton*>(QStringLiteral("sheetClose")), nullptr);
        EXPECT_NE(page->findChild<QAbstractButton*>(QStringLiteral("appBarBack")), nullptr);
        // Popping and then running the task lets the route finish while the frame is still alive,
        // instead of leaving it pending when the block ends.
        f.nav->pop();
        qvtest::run(std::move(pushed));
    }
    // In a side sheet without actions the close button is the only action, at the right end.
    for (const bool withActions : {false, true}) {
        SheetFrame f(1040);
        bool pressed = false;
        QPointer<AdaptiveSheetScaffold> sheet;
        auto opened = showSheet(f.ctx, [&] {
            sheet = new AdaptiveSheetScaffold(f.ctx, QStringLiteral("Sheet"), label("body"));
            // The actions are set inside the builder, so the bar already has its final arrangement
            // when the sheet first appears.
            if (withActions)
                sheet->setActions({IconButtonData{QString(QChar(0xe8b8)), [&] { pressed = true; }}});
            return sheet.data();
        });
        ASSERT_NE(f.shown(), nullptr);
        auto* close = sheet->findChild<QAbstractButton*>(QStringLiteral("sheetClose"));
        ASSERT_NE(close, nullptr);
        // An action pushes the close button to the leading place; without one the close button
        // itself fills the action list. The list therefore has size 1 in both cases, and only
        // leading() tells them apart.
        EXPECT_EQ(sheet->bar()->leading() == close, withActions);
        EXPECT_EQ(sheet->bar()->actions().size(), 1);
        if (withActions) {
            EXPECT_LT(close->geometry().center().x(), sheet->width() / 2);
            QTest::mouseClick(qobject_cast<QAbstractButton*>(sheet->bar()->actions().first().data()),
                              Qt::LeftButton);
            EXPECT_TRUE(pressed);
        } else {
            EXPECT_GT(close->geometry().center().x(), sheet->width() / 2);
        }
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
    }
}

TEST(AdaptiveSheetScaffold, AnInnerNavigatorClosesTheSheetFromItsFirstPageAndGoesBackFromDeeperOnes) {
    SheetFrame f(1040);
    QPointer<QWidget> holder;
    QPointer<Navigator> inner;
    QPointer<AdaptiveSheetScaffold> first;
    auto opened = showSheet(f.ctx, [&] {
        holder = new QWidget;
        first = new AdaptiveSheetScaffold(f.ctx, QStringLiteral("First"), label("first"));
        inner = new Navigator(f.ctx, first, holder);
        return holder.data();
    });
    OverlayLayer* layer = f.shown();
    ASSERT_NE(layer, nullptr);
    // The sheet hands its inner pages a pop that closes the sheet itself.
    QPointer<OverlayLayer> l(layer);
    // The callback holds the layer through a QPointer, so a call that comes after the layer is
    // gone does nothing. It is attached for the inner navigator, so a pop from its first page ends
    // up closing the layer.
    SheetProvider::of(holder)->copyWith(inner, [l](std::optional<QVariant> r) {
        if (l) l->close(std::move(r));
    });
    // No layout manages the navigator inside its holder, so it is sized by hand, and only now
    // because the holder has its final size once the sheet has opened.
    inner->resize(holder->size());

    auto* deeper = new AdaptiveSheetScaffold(f.ctx, QStringLiteral("Deeper"), label("deeper"));
    auto pushed = inner->push(deeper);
    ASSERT_NE(deeper->findChild<QAbstractButton*>(QStringLiteral("sheetBack")), nullptr);
    EXPECT_EQ(deeper->findChild<QAbstractButton*>(QStringLiteral("sheetClose")), nullptr);
    // The back button pops the inner navigator alone: its depth returns to 1 while the layer must
    // not have begun to close.
    QTest::mouseClick(deeper->findChild<QAbstractButton*>(QStringLiteral("sheetBack")), Qt::LeftButton);
    qvtest::run(std::move(pushed));
    EXPECT_EQ(inner->depth(), 1);
    EXPECT_FALSE(layer->isClosing());

    // At depth 1 there is nothing to go back to, so the first page carries a close button, and
    // this click ends the whole sheet with no result.
    auto* close = first->findChild<QAbstractButton*>(QStringLiteral("sheetClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
}

TEST(AdaptiveSheetScaffold, FloatingHeaderTurnsTranslucentPastSixOfScroll) {
    SheetFrame f(420);
    QPointer<QScrollArea> area;
    QPointer<AdaptiveSheetScaffold> sheet;
    auto opened = showSheet(
        f.ctx,
        [&] {
            area = new QScrollArea;
            auto* tall = new QWidget;
            // The body must be much taller than the 700 px window: a scroll bar clamps setValue to
            // its range, and with too little to scroll the offset of 100 would never be reached.
            tall->setMinimumSize(300, 2000);
            area->setWidget(tall);
            sheet = new AdaptiveSheetScaffold(f.ctx, QStringLiteral("Floating"), area);
            sheet->setFloatingHeader(true);
            return sheet.data();
        },
        SheetProps{.isScrollControlled = true});
    ASSERT_NE(f.shown(), nullptr);
    auto* header = sheet->findChild<QWidget*>(QStringLiteral("sheetHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->y(), 0);
    EXPECT_EQ(area->geometry(), sheet->rect()); // the body fills the sheet under the header
    // The limit is strict: 7 counts as scrolled, 6 does not. The order 7, 6, 100 makes the state
    // switch on, off and on again, so a header that stayed translucent once it had turned would
    // fail.
    for (const auto& [offset, translucent] :
         {std::pair{7, true}, std::pair{6, false}, std::pair{100, true}}) {
        area->verticalScrollBar()->setValue(offset);
        EXPECT_EQ(sheet->bodyScrolled(), translucent) << offset;
    }
    header->grab(); // paints the blurred backdrop without trouble
    // Pops from the scroll area, deep within the sheet, and gives no value; the run below then
    // lets the closing finish before the frame is destroyed.
    safeNestedPop(area);
    qvtest::run(std::move(opened));
}

TEST(Sheet, DraggingABottomSheetDownFarEnoughDismissesIt) {
    SheetFrame f(420);
    auto opened = showSheet(f.ctx, [] { return label("drag me"); });
    OverlayLayer* layer = f.shown();
    ASSERT_NE(layer, nullptr);
    QWidget* surface = layer->content();
    // Measured once before either drag, so both distances relate to the resting height. The limit
    // for dismissal lies between a quarter and half of it.
    const int h = surface->height();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(surface, QPoint(10, 10 + h / 4));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(10, 10 + h / 4));
    EXPECT_FALSE(layer->isClosing()); // a short drag springs back
    // Begins at once, without waiting for the surface to return from the first drag, so a new
    // press must be accepted at that moment.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(surface, QPoint(10, 10 + h / 2));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(10, 10 + h / 2));
    EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
}

TEST(CommonPageTransition, SlidesInWithAnEdgeShadowAndMovesAThirdAsideWhenCovered) {
    QWidget parent;
    parent.resize(800, 600);
    auto* page = new QWidget(&parent);
    page->resize(800, 600);
    parent.show();
    CommonPageTransition* t = CommonPageTransition::attach(page);
    // attach() is idempotent: a second call for the same page returns the existing transition, so
    // two of them never compete to move one widget.
    EXPECT_EQ(CommonPageTransition::attach(page), t);

    // Primary progress is the page's own entrance: 0 puts it one full width aside, at x = 800, and
    // 1 puts it in place.
    t->setPrimary(0, true);
    EXPECT_EQ(page->x(), 800);
    EXPECT_TRUE(!t->shadow() || !t->shadow()->isVisible()) << "no colour at the start";
    t->setPrimary(1, true);
    EXPECT_EQ(page->x(), 0);
    ASSERT_TRUE(t->shadow() && t->shadow()->isVisible());
    EXPECT_EQ(t->shadow()->geometry(), QRect(-40, 0, 40, 600)) << "5% of the width, outside the leading edge";
    // A QImage starts with undefined pixels, so it is cleared first; otherwise the alpha values
    // read below would mean nothing.
    QImage shadow(t->shadow()->size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    // The default flags of render() would also draw the window background and children; passing
    // none keeps the alpha to what the shadow itself paints.
    t->shadow()->render(&shadow, {}, {}, QWidget::RenderFlags()); // the shadow alone, without a background
    // The image is 40 px wide, so x = 39 is the column touching the page and x = 0 the outermost
    // one. The gradient falls from alpha 4 of 255 to nothing between them.
    EXPECT_EQ(shadow.pixelColor(39, 300).alpha(), 4);             // faint black at the edge, nothing outward
    EXPECT_EQ(shadow.pixelColor(0, 300).alpha(), 0);
    t->setSecondary(1, true);
    // Secondary progress is the page being covered: a third of 800 is 266.67, rounded to 267, to
    // the left.
    EXPECT_EQ(page->x(), -267);

    // Right to left the slides mirror and the shadow lies beyond the right edge.
    page->setLayoutDirection(Qt::RightToLeft);
    // The covered state is taken back first, so that the next position shows the entrance alone
    // and not a mix of both slides.
    t->setSecondary(0, false);
    t->setPrimary(0, true);
    EXPECT_EQ(page->x(), -800);
    t->setPrimary(1, true);
    EXPECT_EQ(t->shadow()->geometry(), QRect(800, 0, 40, 600));
    t->setSecondary(1, true);
    EXPECT_EQ(page->x(), 267);
}

TEST(CommonPageTransition, DrivesTheNestedSheetsPagesBothWays) {
    SheetFrame f(800);
    // Declared after the frame and thus destroyed before it, as the sheet works with the frame's
    // context. It gets no parent, so it is a window of its own and is resized and shown by hand.
    NestedSheet sheet(f.ctx);
    auto* first = label("first");
    sheet.setFirstPage(first);
    sheet.resize(800, 600);
    sheet.show();
    auto* second = label("second");
    auto pushed = sheet.push(second);
    // Read straight after the push, before the event loop has run, so this is the start of the
    // entrance.
    EXPECT_EQ(second->x(), 800) << "it enters from the trailing edge";
    // The covered page is hidden only when the route has ended, so its hiding serves as the signal
    // that positions are final.
    EXPECT_TRUE(qvtest::waitUntil([&] { return first->isHidden(); }));
    EXPECT_EQ(second->x(), 0);
    EXPECT_EQ(first->x(), -267) << "the covered page moved a third aside";
    // A page deeper, and back twice: each page below comes back uncovered, also after another page's way
    // back.
    auto* third = label("third");
    auto pushedThird = sheet.push(third);
    EXPECT_TRUE(qvtest::waitUntil([&] { return second->isHidden(); }));
    safeNestedPop(third);
    EXPECT_TRUE(qvtest::waitUntil([&] { return pushedThird.isReady(); }));
    // The page below must return to x = 0 and drop its graphics effect, or it would stay shifted
    // or faded after the page above has gone.
    EXPECT_EQ(second->x(), 0);
    EXPECT_EQ(second->graphicsEffect(), nullptr);
    safeNestedPop(second, QVariant(7));
    EXPECT_TRUE(qvtest::waitUntil([&] { return pushed.isReady(); }));
    EXPECT_EQ(first->x(), 0);
    EXPECT_EQ(first->graphicsEffect(), nullptr) << "fully shown again";
    // The offset is checked besides x: one left over from being covered would move the page aside
    // again the next time it is shown.
    EXPECT_EQ(CommonPageTransition::of(first)->offset(), 0) << "and stays in place when shown anew";
}

// Each page lands whole where its route ends (in place, no fade), on the nested sheet's own route and on the
// plain fade: also with no frames at all while drawing pauses (a hidden window), and when a push comes while
// a page still enters or leaves, which must neither leave that page faded nor keep a popped page on the
// stack.
TEST(CommonPageTransition, EveryPageLandsWholeAlsoWhenItsRouteIsCutShort) {
    // Both routes must satisfy the same rules: nav->push() takes the navigator's plain fade,
    // sheet.push() the nested sheet's own fade and slide.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain fade" : "fade and slide");
        SheetFrame f(800);
        NestedSheet sheet(f.ctx);
        sheet.setFirstPage(label("first"));
        sheet.resize(800, 600);
        sheet.show();
        Navigator* nav = sheet.navigator();
        const auto push = [&](QWidget* page) { return plain ? nav->push(page) : sheet.push(page); };
        // A page is whole when it is visible, carries no graphics effect and sits at the origin. A
        // leftover of either animation breaks one of the three.
        const auto whole = [](QWidget* page) {
            return page->isVisible() && !page->graphicsEffect() && page->pos() == QPoint(0, 0);
        };
        auto* second = label("second");
        auto pushedSecond = push(second);
        ASSERT_TRUE(qvtest::waitUntil([&] { return whole(second) && !nav->root()->isVisible(); }));

        // With rendering paused no frame will advance an animation, so push and pop must finish
        // within the call itself. That is why the checks up to setActive(true) do not wait.
        f.ctx.render().setActive(false);
        auto* unseen = label("unseen");
        auto pushedUnseen = push(unseen);
        EXPECT_TRUE(whole(unseen));
        nav->pop();
        EXPECT_TRUE(pushedUnseen.isReady());
        EXPECT_TRUE(whole(second));
        f.ctx.render().setActive(true);

        auto* entering = label("entering");
        auto pushedEntering = push(entering);
        auto* over = label("over");
        // Follows without a wait, so "entering" is covered at the very start of its entrance. Once
        // uncovered it must be whole all the same, although that entrance never ran to its end.
        auto pushedOver = push(over);
        EXPECT_TRUE(qvtest::waitUntil([&] { return whole(over) && entering->isHidden(); }));
        nav->pop();
        EXPECT_TRUE(qvtest::waitUntil([&] { return pushedOver.isReady(); }));
        EXPECT_TRUE(whole(entering));
        nav->pop();
        EXPECT_TRUE(qvtest::waitUntil([&] { return pushedEntering.isReady(); }));
        EXPECT_TRUE(whole(second));

        auto* leaving = label("leaving");
        auto pushedLeaving = push(leaving);
        ASSERT_TRUE(qvtest::waitUntil([&] { return whole(leaving) && second->isHidden(); }));
        // Pop and push follow each other with no event loop turn between. The push has to complete
        // the pending departure at once, as the isReady() check without a wait demands.
        nav->pop();
        auto* next = label("next");
        auto pushedNext = push(next);
        EXPECT_TRUE(pushedLeaving.isReady()) << "the page left at once";
        EXPECT_TRUE(qvtest::waitUntil([&] { return whole(next) && second->isHidden(); }));
        // Root, "second" and "next" make 3; a 4 would mean that the popped page was still counted.
        EXPECT_EQ(nav->depth(), 3);
        EXPECT_TRUE(nav->back());
        EXPECT_TRUE(qvtest::waitUntil([&] { return pushedNext.isReady(); })) << "the way back still pops";
        EXPECT_TRUE(whole(second));
        nav->pop();
        EXPECT_TRUE(qvtest::waitUntil([&] { return pushedSecond.isReady(); }));
        EXPECT_TRUE(whole(nav->root()));
    }
}

// A side sheet's title too long for one line at its width wraps: the bar grows to hold its lines and the
// body moves down under it; a short title keeps the bar's own height.
TEST(AdaptiveSheetScaffold, ALongTitleWrapsAndTheBarGrowsToHoldIt) {
    for (const bool longTitle : {false, true}) {
        SheetFrame f(1040);
        QPointer<AdaptiveSheetScaffold> sheet;
        const QString title = longTitle ? QStringLiteral("Сообщить о проблеме / загрузить журналы и описание")
                                        : QStringLiteral("Sheet");
        // Created outside the builder so that its position can be measured later; the scaffold
        // receives the same widget.
        QWidget* body = label("body");
        auto opened = showSheet(f.ctx, [&] {
            sheet = new AdaptiveSheetScaffold(f.ctx, title, body);
            return sheet.data();
        });
        ASSERT_NE(f.shown(), nullptr);
        AppBar* bar = sheet->bar();
        const QFontMetrics fm(f.theme.font(TextStyle::titleLarge));
        const QRect room = bar->titleRect();
        // Guards the premise: the long title must really exceed the room in the bar and the short
        // one must fit. Otherwise a wider sheet or another font would leave the checks below
        // proving nothing.
        EXPECT_EQ(longTitle, fm.horizontalAdvance(title) > room.width()) << room.width();
        // The height of 10'000 is just ample; the width is what forces the wrapping, and the
        // resulting rectangle gives the height the wrapped lines need.
        const QRect lines = fm.boundingRect(QRect(0, 0, room.width(), 10'000), Qt::TextWordWrap, title);
        EXPECT_GE(bar->height(), lines.height()) << longTitle;
        EXPECT_EQ(bar->height() > 56, longTitle);
        // Both are mapped into the sheet's coordinates, as y values relative to different parents
        // could not be compared. The body has to start at or below the bar's lower edge.
        EXPECT_GE(body->mapTo(sheet, QPoint()).y(), bar->mapTo(sheet, QPoint()).y() + bar->height());
        QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("sheetClose")), Qt::LeftButton);
        EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
    }
}
