#pragma once

// The client's one window as the desktop sees it: it opens at the saved size (never below 900 x 660) and
// position, keeps both saved as the user moves and resizes it, pauses rendering while it is minimised,
// unmapped or hidden, and hides to the tray when asked (what a close request does is
// SystemAction::handleBackOrExit's rule). The system's title bar is hidden; WindowHeader draws the client's
// own. It listens to the window-extension channel while it lives: the system's request to end the program
// (log-off) exits the client, and a toggle of maximisation asks the channel for square or rounded corners.

#include "models/config.h"
#include "packages/window_ext.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class ViewContext;
class WindowSight;

class WindowManager : public QObject, public WindowExtListener {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> saveDebounced; // a save after the quiet time (on minimising)
        std::function<void()> exit;          // ends the client
        std::function<bool()> trayAvailable; // whether the desktop shows tray icons (asked of Qt when empty)
        std::function<void()> release; // drops the pages a shown window builds again (out of sight, paused)
    };
    WindowManager(ViewContext& ctx, QWidget* window, Hooks hooks = {}, QObject* parent = nullptr);
    ~WindowManager() override;

    // Before the first show: hides the system title bar, sets the start and minimum size and places the
    // window from the saved settings.
    void init();

    // Where a window of size with the saved props goes: centred on pointerDisplay when the saved corner is
    // (0, 0) or absent; the saved corner when a display holds the saved top-left or bottom-right corner;
    // none (the system's placement) when no display does.
    static std::optional<QPoint> placement(const WindowProps& props, const QSize& size,
                                           const QList<QRect>& displays, const QRect& pointerDisplay);

    void show();
    void hide();
    // Out of the way while the client runs on: hidden when a tray icon can bring it back, else minimised,
    // since a hidden window without a tray could only come back through a second start.
    void hideToTray();
    bool isVisible() const;
    void minimize();
    bool isMaximized() const;
    // Maximises a normal window (square corners) and restores a maximised one (rounded corners).
    void toggleMaximized();
    bool isPinned() const;
    void setPinned(bool pinned);

    QWidget* window() const { return window_; }

    void onShouldTerminate() override;

    // The native half of "window_ext" on this platform: the desktop draws the corners itself, so the
    // preference is taken and ignored, and the session's end (log-off) is the system's request to end.
    static void installWindowExtNativeHalf();

    static constexpr int kMinimumWidth = int(WindowProps::kMinimumWidth);
    static constexpr int kMinimumHeight = int(WindowProps::kMinimumHeight);

signals:
    // Maximised, minimised or pinned changed, by the client or by the system.
    void windowStateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void storeGeometry(bool position);

    ViewContext& ctx_;
    QPointer<QWidget> window_;
    WindowSight* sight_ = nullptr;
    Hooks hooks_;
    bool minimized_ = false;
};

} // namespace qv
