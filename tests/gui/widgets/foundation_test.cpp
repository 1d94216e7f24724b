/*
 * Exercises the base that widgets stand on: theme scaling and colours, motion curves, overlay
 * layers, page navigation and failure wording. Theme and motion are tested as plain values,
 * without a window. Overlay and navigator tests share one pattern: opening or pushing returns a
 * pending result, some action ends the layer or page, and qvtest::run then yields an optional that
 * holds a value only if one was handed over. That pending result is moved into run, so it can be
 * collected only once.
 */
#include "models/config_parts.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

// The overlay host is a child of window, which deletes it. Since window is declared after view,
// both are gone before the context they use.
struct FoundationFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    OverlayHost* overlay = nullptr;
    FoundationFrame() {
        window.resize(800, 600);
        overlay = new OverlayHost(ctx, &window);
        window.show();
    }
};

} // namespace

TEST(Theme, TextScaleAndSizesFollowTheFactor) {
    struct Case {
        bool enable;
        double chosen, platform, factor;
    };
    // With the user's setting off the platform's factor counts, with it on the chosen one does,
    // and either is held between 0.8 and 1.4. So a platform factor of 2.0 gives 1.4, a chosen 0.5
    // gives 0.8, and a chosen 1.1 stands whatever the platform says.
    for (const Case& c : {Case{false, 1.0, 2.0, 1.4}, Case{true, 0.5, 1.0, 0.8}, Case{true, 1.1, 2.0, 1.1},
                          Case{false, 1.0, 0.5, 0.8}}) {
        TextScale s;
        s.enable = c.enable;
        s.scale = c.chosen;
        EXPECT_DOUBLE_EQ(effectiveTextScale(s, c.platform), c.factor);
    }
    Theme t(SchemeRoles::baseline(false), 1.4);
    // Sizes follow only half of the text factor's distance from 1: at 1.4, 80 grows by 1.2 to 96,
    // and at 0.8 it shrinks by 0.9 to 72. mAp shrinks in the same way but never grows here, so 14
    // stays 14 at 1.4 and becomes 12.6 at 0.8.
    EXPECT_DOUBLE_EQ(t.ap(80), 96);
    EXPECT_DOUBLE_EQ(t.mAp(14), 14);
    t.apply(SchemeRoles::baseline(false), 0.8);
    EXPECT_DOUBLE_EQ(t.ap(80), 72);
    EXPECT_NEAR(t.mAp(14), 12.6, 1e-9);
}

TEST(Theme, ScaleChangeRecomputesMetricsAndSignalsOnlyOnChange) {
    Theme t(SchemeRoles::baseline(false), 1.0);
    // The spies keep running totals over three calls: the same values signal nothing, a new scale
    // raises both signals, and a new scheme raises only changed, because text metrics do not
    // depend on colours.
    QSignalSpy metrics(&t, &Theme::metricsChanged), changed(&t, &Theme::changed);
    const qreal before = t.lineHeight(TextStyle::bodyMedium);
    t.apply(SchemeRoles::baseline(false), 1.0);
    EXPECT_EQ(changed.count(), 0);
    t.apply(SchemeRoles::baseline(false), 1.2);
    EXPECT_EQ(metrics.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GT(t.lineHeight(TextStyle::bodyMedium), before);
    t.apply(SchemeRoles::baseline(true), 1.2);
    EXPECT_EQ(metrics.count(), 1);
    EXPECT_EQ(changed.count(), 2);
}

TEST(Theme, ColourHelpers) {
    EXPECT_EQ(hexText(QColor(0x0A, 0x0B, 0x0C)), "#0A0B0C");
    // The text form drops alpha, so a half-transparent red reads the same as an opaque one.
    EXPECT_EQ(hexText(QColor(255, 0, 0, 128)), "#FF0000");
    EXPECT_EQ(opacity10(QColor(Qt::red)).alpha(), 15);
    // Alpha runs from 0 to 255, so 0.38 of it is 96.9, rounded to 97.
    EXPECT_EQ(opacity38(QColor(Qt::red)).alpha(), 97);
    Theme light(SchemeRoles::baseline(false), 1.0), dark(SchemeRoles::baseline(true), 1.0);
    const QColor pl = light.color(SchemeRole::primaryContainer),
                 pd = dark.color(SchemeRole::primaryContainer);
    // The shift goes away from the background: darker in the light scheme, lighter in the dark
    // one.
    EXPECT_LT(light.darken3PrimaryContainer().lightness(), pl.lightness());
    EXPECT_GT(dark.darken3PrimaryContainer().lightness(), pd.lightness());
}

TEST(Motion, SpringsSettleAtTheirTargetAndFlippedCurvesMirror) {
    // Read as mass, stiffness and damping, the three cover each regime. Damping squared against
    // four times mass times stiffness is 400 to 400 (critical), 100 to 1200 (it overshoots) and
    // 1600 to 200 (it creeps in).
    for (const Spring s : {Spring{1, 100, 20}, Spring{1, 300, 10}, Spring{1, 50, 40}}) {
        SpringSimulation sim(s, 0, 1);
        const double end = sim.settleSeconds();
        EXPECT_LT(end, 10.0);
        EXPECT_NEAR(sim.x(end), 1.0, 0.001);
        EXPECT_NEAR(sim.x(0), 0.0, 1e-9);
        EXPECT_NEAR(sim.dx(0), 0.0, 1e-9);
    }
    const QEasingCurve c = curves::legacyEase(), f = curves::flipped(c);
    // Flipping turns the curve about its centre, so the flipped value at 0.1 is 1 minus the
    // original at 0.9.
    for (qreal t : {0.1, 0.3, 0.5, 0.8})
        EXPECT_NEAR(f.valueForProgress(t), 1 - c.valueForProgress(1 - t), 1e-3);
}

TEST(Overlay, ALayerGivesItsResultAndADismissalGivesNone) {
    FoundationFrame f;
    auto* layer = new OverlayLayer(f.ctx, {});
    layer->setContent(new QLabel(QStringLiteral("x")));
    auto opened = f.overlay->open(layer);
    EXPECT_EQ(f.overlay->depth(), 1);
    EXPECT_TRUE(f.overlay->isVisible());
    // The layer is closed before anyone waits for the result, so the value has to be kept until
    // run collects it.
    layer->close(QVariant(7));
    const auto result = qvtest::run(std::move(opened));
    // Stops the test here when there is no value, since the next line dereferences the optional.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toInt(), 7);
    // The host empties and hides itself some time after the result is out, hence the wait.
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 0 && !f.overlay->isVisible(); }));

    auto* second = new OverlayLayer(f.ctx, {});
    second->setContent(new QLabel(QStringLiteral("y")));
    auto again = f.overlay->open(second);
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_FALSE(qvtest::run(std::move(again)).has_value());
}

TEST(Overlay, AGuardKeepsTheLayerAndABarrierPressOutsideTheContentDismisses) {
    FoundationFrame f;
    auto* layer = new OverlayLayer(f.ctx, {});
    layer->setContent(new QLabel(QStringLiteral("content")));
    bool allow = false;
    // The guard reads allow by reference each time it is asked, so changing the variable below
    // changes its answer without installing a new guard.
    layer->guard = [&] { return allow; };
    auto opened = f.overlay->open(layer);
    // The point near the corner lies on the barrier, outside the content. The first press is
    // refused by the guard, the second goes through and closes the layer without a value.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(layer->isClosing());
    allow = true;
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
}

TEST(Navigator, PushGivesWhatThePageIsPoppedWithAndGuardsHoldBack) {
    FoundationFrame f;
    auto* nav = new Navigator(f.ctx, new QLabel(QStringLiteral("root")), &f.window);
    nav->resize(800, 600);
    nav->show();
    auto* page = new QLabel(QStringLiteral("page"));
    auto pushed = nav->push(page);
    // Depth counts the root page too.
    EXPECT_EQ(nav->depth(), 2);
    bool leaveMode = true;
    // exchange returns the old flag and clears it, so the guard refuses once and agrees from then
    // on.
    Navigator::setBackGuard(page, [&] { return !std::exchange(leaveMode, false); });
    // back() returns true because the request was dealt with, even though the page stays. At the
    // root it returns false, which leaves the request to the caller.
    EXPECT_TRUE(nav->back()); // the guard leaves its mode instead
    EXPECT_EQ(nav->depth(), 2);
    safeNestedPop(page, QVariant(QStringLiteral("done")));
    const auto result = qvtest::run(std::move(pushed));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toString(), "done");
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(nav->back());
}

TEST(Navigator, ANestedPopCallbackWinsOverTheNavigator) {
    FoundationFrame f;
    auto* sheet = new QWidget;
    auto* inner = new QLabel(QStringLiteral("in sheet"), sheet);
    std::optional<QVariant> got;
    // The callback is set on the sheet but the pop starts from a label inside it, so the lookup
    // has to climb through the parents. The nearest callback takes the value and the navigator
    // keeps its page.
    setNestedPopCallback(sheet, [&](std::optional<QVariant> r) { got = std::move(r); });
    auto* nav = new Navigator(f.ctx, new QLabel(QStringLiteral("root")), &f.window);
    auto pushed = nav->push(sheet);
    safeNestedPop(inner, QVariant(3));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->toInt(), 3);
    EXPECT_EQ(nav->depth(), 2);
    // The push is still pending, and a pop without a value ends it with an empty result.
    nav->pop();
    EXPECT_FALSE(qvtest::run(std::move(pushed)).has_value());
}

// A view shows a failure in its own words, the service's where it gave some; for want of a session every page
// says the same, whatever words came with it, and a failure without words reads as its kind.
TEST(ViewFailure, AFailureReadsAsItsWordsAndOneKindTheSameOnEveryPage) {
    // Expected texts come from the localisation in use, so the cases hold in whichever language is
    // active.
    const AppLocalizations& l = currentAppLocalizations();
    struct Case {
        Failure failure;
        QString shown;
    };
    const Case cases[] = {
        {{ErrorKind::refused, QStringLiteral("Plan sold out")}, QStringLiteral("Plan sold out")},
        {{ErrorKind::signedOut, {}}, l.ztNotSignedIn()},
        {{ErrorKind::signedOut, QStringLiteral("Please sign in first")}, l.ztNotSignedIn()},
        {{ErrorKind::network, {}}, l.ztNetUnstableRetry()},
        {{ErrorKind::internal, {}}, l.ztActionFailedRetry()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureText(c.failure), c.shown) << c.failure.text.toStdString();
}
