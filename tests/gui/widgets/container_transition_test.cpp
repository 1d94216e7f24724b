/*
 * Checks the transition that grows an element into a page, from its frame arithmetic to the full
 * trip through a Navigator, and the sideways slide between two children. The fixture's two
 * builders record the closed label and the close action; opening pushes a route, and closing it
 * brings a value back to onClosed once the animation has run. Animated steps are therefore
 * awaited, while with the render gate closed the same steps finish inside the call.
 */
#include "models/config_parts.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/container_transition.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace qv;

namespace {

// Members are destroyed in reverse order, so the window and the widgets in it go before the view
// context they use, and the state outlives the view that points to it. The callbacks capture this,
// so the object has to stay where it was built.
struct TransitionFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    Navigator* nav = nullptr;
    OpenContainer* container = nullptr;
    // Filled when the page is built, so it can be called only after the container has been opened.
    OpenContainer::CloseAction close;
    QLabel* closedLabel = nullptr;
    int closedCalls = 0;
    // Empty both before a close and after one without a value; closedCalls tells the two apart.
    std::optional<QVariant> closedWith;

    TransitionFrame() {
        window.resize(400, 600);
        auto* root = new QWidget;
        auto* box = new QVBoxLayout(root);
        container = new OpenContainer(
            ctx,
            [this](OpenContainer::OpenAction) {
                closedLabel = new QLabel(QStringLiteral("closed"));
                // A known height, which the test of the open page expects the container to keep.
                closedLabel->setFixedHeight(60);
                return closedLabel;
            },
            [this](OpenContainer::CloseAction c) {
                close = std::move(c);
                return new QLabel(QStringLiteral("page"));
            });
        container->onClosed = [this](std::optional<QVariant> v) {
            ++closedCalls;
            closedWith = std::move(v);
        };
        box->addWidget(container);
        // The stretch takes up the spare height, so that the container stays at its label's 60 px.
        box->addStretch(1);
        nav = new Navigator(ctx, root, &window);
        // No layout manages the navigator, so it is given the window's 400 x 600 by hand.
        nav->resize(window.size());
        window.show();
    }
    // Null while no route is open, which the tests use to wait for it.
    QWidget* route() const { return nav->findChild<QWidget*>(QStringLiteral("containerRoute")); }
};

} // namespace

TEST(ContainerTransition, FramesFollowTheCurveAndTheFlippedTimingOnClose) {
    const QRectF begin(10, 20, 100, 50), end(0, 0, 400, 600);
    struct Case {
        qreal t;
        bool forward, interrupted;
        qreal open;
    };
    // Opening fades the page in around t = 0.3. A plain close mirrors this: at t = 0.7 it gives 1
    // minus the opening value at 0.3, that is 0.5. An interrupted opening keeps the opening's
    // timing on its way back.
    for (const Case& c : {Case{0.1, true, false, 0}, Case{0.3, true, false, 0.5}, Case{0.5, true, false, 1},
                          Case{0.7, false, false, 0.5}, Case{0.5, false, false, 0},
                          Case{0.9, false, false, 1}, Case{0.3, false, true, 0.5}}) {
        const ContainerFrame f = containerTransitionFrame(c.t, c.forward, c.interrupted, begin, end);
        EXPECT_NEAR(f.openOpacity, c.open, 1e-9) << c.t << c.forward << c.interrupted;
        // The closed element stays opaque beneath the page, and only the page fades.
        EXPECT_EQ(f.closedOpacity, 1);
    }
    EXPECT_EQ(containerTransitionFrame(0, true, false, begin, end).rect, begin);
    EXPECT_EQ(containerTransitionFrame(1, false, false, begin, end).rect, end);
    // Turned around mid-way it shrinks back along the same curve; a plain close uses the flipped one.
    const QRectF forward = containerTransitionFrame(0.3, true, false, begin, end).rect;
    EXPECT_EQ(containerTransitionFrame(0.3, false, true, begin, end).rect, forward);
    EXPECT_NE(containerTransitionFrame(0.3, false, false, begin, end).rect, forward);
    const QRectF flipped = containerTransitionFrame(0.3, false, false, begin, end).rect;
    // At the same t the flipped curve lies nearer to the small rectangle, so the width is closer
    // to 100 than to 400.
    EXPECT_LT(flipped.width(), forward.width());
}

TEST(ContainerTransition, ATapOpensThePageAndItsReturnValueReachesTheCallback) {
    TransitionFrame f;
    // Kept to show later that the very same label survives the opening.
    QLabel* label = f.closedLabel;
    QTest::mouseClick(f.container, Qt::LeftButton, {}, QPoint(20, 20));
    // The route counts at once, before its animation has run.
    EXPECT_EQ(f.nav->depth(), 2);
    EXPECT_FALSE(f.container->closedVisible());
    // The page label reaches 400, the window's width, only when the route has fully opened. The
    // route is tested first because it may not exist yet.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return f.route() && f.route()->findChild<QLabel*>()->width() == 400; }));
    EXPECT_FALSE(label->isVisible()); // hidden, but the same element with its state
    EXPECT_EQ(f.container->closedContent(), label);
    EXPECT_EQ(f.container->height(), 60); // it keeps its place
    f.close(QVariant(7));
    EXPECT_FALSE(f.container->closedVisible()); // until the closing has run
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.closedCalls == 1; }));
    ASSERT_TRUE(f.closedWith.has_value());
    EXPECT_EQ(f.closedWith->toInt(), 7);
    EXPECT_TRUE(f.container->closedVisible());
    EXPECT_TRUE(label->isVisible());

    f.container->open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.route() != nullptr; }));
    f.close(std::nullopt);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.closedCalls == 2; }));
    // The 7 from the first close was still stored here, so an empty value proves that the callback
    // ran with none.
    EXPECT_FALSE(f.closedWith.has_value());
}

TEST(ContainerTransition, ClosingWhileOpeningTurnsBackAndShowsTheElementAgain) {
    TransitionFrame f;
    f.container->open();
    // Waits only for the route to exist, not for its full width, so that the pop lands in the
    // middle of the opening.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.route() != nullptr; })); // opening
    // Popped through the navigator, not the close action: the value still reaches onClosed.
    f.nav->pop(QVariant(QStringLiteral("early")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.closedCalls == 1; }));
    EXPECT_EQ(f.closedWith->toString(), "early");
    EXPECT_TRUE(f.closedLabel->isVisible());
    EXPECT_EQ(f.nav->depth(), 1);
}

TEST(ContainerTransition, WhileRenderingPausesItOpensAndClosesAtOnce) {
    TransitionFrame f;
    f.render.setActive(false);
    f.container->open();
    ASSERT_NE(f.route(), nullptr);
    EXPECT_EQ(f.route()->findChild<QLabel*>()->width(), 400); // already open, no transition left running
    f.close(QVariant(1));
    // No event loop turn lies between the close and this check.
    EXPECT_EQ(f.closedCalls, 1);
    EXPECT_TRUE(f.container->closedVisible());
}

TEST(AnimatedCrossSlide, SlidesBetweenChildrenAndTurnsAroundFromWhereItIs) {
    TransitionFrame f;
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    // Different heights, so that the size hint tells which child the box is showing.
    first->setFixedHeight(40);
    second->setFixedHeight(120);
    AnimatedCrossSlide slide(f.ctx, first, second);
    slide.resize(200, 40);
    slide.show();
    EXPECT_FALSE(second->isVisible());
    slide.setState(CrossSlideState::showSecond);
    EXPECT_TRUE(second->isVisible());
    auto* controller = slide.findChild<QVariantAnimation*>(QStringLiteral("crossSlideController"));
    ASSERT_NE(controller, nullptr);
    controller->pause(); // held part-way, so that the test does not race the clock
    controller->setCurrentTime(100);
    // If the held position were wrong, the offsets below would be meaningless.
    ASSERT_NEAR(slide.progress(), 0.4, 1e-9);
    EXPECT_LT(first->x(), 0);  // leaving to the left
    EXPECT_GT(second->x(), 0); // coming in from the right
    EXPECT_TRUE(second->testAttribute(Qt::WA_TransparentForMouseEvents) == false);
    // The leaving child takes no clicks during the slide, while the incoming one already does.
    EXPECT_TRUE(first->testAttribute(Qt::WA_TransparentForMouseEvents));
    const qreal turned = slide.progress();
    slide.setState(CrossSlideState::showFirst);
    // Turning around must not jump: progress goes on from 0.4.
    EXPECT_DOUBLE_EQ(slide.progress(), turned);
    // The controller was paused by hand, so the change of state also has to set it running again.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !slide.animating(); }));
    EXPECT_EQ(slide.progress(), 0);
    EXPECT_EQ(first->x(), 0);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(slide.sizeHint().height(), 40);

    slide.setState(CrossSlideState::showSecond);
    f.render.setActive(false); // paused: it lands at once and stops
    EXPECT_FALSE(slide.animating());
    EXPECT_EQ(slide.progress(), 1);
    EXPECT_EQ(slide.sizeHint().height(), 120);
}
