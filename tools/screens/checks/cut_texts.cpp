// Texts cut or elided that no tooltip shows whole.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"
#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QTextDocumentFragment>
#include <QToolTip>

namespace qv {

using namespace checks;

namespace {

QString plainToolTip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// The tooltip shown over a point of w: its own or an element's above it, or the item's of a list.
QString toolTipOver(const QWidget* window, const QWidget* w, QPointF at) {
    for (const QWidget* e = w; e; e = e->parentWidget()) {
        if (!e->toolTip().isEmpty()) return plainToolTip(e->toolTip());
        if (const auto* view = qobject_cast<const QAbstractItemView*>(scrollAreaOfViewport(e))) {
            const QModelIndex index = view->indexAt(e->mapFrom(window, at.toPoint()));
            if (const QString tip = index.data(Qt::ToolTipRole).toString(); !tip.isEmpty())
                return plainToolTip(tip);
        }
        if (e == window || e->isWindow()) break;
    }
    // An element that shows a tip of its own making (a painted card's): ask it as the pointer would.
    auto* target = const_cast<QWidget*>(w);
    const QPoint local = target->mapFrom(window, at.toPoint());
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QCoreApplication::sendEvent(target, &help);
    const QString shown = QToolTip::isVisible() ? plainToolTip(QToolTip::text()) : QString();
    QToolTip::hideText();
    // hideText lets the tip fade out later: gone at once, so that no check reads it as the window's.
    for (QWidget* tip : QApplication::allWidgets())
        if (tip->objectName() == QLatin1String("qtooltip_label")) tip->hide();
    return shown;
}

const QChar kEllipsis(0x2026);

const QStringList& currentCatalogueTexts() {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    return catalogueTextsOf(current ? current : &l10n::englishTexts());
}

// Whether a painted text that shows an ellipsis was elided rather than written so ("Loading…").
bool elidedByLayout(const QString& drawn, const QStringList& whole) {
    const QString text = drawn.trimmed();
    if (!text.contains(kEllipsis)) return false;
    for (const QString& w : whole)
        if (w.contains(text)) return false;
    for (const QString& w : currentCatalogueTexts())
        if (w.contains(text) || (w.endsWith(kEllipsis) && w.size() > 2 && text.endsWith(w))) return false;
    return true;
}

} // namespace

QStringList cutTextFindings(const QWidget* window, const QList<PaintedText>& painted,
                            const QList<DrawnText>& audited) {
    const QList<ShownText> ownTexts = shownTexts(window);
    QStringList whole;
    for (const ShownText& t : ownTexts)
        whole << t.text.trimmed();
    for (const DrawnText& a : audited)
        whole << a.text.trimmed();

    QStringList out;
    QSet<QString> reported;
    auto report = [&](const QString& f) {
        if (!reported.contains(f)) {
            reported.insert(f);
            out << f;
        }
    };
    QSet<QString> matchedAudits;
    for (const PaintedText& t : painted) {
        const QString drawn = t.text.trimmed();
        const DrawnText* audit = nullptr;
        for (const DrawnText& a : audited)
            if (a.shown.trimmed() == drawn && (a.elided() || a.rect.intersects(t.rect))) {
                audit = &a;
                break;
            }
        if (audit) matchedAudits.insert(audit->where + audit->shown);
        if (declaredOn(t.widget ? t.widget.data() : elementAt(window, t.rect.center()), kElidingOnPurpose))
            continue;
        const TextCut cut = cutOf(window, t);
        if (cut.kind == TextCut::window || cut.kind == TextCut::scrollArea) continue; // the overflow check's
        // A figure elided is the figures check's; one that its element or a container cuts is this one's.
        const bool figure = audit && audit->figure;
        if (figure && cut.kind == TextCut::none) continue;
        const bool elided = !figure && (audit ? audit->elided() : elidedByLayout(drawn, whole));
        const bool clipped = cut.kind != TextCut::none;
        if (!elided && !clipped) continue;
        QString full = audit ? audit->text.trimmed() : drawn;
        const QWidget* w = t.widget ? t.widget.data() : elementAt(window, t.rect.center());
        if (elided && !audit) {
            // The whole text when the element shows it as its own (a label's, a button's).
            const QString prefix = drawn.section(kEllipsis, 0, 0).trimmed();
            const QString path = screenCheckPath(w);
            full.clear();
            for (const ShownText& own : ownTexts)
                if (own.where == path && own.text.trimmed().startsWith(prefix) &&
                    own.text.trimmed() != drawn) {
                    full = own.text.trimmed();
                    break;
                }
        }
        const QString tip = toolTipOver(window, w, t.rect.center());
        const QString prefix = drawn.section(kEllipsis, 0, 0).trimmed();
        // Without the whole text, a run of it (a text drawn in runs, one a font) is what the tip must show.
        // A figure is never cut, tooltip or not.
        if (!figure && !tip.isEmpty() && (full.isEmpty() ? tip.contains(prefix) : tip.contains(full)))
            continue;
        const QString where = screenCheckPath(w);
        if (elided)
            report(full.isEmpty()
                       ? QStringLiteral("cut text drawn as \"%1\" in %2").arg(drawn, where)
                       : QStringLiteral("cut \"%1\" drawn as \"%2\" in %3").arg(full, drawn, where));
        else
            report(QStringLiteral("cut \"%1\" %2 px past the %3 edge of %4 in %5")
                       .arg(drawn, cut.spill.px(), cut.spill.names(), screenCheckPath(cut.by), where));
    }
    // Elided texts an element reported but painted where the recording does not see (into a picture).
    for (const DrawnText& a : audited) {
        if (!a.elided() || a.figure || matchedAudits.contains(a.where + a.shown)) continue;
        const QWidget* w = elementAt(window, a.rect.center());
        if (declaredOn(w, kElidingOnPurpose)) continue;
        const QString tip = toolTipOver(window, w, a.rect.center());
        if (!tip.isEmpty() && tip.contains(a.text.trimmed())) continue;
        report(QStringLiteral("cut \"%1\" drawn as \"%2\" in %3").arg(a.text, a.shown, a.where));
    }
    return out;
}

} // namespace qv
