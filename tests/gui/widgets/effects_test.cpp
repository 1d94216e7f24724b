/*
 * Drives the small animated widgets through one shared frame and checks what they report, how they
 * move and when they let go of their children. Each widget test builds an EffectsFrame, creates
 * the widget under its window, triggers a change and then polls with waitUntil, because animations
 * advance only while events are processed. A waitUntil that is expected to return false is a quiet
 * period: it runs to its timeout to show that something does not happen. The emoji splitting and
 * greyscale checks are plain function calls, and the tick check runs on a fake clock instead of
 * real time.
 */
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/circle_loading.h"
#include "widgets/disabled_mask.h"
#include "widgets/drag_decorator.h"
#include "widgets/emoji_text.h"
#include "widgets/expand_icon.h"
#include "widgets/external_dismissible.h"
#include "widgets/gesture_detector.h"
#include "widgets/graphics_effects.h"
#include "widgets/motion.h"
#include "widgets/switch_box.h"
#include "widgets/theme.h"
#include "widgets/tick_builder.h"
#include "widgets/tooltip_text.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

// Declaration order matters here: view takes the address of state, and the references point into
// view. Members are destroyed in reverse, so window and its remaining child widgets go first,
// while the context they were built with still exists.
struct EffectsFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    EffectsFrame() {
        window.resize(400, 300);
        window.show();
    }
};

// Flattens the runs into one comparable string, so a failure shows both the boundaries and the
// kind of each run: "🚀 go" becomes "E:🚀|T: go".
QString runsText(const QList<TextRun>& runs) {
    QStringList parts;
    for (const TextRun& r : runs)
        parts << (r.emoji ? QStringLiteral("E:") : QStringLiteral("T:")) + r.text;
    return parts.join(QLatin1Char('|'));
}

} // namespace

TEST(EmojiText, RunsSplitAtWholeEmojiSequences) {
    struct Case {
        QString text, runs;
    };
    // The cases sit at the edges of the rule. Bare digits, # and * stay text, while 1 with its
    // keycap sequence is an emoji; © changes kind only with the variation selector behind it. Skin
    // tones, joined families and tag flags must not be cut inside, and two adjacent flags share
    // one run.
    const QList<Case> cases = {
        {"plain text 123 #1 *", "T:plain text 123 #1 *"},
        {"🚀 go", "E:🚀|T: go"},
        {"ok 👍🏽!", "T:ok |E:👍🏽|T:!"},
        {"🇯🇵🇫🇷", "E:🇯🇵🇫🇷"},
        {"a👨‍👩‍👧b", "T:a|E:👨‍👩‍👧|T:b"},
        {"key 1️⃣", "T:key |E:1️⃣"},
        {"© and ©️", "T:© and |E:©️"},
        {"❤️‍🔥 hot", "E:❤️‍🔥|T: hot"},
        {"日本 🏴󠁧󠁢󠁳󠁣󠁴󠁿", "T:日本 |E:🏴󠁧󠁢󠁳󠁣󠁴󠁿"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runsText(emojiRuns(c.text)), c.runs) << c.text.toStdString();
    EXPECT_TRUE(emojiRuns(QString()).isEmpty());
}

TEST(ExternalDismissible, StartsOnceAndReportsOnlyWhileItExists) {
    EffectsFrame f;
    // The fourth argument asks for dismissal from the start, so the effect is already running and
    // keepAlive already set when the constructor returns.
    auto* d = new ExternalDismissible(f.ctx, new QLabel(QStringLiteral("row")),
                                      ExternalDismissible::Effect::normal, true, &f.window);
    d->resize(200, 40);
    d->show();
    QSignalSpy done(d, &ExternalDismissible::dismissed), keep(d, &ExternalDismissible::keepAliveChanged);
    EXPECT_TRUE(d->isDismissing());
    EXPECT_TRUE(d->keepAlive());
    // Waiting for the height to start shrinking makes the toggle below land in the middle of the
    // run, not before it or after it.
    ASSERT_TRUE(qvtest::waitUntil([&] { return d->heightFactor() < 1; })); // under way
    ASSERT_EQ(done.count(), 0);
    d->setDismiss(false);
    d->setDismiss(true); // ignored while running
    ASSERT_TRUE(qvtest::waitUntil([&] { return done.count() == 1; }, 2000));
    EXPECT_FALSE(d->keepAlive());
    EXPECT_DOUBLE_EQ(d->heightFactor(), 0);
    EXPECT_EQ(keep.count(), 1); // the withdrawal; the request came before the spy
    // Another 100 ms must pass without a second report, which a restart caused by the toggle would
    // produce.
    EXPECT_FALSE(qvtest::waitUntil([&] { return done.count() != 1; }, 100));

    // Removed before the end: nothing is reported.
    bool reported = false;
    auto* gone = new ExternalDismissible(f.ctx, new QLabel(QStringLiteral("row")),
                                         ExternalDismissible::Effect::resize, false, &f.window);
    // The lambda writes to a local by reference. Deleting the sender drops the connection, so the
    // flag cannot be set through it afterwards.
    QObject::connect(gone, &ExternalDismissible::dismissed, [&] { reported = true; });
    gone->setDismiss(true);
    EXPECT_TRUE(gone->isDismissing());
    delete gone;
    EXPECT_FALSE(qvtest::waitUntil([&] { return reported; }, 500));
}

TEST(SmallEffects, LoadingSizeChevronStartAndTicks) {
    EffectsFrame f;
    auto* loading = new CommonCircleLoading(f.ctx, &f.window);
    EXPECT_EQ(loading->sizeHint(), QSize(32, 32));
    // The indicator asks for a square: its height follows whatever width it is given.
    EXPECT_EQ(loading->heightForWidth(180), 180);
    loading->show();
    EXPECT_TRUE(loading->isRunning());
    // Closing the render gate stops the spinner though the widget stays shown, and opening it
    // again resumes the spinner without another show().
    f.render.setActive(false);
    EXPECT_FALSE(loading->isRunning());
    f.render.setActive(true);
    EXPECT_TRUE(loading->isRunning());

    // These live on the stack yet have the window as parent. They are declared after f, so they
    // are destroyed first and leave the window's child list before the window deletes what remains
    // in it.
    CommonExpandIcon open(f.ctx, true, &f.window), shut(f.ctx, false, &f.window);
    // Rotation is counted in full turns, so the expanded chevron stands at half a turn and the
    // collapsed one at zero.
    EXPECT_DOUBLE_EQ(open.turns(), 0.5);
    EXPECT_DOUBLE_EQ(shut.turns(), 0);
    open.show();
    open.setExpanded(false);
    EXPECT_GT(open.turns(), 0.4); // animates rather than jumps
    EXPECT_TRUE(qvtest::waitUntil([&] { return open.turns() == 0; }, 1000));

    qvtest::FakeClock clock;
    QList<int> ticks;
    auto* owner = new QObject;
    // No pointer is kept, since the builder's working life is tied to owner: deleting owner below
    // must end the ticks.
    new TickBuilder(f.ctx, owner, [&](int t) { ticks.append(t); });
    // Tick 0 arrives without waiting for a full period. One unit short of 60,000 there is nothing
    // more; the next advance brings the total to 180,000, which crosses three periods and delivers
    // 1, 2 and 3, none merged or skipped.
    clock.advance(59'999);
    EXPECT_EQ(ticks, QList<int>({0}));
    clock.advance(120'001);
    EXPECT_EQ(ticks, QList<int>({0, 1, 2, 3}));
    delete owner;
    clock.advance(120'000);
    EXPECT_EQ(ticks.size(), 4);
}

TEST(SmallEffects, TooltipOnlyWhenCutAndGreyMaskKeepsTheChild) {
    EffectsFrame f;
    TooltipText text(f.ctx, QStringLiteral("A fairly long group name here"), TextStyle::bodyMedium, 1,
                     &f.window);
    text.show();
    // At 1000 wide the text fits and has no tooltip; at 40 it is cut and the tooltip carries the
    // full text. Overflow is therefore worked out again on each of these resizes.
    text.resize(1000, text.sizeHint().height());
    EXPECT_FALSE(text.isOverflowing());
    EXPECT_TRUE(text.toolTip().isEmpty());
    text.resize(40, text.sizeHint().height());
    EXPECT_TRUE(text.isOverflowing());
    EXPECT_EQ(text.toolTip(), text.text());

    // This format stores colour without multiplying it by alpha, so the half-transparent white
    // pixel can hold 255 in each channel beside an alpha of 100.
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    img.setPixel(1, 0, qRgba(255, 255, 255, 100));
    const QImage grey = greyscaleLightened(img);
    // Red ends with three equal channels of 84. White cannot get lighter and stays at 255, and
    // both alpha values come through unchanged.
    EXPECT_EQ(grey.pixel(0, 0), qRgba(84, 84, 84, 255));
    EXPECT_EQ(grey.pixel(1, 0), qRgba(255, 255, 255, 100));

    auto* child = new QLabel(QStringLiteral("keep me"));
    DisabledMask mask(f.ctx, child, false, &f.window);
    mask.setMasked(true);
    EXPECT_EQ(mask.child(), child);
    // The effect is installed on the child itself, which stays the same widget throughout;
    // unmasking must take the effect off again and not merely disable it.
    EXPECT_NE(qobject_cast<GreyscaleEffect*>(child->graphicsEffect()), nullptr);
    mask.setMasked(false);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST(SmallEffects, SwitchersReplaceTheChildAfterTheTransition) {
    EffectsFrame f;
    FadeThroughBox box(f.ctx, Qt::AlignLeft | Qt::AlignVCenter, &f.window);
    box.resize(200, 60);
    box.show();
    // QPointer turns null when the label is destroyed, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<QLabel> first = new QLabel(QStringLiteral("first"));
    box.setChild(first);
    EXPECT_FALSE(box.isSwitching()); // nothing to switch from
    auto* second = new QLabel(QStringLiteral("second"));
    box.setChild(second);
    EXPECT_TRUE(box.isSwitching());
    // The incoming child stays hidden at first, while the outgoing one still occupies the box.
    EXPECT_FALSE(second->isVisible());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !box.isSwitching() && second->isVisible(); }, 2000));
    // Deletions queued with deleteLater wait for an event loop to deliver them, so they are
    // flushed explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(second->x(), 0); // at the start of the box

    auto* inner = new QLabel(QStringLiteral("item"));
    QVariantAnimation drag;
    drag.setStartValue(0.0);
    drag.setEndValue(1.0);
    auto* copy = commonProxyDecorator(inner, &drag, &f.window);
    // A widget can ask whether it sits inside a drag copy: inner finds the provider around it,
    // while the window, which is outside, gets no answer at all instead of false.
    EXPECT_EQ(ProxyDecoratorProvider::of(inner), std::optional<bool>(true));
    EXPECT_EQ(ProxyDecoratorProvider::of(&f.window), std::nullopt);
    // The animation is never started. Setting its time to the end puts its value at 1.0 at once,
    // where the copy must be 2 percent enlarged.
    drag.setCurrentTime(drag.duration());
    EXPECT_NEAR(static_cast<TransformEffect*>(copy->graphicsEffect())->scale(), 1.02, 1e-6);
}

TEST(SmallEffects, ALongPressShrinksTheChildUntilRelease) {
    EffectsFrame f;
    auto* child = new QLabel(QStringLiteral("card"));
    EffectGestureDetector press(f.ctx, child, &f.window);
    press.resize(120, 60);
    press.show();
    QSignalSpy longPressed(&press, &EffectGestureDetector::longPressed);
    // The press goes to the child, not the detector, so this also shows that the detector notices
    // presses landing on its content. The button stays down until the release below.
    QTest::mousePress(child, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(qvtest::waitUntil([&] { return longPressed.count() == 1; }, 3000));
    EXPECT_TRUE(qvtest::waitUntil([&] { return qFuzzyCompare(press.scale(), 0.95); }, 1000));
    QTest::mouseRelease(child, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(qvtest::waitUntil([&] { return qFuzzyCompare(press.scale(), 1.0); }, 1000));

    // A short tap neither shrinks nor reports.
    QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(10, 10));
    // The count is still 1 from the long press above, so any other value, or any scale away from
    // 1.0, would end the wait early and fail the check.
    EXPECT_FALSE(qvtest::waitUntil(
        [&] { return longPressed.count() != 1 || !qFuzzyCompare(press.scale(), 1.0); }, 50));
}
