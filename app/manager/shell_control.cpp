/*
 * Carries out what the actions ask of the desktop through the objects in parts_ and tray_. These
 * may be absent, so the methods using them test first and then do nothing, answer none or fall
 * back to a default. Window and tray tasks finish without suspending, while the proxy and picker
 * ones await the object they call.
 */
#include "manager/shell_control.h"

#include "manager/picker.h"
#include "manager/system_proxy_control.h"
#include "manager/tray_manager.h"
#include "manager/window_manager.h"
#include "packages/wifi_ssid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTimer>

namespace qv {

std::optional<bool> WindowShellControl::isWindowVisible() const {
    // None means there is no window to ask about, which callers can tell apart from a hidden
    // window, reported as false.
    if (!parts_.windowManager) return std::nullopt;
    return parts_.windowManager->isVisible();
}

void WindowShellControl::showWindow() {
    if (parts_.windowManager) parts_.windowManager->show();
}

void WindowShellControl::hideWindow() {
    if (parts_.windowManager) parts_.windowManager->hide();
}

void WindowShellControl::back() {
    if (parts_.windowManager) parts_.windowManager->hideToTray();
}

QCoro::Task<void> WindowShellControl::closeWindow() {
    // The window refuses the system's close (it asks the root); on the way out it only has to go away.
    hideWindow();
    co_return;
}

QCoro::Task<void> WindowShellControl::updateTray(std::optional<Traffic>, TrayState state) {
    // The tray is held through a QPointer, which turns null when the TrayManager is destroyed, so
    // a late update finds nothing to do.
    if (tray_) tray_->update(state);
    co_return;
}

QCoro::Task<void> WindowShellControl::destroyTray() {
    // The icon is taken out of sight but not deleted.
    if (tray_ && tray_->icon()) tray_->icon()->hide();
    co_return;
}

QCoro::Task<void> WindowShellControl::stopSystemProxy() {
    if (!parts_.systemProxy) co_return;
    auto stopping = parts_.systemProxy->stopProxy();
    co_await std::move(stopping);
}

void WindowShellControl::exitProcess() {
    // A second request while the event loop is winding down must not run quit again.
    if (exiting_) return;
    exiting_ = true;
    if (parts_.quit)
        parts_.quit();
    else
        QCoreApplication::quit();
}

void WindowShellControl::afterNextFrame(std::function<void()> fn) {
    // A zero timer fires on a later turn of the event loop, after the current handler has
    // returned. With qApp as its context it is dropped once the application object is gone.
    QTimer::singleShot(0, qApp, std::move(fn));
}

Brightness WindowShellControl::platformBrightness() const {
    // Lightness runs from 0 to 255, so the cut lies in the middle: a window colour of 30 counts as
    // dark, one of 128 as light.
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                             : Brightness::light;
}

QString WindowShellControl::localIpAddress() const {
    return NetworkInterfaceExt::localIpAddress();
}

void WindowShellControl::backToFirstRoute() {
    // Asked for at each call, because the window may get its navigator after this object was made.
    Navigator* navigator = parts_.navigator ? parts_.navigator() : nullptr;
    if (!navigator) return;
    // Dialogs and sheets are layers over the window rather than routes: they close too.
    if (OverlayHost* host = OverlayHost::of(navigator)) host->closeAll();
    navigator->popToRoot();
}

QCoro::Task<std::optional<PickedFile>> WindowShellControl::pickFile() {
    if (!parts_.picker) co_return std::nullopt;
    // Reads the contents as well, so the size cap of pickerFile applies and its exceptions pass
    // through to the caller.
    auto picking = parts_.picker->pickerFile();
    const std::optional<PickedLocalFile> picked = co_await std::move(picking);
    if (!picked) co_return std::nullopt;
    co_return PickedFile{picked->name, picked->bytes.value_or(QByteArray())};
}

QCoro::Task<std::optional<QString>> WindowShellControl::pickFilePath() {
    if (!parts_.picker) co_return std::nullopt;
    // Without data the file is not opened, so a file over the cap can be chosen here.
    auto picking = parts_.picker->pickerFile(false);
    const std::optional<PickedLocalFile> picked = co_await std::move(picking);
    if (!picked) co_return std::nullopt;
    co_return picked->path;
}

QCoro::Task<std::optional<QString>> WindowShellControl::pickQrCodeText() {
    if (!parts_.picker) co_return std::nullopt;
    auto picking = parts_.picker->pickerConfigQRCode();
    co_return co_await std::move(picking);
}

QCoro::Task<std::optional<QString>> WindowShellControl::saveFileWithPath(QString path, QString proposedName) {
    if (!parts_.picker) {
        auto dropping = ShellControl::saveFileWithPath(path, proposedName);
        co_return co_await std::move(dropping);
    }
    // The picker takes the name first and the path second, the reverse of this method. Both are
    // QString, so a swap would compile unnoticed.
    auto saving = parts_.picker->saveFileWithPath(proposedName, path);
    co_return co_await std::move(saving);
}

} // namespace qv
