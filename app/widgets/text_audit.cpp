/*
 * Collects what widgets say they drew and turns it into findings. The elide helpers shorten a text
 * and, while the audit is on, pass both forms to TextAudit::report, which adds the widget's path
 * and window position and stores the report in one process-wide list. take() empties that list,
 * and textAuditFindings judges the reports it is given without touching the shared state.
 */
#include "widgets/text_audit.h"

#include "widgets/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

namespace qv {

namespace {

bool textAuditOn = false;

QList<DrawnText>& textAuditReports() {
    static QList<DrawnText> reports;
    return reports;
}

// Walks up to the window, keeping the widget itself and the named ancestors: an unnamed QLabel
// inside "card" inside an unnamed widget in window "main" gives "main/card/QLabel".
QString textAuditPath(const QWidget* w) {
    QStringList parts;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (!name.isEmpty() || at == w)
            parts.prepend(name.isEmpty() ? QString::fromLatin1(at->metaObject()->className()) : name);
        if (at->isWindow()) break;
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

bool TextAudit::enabled() {
    return textAuditOn;
}

void TextAudit::setEnabled(bool on) {
    textAuditOn = on;
    // Switching off drops reports not yet taken, so a later run starts empty.
    if (!on) textAuditReports().clear();
}

// A repaint with new colours or a new cut replaces the earlier report. A changed text or top left
// corner counts as another one, and the old report stays until taken.
void TextAudit::report(const QWidget* w, const QRectF& rect, DrawnText t) {
    if (!textAuditOn) return;
    t.where = textAuditPath(w);
    t.rect = rect.translated(w->mapTo(w->window(), QPoint()));
    // Each paint reports again: keep one report per element and text.
    for (DrawnText& kept : textAuditReports())
        if (kept.where == t.where && kept.text == t.text && kept.rect.topLeft() == t.rect.topLeft()) {
            kept = std::move(t);
            return;
        }
    textAuditReports().append(std::move(t));
}

void TextAudit::report(const QPainter& p, const QRectF& rect, DrawnText t) {
    if (!textAuditOn) return;
    // The device is a widget only when painting straight onto one; a pixmap or image has no place
    // in a window to report.
    const auto* w = dynamic_cast<const QWidget*>(p.device());
    if (!w) return;
    // The painter may be moved or scaled, so the rectangle is first brought into the widget's
    // coordinates.
    report(w, p.transform().mapRect(rect), std::move(t));
}

QList<DrawnText> TextAudit::take() {
    QList<DrawnText> out;
    out.swap(textAuditReports());
    return out;
}

// The text is elided whether or not the audit is on. With the default empty rect, equal texts in
// one widget share a position and merge into one report.
QString auditedElide(const QWidget* w, const QFontMetricsF& fm, const QString& text, qreal width,
                     const QColor& foreground, const QColor& background, bool figure, Qt::TextElideMode mode,
                     const QRectF& rect) {
    const QString shown = fm.elidedText(text, mode, width);
    if (textAuditOn)
        TextAudit::report(w, rect, DrawnText{text, shown, foreground, background, figure, {}, {}});
    return shown;
}

QString auditedElide(const QPainter& p, const QFontMetricsF& fm, const QString& text, const QRectF& rect,
                     const QColor& foreground, const QColor& background, bool figure,
                     Qt::TextElideMode mode) {
    const QString shown = fm.elidedText(text, mode, rect.width());
    if (textAuditOn)
        TextAudit::report(p, rect, DrawnText{text, shown, foreground, background, figure, {}, {}});
    return shown;
}

// One report can yield two findings, a cut figure and low contrast. Blank texts are skipped, and
// so is contrast when the background is unknown.
QStringList textAuditFindings(const QList<DrawnText>& reports, bool contrast, bool elidedFigures) {
    QStringList out;
    for (const DrawnText& r : reports) {
        if (r.text.trimmed().isEmpty()) continue;
        if (elidedFigures && r.figure && r.elided())
            out << QStringLiteral("cut figure \"%1\" drawn as \"%2\" in %3").arg(r.text, r.shown, r.where);
        if (contrast && r.background.isValid()) {
            const double ratio = contrastRatio(r.foreground, r.background);
            // The ratio is printed with two decimals, and the 0.005 of slack lets a value that
            // rounds to the limit pass.
            if (ratio < kTextContrast - 0.005)
                out << QStringLiteral("contrast %1:1 of \"%2\" (%3 on %4) in %5")
                           .arg(ratio, 0, 'f', 2)
                           .arg(r.text, hexText(r.foreground), hexText(r.background), r.where);
        }
    }
    return out;
}

} // namespace qv
