#pragma once

// What painted elements tell of the texts they draw, for the screen renderer's checks: the whole text and
// what was drawn of it (an elided text differs), its colour and the colour under it, and whether it is a
// figure (a number, or the text that carries one), which must never be cut. Off unless the renderer (or a
// test) turns it on; then every report is kept until taken.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <Qt>

class QFontMetricsF;
class QPainter;
class QWidget;

namespace qv {

struct DrawnText {
    QString text;      // the whole text
    QString shown;     // what was drawn of it
    QColor foreground; // as painted (alpha counts)
    QColor background; // what it was painted on; invalid when the element does not know
    bool figure = false;
    QString where; // the element, as a path of class and object names
    QRectF rect;   // in the window's coordinates
    bool elided() const { return shown != text; }
};

class TextAudit {
public:
    static bool enabled();
    static void setEnabled(bool on);
    // Keeps a report when enabled; rect is in w's coordinates.
    static void report(const QWidget* w, const QRectF& rect, DrawnText t);
    // The same for a painter on a widget; rect is in the painter's coordinates. Nothing for other devices.
    static void report(const QPainter& p, const QRectF& rect, DrawnText t);
    // The reports since the last take.
    static QList<DrawnText> take();
};

// The text elided to width, as QFontMetricsF does; reported when the audit is on.
QString auditedElide(const QWidget* w, const QFontMetricsF& fm, const QString& text, qreal width,
                     const QColor& foreground, const QColor& background, bool figure = false,
                     Qt::TextElideMode mode = Qt::ElideRight, const QRectF& rect = {});

// Reports a text drawn whole.
inline void auditText(const QWidget* w, const QRectF& rect, const QString& text, const QColor& foreground,
                      const QColor& background, bool figure = false) {
    if (TextAudit::enabled())
        TextAudit::report(w, rect, DrawnText{text, text, foreground, background, figure, {}, {}});
}

inline void auditText(const QPainter& p, const QRectF& rect, const QString& text, const QColor& foreground,
                      const QColor& background, bool figure = false) {
    if (TextAudit::enabled())
        TextAudit::report(p, rect, DrawnText{text, text, foreground, background, figure, {}, {}});
}
// The text elided to width for a painter on a widget, reported when the audit is on.
QString auditedElide(const QPainter& p, const QFontMetricsF& fm, const QString& text, const QRectF& rect,
                     const QColor& foreground, const QColor& background, bool figure = false,
                     Qt::TextElideMode mode = Qt::ElideRight);

// What the renderer's checks find wrong in reports: text below the contrast ratio against a known background,
// and a figure that was cut. Each finding is one line.
QStringList textAuditFindings(const QList<DrawnText>& reports, bool contrast, bool elidedFigures);

} // namespace qv
