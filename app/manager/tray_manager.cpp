/*
 * Mirrors the tray state in a desktop icon and turns clicks on its menu into calls on the window
 * and the action notifiers. A new state reaches update(), which stores it and sets the picture
 * before rebuildMenu() makes a fresh QMenu from the stored copy. A language change or a clicked
 * row leads to rebuildMenu() without passing a state, so state_ has to hold the latest one. Mode
 * changes and exit go to a hook when one is set and to the built-in behaviour otherwise.
 */
#include "manager/tray_manager.h"

#include "base/app_name.h"
#include "l10n/app_localizations.h"
#include "manager/window_manager.h"
#include "models/print.h"
#include "providers/shell/common_actions.h"
#include "providers/state/config_state.h"
#include "providers/state/shell_state.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace qv {

TrayManager::TrayManager(ViewContext& ctx, WindowManager& window, Hooks hooks, QObject* parent)
    : QObject(parent), ctx_(ctx), window_(window), hooks_(std::move(hooks)),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    icon_->setObjectName(QStringLiteral("trayIcon"));
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { activated(int(r)); });
    bindState(ctx, trayStateProvider, this, [this](const TrayState& s) { update(s); });
    // The catalogue is loaded after the setting changed, so the menu is built once more when it has been.
    onRetranslate(ctx, this, [this] { rebuildMenu(); });
    icon_->show();
}

// QSystemTrayIcon does not own its context menu, and menu_, declared after icon_, is destroyed
// first. Detaching it here keeps the icon from holding a pointer to a deleted menu.
TrayManager::~TrayManager() {
    icon_->hide();
    icon_->setContextMenu(nullptr);
}

// isStart is tested first, so a stopped client with tunEnable set still gets status_1.
QString TrayManager::iconPath(const TrayState& state) {
    if (!state.isStart) return QStringLiteral(":/assets/images/icon/status_1.ico");
    return state.tunEnable ? QStringLiteral(":/assets/images/icon/status_3.ico")
                           : QStringLiteral(":/assets/images/icon/status_2.ico");
}

QString TrayManager::proxyEnvLine(qint64 port) {
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(port);
#ifdef Q_OS_WIN
    return QStringLiteral("set $env:all_proxy=") + address;
#else
    // The form a POSIX shell takes, for the programs that read either variable.
    return QStringLiteral("export http_proxy=%1 https_proxy=%1 all_proxy=%1").arg(address);
#endif
}

void TrayManager::update(const TrayState& state) {
    // Stored before rebuildMenu(), which takes no argument and reads state_.
    state_ = state;
    icon_->setIcon(QIcon(iconPath(state)));
    icon_->setToolTip(QString::fromUtf8(kAppDisplayName));
    rebuildMenu();
}

// The reason travels as an int because the header only forward-declares QSystemTrayIcon and so
// cannot name its nested enum.
void TrayManager::activated(int reason) {
    Render(ctx_.render()).active();
    // The context menu opens by itself on a right click.
    if (reason == QSystemTrayIcon::Trigger) window_.show();
}

void TrayManager::rebuildMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("trayMenu"));
    const AppLocalizations& l = ctx_.l10n();
    // Row actions capture this by reference and run long after this method returns. That holds
    // because it refers to the container behind ctx_, not to a local object.
    StateContainer& state = ctx_.state();
    const TrayState s = state_;
    // Every row's action sees the state it was built from; afterwards the menu is set again, so that a
    // check mark the click toggled shows the state instead.
    const auto row = [&](const QString& objectName, const QString& text, std::optional<bool> checked,
                         std::function<void()> action) {
        QAction* a = menu->addAction(text);
        a->setObjectName(objectName);
        // An empty optional gives a plain row, while false gives a checkable row without a mark.
        // Qt flips the mark of a checkable row on each click.
        if (checked) {
            a->setCheckable(true);
            a->setChecked(*checked);
        }
        // The connection outlives this call, so text and action are captured by value.
        connect(a, &QAction::triggered, this, [this, text, action = std::move(action)] {
            // A failure must not leave through the event loop.
            try {
                action();
            } catch (const std::exception& e) {
                commonPrint().log(QStringLiteral("tray row ") + text + QStringLiteral(" failed: ") +
                                      QString::fromUtf8(e.what()),
                                  LogLevel::warning);
            }
            // Queued, so the menu is replaced only after this row's signal has been delivered. It
            // is reached after a caught failure too.
            QMetaObject::invokeMethod(this, &TrayManager::rebuildMenu, Qt::QueuedConnection);
        });
    };
    row(QStringLiteral("trayShow"), l.show(), std::nullopt, [this] { window_.show(); });
    row(QStringLiteral("trayStart"), s.isStart ? l.stop() : l.start(), false,
        [&state] { state.notifier(commonActionProvider).updateStart(); });
    menu->addSeparator();
    // Captured by value in the mode rows, since this local is gone by the time one is clicked.
    const auto changeMode = [this, &state](Mode m) {
        if (hooks_.changeMode) return hooks_.changeMode(m);
        state.notifier(patchClashConfigProvider).update([m](PatchClashConfig c) {
            c.mode = m;
            return c;
        });
    };
    // The marks come from comparing the stored mode, so a mode other than rule or global leaves
    // both rows unmarked.
    row(QStringLiteral("trayModeRule"), l.ztModeSmart(), s.mode == Mode::rule,
        [changeMode] { changeMode(Mode::rule); });
    row(QStringLiteral("trayModeGlobal"), l.byKey(QStringLiteral("global")), s.mode == Mode::global,
        [changeMode] { changeMode(Mode::global); });
    menu->addSeparator();
    // The TUN and system proxy rows exist only while the client is started; a change of isStart
    // brings them in or out through the rebuild.
    if (s.isStart) {
        row(QStringLiteral("trayTun"), l.tun(), s.tunEnable,
            [&state] { state.notifier(systemActionProvider).updateTun(); });
        row(QStringLiteral("traySystemProxy"), l.systemProxy(), s.systemProxy,
            [&state] { state.notifier(systemActionProvider).updateSystemProxy(); });
        menu->addSeparator();
    }
    row(QStringLiteral("trayAutoLaunch"), l.autoLaunch(), s.autoLaunch,
        [&state] { state.notifier(systemActionProvider).updateAutoLaunch(); });
    const qint64 port = s.port;
    row(QStringLiteral("trayCopyEnvVar"), l.copyEnvVar(), std::nullopt,
        [port] { QGuiApplication::clipboard()->setText(proxyEnvLine(port)); });
    menu->addSeparator();
    row(QStringLiteral("trayExit"), l.exit(), std::nullopt, [this, &state] {
        if (hooks_.exit) return hooks_.exit();
        runForView(state.notifier(systemActionProvider).handleExit(), this, [] {});
    });
    // The icon gets the new menu before the old one is given up, so it does not point at a menu
    // awaiting deletion.
    icon_->setContextMenu(menu.get());
    // The old menu may be the one whose row is running now.
    if (menu_) menu_.release()->deleteLater();
    // menu_ is empty by now, on the first build or after release(), so this assignment deletes
    // nothing.
    menu_ = std::move(menu);
}

} // namespace qv
