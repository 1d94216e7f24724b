#pragma once

// Checks of a drawn window for the screen renderer: a text shown in another language than the current
// catalogue's, and the platform's scroll bar where the application's own belongs. Each finding is one line.

#include "widgets/text_audit.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace qv {

struct ShownText {
    QString text;
    QString where; // the element, as a path of class and object names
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

} // namespace qv
