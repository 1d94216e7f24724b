/*
 * Drives a ThemeManager through the settings in a StateContainer and checks what arrives in the
 * shared Theme: the colour scheme, the text scale and the reported view size. A setting change
 * goes through the notifier to the manager, which applies a kept scheme or waits for the worker,
 * then fades to it while drawing is active. Cases that compare right after a change therefore
 * switch the render gate off first, and the others wait for isComputing and isFading to end.
 */
#include "manager/theme_manager.h"
#include "models/config_parts.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QSignalSpy>

using namespace qv;

namespace {

// The manager is declared last, so it is destroyed before the content widget, the context and the
// state it was given.
struct ThemeFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget content;
    std::unique_ptr<ThemeManager> manager;
    explicit ThemeFrame(ThemeProps props = ThemeProps::defaultTheme()) {
        // Stored before the manager is made, so that its first scheme already comes from these
        // props and a case can compare it without waiting.
        state.notifier(themeSettingProvider).setValue(props);
        content.resize(1040, 760);
        content.show();
        manager = std::make_unique<ThemeManager>(ctx, &content);
    }
    void set(const std::function<void(ThemeProps&)>& change) {
        state.notifier(themeSettingProvider).update([&](const ThemeProps& t) {
            ThemeProps next = t;
            change(next);
            return next;
        });
    }
    // Asks the manager's own static function with the settings of this moment, so the cases check
    // that the right scheme is applied, not particular colours.
    SchemeRoles expected(Brightness b) {
        return ThemeManager::schemeFor(state, b, state.read(themeSettingProvider));
    }
};

} // namespace

// A scheme not made yet comes from the colour worker, whose first script engine in its thread takes over a
// second to start in the sanitized build, and many on a busy machine.
constexpr int kColourWorkerMs = 30000;

TEST(ThemeManager, ThemeModeSwitchesSchemesThroughACrossFade) {
    ThemeProps props = ThemeProps::defaultTheme();
    props.themeMode = AppThemeMode::light;
    ThemeFrame f(props);
    EXPECT_FALSE(f.theme.isDark());
    EXPECT_EQ(f.theme.scheme(), f.expected(Brightness::light));

    // Attached only now, so the count leaves out the changes made while the frame was set up.
    QSignalSpy changed(&f.theme, &Theme::changed);
    f.set([](ThemeProps& t) { t.themeMode = AppThemeMode::dark; });
    // A dark scheme not made yet in this run comes from the colour worker first.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.manager->isComputing(); }, kColourWorkerMs));
    EXPECT_TRUE(f.manager->isFading());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.manager->isFading(); }, 5000));
    EXPECT_GT(changed.count(), 2); // the steps of the fade repaint, nothing is rebuilt
    EXPECT_EQ(f.theme.scheme(), f.expected(Brightness::dark));

    // System mode follows the system's brightness.
    f.render.setActive(false); // hidden: no fade
    f.set([](ThemeProps& t) { t.themeMode = AppThemeMode::system; });
    f.state.notifier(systemBrightnessProvider).setValue(Brightness::light);
    EXPECT_FALSE(f.manager->isFading());
    EXPECT_EQ(f.theme.scheme(), f.expected(Brightness::light));
}

TEST(ThemeManager, PureBlackChangesOnlyTheDarkScheme) {
    ThemeProps props = ThemeProps::defaultTheme();
    props.themeMode = AppThemeMode::light;
    ThemeFrame f(props);
    f.render.setActive(false);
    // Copied while the mode is light: turning pureBlack on must leave this scheme equal, and shows
    // only after the switch to dark.
    const SchemeRoles light = f.theme.scheme();
    f.set([](ThemeProps& t) { t.pureBlack = true; });
    EXPECT_EQ(f.theme.scheme(), light);
    f.set([](ThemeProps& t) { t.themeMode = AppThemeMode::dark; });
    EXPECT_EQ(f.theme.color(SchemeRole::surface), QColor(Qt::black));
    f.set([](ThemeProps& t) { t.pureBlack = false; });
    // Still dark here, so the black surface came from the setting and not from the dark scheme
    // itself.
    EXPECT_NE(f.theme.color(SchemeRole::surface), QColor(Qt::black));
}

TEST(ThemeManager, TextScaleSettingRecomputesMetrics) {
    ThemeFrame f;
    f.render.setActive(false);
    const qreal before = f.theme.lineHeight(TextStyle::bodyMedium);
    QSignalSpy metrics(&f.theme, &Theme::metricsChanged);
    // The chosen scale is held between 0.8 and 1.4: 1.3 passes unchanged, 0.5 is raised to 0.8 and
    // 2.0 is lowered to 1.4.
    for (const auto& [chosen, factor] : {std::pair{1.3, 1.3}, std::pair{0.5, 0.8}, std::pair{2.0, 1.4}}) {
        f.set([chosen](ThemeProps& t) {
            t.textScale.enable = true;
            t.textScale.scale = chosen;
        });
        EXPECT_DOUBLE_EQ(f.theme.textScale(), factor);
    }
    // Three different factors in turn, so one signal for each; the height below is read at the
    // last one, 1.4.
    EXPECT_EQ(metrics.count(), 3);
    EXPECT_GT(f.theme.lineHeight(TextStyle::bodyMedium), before);
}

TEST(ThemeManager, ReportsTheContentSizeAsTheViewSize) {
    ThemeFrame f;
    // Nothing has resized the content since the manager was made, so it must report the size on
    // its own at the start.
    EXPECT_EQ(f.state.read(viewSizeProvider), (Size{1040, 760}));
    f.content.resize(420, 800);
    EXPECT_EQ(f.state.read(viewSizeProvider), (Size{420, 800}));
    EXPECT_EQ(f.state.read(viewModeProvider), ViewMode::mobile);
}

TEST(ThemeManager, ANewColourIsMadeOnTheWorkerAndAppliedAsTheSchemeMadeHereWouldBe) {
    setSchemeCacheFile({});
    forgetColorSchemes(); // nothing kept from an earlier case or run of this one
    ThemeProps props = ThemeProps::defaultTheme();
    props.themeMode = AppThemeMode::light;
    ThemeFrame f(props);
    const SchemeRoles before = f.theme.scheme();
    const qint64 seed = 0xFF2E7D5ALL;
    // The premise of the case: a scheme already kept would be applied at once and isComputing
    // would never be seen true.
    ASSERT_FALSE(hasScheme(QRgb(seed), false, props.schemeVariant));
    f.set([seed](ThemeProps& t) { t.primaryColor = seed; });
    EXPECT_TRUE(f.manager->isComputing());
    EXPECT_EQ(f.theme.scheme(), before) << "the window keeps its colours until the scheme comes";
    // Waits for the fade too, since the theme holds colours between the two schemes until it ends.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.manager->isComputing() && !f.manager->isFading(); },
                                  kColourWorkerMs));

    // The same scheme made again, on this thread, from nothing kept.
    forgetColorSchemes();
    const int computed = dynamicColorComputations();
    const SchemeRoles here = buildScheme(QRgb(seed), false, props.schemeVariant);
    // One more computation proves that buildScheme really made the scheme again, so the comparison
    // below is between two separate results.
    EXPECT_EQ(dynamicColorComputations(), computed + 1);
    EXPECT_EQ(f.theme.scheme(), here);
    EXPECT_NE(here, before);

    // A scheme already kept applies at once, with no worker.
    buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), false, props.schemeVariant);
    // The second forgetColorSchemes dropped the default colour's scheme as well, which is why it
    // was built again just above; only the fade is left to do.
    f.set([](ThemeProps& t) { t.primaryColor = ThemeProps::kDefaultPrimaryColor; });
    EXPECT_FALSE(f.manager->isComputing());
    EXPECT_TRUE(f.manager->isFading());
}
