#pragma once

// Whether a shown window can be seen: it is not when minimised or, on X11, wholly covered by other windows
// (the server reports that to a window that asks for it; under a compositing window manager no window is
// ever covered). It keeps the window's render gate's covered state, which steady animations follow.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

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

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void watchNativeWindow();
    void apply();

    RenderGate& gate_;
    QPointer<QWidget> window_;
    quint32 native_ = 0; // the X window asked for visibility reports, 0 before it exists or off X11
    bool obscured_ = false;
};

} // namespace qv
