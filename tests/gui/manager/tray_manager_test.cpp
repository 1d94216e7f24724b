/*
 * Checks the tray menu and icon that TrayManager builds from a TrayState, and what its rows do
 * when triggered. A state arrives either directly through update() or through the settings the
 * tray follows; the rows are then read back by object name, and their effects show in the
 * clipboard, the window or the frame's recorded hooks. The last case needs a real tray host, so it
 * runs itself again as a child process on a private X server.
 */
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "manager/tray_manager.h"
#include "manager/window_manager.h"
#include "providers/state/config_state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "support/x_server.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Stands in for the application around the tray: the hooks only record the exits and chosen modes.
// The tray is made in the constructor body, when the fields its hooks write to, declared after it,
// already exist.
struct TrayFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    WindowManager windowManager{ctx, &window};
    std::unique_ptr<TrayManager> tray;
    QList<Mode> modes;
    int exits = 0;
    TrayFrame() {
        tray = std::make_unique<TrayManager>(
            ctx, windowManager, TrayManager::Hooks{[this] { ++exits; }, [this](Mode m) { modes.append(m); }});
    }
    // Lists object names rather than texts, so the expected order of rows does not depend on the
    // language.
    QStringList rows() const {
        QStringList names;
        for (QAction* a : tray->menu()->actions())
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    }
    // Looks the row up in the current menu on each call, because a change of state can replace the
    // menu and its actions; don't keep the pointer across one. The result is null for a row that
    // is not offered.
    QAction* row(const char* name) const {
        return tray->menu()->findChild<QAction*>(QString::fromLatin1(name));
    }
};

// Exactly one transport is on: TUN when tun is true, otherwise the system proxy. The port is the
// one the copied proxy line must show.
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
    TrayFrame f;
    // A default state counts as disconnected with the rule mode chosen, which the checks below
    // rely on.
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
    TrayFrame f;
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
    // The icon tells the transport apart: status_1 when disconnected, status_2 with the system
    // proxy, status_3 with TUN.
    EXPECT_EQ(TrayManager::iconPath(connected(true)), QStringLiteral(":/assets/images/icon/status_3.ico"));
    EXPECT_EQ(TrayManager::iconPath(connected(false)), QStringLiteral(":/assets/images/icon/status_2.ico"));
    // Comparing paths does not show that the images exist; drawing a pixmap from each one does.
    for (const TrayState& s : {TrayState{}, connected(false), connected(true)})
        EXPECT_FALSE(QIcon(TrayManager::iconPath(s)).pixmap(16, 16).isNull());

    // The copied line carries the port the menu was built with, in the shell syntax of this system.
    f.row("trayCopyEnvVar")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("export http_proxy=http://127.0.0.1:7899 https_proxy=http://127.0.0.1:7899 "
                             "all_proxy=http://127.0.0.1:7899"));
    f.row("trayModeGlobal")->trigger();
    // Exactly one entry: showing the direct mode through update() above did not count as a choice
    // by the user.
    EXPECT_EQ(f.modes, QList<Mode>{Mode::global});
    f.row("trayExit")->trigger();
    EXPECT_EQ(f.exits, 1);
}

TEST(TrayManager, RowsFollowTheStateAndTheLanguage) {
    TrayFrame f;
    // A change of the settings behind the tray state builds a new menu.
    f.state.notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = true;
        return a;
    });
    // Read without a wait, so the new menu must be in place by the time the notifier's update
    // returns.
    EXPECT_TRUE(f.row("trayAutoLaunch")->isChecked());
    // A click that toggled a check mark without changing the state shows the state again.
    f.row("trayStart")->trigger();
    // trigger() flips a checkable action by itself, while the state here still says stopped. The
    // wait gives the tray time to restore the mark, and each poll looks the row up again in case
    // the menu was replaced.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.row("trayStart")->isChecked(); }, 2000));

    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    // Loading a language does not touch texts already built; this notice is what makes the tray
    // write its rows again.
    f.ctx.notifyLocaleChanged();
    EXPECT_EQ(f.row("trayShow")->text(), QStringLiteral("Показать"));
    // The loaded language outlives this case, and others compare English texts such as "Start", so
    // it is put back.
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    f.ctx.notifyLocaleChanged();
    EXPECT_EQ(f.row("trayShow")->text(), QStringLiteral("Show"));
}

TEST(TrayManager, LeftClickShowsTheHiddenWindow) {
    TrayFrame f;
    f.window.show();
    f.windowManager.hide();
    EXPECT_FALSE(f.window.isVisible());
    // Emitted by hand in place of a tray host. A context click asks for the menu and must leave
    // the window hidden; only the plain click after it brings the window back.
    emit f.tray->icon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(f.window.isVisible());
    emit f.tray->icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_TRUE(f.render.active());
}

// Under a real X server with a tray host the icon is embedded in the tray. The parent starts Xvfb and trayer
// and runs this program again on that display; the child is the part below.
TEST(TrayManager, RealTrayHostEmbedsTheIcon) {
    // The child must return before the parent's part, or it would start a server and run itself
    // again without end.
    if (qEnvironmentVariableIsSet("QV_TRAY_CHILD")) {
        ASSERT_TRUE(qvtest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        TrayFrame f;
        f.tray->update(connected(true));
        EXPECT_TRUE(f.tray->icon()->isVisible());
        // isVisible() only says that the icon was asked to show; a geometry comes once the host
        // has given it a place.
        EXPECT_TRUE(qvtest::waitUntil([&] { return !f.tray->icon()->geometry().isEmpty(); }, 10000));
        return;
    }
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    ASSERT_FALSE(trayer.isEmpty()) << "trayer is not installed";
    qvtest::XServer x({QStringLiteral("1280x800"), false});
    ASSERT_FALSE(x.display().isEmpty()) << x.whyNot().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is kept, and only the display is changed, so that trayer docks
    // on the private server and not on the user's desktop.
    env.insert(QStringLiteral("DISPLAY"), x.display());
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(host.waitForStarted(5000));

    QProcessEnvironment added;
    added.insert(QStringLiteral("QV_TRAY_CHILD"), QStringLiteral("1"));
    QString output;
    // The child may wait up to 10 seconds twice, which fits well within this limit of 60 seconds.
    const int code =
        x.runCaseOn(QStringLiteral("TrayManager.RealTrayHostEmbedsTheIcon"), added, &output, 60000);
    // The host is stopped before the result is checked, and so also when the child failed. Waiting
    // for its end keeps the QProcess from being destroyed while it still runs.
    host.kill();
    host.waitForFinished(5000);
    // The child's failed checks reach this process only through its exit code, so its output is
    // printed to say which ones they were.
    EXPECT_EQ(code, 0) << output.toStdString();
}
