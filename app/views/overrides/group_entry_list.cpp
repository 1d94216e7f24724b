/*
 * Shows entries as rows of one joined card, with an optional icon or remove button in front and an
 * add button or drag handle behind. setEntries() feeds the model, the delegate paints each row,
 * and the view turns releases into signals. Painting and hit testing share the same rectangle
 * helpers, so a change to one of those moves both the picture and its press area. A drop is only
 * reported through the model's onReorder and leaves the rows as they are, so a new order appears
 * once the owner sets the entries again. Icons load lazily from paint and are cached by their
 * source text.
 */
#include "views/overrides/group_entry_list.h"

#include "corelink/file_cache.h"
#include "corelink/request.h"
#include "widgets/card.h"
#include "widgets/icons.h"
#include "widgets/info_message_button.h"
#include "widgets/scroll_bar.h"
#include "widgets/target_icon.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFile>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QToolTip>

#include <cmath>

namespace qv {

namespace {

constexpr int kEntryRadius = 20;
constexpr int kEntryButton = 32;
constexpr int kEntryHandle = 20;
constexpr int kEntryIcon = 32;
const char* const kEntryRowMime = "application/x-quorvel-group-entry";

// A round tonal button with a glyph, as the compact icon buttons draw it.
void paintEntryButton(QPainter* p, const Theme& t, const QRect& box, char16_t glyph) {
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(t.color(SchemeRole::secondaryContainer));
    // The circle is 4 pixels smaller than the box's shorter side: a box of 32 gives a diameter of
    // 28.
    const int d = std::min(box.width(), box.height()) - 4;
    const QRectF circle(box.center().x() - d / 2.0 + 0.5, box.center().y() - d / 2.0 + 0.5, d, d);
    p->drawEllipse(circle);
    p->setPen(t.color(SchemeRole::onSecondaryContainer));
    p->setFont(Theme::iconFont(18));
    p->drawText(circle, Qt::AlignCenter, icons::glyph(glyph));
    p->restore();
}

// Reads a cached icon file and gives an empty image when it cannot be opened, is too large or does
// not parse; paint() then keeps the placeholder. The size is checked before reading, so an
// oversized file never gets into memory.
QImage renderEntryIcon(const QString& path, bool svg) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxIconBytes) return {};
    const QByteArray bytes = f.readAll();
    if (!svg) return decodeIcon(bytes);
    QSvgRenderer r(bytes);
    if (!r.isValid()) return {};
    // Drawn at 64 by 64, twice the size it has in the row, which leaves pixels to spare on dense
    // screens. The fill is needed because a new QImage starts with undefined contents.
    QImage out(kEntryIcon * 2, kEntryIcon * 2, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    r.render(&p, QRectF(out.rect()));
    return out;
}

} // namespace

// Makes list keys from names that may repeat: the first use of a name stays as it is and later
// ones get their running number. The names a, b, a, a give a, b, a#2, a#3, in the order of the
// input.
QList<QString> groupEntryKeys(const QList<QString>& names) {
    QHash<QString, int> seen;
    seen.reserve(names.size());
    QList<QString> keys;
    keys.reserve(names.size());
    for (const QString& name : names) {
        const int n = ++seen[name];
        keys.append(n == 1 ? name : name + QStringLiteral("#") + QString::number(n));
    }
    return keys;
}

// Depends on the theme alone and not on the entry: a row without a subtitle is as tall as one with
// it. The view's uniform item sizes and its fitted height, rows times this value, both rely on
// that.
int groupEntryHeight(const Theme& theme) {
    return int(
        std::ceil(theme.lineHeight(TextStyle::bodyLarge) + theme.lineHeight(TextStyle::bodyMedium) + 16));
}

// ---- GroupEntryModel -----------------------------------------------------------------------------------

void GroupEntryModel::setEntries(const QList<GroupEntry>& entries) {
    // The entry's key is what identifies a record from one list to the next, hence the numbering
    // of repeated names in groupEntryKeys().
    setRecords(entries, &GroupEntry::key);
}

Qt::ItemFlags GroupEntryModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space between and below the rows. Only it accepts drops,
    // never a row itself, so a dragged row lands between others and not on top of one.
    if (!index.isValid()) return reorderable ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    return Qt::ItemIsEnabled | (reorderable ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList GroupEntryModel::mimeTypes() const {
    return {QString::fromLatin1(kEntryRowMime)};
}

QMimeData* GroupEntryModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    // The payload is just the row number as decimal text, and dropMimeData() reads it back as the
    // source row. Only the first index is carried, so one row moves at a time.
    data->setData(QString::fromLatin1(kEntryRowMime), QByteArray::number(indexes.first().row()));
    return data;
}

bool GroupEntryModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex&) const {
    return reorderable && action == Qt::MoveAction && data &&
           data->hasFormat(QString::fromLatin1(kEntryRowMime));
}

// Turns a drop into onReorder(from, to), where to is the gap before which the row goes, counted
// while the row is still in its old place. Moving row 1 behind row 2 gives from 1 and to 3, so a
// handler that removes first must insert at 2.
bool GroupEntryModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, 0, parent)) return false;
    bool ok = false;
    const int from = data->data(QString::fromLatin1(kEntryRowMime)).toInt(&ok);
    // The number comes out of a byte payload and the list may have changed during the drag, so it
    // is checked against the present rows.
    if (!ok || from < 0 || from >= rowCount()) return false;
    int to = row;
    // A negative row means that the drop hit no gap: it goes before the row it was dropped on, or
    // to the end when it fell on empty space.
    if (to < 0) to = parent.isValid() ? parent.row() : rowCount();
    // The gaps directly before and after the row leave it where it is: for row 2 these are 2 and
    // 3, and neither is reported.
    if (to != from && to != from + 1 && onReorder) onReorder(from, to);
    // False even after a reorder was reported. A true would tell the view that the data was taken
    // in, and after a move the view removes the source row by itself.
    return false;
}

// ---- GroupEntryListView --------------------------------------------------------------------------------

class GroupEntryListView::Delegate final : public QStyledItemDelegate {
public:
    Delegate(GroupEntryListView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The width of 300 is a fallback for the time before the view has laid out and the option
        // has no width yet.
        return {option.rect.width() > 0 ? option.rect.width() : 300, groupEntryHeight(view_.ctx_.theme())};
    }

    // Paints from the back to the front: card, separator, lead, trail, info mark, and last the
    // texts. The lead moves start to the right and the trail and info mark move end to the left,
    // so the texts get exactly what is left between them.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const GroupEntry* entry = recordOf<GroupEntry>(index);
        if (!entry) return;
        const Theme& t = view_.ctx_.theme();
        const int row = index.row(), n = view_.model_->rowCount();
        const QRect card = view_.cardRect(row);
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        const CardLook face = cardLook(t, CommonCardType::filled, false, entry->invalid, hovered);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Only the first and last rows get the outer corners, which makes the rows look like one
        // card; a single row is both.
        const QPainterPath path = groupRowPath(QRectF(card), kEntryRadius, row == 0, row == n - 1);
        p->fillPath(path, face.background);
        if (hovered) p->fillPath(path, withAlpha(face.foreground, 12));
        if (face.border) {
            p->setPen(QPen(*face.border, 1));
            p->drawPath(path);
        }
        // The line marks the border to the next row, so the last row has none, and an invalid row
        // goes without it too.
        if (row < n - 1 && !entry->invalid) {
            p->setPen(QPen(t.color(SchemeRole::outlineVariant), 1));
            p->drawLine(QPointF(card.left() + 14, card.bottom() + 0.5),
                        QPointF(card.right() - 14, card.bottom() + 0.5));
        }

        int start = card.left() + 16;
        const QRect lead = view_.leadRect(row);
        switch (view_.options_.lead) {
        case Lead::icon: {
            const QString source = entry->icon.value_or(QString());
            // The pointer leads into the icon cache and is good only until the next insertion, so
            // it is used at once and not kept. Null means not loaded yet, an empty image means
            // unusable; both end in the placeholder.
            const QImage* image = source.isEmpty() ? nullptr : view_.iconFor(source);
            if (image && !image->isNull()) {
                const QSizeF s = image->size().scaled(lead.size(), Qt::KeepAspectRatio);
                const QRectF at(lead.center().x() - s.width() / 2 + 0.5,
                                lead.center().y() - s.height() / 2 + 0.5, s.width(), s.height());
                p->setRenderHint(QPainter::SmoothPixmapTransform);
                p->drawImage(at, *image);
            } else {
                paintIconPlaceholder(*p, QRectF(lead), 24, t.color(SchemeRole::onSurfaceVariant));
            }
            // QRect::right() is the last pixel inside, hence the 1. With the card at 0 the icon
            // covers 16 to 47 and the text starts at 64.
            start = lead.right() + 1 + 16;
            break;
        }
        case Lead::remove:
            paintEntryButton(p, t, lead, icons::remove);
            start = lead.right() + 1 + 12;
            break;
        case Lead::none:
            break;
        }

        const QRect trail = view_.trailRect(row);
        if (view_.options_.trail == Trail::add) {
            paintEntryButton(p, t, trail, icons::add);
        } else if (view_.options_.trail == Trail::handle) {
            p->setPen(opacity60(t.color(SchemeRole::onSurface)));
            p->setFont(Theme::iconFont(kEntryHandle));
            p->drawText(trail, Qt::AlignCenter, icons::glyph(icons::dragHandle));
        }
        // Without a trail the rectangle is empty and sits 8 pixels inside the card, so the text
        // ends 16 pixels before the edge, the same gap as on the left.
        int end = trail.left() - 8;
        if (const std::optional<QRect> info = view_.infoRect(row)) {
            paintInfoMark(*p, t, QRectF(*info));
            end = info->left() - 4;
        }

        // Names from the profile are painted as plain text.
        const QRect text(start, card.top(), std::max(0, end - start), card.height());
        const QFont titleFont = t.font(TextStyle::bodyLarge), subFont = t.font(TextStyle::bodyMedium);
        const int th = QFontMetrics(titleFont).height(), sh = QFontMetrics(subFont).height();
        const bool sub = !entry->subtitle.isEmpty();
        // Centres title and subtitle as one block. Without a subtitle the title alone is centred,
        // in a row of unchanged height.
        const int y = text.top() + (text.height() - th - (sub ? sh : 0)) / 2;
        const QColor fore = entry->invalid ? contrastingOn(t.color(SchemeRole::error), face.background)
                                           : contrastingOn(t.color(SchemeRole::onSurface), face.background);
        const QRectF titleAt(text.left(), y, text.width(), th);
        p->setFont(titleFont);
        p->setPen(fore);
        p->drawText(titleAt, Qt::AlignLeft | Qt::AlignVCenter,
                    auditedElide(*p, QFontMetricsF(titleFont), entry->title, titleAt, fore, face.background));
        if (sub) {
            const QRectF subAt(text.left(), y + th, text.width(), sh);
            const QColor dim = contrastingOn(opacity60(fore), face.background);
            p->setFont(subFont);
            p->setPen(dim);
            p->drawText(
                subAt, Qt::AlignLeft | Qt::AlignVCenter,
                auditedElide(*p, QFontMetricsF(subFont), entry->subtitle, subAt, dim, face.background));
        }
        p->restore();
    }

    bool helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const GroupEntry* entry = recordOf<GroupEntry>(index);
        if (!entry || e->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(e, v, option, index);
        // The whole name when the row cuts it.
        const QFontMetrics fm(view_.ctx_.theme().font(TextStyle::bodyLarge));
        // A fixed allowance of 80 pixels stands in for the exact text bounds. With an icon in
        // front the text starts 64 pixels into the card and ends 8 before the trail, which is 72
        // of it.
        const int room = view_.trailRect(index.row()).left() - view_.cardRect(index.row()).left() - 80;
        if (fm.horizontalAdvance(entry->title) > room) {
            QToolTip::showText(e->globalPos(), entry->title, v);
            return true;
        }
        // The event counts as handled here as well, and a tip still open from another row is taken
        // away.
        QToolTip::hideText();
        return true;
    }

private:
    GroupEntryListView& view_;
};

GroupEntryListView::GroupEntryListView(ViewContext& ctx, Options options, QWidget* parent)
    : QListView(parent), ctx_(ctx), options_(options), model_(new GroupEntryModel(this)) {
    setObjectName(QStringLiteral("groupEntryList"));
    setFrameShape(QFrame::NoFrame);
    CommonScrollBar::attach(this, ctx.theme());
    setMouseTracking(true);
    // With mouse tracking, this makes the view repaint rows as the pointer passes and set the
    // hover state that paint() reads.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The handle is what makes a list sortable. The model's flags and drop checks read this value,
    // so it is set before the model is attached.
    model_->reorderable = options_.trail == Trail::handle;
    if (model_->reorderable) {
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        setDragDropOverwriteMode(false);
        setDropIndicatorShown(true);
    }
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Lets the view measure one row for all of them, which is right only as long as the size hint
    // ignores the entry.
    setUniformItemSizes(true);
    setModel(model_);
    setItemDelegate(new Delegate(*this));
    connect(&ctx_.theme(), &Theme::changed, viewport(), qOverload<>(&QWidget::update));
    connect(model_, &QAbstractItemModel::rowsInserted, this, &GroupEntryListView::refit);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &GroupEntryListView::refit);
}

void GroupEntryListView::setEntries(const QList<GroupEntry>& entries) {
    model_->setEntries(entries);
    // The first and last rows' corners follow the row count.
    viewport()->update();
}

// Fitted, the list is as tall as all its rows together and has no scroll bars of its own;
// scrolling is left to the page around it.
void GroupEntryListView::setFitContent(bool fit) {
    fit_ = fit;
    if (fit) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    refit();
}

void GroupEntryListView::refit() {
    // Called again whenever rows come or go. An empty list gets height 0 and takes no room.
    if (fit_) setFixedHeight(model_->rowCount() * groupEntryHeight(ctx_.theme()));
}

QSize GroupEntryListView::sizeHint() const {
    if (fit_) return {QListView::sizeHint().width(), model_->rowCount() * groupEntryHeight(ctx_.theme())};
    return QListView::sizeHint();
}

// The row's area less the side margins, in viewport coordinates, so it follows scrolling and must
// be asked for anew each time. The other rectangles of a row are measured from it.
QRect GroupEntryListView::cardRect(int row) const {
    return visualRect(model_->index(row)).adjusted(options_.sideMargin, 0, -options_.sideMargin, 0);
}

// Returns a button-sized box even when there is no lead, so callers look at the lead option before
// they use it.
QRect GroupEntryListView::leadRect(int row) const {
    const QRect card = cardRect(row);
    const int size = options_.lead == Lead::icon ? kEntryIcon : kEntryButton;
    return QRect(card.left() + (options_.lead == Lead::icon ? 16 : 10), card.center().y() - size / 2, size,
                 size);
}

QRect GroupEntryListView::trailRect(int row) const {
    const QRect card = cardRect(row);
    if (options_.trail == Trail::none) return QRect(card.right() - 8, card.center().y(), 0, 0);
    // The handle's box is 44 pixels for a 20 pixel glyph, which gives the finger or pointer more
    // to grab than what is drawn.
    const int size = options_.trail == Trail::add ? kEntryButton : kEntryHandle + 24;
    const int right = card.right() - (options_.trail == Trail::add ? 10 : 4);
    return QRect(right - size + 1, card.center().y() - size / 2, size, size);
}

// Only an invalid entry has an info mark, directly left of the trail. The range check lets callers
// pass any row, -1 included.
std::optional<QRect> GroupEntryListView::infoRect(int row) const {
    if (row < 0 || row >= model_->rowCount() || !model_->at(row).invalid) return std::nullopt;
    const int size = infoMarkSize(ctx_.theme()) + 12;
    const QRect trail = trailRect(row);
    return QRect(trail.left() - size, trail.center().y() - size / 2, size, size);
}

const QImage* GroupEntryListView::iconFor(const QString& source) {
    // Empty images are stored too, so a source that failed to decode is found here and not tried
    // again at each repaint.
    if (auto it = icons_.constFind(source); it != icons_.constEnd()) return &*it;
    if (const std::optional<QByteArray> inlineBytes = getBase64(source)) {
        icons_.insert(source, decodeIcon(*inlineBytes));
        return &icons_[source];
    }
    // An entry in loading_ is not taken out here when its stream closes, so a source that brought
    // no file is not requested again by every repaint.
    if (loading_.contains(source)) return nullptr;
    const QUrl url(source);
    if (!isWebUrl(url)) {
        icons_.insert(source, QImage());
        return nullptr;
    }
    FileStream* stream = FileCache::defaultInstance().getFileStreamV2(
        source, [host = &ctx_.elements(), source] { host->recordIcon(source); }, this);
    // Noted and connected before start(), so that neither a repaint nor a file delivered straight
    // away can slip in between and start a second stream or go unseen.
    loading_.insert(source, stream);
    connect(stream, &FileStream::file, this, [this, source](const CachedFile& f) {
        // The repaint asked for below comes back to iconFor(), which now finds the image in the
        // cache.
        icons_.insert(source, renderEntryIcon(f.path, isSvg(source)));
        viewport()->update();
    });
    connect(stream, &FileStream::closed, stream, &QObject::deleteLater);
    stream->start();
    return nullptr;
}

void GroupEntryListView::mousePressEvent(QMouseEvent* e) {
    pressAt_ = e->position().toPoint();
    const QModelIndex index = indexAt(pressAt_);
    // Decided at the press, because by the time startDrag() runs the pointer has already moved off
    // the spot. It is set before the base class sees the event.
    pressOnHandle_ =
        index.isValid() && options_.trail == Trail::handle && trailRect(index.row()).contains(pressAt_);
    QListView::mousePressEvent(e);
}

void GroupEntryListView::startDrag(Qt::DropActions actions) {
    // Rows move only by their handle; elsewhere a press is a tap.
    if (!pressOnHandle_) return;
    QListView::startDrag(actions);
}

void GroupEntryListView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const QModelIndex index = indexAt(at);
    const GroupEntry* entry = recordOf<GroupEntry>(index);
    // A tap is a left release less than 8 pixels from the press, both axes added: 5 across and 2
    // down count, 4 and 4 do not.
    const bool tap = e->button() == Qt::LeftButton && (at - pressAt_).manhattanLength() < 8;
    QListView::mouseReleaseEvent(e);
    if (!entry || !tap || !cardRect(index.row()).contains(at)) return;
    // Copied before anything is emitted: a slot may set new entries, which replaces the record
    // that the pointer leads to.
    const GroupEntry chosen = *entry;
    const int row = index.row();
    // The info mark is asked first, since it lies outside the trail and would otherwise count as a
    // tap on the row. The buttons answer 6 pixels beyond their box, 44 for a box of 32. A release
    // on the drag handle matches no branch and does nothing.
    if (const std::optional<QRect> info = infoRect(row); info && info->contains(at)) {
        showInfoMessage(ctx_, chosen.message, this);
    } else if (options_.lead == Lead::remove && leadRect(row).adjusted(-6, -6, 6, 6).contains(at)) {
        emit leadPressed(chosen.key, row);
    } else if (options_.trail == Trail::add && trailRect(row).adjusted(-6, -6, 6, 6).contains(at)) {
        emit trailPressed(chosen.key, row);
    } else if (!trailRect(row).contains(at)) {
        emit tapped(chosen.key, row);
    }
}

bool GroupEntryListView::viewportEvent(QEvent* e) {
    // A wheel over a list that shows every row scrolls the page around it.
    if (fit_ && e->type() == QEvent::Wheel) {
        // An ignored wheel event travels up to the parent widgets, which is how the surrounding
        // page gets it.
        e->ignore();
        return false;
    }
    return QListView::viewportEvent(e);
}

} // namespace qv
