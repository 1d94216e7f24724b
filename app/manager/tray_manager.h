#pragma once

// The icon in the system tray while the client runs: it shows whether the connection is off, on through the
// system proxy or on through TUN, and its menu offers the everyday operations without the window. The whole
// menu is built again whenever the tray state changes, and when the interface language changes.

#include "models/view_dashboard.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace qv {

class ViewContext;
class WindowManager;

class TrayManager : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> exit;           // ends the client (the exit row)
        std::function<void(Mode)> changeMode; // none: sets the core option `mode`
    };
    TrayManager(ViewContext& ctx, WindowManager& window, Hooks hooks = {}, QObject* parent = nullptr);
    ~TrayManager() override;

    // The icon file of a state: off, on through the system proxy, on through TUN.
    static QString iconPath(const TrayState& state);
    // The line the copy row puts on the clipboard.
    static QString proxyEnvLine(qint64 port);

    // Sets the icon, the tooltip and a new menu from state.
    void update(const TrayState& state);

    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

private:
    void rebuildMenu();
    void activated(int reason);

    ViewContext& ctx_;
    WindowManager& window_;
    Hooks hooks_;
    TrayState state_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
};

} // namespace qv
