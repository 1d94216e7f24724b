#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "manager/tray_manager.h"
#include "manager/window_manager.h"
#include "providers/state/config_state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv;

namespace {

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
    TrayFrame f;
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
    EXPECT_EQ(TrayManager::iconPath(connected(true)), QStringLiteral(":/assets/images/icon/status_3.ico"));
    EXPECT_EQ(TrayManager::iconPath(connected(false)), QStringLiteral(":/assets/images/icon/status_2.ico"));
    for (const TrayState& s : {TrayState{}, connected(false), connected(true)})
        EXPECT_FALSE(QIcon(TrayManager::iconPath(s)).pixmap(16, 16).isNull());

    // The copied line carries the port the menu was built with, in the shell syntax of this system.
    f.row("trayCopyEnvVar")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("export http_proxy=http://127.0.0.1:7899 https_proxy=http://127.0.0.1:7899 "
                             "all_proxy=http://127.0.0.1:7899"));
    f.row("trayModeGlobal")->trigger();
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
    TrayFrame f;
    f.window.show();
    f.windowManager.hide();
    EXPECT_FALSE(f.window.isVisible());
    emit f.tray->icon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(f.window.isVisible());
    emit f.tray->icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_TRUE(f.render.active());
}

// Under a real X server with a tray host the icon is embedded in the tray. The parent starts Xvfb and trayer
// and runs this program again on that display; the child is the part below.
TEST(TrayManager, RealTrayHostEmbedsTheIcon) {
    if (qEnvironmentVariableIsSet("QV_TRAY_CHILD")) {
        ASSERT_TRUE(qvtest::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        TrayFrame f;
        f.tray->update(connected(true));
        EXPECT_TRUE(f.tray->icon()->isVisible());
        EXPECT_TRUE(qvtest::waitUntil([&] { return !f.tray->icon()->geometry().isEmpty(); }, 10000));
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    ASSERT_FALSE(xvfb.isEmpty() || trayer.isEmpty()) << "Xvfb or trayer is not installed";

    const QString display = QStringLiteral(":%1").arg(300 + getpid() % 600);
    QProcess server;
    server.start(xvfb, {display, QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    if (!server.waitForStarted(5000) || !qvtest::waitUntil([&] { return QFileInfo::exists(socket); }, 10000))
        GTEST_FAIL() << "Xvfb did not start on " << display.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(host.waitForStarted(5000));

    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QV_TRAY_CHILD"), QStringLiteral("1"));
    // libxkbcommon-x11 reads its keymap names with strndup past their end, which strict string checks stop.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
    // The X libraries have no frame pointers: only a full unwind reaches the library that the leak
    // suppressions name for what they keep until exit.
    asan += QStringLiteral(":fast_unwind_on_malloc=0");
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    // The child runs this one case, whichever share of the cases this process runs.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TrayManager.RealTrayHostEmbedsTheIcon")});
    const bool finished = child.waitForFinished(60000);
    const QString output = QString::fromUtf8(child.readAll());
    host.kill();
    host.waitForFinished(5000);
    server.terminate();
    server.waitForFinished(5000);
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}
