#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "manager/tray_manager.h"
#include "manager/window_manager.h"
#include "providers/config_state.h"
#include "support/test_support.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct Frame {
    StateContainer state;
    Theme theme;
    RenderGate render;
    ViewContext ctx{{&state, &theme, &render}};
    QWidget window;
    WindowManager windowManager{ctx, &window};
    std::unique_ptr<TrayManager> tray;
    QList<Mode> modes;
    int exits = 0;
    Frame() {
        tray = std::make_unique<TrayManager>(
            ctx, windowManager, TrayManager::Hooks{[this] { ++exits; }, [this](Mode m) { modes.append(m); }});
    }
    QStringList rows() const {
        QStringList names;
        for (QAction* a : tray->menu()->actions())
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    }
    QAction* row(const char* name) const {
        return tray->menu()->findChild<QAction*>(QString::fromLatin1(name));
    }
};

TrayState connected(bool tun, Mode mode = Mode::rule) {
    TrayState s;
    s.isStart = true;
    s.tunEnable = tun;
    s.systemProxy = !tun;
    s.mode = mode;
    s.port = 7899;
    return s;
}

} // namespace

TEST(TrayManager, DisconnectedOffersNoTransportRows) {
    Frame f;
    f.tray->update(TrayState{});
    EXPECT_EQ(f.rows(), (QStringList{"trayShow", "trayStart", "-", "trayModeRule", "trayModeGlobal", "-",
                                     "trayAutoLaunch", "trayCopyEnvVar", "-", "trayExit"}));
    EXPECT_EQ(f.row("trayStart")->text(), QStringLiteral("Start"));
    EXPECT_FALSE(f.row("trayStart")->isChecked());
    EXPECT_TRUE(f.row("trayModeRule")->isChecked());
    EXPECT_EQ(TrayManager::iconPath(TrayState{}), QStringLiteral(":/assets/images/icon/status_1.ico"));
    EXPECT_FALSE(f.tray->icon()->icon().isNull());
    EXPECT_EQ(f.tray->icon()->toolTip(), QStringLiteral("Ondril zentorra"));
}

TEST(TrayManager, ConnectedRowsFollowTheState) {
    Frame f;
    f.tray->update(connected(true, Mode::direct));
    EXPECT_EQ(f.rows(),
              (QStringList{"trayShow", "trayStart", "-", "trayModeRule", "trayModeGlobal", "-", "trayTun",
                           "traySystemProxy", "-", "trayAutoLaunch", "trayCopyEnvVar", "-", "trayExit"}));
    EXPECT_EQ(f.row("trayStart")->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(f.row("trayTun")->isChecked());
    EXPECT_FALSE(f.row("traySystemProxy")->isChecked());
    // The direct mode is not offered, so no mode row is checked.
    EXPECT_FALSE(f.row("trayModeRule")->isChecked());
    EXPECT_FALSE(f.row("trayModeGlobal")->isChecked());
    EXPECT_EQ(TrayManager::iconPath(connected(true)), QStringLiteral(":/assets/images/icon/status_3.ico"));
    EXPECT_EQ(TrayManager::iconPath(connected(false)), QStringLiteral(":/assets/images/icon/status_2.ico"));
    for (const TrayState& s : {TrayState{}, connected(false), connected(true)})
        EXPECT_FALSE(QIcon(TrayManager::iconPath(s)).pixmap(16, 16).isNull());

    // The copied line carries the port the menu was built with.
    f.row("trayCopyEnvVar")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("set $env:all_proxy=http://127.0.0.1:7899"));
    f.row("trayModeGlobal")->trigger();
    EXPECT_EQ(f.modes, QList<Mode>{Mode::global});
    f.row("trayExit")->trigger();
    EXPECT_EQ(f.exits, 1);
}

TEST(TrayManager, RowsFollowTheStateAndTheLanguage) {
    Frame f;
    // A change of the settings behind the tray state builds a new menu.
    f.state.notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = true;
        return a;
    });
    EXPECT_TRUE(f.row("trayAutoLaunch")->isChecked());
    // A click that toggled a check mark without changing the state shows the state again.
    f.row("trayStart")->trigger();
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.row("trayStart")->isChecked(); }, 2000));

    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    f.ctx.notifyLocaleChanged();
    EXPECT_EQ(f.row("trayShow")->text(), QStringLiteral("Показать"));
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    f.ctx.notifyLocaleChanged();
    EXPECT_EQ(f.row("trayShow")->text(), QStringLiteral("Show"));
}

TEST(TrayManager, LeftClickShowsTheHiddenWindow) {
    Frame f;
    f.window.show();
    f.windowManager.hide();
    EXPECT_FALSE(f.window.isVisible());
    emit f.tray->icon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(f.window.isVisible());
    emit f.tray->icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_TRUE(f.render.active());
}
