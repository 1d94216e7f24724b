#pragma once

// What the actions ask of the desktop around the client: the window (through the window manager), the tray
// icon, the operating system's proxy, the file dialogs (through the picker), and ending the process. The
// managers it reaches are set as they are made; one not set yet answers as a client without it would.

#include "manager/tray_manager.h"
#include "providers/state/action_services.h"

#include <QPointer>

#include <functional>

namespace qv {

class Navigator;
class Picker;
class SystemProxyControl;
class WindowManager;

class WindowShellControl final : public ShellControl {
public:
    struct Parts {
        // The window's root navigator, once the window has one.
        std::function<Navigator*()> navigator;
        WindowManager* windowManager = nullptr;
        SystemProxyControl* systemProxy = nullptr;
        // Ends the event loop (after the settings are saved).
        std::function<void()> quit;
        // The file and picture dialogs; none picks nothing.
        Picker* picker = nullptr;
        // The update sheet of a newer version and the service's download page; unset: nothing opens.
        std::function<void(QString url, QString version, std::optional<QString> sha256)> updateSheet;
        std::function<void()> downloadPage;
    };
    explicit WindowShellControl(Parts parts) : parts_(std::move(parts)) {}

    void setTray(TrayManager* tray) { tray_ = tray; }

    bool hasWindow() const override { return parts_.windowManager != nullptr; }
    std::optional<bool> isWindowVisible() const override;
    void showWindow() override;
    void hideWindow() override;
    QCoro::Task<void> closeWindow() override;
    bool hasTray() const override { return tray_ != nullptr; }
    QCoro::Task<void> updateTray(std::optional<Traffic> traffic, TrayState state) override;
    QCoro::Task<void> destroyTray() override;
    bool hasProxyBinding() const override { return parts_.systemProxy != nullptr; }
    QCoro::Task<void> stopSystemProxy() override;
    void back() override;
    void exitProcess() override;
    void afterNextFrame(std::function<void()> fn) override;
    Brightness platformBrightness() const override;
    QString localIpAddress() const override;
    void backToFirstRoute() override;
    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<QString>> pickFilePath() override;
    QCoro::Task<std::optional<QString>> pickQrCodeText() override;
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString path, QString proposedName) override;
    void openUpdateSheet(const QString& url, const QString& version,
                         const std::optional<QString>& sha256) override {
        if (parts_.updateSheet) parts_.updateSheet(url, version, sha256);
    }
    void openDownloadPage() override {
        if (parts_.downloadPage) parts_.downloadPage();
    }

private:
    Parts parts_;
    QPointer<TrayManager> tray_;
    bool exiting_ = false;
};

} // namespace qv
