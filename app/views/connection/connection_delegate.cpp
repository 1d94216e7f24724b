/*
 * Paints a connection as a fixed-height row of title, subtitle and chain chips, and turns mouse
 * releases on it into signals. All geometry starts from one function that splits the row into
 * three lines; the close button and the chips are placed inside the third. Painting and hit
 * testing both use these same rectangles, so a tap lands on what was drawn. Nothing is cached:
 * each call works out its layout from the row's rectangle and the theme's current metrics.
 */
#include "views/connection/connection_delegate.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "widgets/record_role.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 4 + 8; // the row's own padding plus the tile's
constexpr int kTitleGap = 6;
constexpr int kChainGap = 8;
constexpr int kChipSpace = 6;
constexpr int kChipPadH = 8;
constexpr int kTrailingGap = 8;
const QString kCloseGlyph = QString(QChar(0xe14b));

} // namespace

// With no process text the line has two parts, the age and the traffic, and the separator after
// the process is dropped with it.
QString connectionSubtitle(const TrackerInfo& info, qint64 nowMicros, const AppLocalizations& l10n) {
    QString text = getLastUpdateTimeDesc(info.start, nowMicros, l10n) + QStringLiteral(" · ");
    const QString process = info.progressText();
    if (!process.isEmpty()) text += process + QStringLiteral(" · ");
    return text + traffic(double(info.upload)).show() + QStringLiteral(" ↑ ") +
           traffic(double(info.download)).show() + QStringLiteral(" ↓");
}

ConnectionDelegate::ConnectionDelegate(ViewContext& ctx, bool closable, QObject* parent)
    : QStyledItemDelegate(parent), ctx_(ctx), closable_(closable) {}

qreal ConnectionDelegate::subTitleHeight(const Theme& theme) {
    return theme.lineHeight(TextStyle::bodySmall) + 20;
}

// Adds up the same parts that lines() stacks. With line heights of 24, 20 and 16 this is 24 + 24 +
// 6 + 20 + 8 + 36 = 118. A part added to one of the two functions must be added to the other.
int ConnectionDelegate::rowHeight() const {
    const Theme& t = ctx_.theme();
    return int(std::ceil(2 * kPadV + t.lineHeight(TextStyle::bodyLarge) + kTitleGap +
                         t.lineHeight(TextStyle::bodyMedium) + kChainGap + subTitleHeight(t)));
}

// QRect::bottom() is the last row inside the rectangle, hence the + 1 before each gap. With line
// heights of 24, 20 and 16 and a row starting at y = 0, the title starts at 12, the subtitle at 42
// and the chains at 70.
ConnectionDelegate::Lines ConnectionDelegate::lines(const QRect& rect) const {
    const Theme& t = ctx_.theme();
    const QRect content = rect.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    Lines l;
    int y = content.top();
    l.title = QRect(content.left(), y, content.width(), int(std::ceil(t.lineHeight(TextStyle::bodyLarge))));
    y = l.title.bottom() + 1 + kTitleGap;
    l.subtitle =
        QRect(content.left(), y, content.width(), int(std::ceil(t.lineHeight(TextStyle::bodyMedium))));
    y = l.subtitle.bottom() + 1 + kChainGap;
    l.chains = QRect(content.left(), y, content.width(), int(std::ceil(subTitleHeight(t))));
    return l;
}

// A square as high as the chain line, flush with its right end. It is empty when rows are not
// closable, so it then contains no point.
QRect ConnectionDelegate::closeRect(const QRect& rect) const {
    if (!closable_) return {};
    const QRect chains = lines(rect).chains;
    const int side = chains.height();
    return QRect(chains.right() + 1 - side, chains.top(), side, side);
}

// Returns one rectangle per chain, even for chips past the end of the line, so that an index here
// is also an index into info.chains. A name 40 wide gives a chip of 56, and the next one starts 62
// further right.
std::vector<QRect> ConnectionDelegate::chipRects(const QRect& rect, const TrackerInfo& info) const {
    const Theme& t = ctx_.theme();
    QRect area = lines(rect).chains;
    if (closable_) area.setRight(closeRect(rect).left() - kTrailingGap);
    const QFontMetrics fm(t.font(TextStyle::bodySmall));
    const int h = area.height() - 4;
    std::vector<QRect> out;
    int x = area.left();
    for (const QString& chain : info.chains) {
        QRect chip(x, area.top() + 2, fm.horizontalAdvance(chain) + 2 * kChipPadH, h);
        // Only the stored rectangle is clipped. The next position comes from the full chip, so the
        // chips after an overflowing one fall outside the area and come out empty.
        out.push_back(chip.intersected(area));
        x = chip.right() + 1 + kChipSpace;
    }
    return out;
}

// The close button is tried first, then the chips; any other point gives the default Hit, which is
// the row itself.
ConnectionDelegate::Hit ConnectionDelegate::hitTest(const QRect& rect, const TrackerInfo& info,
                                                    const QPoint& pos) const {
    if (closable_ && closeRect(rect).contains(pos)) return {Hit::Kind::close, {}};
    const auto chips = chipRects(rect, info);
    for (size_t i = 0; i < chips.size(); ++i)
        if (!chips[i].isEmpty() && chips[i].contains(pos))
            return {Hit::Kind::chip, info.chains[qsizetype(i)]};
    return {};
}

const TrackerInfo* ConnectionDelegate::infoOf(const QModelIndex& index) const {
    return recordOf<TrackerInfo>(index);
}

// Only the height is worked out; the width is a fixed hint.
QSize ConnectionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, rowHeight()};
}

void ConnectionDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const TrackerInfo* info = infoOf(index);
    if (!info) return;
    const Theme& t = ctx_.theme();
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_MouseOver))
        p->fillRect(rect, opacity10(t.color(SchemeRole::onSurface)));

    const Lines l = lines(rect);
    const QFont titleFont = t.font(TextStyle::bodyLarge);
    p->setFont(titleFont);
    p->setPen(t.color(SchemeRole::onSurface));
    p->drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont).elidedText(info->desc(), Qt::ElideRight, l.title.width()));

    const QFont subFont = t.font(TextStyle::bodyMedium);
    p->setFont(subFont);
    p->setPen(t.color(SchemeRole::onSurfaceVariant));
    const QString sub = connectionSubtitle(*info, ctx_.clock().nowMicros(), ctx_.l10n());
    p->drawText(l.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(subFont).elidedText(sub, Qt::ElideRight, l.subtitle.width()));

    const QFont chipFont = t.font(TextStyle::bodySmall);
    p->setFont(chipFont);
    const auto chips = chipRects(rect, *info);
    const QColor border = t.color(SchemeRole::outlineVariant);
    for (size_t i = 0; i < chips.size(); ++i) {
        const QRect& chip = chips[i];
        // Chips run from left to right, so after the first empty one the rest are empty too.
        if (chip.isEmpty()) break;
        p->save();
        p->setClipRect(chip);
        // The full chip, clipped where the line ends.
        const QFontMetrics fm(chipFont);
        const QString& name = info->chains[qsizetype(i)];
        // The width is measured again because chip may be clipped. The half-pixel offset puts the
        // one-pixel border on pixel centres, and the - 1 keeps its far edge inside the chip.
        const QRectF whole(chip.left() + 0.5, chip.top() + 0.5,
                           fm.horizontalAdvance(name) + 2 * kChipPadH - 1, chip.height() - 1);
        p->setPen(QPen(border, 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(whole, 8, 8);
        p->setPen(t.color(SchemeRole::onSurfaceVariant));
        // The + 1 makes up for the - 1 in whole: for a name 40 wide, 55 - 8 - 7 leaves exactly 40
        // for the text.
        p->drawText(whole.adjusted(kChipPadH, 0, -kChipPadH + 1, 0), Qt::AlignCenter, name);
        p->restore();
    }
    if (closable_) {
        const QRect close = closeRect(rect);
        p->setFont(Theme::iconFont(t.ap(20)));
        p->setPen(t.color(SchemeRole::onSurfaceVariant));
        p->drawText(close, Qt::AlignCenter, kCloseGlyph);
    }
    // The divider runs through the centre of the row's last pixel line, so it stays within the
    // row's own rectangle.
    p->setPen(QPen(opacity50(t.color(SchemeRole::outlineVariant)), 1));
    p->drawLine(QPointF(rect.left(), rect.bottom() + 0.5), QPointF(rect.right() + 1, rect.bottom() + 0.5));
    p->restore();
}

// Only a left-button release inside the row counts. Other events return false and so stay
// unhandled here, as does a release on an index without a record.
bool ConnectionDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint())) return false;
    const TrackerInfo* info = infoOf(index);
    if (!info) return false;
    const Hit hit = hitTest(option.rect, *info, me->position().toPoint());
    switch (hit.kind) {
    case Hit::Kind::close:
        emit closeTapped(info->id);
        return true;
    case Hit::Kind::chip:
        emit keywordTapped(hit.chain);
        return true;
    case Hit::Kind::row:
        emit rowTapped(index);
        return true;
    }
    return false;
}

} // namespace qv
