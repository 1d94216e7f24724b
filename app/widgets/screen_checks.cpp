/*
 * Checks a window for display faults and returns each fault as a sentence that names the element
 * by its path. shownTexts reads texts from the elements and feeds the two language checks, while
 * paintedTexts renders the window into a recording device and feeds the cut, overflow and literal
 * text checks. The declare functions store exceptions as dynamic properties, which the checks look
 * up through the parents, so they must run before a check does. Painted rectangles are compared
 * with live geometry, so the window must keep its layout between the recording and the check.
 */
#include "widgets/screen_checks.h"

#include "l10n/catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"
#include "widgets/emoji_text.h"

#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextItem>
#include <QToolTip>

#include <algorithm>
#include <limits>
#include <map>

namespace qv {

namespace {

// Builds the path from w up to its window: unnamed ancestors are left out, but w itself falls back
// to its class name. An unnamed QPushButton in "toolbar" in the window "home" gives
// "home/toolbar/QPushButton". Unnamed siblings of one class therefore share a path, and a null w
// gives an empty one.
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

// A button's text without its mnemonic marks.
QString withoutMnemonic(QString text) {
    // A doubled mark stands for a real ampersand, so it is parked as a control character while the
    // single marks go. "Save && &Exit" becomes "Save & Exit"; removing the marks first would lose
    // both kinds.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The plain texts of a catalogue, each to its key's id.
const QHash<QString, int>& plainTextsOf(const l10n::Catalogue* catalogue) {
    // Filled once per catalogue and keyed by its address, so later changes to a catalogue's texts
    // would not be seen. The std::map matters: foreignTextFindings holds a reference to one table
    // while this call adds others, and map insertions leave existing nodes where they are.
    static std::map<const l10n::Catalogue*, QHash<QString, int>> cache;
    auto it = cache.find(catalogue);
    if (it != cache.end()) return it->second;
    QHash<QString, int> texts;
    // Where two keys have the same plain text, the later insert replaces the earlier one, so the
    // table gives the highest id of that text.
    for (int id = 0; id < l10n::kKeyCount; ++id)
        if (const l10n::Entry* e = catalogue->entry(id); e && e->kind == l10n::Entry::Kind::plain)
            texts.insert(e->text.trimmed(), id);
    return cache.emplace(catalogue, std::move(texts)).first->second;
}

// What a key reads as now: the current catalogue's text, else the English one.
QString currentPlainText(const l10n::Catalogue* current, int id) {
    // An entry that is missing or not plain in the current catalogue falls through to the English
    // text. A null catalogue means English, and an id without an English entry gives an empty
    // string.
    if (current)
        if (const l10n::Entry* e = current->entry(id); e && e->kind == l10n::Entry::Kind::plain)
            return e->text.trimmed();
    const l10n::Entry* english = l10n::englishTexts().entry(id);
    return english ? english->text.trimmed() : QString();
}

// The deepest shown element at a point of the window.
const QWidget* elementAt(const QWidget* window, QPointF at) {
    // childAt gives null over the bare window and outside it, and both cases then count as the
    // window itself, so callers get an element as long as the window is not null.
    const QWidget* found = window->childAt(at.toPoint());
    return found ? found : window;
}

// Names of the dynamic properties that the declare functions set and declaredOn and sampleDataOf
// read. They are set on one element and hold for everything inside it, because the readers climb
// the parents.
constexpr const char* kElidingOnPurpose = "qvElidingOnPurpose";
constexpr const char* kOverflowOnPurpose = "qvOverflowOnPurpose";
constexpr const char* kSampleData = "qvSampleData";
constexpr const char* kAllSampleData = "qvAllSampleData";

// Whether w or an element it lies in carries the declaration.
bool declaredOn(const QWidget* w, const char* declaration) {
    // The climb includes the window itself but stops there, so a declaration on the owner of a
    // dialog does not reach into the dialog.
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        if (at->property(declaration).toBool()) return true;
        if (at->isWindow()) break;
    }
    return false;
}

// The sample data declared on w and the elements it lies in, longest first.
QStringList sampleDataOf(const QWidget* w) {
    QStringList texts;
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        for (const QString& t : at->property(kSampleData).toStringList())
            if (!t.trimmed().isEmpty()) texts << t.trimmed();
        if (at->isWindow()) break;
    }
    texts.removeDuplicates();
    // The longest goes first because withoutSampleData removes them in this order. With "Blue"
    // before "Blue Lake", the text "Blue Lake" would lose only "Blue" and leave "Lake" behind as
    // if it were the program's own text.
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return texts;
}

// A text with the sample data in it taken out; empty when it is all data.
QString withoutSampleData(const QString& text, const QWidget* w) {
    if (declaredOn(w, kAllSampleData)) return {};
    const QStringList data = sampleDataOf(w);
    // A line of a wrapped sample is the sample's too, also its last line elided.
    QString whole = text.simplified();
    // A trailing ellipsis is dropped before the comparison, so "Blue L…" becomes "Blue L", is
    // found within the sample "Blue Lake" and counts as data.
    if (whole.endsWith(QChar(0x2026))) whole = whole.chopped(1).trimmed();
    for (const QString& d : data)
        if (d.simplified().contains(whole)) return {};
    // What gets here is more than a piece of a sample, so the samples are cut out of it. "Photos
    // of Blue Lake" with the sample "Blue Lake" leaves "Photos of"; the blank put in keeps the
    // words on either side from joining.
    QString rest = text;
    for (const QString& d : data)
        rest.replace(d, QStringLiteral(" "));
    return rest.trimmed();
}

} // namespace

void declareElidingOnPurpose(QWidget* element) {
    element->setProperty(kElidingOnPurpose, true);
}

void declareOverflowOnPurpose(QWidget* element) {
    element->setProperty(kOverflowOnPurpose, true);
}

// An empty list declares everything in the element to be sample data, while a filled list adds to
// the texts declared earlier, so repeated calls add up. Nothing here takes a declaration back.
void declareSampleData(QWidget* element, const QStringList& texts) {
    if (texts.isEmpty()) element->setProperty(kAllSampleData, true);
    element->setProperty(kSampleData, element->property(kSampleData).toStringList() + texts);
}

// Collects what the elements hold, not what reaches the screen: an elided label still gives its
// whole text, which is what cutTextFindings compares the drawn one with. Texts from painted are
// added for elements that draw by themselves. Blank texts are dropped, and the same text in two
// places stays twice.
QList<ShownText> shownTexts(const QWidget* window, const QList<DrawnText>& painted) {
    QList<ShownText> out;
    auto add = [&out](const QString& text, const QWidget* w) {
        if (!text.trimmed().isEmpty()) out.append({text, screenCheckPath(w), w});
    };
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        // isVisibleTo asks only whether w would show if the window did, so the window itself need
        // not be on screen.
        if (!w->isVisibleTo(window)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            // Markup is reduced to the text a reader sees. An AutoText label is judged by
            // mightBeRichText, so that its tags do not become part of the text.
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            add(rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text(), w);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            add(withoutMnemonic(button->text()), w);
        } else if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
            add(line->text().isEmpty() ? line->placeholderText() : line->text(), w);
        } else if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w)) {
            // Only the placeholder of an empty editor is taken; what is typed into a multi-line
            // editor is content and is left out of the checks.
            if (edit->document()->isEmpty()) add(edit->placeholderText(), w);
        } else if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
            if (rich->document()->isEmpty()) add(rich->placeholderText(), w);
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            add(combo->currentText(), w);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(withoutMnemonic(tabs->tabText(i)), w);
        } else if (const auto* emoji = qobject_cast<const EmojiText*>(w)) {
            add(emoji->text(), w);
        }
    }
    // These texts come with a rectangle instead of an element, so the element under its centre
    // stands in. Without a valid rectangle the widget stays null, and sample data declared on
    // elements then cannot apply to the text.
    for (const DrawnText& t : painted)
        if (!t.text.trimmed().isEmpty())
            out.append({t.text, t.where, t.rect.isValid() ? elementAt(window, t.rect.center()) : nullptr});
    return out;
}

// Reports a shown text that is another language's catalogue text where the current language has a
// different one for the same key. With French current, a German "Speichern" is looked up in the
// German table, its key is read in French, and the finding names both. Without a current catalogue
// the texts are held against English.
QStringList foreignTextFindings(const QList<ShownText>& texts, const QSet<QString>& allowed) {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    const QString here = current ? current->localeName() : QStringLiteral("en");
    QList<const l10n::Catalogue*> others;
    for (const QString& name : l10n::deferredLibraries())
        if (const l10n::Catalogue* c = l10n::findExact(name); c && c != current) others << c;
    // A text the current language uses for any key is its own, even where another key reads alike elsewhere.
    const QHash<QString, int>* own = current ? &plainTextsOf(current) : nullptr;

    QStringList out;
    QSet<QString> reported;
    for (const ShownText& shown : texts) {
        const QString text = shown.text.trimmed();
        if (allowed.contains(text) || (own && own->contains(text))) continue;
        if (withoutSampleData(text, shown.widget).isEmpty()) continue;
        for (const l10n::Catalogue* other : others) {
            const auto found = plainTextsOf(other).constFind(text);
            if (found == plainTextsOf(other).constEnd()) continue;
            const QString now = currentPlainText(current, *found);
            // The key reads the same in the current language, for instance through the English
            // fallback, so the text is right. The search ends here instead of trying the other
            // catalogues.
            if (now == text) break;
            const QString finding =
                QStringLiteral("text \"%1\" is the %2 text of %3, not the %4 \"%5\", in %6")
                    .arg(text, other->localeName(), l10n::keyName(*found), here, now, shown.where);
            if (!reported.contains(finding)) {
                reported.insert(finding);
                out << finding;
            }
            // One catalogue is enough to explain the text: the first in the order of
            // deferredLibraries is named, even if several languages share the wording.
            break;
        }
    }
    return out;
}

QStringList platformScrollBarFindings(const QWidget* window) {
    QStringList out;
    // Any shown QScrollBar with a real size is a finding, whatever scrolls with it. Bars of zero
    // width or height take up no room and are passed over.
    for (const QScrollBar* bar : window->findChildren<QScrollBar*>())
        if (bar->isVisibleTo(window) && bar->width() > 0 && bar->height() > 0)
            out << QStringLiteral("platform scroll bar (%1) in %2")
                       .arg(bar->orientation() == Qt::Vertical ? QStringLiteral("vertical")
                                                               : QStringLiteral("horizontal"),
                            screenCheckPath(bar));
    return out;
}

namespace {

// Draws nothing: keeps each text run with where it lands and what clips it.
class TextRecordingEngine final : public QPaintEngine {
public:
    // Claiming all features makes QPainter pass its calls on instead of emulating what the engine
    // lacks through other calls, so that texts arrive as text items.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<PaintedText> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        QPainter* p = painter();
        // Icons are glyphs of the private use area: only texts with a letter or digit count.
        const QString text = item.text();
        // Runs without a letter or digit, such as icon glyphs, bullets or a lone ellipsis, are not
        // recorded, so no check that works on painted texts sees them.
        if (!p || std::none_of(text.begin(), text.end(), [](QChar c) {
                return c.isLetterOrNumber() && c.category() != QChar::Other_PrivateUse;
            }))
            return;
        // The item comes in the painter's own coordinates, so the rectangle is mapped to the
        // device, which paintedTexts makes as large as the window. The position given is that of
        // the baseline: at y 30 with ascent 12 and descent 4 the text covers 18 to 34.
        const QTransform t = p->deviceTransform();
        PaintedText out;
        out.text = item.text();
        out.rect =
            t.mapRect(QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // Without clipping the clip is a rectangle far larger than a window, so cutOf can compare
        // against it without a special case. A set clip is in logical coordinates too and needs
        // the same transform as the text.
        out.clip = QRectF(-1e6, -1e6, 2e6, 2e6);
        if (p->hasClipping()) out.clip = t.mapRect(p->clipBoundingRect());
        // Null when the painter's device is not a widget; the checks then find the element by
        // position with elementAt.
        out.widget = dynamic_cast<const QWidget*>(p->device());
        texts.append(out);
    }
};

// A paint device that has a size but no pixels, and whose engine records the texts. Painting
// reaches the engine through the const paintEngine, which is why the member is mutable.
class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : size_(size) {}
    ~TextRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    // Moves the list out, so call it once, after the rendering has ended.
    QList<PaintedText> take() { return std::move(engine_.texts); }

protected:
    // Fonts are laid out by these values, so the screen's logical resolution is reported to give
    // texts the size they have on screen; 96 serves when there is no screen. At 96 dpi a width of
    // 960 px is 254 mm. The pixel ratio is 1, which keeps recorded coordinates equal to the
    // window's.
    int metric(PaintDeviceMetric m) const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return qRound(size_.width() * 25.4 / dpi);
        case PdmHeightMM:
            return qRound(size_.height() * 25.4 / dpi);
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    mutable TextRecordingEngine engine_;
};

QRectF windowRectOf(const QWidget* w, const QWidget* window) {
    if (w == window) return QRectF(window->rect());
    return QRectF(QRect(w->mapTo(window, QPoint()), w->size()));
}

// The scroll area whose viewport w is, or none.
const QAbstractScrollArea* scrollAreaOfViewport(const QWidget* w) {
    const auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    // The parent alone is not enough: scroll bars and corner widgets are children of the area as
    // well, and only its viewport clips the scrolled content.
    return area && area->viewport() == w ? area : nullptr;
}

// The edges that a rectangle runs past, and by how much. Several can be set at once, while most
// keeps only the largest amount, so a finding with two edges gives one number for both.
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
Spill spillOf(const QRectF& outer, const QRectF& inner, bool text) {
    const qreal side = 2.0;
    // A text 20 px high may pass the upper or lower edge by 5 px, one 6 px high by the minimum of
    // 2. With the edge at 100, a bottom of 104 is fine for the taller one, and 106 is a spill of 6
    // px: the tolerance decides whether to report but is not taken off the amount.
    const qreal vertical = text ? std::max(2.0, inner.height() * 0.25) : 2.0;
    Spill s;
    s.left = inner.left() < outer.left() - side;
    s.right = inner.right() > outer.right() + side;
    s.up = inner.top() < outer.top() - vertical;
    s.down = inner.bottom() > outer.bottom() + vertical;
    if (s.left) s.most = std::max(s.most, outer.left() - inner.left());
    if (s.right) s.most = std::max(s.most, inner.right() - outer.right());
    if (s.up) s.most = std::max(s.most, outer.top() - inner.top());
    if (s.down) s.most = std::max(s.most, inner.bottom() - outer.bottom());
    return s;
}

// Says whether the user could scroll to everything that spills, so each spilled edge must have
// travel left on its side. At value 0 of 300 the bottom can be reached but not the top. A
// horizontal bar switched off by policy counts as no way sideways, while vertical travel counts
// under any policy.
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

// What hides part of a painted text.
struct TextCut {
    // The kind decides which check reports the text: cutTextFindings takes clip and element,
    // overflowFindings takes window and scrollArea. The scrollable flag is set only for
    // scrollArea.
    enum Kind { none, clip, element, window, scrollArea } kind = none;
    const QWidget* by = nullptr;
    Spill spill;
    bool scrollable = false;
};

TextCut cutOf(const QWidget* window, const PaintedText& t) {
    TextCut cut;
    const QWidget* w =
        t.widget ? t.widget.data() : elementAt(window, t.rect.topLeft() + QPointF(1, t.rect.height() / 2));
    // Goes from the innermost element outwards and stops at the first one the text runs past, so
    // the finding names the nearest cause even where outer elements would cut the text as well.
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
    // The painter's clip is asked last. It often coincides with an element's edge, and then the
    // element, found above, is the more useful thing to name.
    if (const Spill s = spillOf(t.clip, t.rect, true); s.any()) {
        cut.kind = TextCut::clip;
        cut.by = w;
        cut.spill = s;
    }
    return cut;
}

QString plainToolTip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

// The tooltip shown over a point of w: its own or an element's above it, or the item's of a list.
QString toolTipOver(const QWidget* window, const QWidget* w, QPointF at) {
    for (const QWidget* e = w; e; e = e->parentWidget()) {
        if (!e->toolTip().isEmpty()) return plainToolTip(e->toolTip());
        if (const auto* view = qobject_cast<const QAbstractItemView*>(scrollAreaOfViewport(e))) {
            // indexAt expects viewport coordinates, and e is the viewport here. Over empty space
            // the index is invalid, its data is empty, and the climb goes on to the parents.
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
    // sendEvent runs the handler before it returns, so a tip shown in answer can be read on the
    // next line. The handler is the element's own code, so this lookup can have effects even
    // though the window comes as const.
    QCoreApplication::sendEvent(target, &help);
    const QString shown = QToolTip::isVisible() ? plainToolTip(QToolTip::text()) : QString();
    QToolTip::hideText();
    // hideText lets the tip fade out later: gone at once, so that no check reads it as the window's.
    for (QWidget* tip : QApplication::allWidgets())
        if (tip->objectName() == QLatin1String("qtooltip_label")) tip->hide();
    return shown;
}

const QChar kEllipsis(0x2026);

// The catalogue texts (plain texts and the fixed parts of builders) of a catalogue.
const QStringList& catalogueTextsOf(const l10n::Catalogue* catalogue) {
    static std::map<const l10n::Catalogue*, QStringList> cache;
    auto it = cache.find(catalogue);
    if (it != cache.end()) return it->second;
    QStringList texts;
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const l10n::Entry* e = catalogue->entry(id);
        if (!e) continue;
        if (e->kind == l10n::Entry::Kind::plain) texts << e->text.trimmed();
        // Builders give their fixed parts: a piece "files left" after a number is stored as its
        // own text, while the arguments leave no trace. The plural and other forms below are taken
        // apart in the same way.
        for (const l10n::Piece& piece : e->pieces)
            if (!piece.literal.trimmed().isEmpty()) texts << piece.literal.trimmed();
        for (const auto& form : e->forms)
            if (form)
                for (const l10n::Piece& piece : *form)
                    if (!piece.literal.trimmed().isEmpty()) texts << piece.literal.trimmed();
    }
    texts.removeDuplicates();
    return cache.emplace(catalogue, std::move(texts)).first->second;
}

const QStringList& currentCatalogueTexts() {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    return catalogueTextsOf(current ? current : &l10n::englishTexts());
}

// Whether a painted text that shows an ellipsis was elided rather than written so ("Loading…").
bool elidedByLayout(const QString& drawn, const QStringList& whole) {
    const QString text = drawn.trimmed();
    if (!text.contains(kEllipsis)) return false;
    // The ellipsis belongs to the text if an element holds it just so, as with a label whose text
    // is "Loading…".
    for (const QString& w : whole)
        if (w.contains(text)) return false;
    // A catalogue text with its own ellipsis also counts at the end of a longer run: "3: Loading…"
    // ends with "Loading…" and is not elided. The size limit keeps a text that is hardly more than
    // the ellipsis from excusing every elided run.
    for (const QString& w : currentCatalogueTexts())
        if (w.contains(text) || (w.endsWith(kEllipsis) && w.size() > 2 && text.endsWith(w))) return false;
    return true;
}

} // namespace

QList<PaintedText> paintedTexts(QWidget* window) {
    // The device has the window's size and the rendering starts at its origin, so the recorded
    // rectangles can be held directly against windowRectOf.
    TextRecordingDevice device(window->size());
    window->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return device.take();
}

// Reports painted texts that are elided or cut off by an element or a clip, unless a tooltip over
// them gives the whole text. The audited list holds what self-drawing elements say they meant to
// draw and did draw; it supplies the full text where no element holds it. Cuts at the window or a
// scroll area are left to overflowFindings.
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
        // An audited text belongs to this run if it was drawn with the same characters. An elided
        // one needs no matching place, but a whole one must also overlap, as the same words may
        // well stand elsewhere in the window.
        for (const DrawnText& a : audited)
            if (a.shown.trimmed() == drawn && (a.elided() || a.rect.intersects(t.rect))) {
                audit = &a;
                break;
            }
        // Remembered by place and drawn text, so that the last loop does not report the same
        // elision again.
        if (audit) matchedAudits.insert(audit->where + audit->shown);
        if (audit && audit->figure) continue; // the figures check's
        if (declaredOn(t.widget ? t.widget.data() : elementAt(window, t.rect.center()), kElidingOnPurpose))
            continue;
        const TextCut cut = cutOf(window, t);
        if (cut.kind == TextCut::window || cut.kind == TextCut::scrollArea) continue; // the overflow check's
        const bool elided = audit ? audit->elided() : elidedByLayout(drawn, whole);
        const bool clipped = cut.kind != TextCut::none;
        if (!elided && !clipped) continue;
        QString full = audit ? audit->text.trimmed() : drawn;
        const QWidget* w = t.widget ? t.widget.data() : elementAt(window, t.rect.center());
        if (elided && !audit) {
            // The whole text when the element shows it as its own (a label's, a button's).
            const QString prefix = drawn.section(kEllipsis, 0, 0).trimmed();
            const QString path = screenCheckPath(w);
            full.clear();
            // The element's own text is recognised by its path and its beginning: "Settin…" has
            // the prefix "Settin", which fits a label that holds "Settings". If nothing fits, full
            // stays empty and the finding quotes only what was drawn.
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
        if (!tip.isEmpty() && (full.isEmpty() ? tip.contains(prefix) : tip.contains(full))) continue;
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
        // Only elided entries that no recorded run matched are left here. Entries marked as
        // figures are passed over as in the loop above.
        if (!a.elided() || a.figure || matchedAudits.contains(a.where + a.shown)) continue;
        const QWidget* w = elementAt(window, a.rect.center());
        if (declaredOn(w, kElidingOnPurpose)) continue;
        const QString tip = toolTipOver(window, w, a.rect.center());
        if (!tip.isEmpty() && tip.contains(a.text.trimmed())) continue;
        report(QStringLiteral("cut \"%1\" drawn as \"%2\" in %3").arg(a.text, a.shown, a.where));
    }
    return out;
}

// Reports elements and then texts that run past the window, or past a scroll area that cannot be
// scrolled to show them. Elements are measured by what their containers leave visible: one from
// 350 to 450 in a container ending at 420 counts as ending at 420, which is 20 px past a window
// 400 wide.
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
        if (w->isWindow() || !w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0) continue;
        if (declaredOn(w, kOverflowOnPurpose)) continue;
        // What the containers up to the window or the scroll area leave of it.
        QRectF r = windowRectOf(w, window);
        const QWidget* frame = w->parentWidget();
        bool inside = false;
        // Climbs to the nearest viewport or the window, the frame that matters. If an element on
        // the way was already reported, this one is passed over, so a single wide container does
        // not yield a finding for each of its children; this relies on findChildren listing
        // parents before their children.
        for (; frame && frame != window && !scrollAreaOfViewport(frame); frame = frame->parentWidget()) {
            if (past.contains(frame)) inside = true;
            r = r.intersected(windowRectOf(frame, window));
        }
        // An element that its containers hide completely has nothing to run out. A missing frame
        // means the climb left the tree without meeting the window.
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
            // The element itself was already reported as running out, so its text would only
            // repeat that.
            if (t.widget && past.contains(t.widget)) continue;
            report(QStringLiteral("text \"%1\" runs %2 px past the %3 edge of %4, which cannot scroll there")
                       .arg(t.text.trimmed(), cut.spill.px(), cut.spill.names(),
                            screenCheckPath(cut.by->parentWidget())));
        }
    }
    return out;
}

namespace {

// What literalTextFindings needs to know of one language, computed once per catalogue. The words
// set is the heart of it: a word found there points to English, because the current language's own
// texts never use it.
struct LiteralVocabulary {
    QStringList own;        // the current catalogue's texts, longest first
    QSet<QString> ownExact; // and whole, for a quick look
    QSet<QString> english;  // the English catalogue's plain texts
    QSet<QString> words;    // lower-case words of the English texts that the current texts do not use
    QList<QRegularExpression> builders; // the current builders' texts, each argument any text
};

// Turns the pieces of a builder into a pattern for its finished texts: "Sent to ", an argument and
// "!" match "Sent to anyone!". A builder with no fixed part of at least two characters gets an
// empty pattern, which the caller drops, since it could match nearly any text.
QRegularExpression builderPattern(const l10n::Pieces& pieces) {
    QString re = QStringLiteral("^");
    bool fixedPart = false;
    for (const l10n::Piece& piece : pieces) {
        if (piece.arg >= 0) {
            re += QStringLiteral("(.*)");
        } else {
            re += QRegularExpression::escape(piece.literal);
            fixedPart = fixedPart || piece.literal.trimmed().size() >= 2;
        }
    }
    return fixedPart
               ? QRegularExpression(re + QStringLiteral("$"), QRegularExpression::DotMatchesEverythingOption)
               : QRegularExpression();
}

const QRegularExpression& latinWords() {
    // Only unaccented Latin letters count, and a word keeps its apostrophe, so "don't" is one
    // word. Other scripts give no words at all.
    static const QRegularExpression re(QStringLiteral("[A-Za-z][a-z]*(?:'[a-z]+)?|[A-Z]+"));
    return re;
}

// The catalogue must not be null, as it is read at once; literalTextFindings returns early without
// one. Like the other tables, this one is kept by address and not refreshed.
const LiteralVocabulary& literalVocabulary(const l10n::Catalogue* current) {
    static std::map<const l10n::Catalogue*, LiteralVocabulary> cache;
    auto it = cache.find(current);
    if (it != cache.end()) return it->second;
    LiteralVocabulary v;
    const l10n::Catalogue& english = l10n::englishTexts();
    v.own = catalogueTextsOf(current);
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        const l10n::Entry* e = current->entry(id);
        if (!e) e = english.entry(id); // a key the language leaves untranslated builds its English text
        if (!e) continue;
        QList<const l10n::Pieces*> forms;
        if (e->kind == l10n::Entry::Kind::function) forms << &e->pieces;
        for (const auto& form : e->forms)
            if (form) forms << &*form;
        for (const l10n::Pieces* pieces : forms)
            if (QRegularExpression re = builderPattern(*pieces); !re.pattern().isEmpty()) v.builders << re;
    }
    // A key the language leaves untranslated shows its English text: that is its own too.
    for (int id = 0; id < l10n::kKeyCount; ++id) {
        if (current->entry(id)) continue;
        if (const l10n::Entry* e = english.entry(id)) {
            if (e->kind == l10n::Entry::Kind::plain) v.own << e->text.trimmed();
            for (const l10n::Piece& piece : e->pieces)
                if (!piece.literal.trimmed().isEmpty()) v.own << piece.literal.trimmed();
        }
    }
    v.own.removeDuplicates();
    std::sort(v.own.begin(), v.own.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    v.ownExact = QSet<QString>(v.own.begin(), v.own.end());
    // Words the language shares with English are kept out of the words set: if a German text uses
    // "Team", that word says nothing about the language. Since the untranslated English texts were
    // added to own before this, their words are excluded too.
    QSet<QString> ownWords;
    for (const QString& t : v.own) {
        auto m = latinWords().globalMatch(t);
        while (m.hasNext())
            ownWords.insert(m.next().captured().toLower());
    }
    for (const QString& t : catalogueTextsOf(&english)) {
        v.english.insert(t);
        auto m = latinWords().globalMatch(t);
        while (m.hasNext()) {
            const QString word = m.next().captured().toLower();
            // Single letters are too common in abbreviations and split words to tell a language.
            if (word.size() >= 2 && !ownWords.contains(word)) v.words.insert(word);
        }
    }
    return cache.emplace(current, std::move(v)).first->second;
}

} // namespace

// Finds English phrases that were written into the code instead of coming from the catalogue. A
// text counts if, with data, addresses, own texts and fixed texts removed, it still has two
// English-only words, one of them starting in lower case. "open the folder" can qualify; "New
// Folder" cannot, as it may be a name. With English current there is nothing to tell apart, so the
// result is empty.
QStringList literalTextFindings(const QList<ShownText>& texts, const QList<PaintedText>& painted,
                                const QSet<QString>& fixed) {
    const l10n::Catalogue* current = l10n::currentCatalogue();
    if (!current || current->localeName() == QLatin1String("en")) return {};
    const LiteralVocabulary& v = literalVocabulary(current);
    static const QRegularExpression addresses(
        QStringLiteral("\\S+@\\S+|[a-z]+://\\S+|\\b[\\w-]+(?:\\.[\\w-]+)+\\b"));

    QList<ShownText> candidates = texts;
    // Painted runs are added only if no shown text contains them. This brings in what elements
    // draw by themselves, without repeating each line of a wrapped label.
    for (const PaintedText& t : painted) {
        const QString drawn = t.text.trimmed();
        const bool part = std::any_of(texts.begin(), texts.end(),
                                      [&](const ShownText& s) { return s.text.contains(drawn); });
        if (!part) candidates.append({drawn, screenCheckPath(t.widget), t.widget});
    }
    QStringList out;
    QSet<QString> reported;
    for (const ShownText& shown : candidates) {
        const QString text = shown.text.trimmed();
        if (text.isEmpty() || fixed.contains(text) || v.ownExact.contains(text) || v.english.contains(text))
            continue;
        // English words, one of them written in lower case, as a phrase reads and a name does not.
        auto englishWords = [&v](const QString& t, bool* lower) {
            int n = 0;
            auto m = latinWords().globalMatch(t);
            while (m.hasNext()) {
                const QString word = m.next().captured();
                if (!v.words.contains(word.toLower())) continue;
                ++n;
                if (word.front().isLower()) *lower = true;
            }
            return n;
        };
        // Sample data goes first, while the text still has the form in which it was declared; the
        // address pattern then takes out mail addresses, links and dotted names such as main.cpp,
        // whose parts could pass for English words.
        QString rest = withoutSampleData(text, shown.widget);
        rest.remove(QChar(0x200B)); // the break chances a long address is drawn with
        rest.replace(addresses, QStringLiteral(" "));
        bool lower = false;
        // A quick test before the costly part: the replacements below only take text away, so most
        // texts in the right language can be dismissed here without going through the whole
        // catalogue.
        if (englishWords(rest, &lower) < 2 || !lower) continue;
        // The list runs from the longest to the shortest, so a sentence is removed whole before a
        // short text inside it could break it up and leave its other words standing.
        for (const QString& own : v.own)
            if (own.size() >= 2 && rest.contains(own)) rest.replace(own, QStringLiteral(" "));
        for (const QString& f : fixed)
            rest.replace(f, QStringLiteral(" "));
        lower = false;
        if (englishWords(rest, &lower) < 2 || !lower) continue;
        // The builders are tried on the whole text, not on the rest, because their patterns run
        // from its start to its end.
        if (std::any_of(v.builders.begin(), v.builders.end(),
                        [&](const QRegularExpression& re) { return re.match(text).hasMatch(); }))
            continue;
        const QString finding =
            QStringLiteral("text \"%1\" is written in English, not taken from the %2 catalogue, in %3")
                .arg(text, current->localeName(), shown.where);
        if (!reported.contains(finding)) {
            reported.insert(finding);
            out << finding;
        }
    }
    return out;
}

// Reads the texts that may stay the same in every language, one to a line with a reason, as in
// "OK" understood everywhere. Empty lines and lines starting with # are skipped. One bad line
// discards the whole file: the result is empty and error, if given, names the line. On success
// error is not touched, so the caller should pass it in empty.
QSet<QString> readFixedTexts(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    QSet<QString> texts;
    int number = 0;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // "text" reason; a quote inside the text is written \"
        QString text;
        int at = 1;
        bool closed = false;
        if (line.startsWith(QLatin1Char('"'))) {
            for (; at < line.size(); ++at) {
                if (line[at] == QLatin1Char('\\') && at + 1 < line.size()) {
                    text += line[++at];
                } else if (line[at] == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    text += line[at];
                }
            }
        }
        // Also catches lines without an opening quote, since closed then stays false, and texts
        // without a reason, so that each exception is explained in the file.
        if (!closed || text.trimmed().isEmpty() || line.mid(at + 1).trimmed().isEmpty()) {
            if (error) *error = QStringLiteral("%1:%2: expected \"text\" and a reason").arg(path).arg(number);
            return {};
        }
        texts.insert(text.trimmed());
    }
    return texts;
}

namespace {

// Whether a press on w is meant for w. The known classes come first because item views are scroll
// areas too; the remaining scroll areas and their viewports may take focus on a click but mostly
// just hold other elements. Anything else counts if a click gives it focus.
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
    // Both chains start at the window, and the first place where they part gives two siblings; the
    // later one in the parent's child list is painted on top. Qt's raise and lower reorder that
    // list, so the answer follows the current stacking. If one element contains the other, there
    // are no such siblings and the result is false.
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

// Reports enabled controls that lie under a status message or a small overlay layer, where a press
// would not reach them. It first gathers the covers and the modal layers, then tests each control
// against each cover by stacking order and by the overlap of what is visible of both.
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
                // A layer that fills nine tenths of the window or more acts as a page of its own
                // and is meant to hide what is below. In a window of 400 by 800 that begins at
                // 288000 square px.
                if (r.width() * r.height() < 0.9 * windowArea)
                    covers.append({content, QStringLiteral("layer")});
            }
        }
    }
    QStringList out;
    for (const Cover& cover : covers) {
        const QRectF area = shownRectOf(cover.widget, window);
        for (const QWidget* c : widgets) {
            if (!c->isVisibleTo(window) || !c->isEnabled() || !isControl(c)) continue;
            // A modal layer's barrier only closes the layer; what it holds is checked for itself.
            if (qobject_cast<const OverlayLayer*>(c)) continue;
            if (inside(c, cover.widget) || !paintedOver(cover.widget, c, window)) continue;
            // A control under a modal layer cannot be pressed anyway, so another cover on top of
            // it changes nothing. Controls inside the modal layer are still checked.
            const bool blocked = std::any_of(barriers.begin(), barriers.end(), [&](const QWidget* b) {
                return !inside(c, b) && paintedOver(b, c, window);
            });
            if (blocked) continue;
            const QRectF hit = area.intersected(shownRectOf(c, window));
            // An overlap under 4 px either way leaves the control usable and may come from mere
            // rounding or borders.
            if (hit.width() < 4 || hit.height() < 4) continue;
            if (const auto* view = qobject_cast<const QAbstractItemView*>(c)) {
                const QPoint at = view->viewport()->mapFrom(window, hit.center().toPoint());
                // A list often reaches beyond its last item. Only an item under the middle of the
                // overlap makes the cover matter.
                if (!view->indexAt(at).isValid()) continue;
            }
            // A container control is reported once, not for each of its parts.
            bool parentReported = false;
            for (const QWidget* p = c->parentWidget(); p && p != window; p = p->parentWidget())
                if (isControl(p) && p->isEnabled()) parentReported = true;
            // Buttons are exempt from this: a button in a list row has an action of its own, which
            // the finding for the list would not mention.
            if (parentReported && !qobject_cast<const QAbstractButton*>(c)) continue;
            out << QStringLiteral("%1 %2 covers the enabled %3")
                       .arg(cover.what, screenCheckPath(cover.widget), screenCheckPath(c));
        }
    }
    out.removeDuplicates();
    return out;
}

// Compares a window drawn afresh in a theme with one that was switched to it, to find elements
// that kept old colours. Both pictures should have one pixel per window unit, because picture
// positions are used as window positions to name the elements. Pictures of different sizes give a
// finding at once.
QStringList themeChangeFindings(const QWidget* window, const QImage& freshImage, const QImage& changedImage) {
    // With one 32-bit format for both, the scan lines below can be read as QRgb values.
    const QImage fresh = freshImage.convertToFormat(QImage::Format_RGB32);
    const QImage changed = changedImage.convertToFormat(QImage::Format_RGB32);
    if (fresh.size() != changed.size())
        return {QStringLiteral("the picture after a theme change has another size")};
    constexpr int kTile = 16;
    constexpr int kChannel = 48; // what antialiasing and a moving spinner leave aside
    qint64 differing = 0;
    QMap<QString, int> byElement;
    QRect box;
    for (int ty = 0; ty < fresh.height(); ty += kTile)
        for (int tx = 0; tx < fresh.width(); tx += kTile) {
            int n = 0;
            const int yEnd = std::min(ty + kTile, fresh.height()), xEnd = std::min(tx + kTile, fresh.width());
            for (int y = ty; y < yEnd; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(changed.constScanLine(y));
                for (int x = tx; x < xEnd; ++x) {
                    // The largest difference among the three channels counts, so a change of hue
                    // at equal brightness is noticed too.
                    const int d =
                        std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x]))});
                    if (d > kChannel) ++n;
                }
            }
            // A full tile has 256 pixels and counts from 64 differing ones; tiles at the right and
            // lower edges are smaller and are measured by their own area. Thin differences along
            // glyph edges stay below this, while a surface in the wrong colour does not.
            if (n * 4 < (yEnd - ty) * (xEnd - tx)) continue; // a tile counts when a quarter of it differs
            differing += n;
            const QRect tile(tx, ty, xEnd - tx, yEnd - ty);
            box = box.united(tile);
            byElement[screenCheckPath(elementAt(window, tile.center()))] += 1;
        }
    const qint64 all = qint64(fresh.width()) * fresh.height();
    // Only pixels from counted tiles are in the sum. A window of 400 by 800 has 320000 pixels, so
    // fewer than 3200 differing ones pass without a finding.
    if (differing * 100 < all) return {}; // under 1% of the window: an animation's frame
    QList<std::pair<int, QString>> ranked;
    for (auto it = byElement.cbegin(); it != byElement.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList most;
    // The three elements with the most differing tiles are named, which usually points to the one
    // that missed the change; the box in the finding spans all counted tiles, including the equal
    // ones between them.
    for (int i = 0; i < ranked.size() && i < 3; ++i)
        most << ranked[i].second;
    return {
        QStringLiteral("after a theme change %1% of the window (%2,%3 %4x%5) differs from it drawn afresh, "
                       "most in %6")
            .arg(double(differing) * 100 / double(all), 0, 'f', 1)
            .arg(box.x())
            .arg(box.y())
            .arg(box.width())
            .arg(box.height())
            .arg(most.join(QStringLiteral(", ")))};
}

} // namespace qv
