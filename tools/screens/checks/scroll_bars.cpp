// The platform's scroll bars where the application's own belong.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"

#include <QScrollBar>

namespace qv {

using namespace checks;

// Lists the QScrollBar children that would be seen, one line each with direction and element path;
// hidden bars and bars without width or height are passed over, since they show nothing.
QStringList platformScrollBarFindings(const QWidget* window) {
    QStringList out;
    for (const QScrollBar* bar : window->findChildren<QScrollBar*>())
        if (bar->isVisibleTo(window) && bar->width() > 0 && bar->height() > 0)
            out << QStringLiteral("platform scroll bar (%1) in %2")
                       .arg(bar->orientation() == Qt::Vertical ? QStringLiteral("vertical")
                                                               : QStringLiteral("horizontal"),
                            screenCheckPath(bar));
    return out;
}

} // namespace qv
