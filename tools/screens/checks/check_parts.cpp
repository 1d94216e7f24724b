/*
 * Measures and names widgets for the screen checks: paths, rectangles in window coordinates,
 * declared sample data, and what cuts a painted text. The walks from an element through its
 * parents stop at the window it belongs to. cutOf ties the geometry together: it takes each
 * container's rectangle from windowRectOf, compares it with the text through spillOf, and for a
 * scroll area's viewport asks canScrollToward whether scrolling can go that way. Catalogue texts
 * are collected once for each catalogue and kept in a static cache.
 */
#include "checks/check_parts.h"

#include "l10n/catalogue.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <map>

namespace qv::checks {

// Ancestors count only when they are named, while w itself falls back to its class name: an
// unnamed QLabel in a "card" inside an unnamed window reads "card/QLabel".
QString screenCheckPath(const QWidget* w) {
    QStringList parts;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (!name.isEmpty() || at == w)
            parts.prepend(name.isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : name);
        if (at->isWindow()) break;
    }
    return parts.join(QLatin1Char('/'));
}

QString withoutMnemonic(QString text) {
    // Doubled marks are parked as \x01 so that removing the single ones spares them: "Save &&
    // &Quit" becomes "Save & Quit".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

const QWidget* elementAt(const QWidget* window, QPointF at) {
    const QWidget* found = window->childAt(at.toPoint());
    return found ? found : window;
}

bool declaredOn(const QWidget* w, const char* declaration) {
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        if (at->property(declaration).toBool()) return true;
        // Tested after the property, so the window's own declaration counts but that of a dialog's
        // parent does not.
        if (at->isWindow()) break;
    }
    return false;
}

namespace {

// The sample data declared on w and the elements it lies in, longest first.
QStringList sampleDataOf(const QWidget* w) {
    QStringList texts;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        for (const QString& t : at->property(kSampleData).toStringList())
            if (!t.trimmed().isEmpty()) texts << t.trimmed();
        if (at->isWindow()) break;
    }
    texts.removeDuplicates();
    // Longer samples have to be taken out first: with "Report" and "Report 7", removing "Report"
    // first would leave the "7" behind.
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return texts;
}

} // namespace

QString withoutSampleData(const QString& text, const QWidget* w) {
    if (declaredOn(w, kAllSampleData)) return {};
    const QStringList data = sampleDataOf(w);
    // A line of a wrapped sample is the sample's too, also its last line elided.
    QString whole = text.simplified();
    if (whole.endsWith(QChar(0x2026))) whole = whole.chopped(1).trimmed();
    for (const QString& d : data)
        if (d.simplified().contains(whole)) return {};
    QString rest = text;
    for (const QString& d : data)
        rest.replace(d, QStringLiteral(" "));
    return rest.trimmed();
}

QRectF windowRectOf(const QWidget* w, const QWidget* window) {
    if (w == window) return QRectF(window->rect());
    return QRectF(QRect(w->mapTo(window, QPoint()), w->size()));
}

const QAbstractScrollArea* scrollAreaOfViewport(const QWidget* w) {
    const auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w ? area : nullptr;
}

Spill spillOf(const QRectF& outer, const QRectF& inner, bool text) {
    const qreal side = 2.0;
    // A text 20 px high may pass the top or bottom by 5 px, one 6 px high by 2 px, since its
    // quarter of 1.5 is raised to the minimum.
    const qreal vertical = text ? std::max(2.0, inner.height() * 0.25) : 2.0;
    Spill s;
    s.left = inner.left() < outer.left() - side;
    s.right = inner.right() > outer.right() + side;
    s.up = inner.top() < outer.top() - vertical;
    s.down = inner.bottom() > outer.bottom() + vertical;
    // Only sides past their tolerance count, but then with the full distance: 3 px beyond the left
    // edge gives 3, not 1.
    if (s.left) s.most = std::max(s.most, outer.left() - inner.left());
    if (s.right) s.most = std::max(s.most, inner.right() - outer.right());
    if (s.up) s.most = std::max(s.most, outer.top() - inner.top());
    if (s.down) s.most = std::max(s.most, inner.bottom() - outer.bottom());
    return s;
}

// Each spilled side needs scroll range left in its direction, so one side that cannot move makes
// the answer false; with no spill it is true.
bool canScrollToward(const QAbstractScrollArea* area, const Spill& s) {
    const QScrollBar* h = area->horizontalScrollBar();
    const QScrollBar* v = area->verticalScrollBar();
    const bool sideways = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    if (s.right && !(sideways && h->value() < h->maximum())) return false;
    if (s.left && !(sideways && h->value() > h->minimum())) return false;
    if (s.down && !(v->value() < v->maximum())) return false;
    if (s.up && !(v->value() > v->minimum())) return false;
    return true;
}

TextCut cutOf(const QWidget* window, const PaintedText& t) {
    TextCut cut;
    const QWidget* w =
        t.widget ? t.widget.data() : elementAt(window, t.rect.topLeft() + QPointF(1, t.rect.height() / 2));
    // Goes outward from the element, so the innermost container that cuts the text is the one
    // reported.
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        const Spill s = spillOf(windowRectOf(at, window), t.rect, true);
        if (s.any()) {
            cut.by = at;
            cut.spill = s;
            if (at == window) {
                cut.kind = TextCut::window;
            } else if (const QAbstractScrollArea* area = scrollAreaOfViewport(at)) {
                cut.kind = TextCut::scrollArea;
                cut.scrollable = canScrollToward(area, s);
            } else {
                cut.kind = TextCut::element;
            }
            return cut;
        }
        if (at == window || at->isWindow()) break;
    }
    // The clip is consulted only when no container cuts the text; the element itself is then named
    // as the cause.
    if (const Spill s = spillOf(t.clip, t.rect, true); s.any()) {
        cut.kind = TextCut::clip;
        cut.by = w;
        cut.spill = s;
    }
    return cut;
}

const QStringList& catalogueTextsOf(const l10n::Catalogue* catalogue) {
    static std::map<const l10n::Catalogue*, QStringList> cache;
    auto it = cache.find(catalogue);
    if (it != cache.end()) return it->second;
    QStringList texts;
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const l10n::Entry* e = catalogue->entry(id);
        if (!e) continue;
        if (e->kind == l10n::Entry::Kind::plain) texts << e->text.trimmed();
        for (const l10n::Piece& piece : e->pieces)
            if (!piece.literal.trimmed().isEmpty()) texts << piece.literal.trimmed();
        for (const auto& form : e->forms)
            if (form)
                for (const l10n::Piece& piece : *form)
                    if (!piece.literal.trimmed().isEmpty()) texts << piece.literal.trimmed();
    }
    texts.removeDuplicates();
    // The returned reference stays valid when further catalogues are cached, as std::map does not
    // move its elements.
    return cache.emplace(catalogue, std::move(texts)).first->second;
}

} // namespace qv::checks
