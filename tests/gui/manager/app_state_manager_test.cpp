#include "manager/app_state_manager.h"
#include "manager/shell_control.h"
#include "manager/theme_manager.h"
#include "models/config_parts.h"
#include "providers/proxies/proxies_action.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "support/core_port_stub.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A core whose groups are asked for: one group each time.
struct CountingCore final : qvtest::CorePortStub {
    int groupsAsked = 0;
    QCoro::Task<QList<Group>> getProxiesGroups(QString, DelayMap, OrderedMap<QString, QString>,
                                               ProxiesSortType) override {
        ++groupsAsked;
        Group g;
        g.name = QStringLiteral("Proxy");
        co_return QList<Group>{g};
    }
};

struct LifecycleFrame {
    qvtest::FakeClock clock;
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    CountingCore core;
    WindowShellControl shell{WindowShellControl::Parts{}};
    std::shared_ptr<ActionServices> services = std::make_shared<ActionServices>();
    int checks = 0;
    std::function<std::optional<Json>()> answer = [] { return std::optional<Json>(); };
    std::unique_ptr<AppStateManager> manager;

    LifecycleFrame() {
        services->core = &core;
        services->shell = &shell;
        services->checkForUpdate = [this]() -> QCoro::Task<std::optional<Json>> { return update(); };
        state.notifier(actionServicesProvider).setValue(services);
        state.notifier(proxiesServicesProvider).setValue(std::make_shared<ProxiesServices>());
        window.resize(640, 480);
        window.show();
        manager = std::make_unique<AppStateManager>(ctx, &window);
    }
    QCoro::Task<std::optional<Json>> update() {
        ++checks;
        co_return answer();
    }
    void resume() {
        manager->lifecycleChanged(AppLifecycle::resumed);
        QCoreApplication::processEvents(); // the work after the next frame
        QCoreApplication::processEvents();
    }
    std::optional<QString> version() { return state.read(zentorraUpdateVersionProvider); }
};

constexpr qint64 kIntervalMs = AppStateManager::kUpdateCheckIntervalMicros / 1000;

} // namespace

// One request 5 s after start, none on a return within 900 s, one at once on a return after them; a failed
// check (network or thrown) is repeated at the next return, and a later empty answer keeps the tag found.
TEST(AppStateManager, TheSilentUpdateCheckRunsOncePer900SecondsAndRetriesAFailure) {
    LifecycleFrame f;
    f.answer = [] { return std::optional<Json>(Json::parse(R"({"tag_name": "v2.1.0"})")); };
    f.clock.advance(AppStateManager::kStartUpdateDelayMs - 1);
    EXPECT_EQ(f.checks, 0);
    f.resume(); // the start's check is on its way: no second one
    f.clock.advance(1);
    EXPECT_EQ(f.checks, 1);
    EXPECT_EQ(f.version(), QStringLiteral("v2.1.0"));
    f.clock.advance(kIntervalMs - AppStateManager::kStartUpdateDelayMs - 1);
    f.resume();
    EXPECT_EQ(f.checks, 1);

    f.clock.advance(AppStateManager::kStartUpdateDelayMs + 1);
    f.answer = [] { return std::optional<Json>(Json::parse(R"({"__net_error__": true})")); };
    f.resume();
    EXPECT_EQ(f.checks, 2);
    f.answer = []() -> std::optional<Json> { throw std::runtime_error("no host"); };
    f.resume();
    EXPECT_EQ(f.checks, 3);
    f.answer = [] { return std::optional<Json>(); };
    f.resume();
    EXPECT_EQ(f.checks, 4);
    f.resume(); // a check that found nothing counts: the next one waits
    EXPECT_EQ(f.checks, 4);
    EXPECT_EQ(f.version(), QStringLiteral("v2.1.0"));

    // Hiding pauses rendering 5 s later; the pointer over the window brings it back.
    f.manager->lifecycleChanged(AppLifecycle::hidden);
    f.clock.advance(Render::kPauseDelayMs);
    EXPECT_FALSE(f.render.active());
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(f.window.windowHandle(), &move);
    EXPECT_TRUE(f.render.active());

    // A manager gone before its check's delay sends nothing.
    f.clock.advance(kIntervalMs);
    f.manager->silentUpdateCheck();
    f.manager.reset();
    f.clock.advance(kIntervalMs);
    EXPECT_EQ(f.checks, 4);
}

// Entering and leaving the proxies page and a new sort each reload the groups once, after the quiet time.
TEST(AppStateManager, TheProxiesPageAndItsSortReloadTheGroups) {
    LifecycleFrame f;
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::proxies);
    f.clock.advance(kDefaultTimingWindowMs);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.core.groupsAsked == 1; }, 2000));
    f.state.notifier(sortNumProvider).add();
    f.state.notifier(sortNumProvider).add();
    f.clock.advance(kDefaultTimingWindowMs);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.core.groupsAsked == 2; }, 2000));
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    f.clock.advance(kDefaultTimingWindowMs);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.core.groupsAsked == 3; }, 2000));
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::logs); // still not the proxies page
    f.clock.advance(kDefaultTimingWindowMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.core.groupsAsked, 3);
}

// The desktop turning dark while the client runs: the theme in system mode repaints dark, and back.
TEST(AppStateManager, ADesktopBrightnessChangeReachesTheTheme) {
    LifecycleFrame f;
    ThemeProps props = ThemeProps::defaultTheme();
    props.themeMode = AppThemeMode::system;
    f.state.notifier(themeSettingProvider).setValue(props);
    f.state.notifier(systemBrightnessProvider).setValue(Brightness::light);
    ThemeManager themes(f.ctx, &f.window);
    ASSERT_FALSE(f.theme.isDark());

    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return f.state.read(systemBrightnessProvider) == Brightness::dark; }));
    // The dark scheme comes from the colour worker, whose first script engine takes over a second to start in
    // the sanitized build, and many on a busy machine.
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.theme.isDark() && !themes.isFading(); }, 30000));

    QApplication::setPalette(light);
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return f.state.read(systemBrightnessProvider) == Brightness::light; }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.theme.isDark(); }));
}
