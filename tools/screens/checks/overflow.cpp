// Texts and elements past the window's edge or a scroll area that cannot scroll there.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"

#include <QAbstractScrollArea>
#include <QWidget>

namespace qv {

using namespace checks;

// Reports what runs out of sight where the user cannot scroll to it, first for elements, then for
// painted text runs. Each element is measured against the nearest scroll area's viewport or,
// without one, against the window. Elements already reported are remembered, so that neither their
// contents nor their texts past the same scroll area are reported again.
QStringList overflowFindings(const QWidget* window, const QList<PaintedText>& painted) {
    QStringList out;
    QSet<QString> reported;
    auto report = [&](const QString& f) {
        if (!reported.contains(f)) {
            reported.insert(f);
            out << f;
        }
    };
    QSet<const QWidget*> past;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        // A window of its own is not bound by this one's edges, and an element without an area
        // shows nothing.
        if (w->isWindow() || !w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0) continue;
        if (declaredOn(w, kOverflowOnPurpose)) continue;
        // What the containers up to the window or the scroll area leave of it.
        QRectF r = windowRectOf(w, window);
        const QWidget* frame = w->parentWidget();
        bool inside = false;
        // Clipping by each container on the way up leaves only the part that can be seen, so an
        // overhang which a container already hides is not reported. The search for a reported
        // container relies on the list giving parents before their children.
        for (; frame && frame != window && !scrollAreaOfViewport(frame); frame = frame->parentWidget()) {
            if (past.contains(frame)) inside = true;
            r = r.intersected(windowRectOf(frame, window));
        }
        if (inside || r.isEmpty() || !frame) continue;
        const Spill s = spillOf(windowRectOf(frame, window), r, false);
        if (!s.any()) continue;
        if (frame == window) {
            report(QStringLiteral("%1 runs %2 px past the window's %3 edge")
                       .arg(screenCheckPath(w), s.px(), s.names()));
        } else if (!canScrollToward(scrollAreaOfViewport(frame), s)) {
            report(QStringLiteral("%1 runs %2 px past the %3 edge of %4, which cannot scroll there")
                       .arg(screenCheckPath(w), s.px(), s.names(), screenCheckPath(frame->parentWidget())));
        } else {
            // The user can scroll to it. It stays out of the reported set, so its contents are
            // still judged by themselves.
            continue;
        }
        past.insert(w);
    }
    for (const PaintedText& t : painted) {
        if (t.widget && declaredOn(t.widget, kOverflowOnPurpose)) continue;
        const TextCut cut = cutOf(window, t);
        if (cut.kind == TextCut::window) {
            report(QStringLiteral("text \"%1\" runs %2 px past the window's %3 edge in %4")
                       .arg(t.text.trimmed(), cut.spill.px(), cut.spill.names(),
                            screenCheckPath(t.widget ? t.widget.data() : window)));
        } else if (cut.kind == TextCut::scrollArea && !cut.scrollable) {
            // The element's own finding already tells of this spill.
            if (t.widget && past.contains(t.widget)) continue;
            report(QStringLiteral("text \"%1\" runs %2 px past the %3 edge of %4, which cannot scroll there")
                       .arg(t.text.trimmed(), cut.spill.px(), cut.spill.names(),
                            screenCheckPath(cut.by->parentWidget())));
        }
    }
    return out;
}

} // namespace qv
