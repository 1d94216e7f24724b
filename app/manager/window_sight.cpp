/*
 * Merges Qt's window events with X11 visibility reports into one answer to whether the window can
 * be seen. The event filters note what changed and call apply(), which works the result out
 * afresh, passes it to the gate and signals a change of the unmapped part. When the native window
 * may be new, watchNativeWindow() and watchExposure() attach to it before apply() runs.
 */
#include "manager/window_sight.h"

#include "widgets/motion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace qv {

WindowSight::WindowSight(RenderGate& gate, QWidget* window, QObject* parent)
    : QObject(parent), gate_(gate), window_(window) {
    window_->installEventFilter(this);
    // This filter sees the native events of the whole application, which is why coveredBy()
    // compares window ids.
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (window_->isVisible()) watchNativeWindow();
    watchExposure();
    apply();
}

WindowSight::~WindowSight() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
}

std::optional<bool> WindowSight::coveredBy(const void* xcbEvent, quint32 window) {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The top bit marks an event another client sent.
    if (!event || window == 0 || (event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return std::nullopt;
    // The cast is valid only after the type check above. A response_type of 0x8f masks to 0x0f,
    // the visibility event, so sent events count too.
    const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(xcbEvent);
    if (visibility->window != window) return std::nullopt;
    // A partly covered window counts as seen.
    return visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
}

bool WindowSight::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (native_ == 0 || eventType != "xcb_generic_event_t") return false;
    if (const std::optional<bool> covered = coveredBy(message, native_)) {
        obscured_ = *covered;
        apply();
    }
    // Qt has no use for the report; others may.
    return false;
}

bool WindowSight::eventFilter(QObject* watched, QEvent* e) {
    // What isExposed() answers has changed by the time the event comes.
    if (watched == handle_ && e->type() == QEvent::Expose) apply();
    if (watched == window_) {
        switch (e->type()) {
        case QEvent::Show:
        // A replaced native window has none of the earlier selections, so both watches are set up
        // again.
        case QEvent::WinIdChange:
            watchNativeWindow();
            watchExposure();
            apply();
            break;
        case QEvent::Hide:
            // A window mapped again is told its visibility anew.
            obscured_ = false;
            apply();
            break;
        case QEvent::WindowStateChange:
            apply();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, e);
}

// Visibility reports come only to a window that selects them, besides the events Qt selected.
void WindowSight::watchNativeWindow() {
    if (!window_ || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto id = quint32(window_->internalWinId());
    // An id already watched is left alone, which keeps its last obscured_ value.
    if (id == 0 || id == native_) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes) return;
    // Setting the mask replaces this client's whole selection on the window. Without the old bits
    // Qt would stop receiving its own events.
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // xcb allocates replies with malloc and leaves freeing them to the caller.
    std::free(attributes);
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    native_ = id;
    obscured_ = false;
}

void WindowSight::watchExposure() {
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    if (handle == handle_) return;
    if (handle_) handle_->removeEventFilter(this);
    handle_ = handle;
    if (handle_) handle_->installEventFilter(this);
}

void WindowSight::apply() {
    const bool shown = window_ && window_->isVisible();
    // Only a window exposed since it was shown counts: one being shown is not exposed yet.
    const bool exposed = shown && handle_ && handle_->isExposed();
    if (!shown) exposedOnce_ = false;
    if (exposed) exposedOnce_ = true;
    // exposedOnce_ implies shown, so window_ is not null here. A window just shown and not yet
    // exposed gives false; once exposed and then no longer so, without being minimised, it gives
    // true.
    const bool unmapped = exposedOnce_ && !exposed && !window_->isMinimized();
    gate_.setCovered(shown && (window_->isMinimized() || obscured_ || unmapped));
    if (unmapped == unmapped_) return;
    // Stored before the signal, so a slot that asks unmapped() gets the new value.
    unmapped_ = unmapped;
    emit unmappedChanged(unmapped);
}

} // namespace qv
