#pragma once

// The element galleries and screen scenes that the screen renderer draws to pictures, beside the screens of
// the screen registry. A registration names a picture and builds it in a window frame of the renderer (which
// has an overlay host, so a gallery can open a dialog or sheet); sources that register are linked straight
// into the renderer. A gallery that shows a registered screen (seeded, or in a state of its own) names it in
// `shows`; the renderer draws a registered screen that no gallery shows as it comes, under its route.

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace qv {

class OverlayHost;
class ScreenRegistry;
class ViewContext;

struct ScreenFrame {
    ViewContext& ctx;
    QWidget* window;                 // the frame; the built screen fills it
    OverlayHost* overlay;            // above the screen
    const ScreenRegistry* screens{}; // the client's screens

    // The registered screen of a route over ctx (the frame's when none) with no parts, parented to the
    // window; none for a route that nothing registered.
    QWidget* screen(const QString& route, ViewContext* over = nullptr) const;
};

struct ScreenEntry {
    QString name;
    // Builds the screen (parented to frame.window) and may open layers on frame.overlay.
    std::function<QWidget*(ScreenFrame& frame)> build;
    QString shows; // the route of the registered screen it draws, if any
};

QList<ScreenEntry>& screenGalleries();

struct ScreenRegistration {
    ScreenRegistration(QString name, std::function<QWidget*(ScreenFrame&)> build) {
        screenGalleries().append({std::move(name), std::move(build), {}});
    }
    // A scene of the registered screen of the route shows.
    ScreenRegistration(QString name, QString shows, std::function<QWidget*(ScreenFrame&)> build) {
        screenGalleries().append({std::move(name), std::move(build), std::move(shows)});
    }
};

} // namespace qv
