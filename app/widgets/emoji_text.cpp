/*
 * Finds the emoji in a text, and measures and paints the text with those parts in their own font
 * family. Code points are scanned for emoji sequences, neighbouring finds merge into runs, and the
 * runs become format ranges, which are set on a layout before its lines are made. Measuring and
 * painting share one line-breaking routine, so that heights agree with the lines drawn. The widget
 * keeps no layout: each size query or paint builds a new one from the current text and theme font.
 */
#include "widgets/emoji_text.h"

#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QTextLayout>

#include <unicode/uchar.h>

namespace qv {

namespace {

bool has(UChar32 c, UProperty p) {
    return u_hasBinaryProperty(c, p);
}
bool isKeycapBase(UChar32 c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}
bool isModifier(UChar32 c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}
bool isRegional(UChar32 c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}
constexpr UChar32 kVs16 = 0xFE0F, kZwj = 0x200D, kKeycap = 0x20E3;

// Code points with their UTF-16 start offsets.
struct Points {
    QList<UChar32> cp;
    QList<int> at;
};
// An unpaired surrogate counts as a point of its own, so no UTF-16 unit is lost.
Points toPoints(const QString& text) {
    Points out;
    for (int i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        int len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        out.cp.append(UChar32(c));
        out.at.append(i);
        i += len;
    }
    // One extra offset, the text's size, lets an end index equal to the number of points be looked
    // up.
    out.at.append(text.size());
    return out;
}

// The end of one emoji element starting at i (after a joiner any pictograph counts), or -1.
int element(const QList<UChar32>& cp, int i, bool afterJoiner) {
    const int n = int(cp.size());
    if (i >= n) return -1;
    const UChar32 c = cp[i];
    const UChar32 next = i + 1 < n ? cp[i + 1] : 0;
    bool base = false;
    // Digits, # and * carry the Emoji property too, so without this branch a 1 followed by U+FE0F
    // would pass as an element; sequence handles keycaps. U+2764 is text by default and counts
    // only before U+FE0F or after a joiner.
    if (isKeycapBase(c))
        base = false;
    else if (has(c, UCHAR_EMOJI_PRESENTATION))
        base = true;
    else if (has(c, UCHAR_EMOJI) &&
             (next == kVs16 || (isModifier(next) && has(c, UCHAR_EMOJI_MODIFIER_BASE))))
        base = true;
    else if (afterJoiner && (has(c, UCHAR_EXTENDED_PICTOGRAPHIC) || has(c, UCHAR_EMOJI)))
        base = true;
    if (!base) return -1;
    int j = i + 1;
    if (j < n && cp[j] == kVs16) ++j;
    if (j < n && isModifier(cp[j])) ++j;
    // tag sequence (subdivision flags)
    int k = j;
    while (k < n && cp[k] >= 0xE0020 && cp[k] <= 0xE007E)
        ++k;
    // Tags count only when the cancel tag closes them; otherwise j stays in front of them. A black
    // flag with five tags and the cancel tag ends at i + 7.
    if (k > j && k < n && cp[k] == 0xE007F) j = k + 1;
    return j;
}

// The end of the emoji sequence starting at i, or -1.
int sequence(const QList<UChar32>& cp, int i) {
    const int n = int(cp.size());
    const UChar32 c = cp[i];
    if (isKeycapBase(c)) {
        // The points 1, U+FE0F, U+20E3 end at i + 3; a bare digit gives -1 and stays plain text.
        int j = i + 1;
        if (j < n && cp[j] == kVs16) ++j;
        return j < n && cp[j] == kKeycap ? j + 1 : -1;
    }
    // Two regional indicators make one flag; a lone one still counts as an emoji by itself.
    if (isRegional(c)) return i + 1 < n && isRegional(cp[i + 1]) ? i + 2 : i + 1;
    int end = element(cp, i, false);
    if (end < 0) return -1;
    // From i = 0, man, joiner, woman, joiner, girl moves end from 1 to 3 to 5. When no element
    // follows a joiner, end stays before it and the joiner is left to the plain text.
    while (end + 1 < n && cp[end] == kZwj) {
        const int more = element(cp, end + 1, true);
        if (more < 0) break;
        end = more;
    }
    return end;
}

} // namespace

QList<TextRun> emojiRuns(const QString& text) {
    QList<TextRun> runs;
    const Points pts = toPoints(text);
    // Skips empty parts and joins neighbours of the same kind, so runs alternate between plain and
    // emoji.
    auto add = [&](int from, int to, bool emoji) {
        if (from >= to) return;
        const QString part = text.mid(from, to - from);
        if (!runs.isEmpty() && runs.last().emoji == emoji)
            runs.last().text += part;
        else
            runs.append({part, emoji});
    };
    int plainFrom = 0;
    for (int i = 0; i < int(pts.cp.size());) {
        const int end = sequence(pts.cp, i);
        if (end < 0) {
            ++i;
            continue;
        }
        // i and end count code points while the cuts are UTF-16 offsets: in a, U+1F600, b the
        // emoji is point 1 and covers offsets 1 up to 3.
        add(plainFrom, pts.at[i], false);
        add(pts.at[i], pts.at[end], true);
        plainFrom = pts.at[end];
        i = end;
    }
    add(plainFrom, int(text.size()), false);
    return runs;
}

QList<QTextLayout::FormatRange> emojiFormats(const QString& text) {
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const TextRun& run : emojiRuns(text)) {
        if (run.emoji) {
            QTextLayout::FormatRange r;
            r.start = at;
            r.length = int(run.text.size());
            r.format.setFontFamilies({QString::fromLatin1(kEmojiFamily)});
            formats.append(r);
        }
        at += int(run.text.size());
    }
    return formats;
}

// Lays text out at width; returns the height of the first maxLines lines (all when 0) and whether more
LaidText layOutText(QTextLayout& layout, qreal width, int maxLines) {
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    LaidText out;
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Creating one line more than allowed shows that text remains. That line stays in the
        // layout but not in the height, so callers go by out.lines rather than the layout's own
        // count.
        if (maxLines > 0 && out.lines == maxLines) {
            out.cut = true;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, -100000)); // laid out only to learn that it exists
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++out.lines;
    }
    layout.endLayout();
    out.height = y;
    return out;
}

EmojiText::EmojiText(ViewContext& ctx, const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent), ctx_(ctx), text_(text), style_(style) {
    QSizePolicy pol(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pol.setHeightForWidth(true);
    setSizePolicy(pol);
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void EmojiText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void EmojiText::setTextStyle(TextStyle style) {
    style_ = style;
    updateGeometry();
    update();
}

void EmojiText::setColorRole(SchemeRole role) {
    color_ = role;
    update();
}

void EmojiText::setMaxLines(int lines) {
    maxLines_ = std::max(0, lines);
    updateGeometry();
    update();
}

void EmojiText::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    // The height does not depend on the mode, so a repaint is enough.
    update();
}

QSize EmojiText::sizeHint() const {
    QTextLayout layout(text_, ctx_.theme().font(style_));
    layout.setFormats(emojiFormats(text_));
    // So wide that ordinary text does not wrap, which makes the hint its natural width.
    const LaidText laid = layOutText(layout, 1e6, maxLines_);
    return {int(std::ceil(layout.maximumWidth())), int(std::ceil(laid.height))};
}

qreal emojiTextHeight(const QString& text, const QFont& font, qreal width, int maxLines) {
    QTextLayout layout(text, font);
    layout.setFormats(emojiFormats(text));
    return layOutText(layout, std::max<qreal>(1, width), maxLines).height;
}

void paintEmojiText(QPainter& p, const QPointF& topLeft, const QString& text, const QFont& font, qreal width,
                    int maxLines, bool elide) {
    QTextLayout layout(text, font);
    layout.setFormats(emojiFormats(text));
    const LaidText laid = layOutText(layout, width, maxLines);
    const int shown = laid.lines;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == shown - 1 && laid.cut && elide) {
            // Everything from this line's start to the end of the text is elided, since the line's
            // own part already fits and would get no ellipsis. The formats are found anew because
            // the shortened text has its own offsets.
            const QString rest = text.mid(line.textStart());
            const QString cut = QFontMetrics(font).elidedText(rest, Qt::ElideRight, int(width));
            QTextLayout last(cut, font);
            last.setFormats(emojiFormats(cut));
            last.beginLayout();
            QTextLine l = last.createLine();
            // Keeps the shortened text from wrapping, as only this one line is created and drawn.
            l.setLineWidth(1e6);
            l.setPosition(QPointF(0, 0));
            last.endLayout();
            last.draw(&p, topLeft + QPointF(0, line.y()));
            break;
        }
        line.draw(&p, topLeft);
    }
}

int EmojiText::heightForWidth(int w) const {
    return int(std::ceil(emojiTextHeight(text_, ctx_.theme().font(style_), std::max(1, w), maxLines_)));
}

void EmojiText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ctx_.theme().color(color_.value_or(SchemeRole::onSurface)));
    paintEmojiText(p, QPointF(0, 0), text_, ctx_.theme().font(style_), width(), maxLines_,
                   elide_ != Qt::ElideNone);
}

} // namespace qv
