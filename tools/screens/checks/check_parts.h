#pragma once

// What several of the screen checks share: where an element lies and how it is named, what a gallery declared
// on it, how far a text runs past what holds it, and the catalogues' texts.

#include "checks/screen_checks.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QAbstractScrollArea;
class QWidget;

namespace qv::l10n {
class Catalogue;
}

namespace qv::checks {

// An element as a path of class and object names.
QString screenCheckPath(const QWidget* w);
// A button's text without its mnemonic marks.
QString withoutMnemonic(QString text);
// The deepest shown element at a point of the window.
const QWidget* elementAt(const QWidget* window, QPointF at);

// The properties the declarations set on an element.
inline constexpr const char* kElidingOnPurpose = "qvElidingOnPurpose";
inline constexpr const char* kOverflowOnPurpose = "qvOverflowOnPurpose";
inline constexpr const char* kSampleData = "qvSampleData";
inline constexpr const char* kAllSampleData = "qvAllSampleData";
// Whether w or an element it lies in carries the declaration.
bool declaredOn(const QWidget* w, const char* declaration);
// A text with the sample data in it taken out; empty when it is all data.
QString withoutSampleData(const QString& text, const QWidget* w);

QRectF windowRectOf(const QWidget* w, const QWidget* window);
// The scroll area whose viewport w is, or none.
const QAbstractScrollArea* scrollAreaOfViewport(const QWidget* w);

struct Spill {
    bool left = false, right = false, up = false, down = false;
    qreal most = 0; // the largest amount past an edge, in px
    bool any() const { return left || right || up || down; }
    QString px() const { return QString::number(qRound(most)); }
    QString names() const {
        QStringList n;
        if (left) n << QStringLiteral("left");
        if (right) n << QStringLiteral("right");
        if (up) n << QStringLiteral("top");
        if (down) n << QStringLiteral("bottom");
        return n.join(QLatin1Char(','));
    }
};

// Where `inner` runs past `outer`: sideways by more than 2 px (glyphs overhang a little), up or down by more
// than a quarter of its height (a descender may touch the edge).
Spill spillOf(const QRectF& outer, const QRectF& inner, bool text);

bool canScrollToward(const QAbstractScrollArea* area, const Spill& s);

// What hides part of a painted text.
struct TextCut {
    enum Kind { none, clip, element, window, scrollArea } kind = none;
    const QWidget* by = nullptr;
    Spill spill;
    bool scrollable = false;
};

TextCut cutOf(const QWidget* window, const PaintedText& t);

// The catalogue texts (plain texts and the fixed parts of builders) of a catalogue.
const QStringList& catalogueTextsOf(const l10n::Catalogue* catalogue);

} // namespace qv::checks
