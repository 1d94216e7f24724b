/*
 * Paints log rows, tells when a row's text is cut, and opens an entry in a read-only field laid
 * over its row. Painting, the tooltip test and the chip's hit test share the same paddings, row
 * text and chip rectangle, so what is drawn and what reacts agree. A double click first passes
 * through editorEvent, which remembers the point; the view then asks createEditor for the field,
 * and updateEditorGeometry sizes it and selects the word under that point. What is copied out of
 * the field is masked against the whole entry first.
 */
#include "views/logs/log_delegate.h"

#include "base/redact.h"
#include "enum/enum_traits.h"
#include "widgets/record_role.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
constexpr int kLogPadH = 16;
constexpr int kLogPadV = 4 + 8; // the row's own padding plus the tile's
constexpr int kTitleLines = 2;
constexpr int kSubtitleGap = 16;
constexpr int kLogChipPadH = 8;

// The payload as the row shows it: one paragraph.
QString logRowText(const Log& log) {
    QString text = log.payload;
    // Each break becomes one space, so only the width decides where lines end: "a\nb\nc" takes one
    // line in the row, not three.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

LogEntryText::LogEntryText(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("logEntryText"));
    setReadOnly(true);
    // Must follow setReadOnly, which puts its own interaction flags in place of those set before.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The same wrap mode as in updateEditorGeometry, which counts the lines to find the field's
    // height.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // With no frame and no margin the text starts at the field's corner, where the row's painted
    // text starts.
    document()->setDocumentMargin(0);
    // A right press goes on to the list, whose row menu copies the selection.
    setContextMenuPolicy(Qt::NoContextMenu);
}

QString LogEntryText::selectionCopied() const {
    // The selection alone may hold a secret without the name that tells it ("abc123" of "?token=abc123"):
    // the whole entry is masked, and the part of it that the selection covers is copied.
    const QTextCursor cursor = textCursor();
    // Cursor positions index the plain text directly, since a paragraph break takes one position
    // just as its '\n' takes one character.
    return redactSecretsOfPart(toPlainText(), cursor.selectionStart(), cursor.selectionEnd());
}

// Qt calls this for the copy key and for dragging a selection out, so both get the masked text.
// Only plain text is set: the base version would add the selected fragment itself, unmasked. The
// caller owns the result.
QMimeData* LogEntryText::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(selectionCopied());
    return data;
}

QColor logLevelColor(const Theme& theme, LogLevel level) {
    // There is no default, so a compiler that warns about unhandled enumerators points at a newly
    // added level; the return below covers values outside the enum.
    switch (level) {
    case LogLevel::debug:
        return theme.color(SchemeRole::onSurfaceVariant);
    case LogLevel::info:
        return theme.color(SchemeRole::onSurface);
    case LogLevel::warning:
        return theme.color(SchemeRole::tertiary);
    case LogLevel::error:
        return theme.color(SchemeRole::error);
    case LogLevel::silent:
        return theme.color(SchemeRole::outline);
    }
    return theme.color(SchemeRole::onSurface);
}

// One source for the chip's label, its measured width in chipRect and the keyword sent on a tap;
// they have to stay the same string.
QString logLevelName(LogLevel level) {
    return QString::fromLatin1(enumName(level));
}

LogDelegate::LogDelegate(ViewContext& ctx, QObject* parent) : QStyledItemDelegate(parent), ctx_(ctx) {}

int LogDelegate::chipHeight() const {
    return int(std::ceil(ctx_.theme().lineHeight(TextStyle::bodySmall))) + 12;
}

// Padding, two title lines, the gap and the chip, whether or not the text fills both lines. With a
// line spacing of 20 and a chip 28 high: 24 + 40 + 16 + 28 = 108.
int LogDelegate::rowHeight() const {
    const Theme& t = ctx_.theme();
    const QFontMetricsF fm(t.font(TextStyle::bodyLarge));
    return int(std::ceil(2 * kLogPadV + kTitleLines * fm.lineSpacing() + kSubtitleGap + chipHeight()));
}

QRect LogDelegate::chipRect(const QRect& rect, const Log& log) const {
    const QFontMetrics fm(ctx_.theme().font(TextStyle::bodySmall));
    const int h = chipHeight();
    // Measured up from the row's bottom edge; QRect::bottom() is the last pixel row, hence the +
    // 1. In a row 108 high at top 0 a chip of 28 starts at 107 + 1 - 12 - 28 = 68, just below the
    // title lines and the gap.
    return QRect(rect.left() + kLogPadH, rect.bottom() + 1 - kLogPadV - h,
                 fm.horizontalAdvance(logLevelName(log.logLevel)) + 2 * kLogChipPadH, h);
}

bool LogDelegate::cuts(const Log& log, int width) const {
    const QString text = logRowText(log);
    QTextLayout layout(text, ctx_.theme().font(TextStyle::bodyLarge));
    layout.beginLayout();
    bool cut = false;
    // Tries one line more than the row shows: if a third line still finds text, the row cuts it.
    // Font, width and row text must match those in paint, or the tooltip would disagree with the
    // ellipsis.
    for (int i = 0; i <= kTitleLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width - 2 * kLogPadH);
        if (i == kTitleLines) cut = true;
    }
    layout.endLayout();
    return cut;
}

QString LogDelegate::wrappedTip(const QString& text) {
    // Rich text is what a tooltip wraps; the log's own words stay plain, escaped, their breaks kept.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool LogDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Log* log = logOf(index);
    if (!log || !cuts(*log, option.rect.width())) {
        QToolTip::hideText();
        // Handled even when nothing is shown: the base class would otherwise show the model's
        // tooltip text for entries that fit.
        return true;
    }
    QToolTip::showText(event->globalPos(), wrappedTip(log->payload), view, option.rect);
    return true;
}

const Log* LogDelegate::logOf(const QModelIndex& index) const {
    return recordOf<Log>(index);
}

QSize LogDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, rowHeight()};
}

void LogDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Log* log = logOf(index);
    if (!log) return;
    const Theme& t = ctx_.theme();
    const QRect rect = option.rect;
    // The hint, fonts, pens and brush set below would otherwise carry over to the next row drawn
    // with this painter.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_MouseOver))
        p->fillRect(rect, opacity10(t.color(SchemeRole::onSurface)));

    // The text, wrapped over at most two lines, the second elided.
    const QFont font = t.font(TextStyle::bodyLarge);
    const QFontMetricsF fm(font);
    const qreal width = rect.width() - 2 * kLogPadH;
    const QString text = logRowText(*log);
    QTextLayout layout(text, font);
    layout.beginLayout();
    qreal y = rect.top() + kLogPadV;
    p->setPen(logLevelColor(t, log->logLevel));
    p->setFont(font);
    for (int i = 0; i < kTitleLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Text is left after the last allowed line, so that line is drawn again from its start
        // with an ellipsis. With 200 characters and a second line of 75 starting at 80, 155 < 200,
        // and everything from 80 on is elided to the width.
        if (i == kTitleLines - 1 && line.textStart() + line.textLength() < text.size()) {
            const QString rest = fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            // drawText takes the baseline, while QTextLine::draw below takes the line's top; the
            // ascent makes up the difference.
            p->drawText(QPointF(rect.left() + kLogPadH, y + fm.ascent()), rest);
            break;
        }
        line.setPosition(QPointF(0, 0));
        line.draw(p, QPointF(rect.left() + kLogPadH, y));
        y += fm.lineSpacing();
    }
    layout.endLayout();

    const QRect chip = chipRect(rect, *log);
    p->setFont(t.font(TextStyle::bodySmall));
    p->setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
    p->setBrush(Qt::NoBrush);
    // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and stays inside
    // the chip.
    p->drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->setPen(t.color(SchemeRole::onSurfaceVariant));
    p->drawText(chip, Qt::AlignCenter, logLevelName(log->logLevel));
    p->setPen(opacity80(t.color(SchemeRole::onSurface)));
    p->drawText(
        QRect(chip.right() + 8, chip.top(), rect.right() - kLogPadH - chip.right() - 8, chip.height()),
        Qt::AlignRight | Qt::AlignVCenter, log->dateTime);

    p->setPen(QPen(opacity50(t.color(SchemeRole::outlineVariant)), 1));
    // Runs through the middle of the row's last pixel line, so the next row does not paint over
    // it.
    p->drawLine(QPointF(rect.left(), rect.bottom() + 0.5), QPointF(rect.right() + 1, rect.bottom() + 0.5));
    p->restore();
}

QWidget* LogDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                   const QModelIndex& index) const {
    const Log* log = logOf(index);
    // Without a field from here the view opens nothing.
    if (!log) return nullptr;
    const Theme& t = ctx_.theme();
    auto* text = new LogEntryText(parent);
    text->setFont(t.font(TextStyle::bodyLarge));
    QPalette pal = text->palette();
    pal.setColor(QPalette::Base, t.color(SchemeRole::surfaceContainerHigh));
    pal.setColor(QPalette::Text, logLevelColor(t, log->logLevel));
    pal.setColor(QPalette::Highlight, t.color(SchemeRole::primaryContainer));
    pal.setColor(QPalette::HighlightedText, t.color(SchemeRole::onPrimaryContainer));
    text->setPalette(pal);
    // The text is there before the view places the field, which sizes it to the text.
    text->setPlainText(log->payload);
    return text;
}

void LogDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* text = qobject_cast<LogEntryText*>(editor);
    const Log* log = logOf(index);
    // The view calls this after updateEditorGeometry; setting the same text again would drop the
    // word just selected there.
    if (!text || !log || text->toPlainText() == log->payload) return;
    text->setPlainText(log->payload);
}

void LogDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                       const QModelIndex&) const {
    auto* text = qobject_cast<LogEntryText*>(editor);
    if (!text) return;
    // Over the row's text, as tall as the whole entry needs (at least the row's two lines), within the list.
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::bodyLarge));
    const QRect r = option.rect;
    const int width = r.width() - 2 * kLogPadH;
    int lines = 0;
    // Lines are counted paragraph by paragraph, because the field, unlike the row, keeps the
    // entry's breaks.
    for (const QString& paragraph : text->toPlainText().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, text->font());
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    const int wanted = int(std::ceil(std::max(lines, kTitleLines) * fm.lineSpacing())) + 2;
    const QWidget* viewport = text->parentWidget();
    const int room = viewport ? viewport->height() - (r.top() + kLogPadV) : wanted;
    // Five lines at a spacing of 20 want 102. With 60 left below in the list the field is 60 high;
    // with 30 left it is still 40, the row's two lines.
    text->setGeometry(r.left() + kLogPadH, r.top() + kLogPadV, width,
                      std::max(int(std::ceil(kTitleLines * fm.lineSpacing())), std::min(wanted, room)));
    // Only after setGeometry, as the word is looked up in the text as laid out at its final width.
    // The point is used once: later geometry updates, as on a scroll or resize, leave the user's
    // selection alone.
    if (doubleClickAt_ && viewport) {
        // The word under the double click, as a double click in text selects it.
        QTextCursor cursor = text->cursorForPosition(text->mapFrom(viewport, *doubleClickAt_));
        cursor.select(QTextCursor::WordUnderCursor);
        text->setTextCursor(cursor);
        doubleClickAt_.reset();
    }
}

bool LogDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        doubleClickAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Not consumed, so that the view goes on to open the field; an opening by key leaves no
        // point and selects no word.
        return false;
    }
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* me = static_cast<QMouseEvent*>(event);
    const Log* log = logOf(index);
    if (!log || me->button() != Qt::LeftButton) return false;
    // Only a left release on the chip is taken; elsewhere the view handles the event.
    if (!chipRect(option.rect, *log).contains(me->position().toPoint())) return false;
    emit keywordTapped(logLevelName(log->logLevel));
    return true;
}

} // namespace qv
