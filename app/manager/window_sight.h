#pragma once

// Whether a shown window can be seen: it is not when minimised, unmapped by the window manager (shown but no
// longer exposed: some window managers unmap a window they minimise or move to another desktop without
// saying it is minimised) or, on X11, wholly covered by other windows (the server reports that to a window
// that asks for it; under a compositing window manager no window is ever covered). It keeps the window's
// render gate's covered state, which steady animations follow.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;
class QWindow;

namespace qv {

class RenderGate;

class WindowSight : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    WindowSight(RenderGate& gate, QWidget* window, QObject* parent = nullptr);
    ~WindowSight() override;

    // What an X event says of window: true wholly covered, false seen at least in part, none when the event
    // is not a visibility report about that window.
    static std::optional<bool> coveredBy(const void* xcbEvent, quint32 window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Shown, not minimised, and no longer exposed since it was.
    bool unmapped() const { return unmapped_; }

signals:
    void unmappedChanged(bool unmapped);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void watchNativeWindow();
    void watchExposure();
    void apply();

    RenderGate& gate_;
    QPointer<QWidget> window_;
    quint32 native_ = 0; // the X window asked for visibility reports, 0 before it exists or off X11
    bool obscured_ = false;
    bool unmapped_ = false;
    bool exposedOnce_ = false; // exposed since it was last shown
    QPointer<QWindow> handle_; // the window whose exposure is followed
};

} // namespace qv
