// Enabled controls under a status message or a layer that takes no presses outside its content, and the
// value a status message tells of under it.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"
#include "manager/status_manager.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>

#include <algorithm>

namespace qv {

using namespace checks;

namespace {

bool isControl(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTabBar*>(w) ||
        qobject_cast<const QAbstractItemView*>(w))
        return true;
    if (qobject_cast<const QAbstractScrollArea*>(w) || scrollAreaOfViewport(w)) return false;
    return (w->focusPolicy() & Qt::ClickFocus) != 0;
}

// The chain from the window down to w.
QList<const QWidget*> chainOf(const QWidget* w, const QWidget* window) {
    QList<const QWidget*> chain;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        chain.prepend(at);
        if (at == window) break;
    }
    return chain;
}

// Whether a is painted over b (neither inside the other).
bool paintedOver(const QWidget* a, const QWidget* b, const QWidget* window) {
    const QList<const QWidget*> ca = chainOf(a, window), cb = chainOf(b, window);
    int i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i])
        ++i;
    if (i == 0 || i >= ca.size() || i >= cb.size()) return false;
    const QObjectList& siblings = ca[i - 1]->children();
    return siblings.indexOf(const_cast<QWidget*>(ca[i])) > siblings.indexOf(const_cast<QWidget*>(cb[i]));
}

bool inside(const QWidget* w, const QWidget* container) {
    for (const QWidget* at = w; at; at = at->parentWidget())
        if (at == container) return true;
    return false;
}

// What is left of w inside its containers.
QRectF shownRectOf(const QWidget* w, const QWidget* window) {
    QRectF r = windowRectOf(w, window);
    for (const QWidget* at = w->parentWidget(); at; at = at->parentWidget()) {
        r = r.intersected(windowRectOf(at, window));
        if (at == window) break;
    }
    return r;
}

} // namespace

QStringList coveredControlFindings(const QWidget* window) {
    struct Cover {
        const QWidget* widget;
        QString what;
    };
    QList<Cover> covers;
    QList<const QWidget*> barriers; // modal layers: what lies under them takes no presses
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    const qreal windowArea = qreal(window->width()) * window->height();
    for (const QWidget* w : widgets) {
        if (!w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0) continue;
        if (w->objectName() == QLatin1String("statusCardGrip")) {
            // The card's own rectangle, which takes the presses; its shadow and padding let them through.
            covers.append({w, QStringLiteral("status message")});
        } else if (const auto* layer = qobject_cast<const OverlayLayer*>(w); layer && !layer->isClosing()) {
            if (layer->options().barrier) {
                barriers << layer;
            } else if (const QWidget* content = layer->content(); content && content->isVisibleTo(window)) {
                const QRectF r = shownRectOf(content, window);
                if (r.width() * r.height() < 0.9 * windowArea)
                    covers.append({content, QStringLiteral("layer")});
            }
        }
    }
    QStringList out;
    for (const Cover& cover : covers) {
        // A message about a value the user has just changed leaves that value in sight.
        if (const auto* manager = qobject_cast<const StatusManager*>(cover.widget->parentWidget())) {
            const QRect clear = manager->clearArea();
            const QRectF hit =
                shownRectOf(cover.widget, window)
                    .intersected(QRectF(QRect(manager->mapTo(window, clear.topLeft()), clear.size())));
            if (!clear.isEmpty() && hit.width() >= 4 && hit.height() >= 4)
                out << QStringLiteral("%1 %2 covers the value it tells of")
                           .arg(cover.what, screenCheckPath(cover.widget));
        }
        const QRectF area = shownRectOf(cover.widget, window);
        for (const QWidget* c : widgets) {
            if (!c->isVisibleTo(window) || !c->isEnabled() || !isControl(c)) continue;
            // A modal layer's barrier only closes the layer; what it holds is checked for itself.
            if (qobject_cast<const OverlayLayer*>(c)) continue;
            if (inside(c, cover.widget) || !paintedOver(cover.widget, c, window)) continue;
            const bool blocked = std::any_of(barriers.begin(), barriers.end(), [&](const QWidget* b) {
                return !inside(c, b) && paintedOver(b, c, window);
            });
            if (blocked) continue;
            const QRectF hit = area.intersected(shownRectOf(c, window));
            if (hit.width() < 4 || hit.height() < 4) continue;
            if (const auto* view = qobject_cast<const QAbstractItemView*>(c)) {
                const QPoint at = view->viewport()->mapFrom(window, hit.center().toPoint());
                if (!view->indexAt(at).isValid()) continue;
            }
            // A container control is reported once, not for each of its parts.
            bool parentReported = false;
            for (const QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
                if (isControl(p) && p->isEnabled()) parentReported = true;
            if (parentReported && !qobject_cast<const QAbstractButton*>(c)) continue;
            out << QStringLiteral("%1 %2 covers the enabled %3")
                       .arg(cover.what, screenCheckPath(cover.widget), screenCheckPath(c));
        }
    }
    out.removeDuplicates();
    return out;
}

} // namespace qv
