#pragma once
// Layer: gui.

// The screens and element galleries that the screen renderer draws to pictures. A registration names a
// screen and builds it in a window frame of the renderer (which has an overlay host, so a gallery can open a
// dialog or sheet); sources that register are linked straight into the renderer.

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace qv {

class OverlayHost;
class ViewContext;

struct ScreenFrame {
    ViewContext& ctx;
    QWidget* window;      // the frame; the built screen fills it
    OverlayHost* overlay; // above the screen
};

struct ScreenEntry {
    QString name;
    // Builds the screen (parented to frame.window) and may open layers on frame.overlay.
    std::function<QWidget*(ScreenFrame& frame)> build;
};

QList<ScreenEntry>& screenRegistry();

struct ScreenRegistration {
    ScreenRegistration(QString name, std::function<QWidget*(ScreenFrame&)> build) {
        screenRegistry().append({std::move(name), std::move(build)});
    }
};

} // namespace qv
