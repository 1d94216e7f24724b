#pragma once

// The span grid in an editing state: every tile wobbles and carries a delete button on its top-right corner
// (reaching out of the tile), and can be dragged to another place. While a tile is dragged, hovering over
// another tile for 300 ms moves it there and the others glide to the places the new order gives; on release
// the tile flies into its slot on a spring. A finished drop or delete replaces the item list and calls the
// owner back; the owner reads the new list through items().
//
// The tiles are painted by the grid itself from snapshots of their contents (editing freezes the contents:
// no pointer input reaches them), so that they can be rotated, scaled and faded; the grid routes every press
// itself, which lets the delete buttons take presses outside their tiles. The tiles sit below an 8 px margin
// and left of one, so that the buttons of the top row and the right column are not cut off.

#include "base/throttle.h"
#include "widgets/grid.h"

#include <QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractAnimation;
class QPainter;
class QScrollArea;
class QVariantAnimation;

namespace qv {

class ViewContext;

// One tile: the owner's content widget and its span settings. The grid keeps the owner's widgets as they are
// (the same pointers come back in items()); a removed tile's widget stays a hidden child of the grid until
// the owner deletes it or the grid goes.
struct SuperGridItem {
    QPointer<QWidget> content;
    GridItem item;
    bool operator==(const SuperGridItem& o) const { return content == o.content; }
};

// The reorder of a display order when the tile at position `from` moves to position `to`: the tiles between
// shift by one.
QList<int> moveInDisplayOrder(const QList<int>& order, int from, int to);

// Where each tile of a display order lands when tiles of the given sizes are packed into a container (a
// skyline over pixel widths, lowest place first, left-most among equal heights), by display position.
QList<QPointF> previewPositions(const QList<int>& order, const QList<QSizeF>& sizes, QSizeF container,
                                qreal mainAxisSpacing, qreal crossAxisSpacing);

class SuperGrid : public QWidget {
    Q_OBJECT
public:
    SuperGrid(ViewContext& ctx, QList<SuperGridItem> items, int crossCount, qreal mainAxisSpacing,
              qreal crossAxisSpacing, std::function<void()> onUpdate, QWidget* parent = nullptr);
    ~SuperGrid() override;

    // The last list reported to the owner.
    const QList<SuperGridItem>& items() const { return current_; }
    int crossCount() const { return crossCount_; }
    int length() const { return int(shown_.size()); }
    // Completes with true when the last drop has landed (on a later turn of the event loop when none runs).
    QCoro::Task<bool> isTransformCompleter();

    // What the tests and the benchmark look at.
    enum class Phase { idle, dragging, dropping };
    Phase phase() const;
    // The lifted copy a drag moves over the window; none before the first drag.
    QWidget* dragCopy() const { return dragCopy_; }
    QList<int> displayOrder() const { return order_; }
    // The tile's laid-out rectangle (relative to the grid) and its rectangle as painted now (translated).
    QRectF slotRect(int index) const;
    QRectF visualRect(int index) const;
    // The delete button's rectangle of a tile as painted now; empty while it is hidden.
    QRectF deleteButtonRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void itemsChanged();
    void dropLanded();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    struct Tile;
    class DragCopy;

    void rebuild();
    void relayout();
    GridPlacement placeFor(int width) const;
    void initState();
    void preTransformState();
    void restartWobble();
    // Moves every tile toward its place in the display order; `then` runs when the last run ends.
    void transform(std::function<void()> then);
    void handleWill(int index);
    void handleDragStarted(int index, QPointF pos);
    void handleDragUpdate(QPointF pos, QPointF globalPos);
    void handleDragEnd();
    void landDrop(QList<SuperGridItem> next);
    void handleDel(int index);
    void handleDelete(QPointer<QWidget> content);
    void setShown(QList<SuperGridItem> next);
    int tileAt(QPointF pos) const;
    int buttonAt(QPointF pos) const;
    QTransform tileTransform(int index) const;
    QPointF translation(int index) const;
    const QPixmap& snapshot(int index);
    void paintCardCopy(QPainter& p, const QRectF& r, int index, qreal opacity);
    void autoScroll();
    void onRenderActive(bool active);
    DragCopy* copy() const;

    ViewContext& ctx_;
    int crossCount_;
    qreal mainSpacing_, crossSpacing_;
    std::function<void()> onUpdate_;

    QList<SuperGridItem> shown_;   // the items notifier
    QList<SuperGridItem> current_; // last reported to the owner
    QList<int> order_;
    std::vector<std::unique_ptr<Tile>> tiles_; // by item index
    QList<QPointer<QWidget>> previousContents_;
    GridPlacement placement_;

    // Drag state, measured at drag start or delete.
    QSizeF container_;
    QList<QSizeF> sizes_;
    QList<QPointF> offsets_;
    int target_ = -1;
    QPointF targetOffset_;
    qreal previewBottom_ = 0; // lowest edge of the order being previewed
    int dragIndex_ = -1;
    QSizeF dragSize_;
    QPointF grabOffset_; // pointer minus the dragged tile's top-left
    QPointF dragPos_;    // the dragged copy's top-left, grid coordinates
    QRectF dragRect_;    // global, moved by vertical pointer motion only
    QPointF lastGlobal_;
    int hovered_ = -1;
    bool dropping_ = false;
    QPointF dropFrom_, dropTo_;
    double dropValue_ = 0;
    QList<SuperGridItem> dropList_;

    int pendingDeletes_ = 0;
    std::vector<std::function<void()>> previewWaiters_;
    QMetaObject::Connection transformEnd_, dropTick_;

    // Press tracking.
    int pressedTile_ = -1, pressedButton_ = -1;
    QPointF pressPos_;

    QVariantAnimation* transformController_;
    QVariantAnimation* shakeController_;
    QAbstractAnimation* fakeDragWidgetController_;
    QVariantAnimation* scroll_ = nullptr;
    QPointer<QScrollArea> scrollArea_;
    QPointer<QWidget> dragCopy_; // a DragCopy in the window; the window may delete it first
    std::shared_ptr<bool> alive_;
    // The grid's own: the reorder a hover asks for is this grid's, whatever other grids are dragged.
    Debouncer hoverDebouncer_;
};

} // namespace qv
