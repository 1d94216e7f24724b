#pragma once

// Checks of a drawn window for the screen renderer: a text shown in another language than the current
// catalogue's or written into the code in English, a text cut without a tooltip of it, a text or element
// past the window's edge or past a scroll area that cannot scroll there, a message over a control, the
// platform's scroll bar where the application's own belongs, and a window that looks otherwise after a
// theme change than drawn afresh. Each finding is one line.

#include "widgets/text_audit.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

class QImage;
class QWidget;

namespace qv {

// What a gallery shows on purpose, declared on the element where the gallery builds it: the checks skip it
// in that element (and in what lies inside it) and still find the same fault anywhere else.
// An element that elides or cuts its text to show how it does (its tooltip, where it has one, shows it
// whole).
void declareElidingOnPurpose(QWidget* element);
// An element that runs past an edge on purpose: a drag under way.
void declareOverflowOnPurpose(QWidget* element);
// Texts that stand for the user's or the service's own data (names, log lines, plan descriptions, ticket
// texts), shown in element or inside it: no catalogue's to translate. A text made of one and catalogue
// texts is judged on the rest. Without texts, every text inside an element gallery's sample element.
void declareSampleData(QWidget* element, const QStringList& texts = {});

struct ShownText {
    QString text;
    QString where;                  // the element, as a path of class and object names
    QPointer<const QWidget> widget; // the element, where known
};

// What the visible widgets of a window show as text (labels, buttons, fields and their placeholders, combo
// boxes, tabs, painted texts), with the texts the painted elements reported.
QList<ShownText> shownTexts(const QWidget* window, const QList<DrawnText>& painted = {});

// Each text that is the text of a key in another language's catalogue (English among them) but not the
// current catalogue's text of that key: a text looked up before a language change, or one written in
// English where a catalogue translates it. Texts in `allowed` are shown as they are in every language.
QStringList foreignTextFindings(const QList<ShownText>& texts, const QSet<QString>& allowed = {});

// Each visible scroll bar of the platform's style: the application hides those and shows its own.
QStringList platformScrollBarFindings(const QWidget* window);

// One run of text as the window paints it: a line of a wrapped text, an elided text as drawn.
struct PaintedText {
    QString text;
    QRectF rect;                    // its box in the window's coordinates, whatever clips it
    QRectF clip;                    // what the painter's own clip leaves, in the window's coordinates
    QPointer<const QWidget> widget; // the element that painted it
};

// Paints the window once, through a device that keeps only the texts (the elements' text audit reports come
// as in a grab), and gives every text run painted.
QList<PaintedText> paintedTexts(QWidget* window);

// Each text cut by its element or a container, or elided, that no tooltip shows whole (a figure is the
// figures check's). audited gives the whole texts the elements reported.
QStringList cutTextFindings(const QWidget* window, const QList<PaintedText>& painted,
                            const QList<DrawnText>& audited);

// Each text or element drawn past the window's edge, or past a scroll area's that cannot scroll that way
// (a horizontal bar turned off counts as no way).
QStringList overflowFindings(const QWidget* window, const QList<PaintedText>& painted);

// Each text written in English into the code rather than taken from the catalogues, in a language other
// than English: one that reads as English words and is no catalogue text of the current language (nor the
// English text of a key it leaves untranslated) or built from one. Texts in `fixed` are such literals
// shown alike in every language.
QStringList literalTextFindings(const QList<ShownText>& texts, const QList<PaintedText>& painted,
                                const QSet<QString>& fixed = {});

// The texts of a list of literals shown alike in every language: lines `"text" reason`, "#" comments.
// Empty with error set when the file cannot be read or a line does not parse.
QSet<QString> readFixedTexts(const QString& path, QString* error);

// Each enabled control that a status message, or a layer that takes no presses outside its content,
// covers, and each status message over the value it tells of (what its message leaves in sight).
QStringList coveredControlFindings(const QWidget* window);

// Where a window drawn after a theme change (`changed`) looks otherwise than the same window drawn afresh
// in that theme (`fresh`): none when they differ only as little as animations do.
QStringList themeChangeFindings(const QWidget* window, const QImage& fresh, const QImage& changed);
// The blurred layers of the window whose backdrop is still being made (`OverlayHost::backdropPending`), as
// element paths: a picture grabbed before shows the page behind them as it was, or none.
QStringList pendingBackdrops(const QWidget* window);

} // namespace qv
