/*
 * Turns presses on the grid into either a drag that reorders tiles or a button click that deletes
 * one. During a drag, moves shift the copy under the pointer and may let handleWill() change
 * order_, which transform() animates; the release springs the copy to its slot, and landDrop()
 * commits. A delete shrinks its tile, glides the others through the same transform() and then
 * commits. Both commits call setShown() and then initState(); until then shown_ keeps the old list
 * and order_ holds the preview. dropping_ and pendingDeletes_ hold off a new drag meanwhile.
 */
#include "widgets/super_grid.h"
#include "widgets/super_grid_parts.h"

#include "base/throttle.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

namespace {

using superGridParts::kButtonReach;
constexpr int kDeleteMs = 300;
// Quiet time before a hovered tile triggers a reorder, so sweeping across several tiles does not
// shuffle the grid at each one.
constexpr int kHoverMs = 300;
const Spring kDropSpring{1, 100, 10};
// Both limits are measured on the drop's 0 to 1 progress, not in pixels.
constexpr double kDropDistance = 0.5, kDropVelocity = 0.01;

} // namespace

// ---- Input ---------------------------------------------------------------------------------------------

bool SuperGrid::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
        // The shake needs both a shown grid and active rendering; onRenderActive() checks the same
        // pair from the other side.
        if (ctx_.render().active() && shakeController_->state() == QAbstractAnimation::Paused)
            shakeController_->resume();
        break;
    case QEvent::Hide:
        if (shakeController_->state() == QAbstractAnimation::Running) shakeController_->pause();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void SuperGrid::onRenderActive(bool active) {
    // Pausing rather than stopping keeps every animation's place. Methods that start one while
    // rendering is inactive pause it at once, which puts it in the state this method resumes from.
    std::vector<QAbstractAnimation*> all{transformController_, shakeController_, fakeDragWidgetController_};
    if (scroll_) all.push_back(scroll_);
    for (auto& t : tiles_)
        if (t->shrink) all.push_back(t->shrink);
    for (QAbstractAnimation* a : all) {
        if (!active && a->state() == QAbstractAnimation::Running) a->pause();
        // A hidden grid leaves its shake paused here; the Show event picks it up later.
        if (active && a->state() == QAbstractAnimation::Paused && (a != shakeController_ || isVisible()))
            a->resume();
    }
}

void SuperGrid::mousePressEvent(QMouseEvent* e) {
    // Cleared before the checks, so a refused press also forgets the earlier one.
    pressedTile_ = pressedButton_ = -1;
    if (e->button() != Qt::LeftButton || dropping_ || dragIndex_ >= 0) return;
    pressPos_ = e->position();
    // The buttons first: they are drawn over the tiles and reach beyond their own tile.
    pressedButton_ = buttonAt(pressPos_);
    if (pressedButton_ < 0) pressedTile_ = tileAt(pressPos_);
}

void SuperGrid::mouseMoveEvent(QMouseEvent* e) {
    if (dropping_) return;
    if (dragIndex_ >= 0) {
        handleDragUpdate(e->position(), e->globalPosition());
        return;
    }
    if (pressedTile_ < 0 || !(e->buttons() & Qt::LeftButton)) return;
    if ((e->position() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    if (pendingDeletes_ > 0) return; // the glide of a delete finishes first
    // Starts from the press position, not the current one, so that the grab offset is measured
    // where the tile was taken.
    handleDragStarted(pressedTile_, pressPos_);
    // Global position of the press, for the first vertical step of dragRect_. Pressed at local y
    // 10 and now at local 22, global 122, this gives 110, so the update below moves the rectangle
    // by the full 12.
    lastGlobal_ = e->globalPosition() - (e->position() - pressPos_);
    handleDragUpdate(e->position(), e->globalPosition());
}

void SuperGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int button = pressedButton_;
    pressedButton_ = pressedTile_ = -1;
    if (dropping_) return;
    if (dragIndex_ >= 0) {
        // The release may be at a place no move event reported, so the copy is brought there
        // before the drop starts from dragPos_.
        handleDragUpdate(e->position(), e->globalPosition());
        handleDragEnd();
        return;
    }
    // A button counts as clicked only when press and release are on the same one; sliding off it
    // cancels.
    if (button >= 0 && buttonAt(e->position()) == button) handleDel(button);
}

// ---- Dragging ------------------------------------------------------------------------------------------

void SuperGrid::handleDragStarted(int index, QPointF pos) {
    initState();
    preTransformState();
    dragIndex_ = index;
    dragSize_ = sizes_.value(index);
    // target_ is a place in order_, while dragIndex_ is an index into shown_; the two differ once
    // the preview has been reordered.
    target_ = order_.indexOf(index);
    targetOffset_ = offsets_.value(index);
    // Keeps the pointer on the same spot of the tile. With the slot at (100, 40) and a press at
    // (112, 50) the offset is (12, 10), so a pointer at (150, 90) puts the tile at (138, 80).
    grabOffset_ = pos - slotRect(index).topLeft();
    dragPos_ = slotRect(index).topLeft();
    // Kept in global coordinates, so that scrolling the content does not move it and autoScroll()
    // can compare it with the viewport.
    dragRect_ = QRectF(mapToGlobal(slotRect(index).topLeft()), dragSize_);
    scrollArea_ = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // The nearest enclosing scroll area is the one to scroll; without one autoScroll()
            // does nothing.
            scrollArea_ = area;
            break;
        }
    restartWobble();
    QWidget* host = window();
    // The copy is a child of the window, so a grid that now sits in another window needs a new
    // one.
    if (dragCopy_ && dragCopy_->parentWidget() != host) delete dragCopy_.data();
    if (!dragCopy_) dragCopy_ = new DragCopy(this, host);
    copy()->show(index, dragSize_);
    copy()->moveTo(mapTo(host, dragPos_.toPoint()));
    update();
}

void SuperGrid::handleDragUpdate(QPointF pos, QPointF globalPos) {
    dragPos_ = pos - grabOffset_;
    if (dragCopy_) copy()->moveTo(mapTo(dragCopy_->parentWidget(), dragPos_.toPoint()));
    // Only the vertical movement is followed, because autoScroll() looks only at the top and
    // bottom edges.
    dragRect_.translate(0, globalPos.y() - lastGlobal_.y());
    lastGlobal_ = globalPos;
    autoScroll();
    // Entering another tile asks for the reorder; the last tile entered within the quiet time wins.
    int over = tileAt(pos);
    // The dragged tile's own slot is no target.
    if (over == dragIndex_) over = -1;
    if (over != hovered_) {
        // Remembered so that moves within one tile do not restart the quiet time. Leaving a tile
        // for a gap clears this but does not cancel the call already waiting.
        hovered_ = over;
        if (over >= 0) {
            std::weak_ptr<bool> alive = alive_;
            hoverDebouncer_.call(
                FunctionTag::handleWill,
                [this, alive, over] {
                    // The delayed call can outlive the grid, so the shared flag is checked before
                    // this is touched.
                    if (alive.lock() && *alive.lock()) handleWill(over);
                },
                kHoverMs);
        }
    }
}

void SuperGrid::handleWill(int index) {
    // The drag may have ended while the call was waiting.
    if (dragIndex_ < 0 || dragIndex_ > offsets_.size() - 1) return;
    // The tile index is turned into its present place in order_, which earlier reorders may have
    // changed.
    const int position = order_.indexOf(index);
    if (position < 0 || position == target_) return;
    order_ = moveInDisplayOrder(order_, target_, position);
    target_ = position;
    transform({});
}

void SuperGrid::transform(std::function<void()> then) {
    const QList<QPointF> positions =
        previewPositions(order_, sizes_, container_, mainSpacing_, crossSpacing_);
    // Taken for all tiles before any begin or end is overwritten, so a glide that is interrupted
    // goes on from where its tiles are on screen.
    std::vector<QPointF> shownNow(tiles_.size());
    for (int i = 0; i < int(tiles_.size()); ++i)
        shownNow[size_t(i)] = translation(i);
    for (int pos = 0; pos < order_.size(); ++pos) {
        const int a = order_[pos];
        Tile& t = *tiles_[size_t(a)];
        t.begin = shownNow[size_t(a)];
        // A tile is drawn at its laid-out offset plus a translation, so the end is the difference:
        // from offset (100, 0) to position (0, 0) it is (-100, 0).
        t.end = positions[pos] - offsets_.value(a);
        t.hasTransform = true;
    }
    if (target_ >= 0 && target_ < positions.size()) targetOffset_ = positions[target_];
    qreal bottom = 0;
    for (int pos = 0; pos < order_.size(); ++pos)
        bottom = std::max(bottom, positions[pos].y() + sizes_.value(order_[pos]).height());
    // Only a taller preview asks for a new geometry; a shorter one leaves previewBottom_ as it is.
    if (bottom > previewBottom_) {
        previewBottom_ = bottom;
        updateGeometry();
    }
    if (then) previewWaiters_.push_back(std::move(then));
    transformController_->stop();
    transformController_->setCurrentTime(0);
    // The waiters hear of the end of the last run, not of runs a newer preview replaced.
    disconnect(transformEnd_);
    transformEnd_ = connect(transformController_, &QAbstractAnimation::finished, this, [this] {
        // Moved out first, since a waiter may start another transform() and add to the member
        // while this loop runs.
        auto waiters = std::move(previewWaiters_);
        previewWaiters_.clear();
        for (auto& w : waiters)
            w();
    });
    transformController_->start();
    // Started and then paused, so that onRenderActive() can resume it and the waiters still get
    // their turn.
    if (!ctx_.render().active()) transformController_->pause();
}

void SuperGrid::handleDragEnd() {
    QList<SuperGridItem> next = shown_;
    // The preview may have gone through many orders, but the result is a single move of the
    // dragged item from its old index to the target place.
    if (dragIndex_ >= 0 && dragIndex_ < next.size() && target_ >= 0 && target_ < next.size())
        next.move(dragIndex_, target_);
    current_ = next;
    // A reorder still in its quiet time is dropped, so the tile lands in the slot last previewed.
    hoverDebouncer_.cancel(FunctionTag::handleWill);
    if (dragCopy_) dragCopy_->hide();
    if (target_ < 0) return;
    dropFrom_ = dragPos_;
    dropTo_ = targetOffset_ + QPointF(0, kButtonReach);
    dropValue_ = 0;
    dropping_ = true;
    update();
    auto* drop = static_cast<QVariantAnimation*>(fakeDragWidgetController_);
    const SpringSimulation sim(kDropSpring, 0, 1);
    disconnect(dropTick_);
    dropTick_ = connect(drop, &QVariantAnimation::valueChanged, this, [this, drop, sim, next] {
        // The animation serves only as a clock; the position comes from the spring, which takes
        // seconds.
        const double t = drop->currentTime() / 1000.0;
        dropValue_ = sim.x(t);
        update();
        // Slowness alone is not enough: at progress 0 the distance is 1, which fails the first
        // test, so a slow start does not count as landed.
        if (std::abs(dropValue_ - 1) < kDropDistance && std::abs(sim.dx(t)) < kDropVelocity) {
            drop->stop();
            // Cut off at once, so that the landing is queued a single time.
            disconnect(dropTick_);
            // Finish outside the animation's tick.
            QMetaObject::invokeMethod(
                this, [this, next] { landDrop(next); }, Qt::QueuedConnection);
        }
    });
    drop->stop();
    drop->start();
    if (!ctx_.render().active()) drop->pause();
}

void SuperGrid::landDrop(QList<SuperGridItem> next) {
    dropping_ = false;
    // The preview's translations belong to the old layout and must not be added to the new one.
    for (auto& t : tiles_)
        t->hasTransform = false;
    setShown(std::move(next));
    initState();
    emit dropLanded();
}

void SuperGrid::autoScroll() {
    if (!scrollArea_ || dragIndex_ < 0 || (scroll_ && scroll_->state() != QAbstractAnimation::Stopped))
        return;
    QWidget* viewport = scrollArea_->viewport();
    const QRectF view(viewport->mapToGlobal(QPointF(0, 0)), QSizeF(viewport->size()));
    QScrollBar* bar = scrollArea_->verticalScrollBar();
    constexpr qreal maxStep = 20;
    std::optional<int> to;
    // Scrolls by the overlap, at most 20 pixels a step: a tile 12 above the view moves the bar by
    // 12, one 50 above by 20. The bar's range limits the result.
    if (dragRect_.top() < view.top() && bar->value() > bar->minimum())
        to = std::max(bar->minimum(),
                      bar->value() - int(std::ceil(std::min(view.top() - dragRect_.top(), maxStep))));
    else if (dragRect_.bottom() > view.bottom() && bar->value() < bar->maximum())
        to = std::min(bar->maximum(),
                      bar->value() + int(std::ceil(std::min(dragRect_.bottom() - view.bottom(), maxStep))));
    if (!to || std::abs(*to - bar->value()) < 1) return;
    if (!scroll_) {
        scroll_ = new QVariantAnimation(this);
        scroll_->setDuration(1000 / 40);
        connect(scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            if (scrollArea_) scrollArea_->verticalScrollBar()->setValue(v.toInt());
        });
        // Each finished step asks for the next, so scrolling goes on while the pointer rests
        // beyond the edge, until the overlap is gone or the bar reaches its end.
        connect(scroll_, &QAbstractAnimation::finished, this, [this] { autoScroll(); });
    }
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(*to);
    scroll_->start();
    if (!ctx_.render().active()) scroll_->pause();
}

// ---- Deleting ------------------------------------------------------------------------------------------

void SuperGrid::handleDel(int index) {
    Tile& t = *tiles_[size_t(index)];
    t.showButton = false;
    // The item is remembered by its widget, not its index, because another delete may shift the
    // indexes before the shrink ends.
    QPointer<QWidget> content = shown_[index].content;
    if (!t.shrink) {
        t.shrink = new QVariantAnimation;
        t.shrink->setStartValue(0.0);
        t.shrink->setEndValue(1.0);
        t.shrink->setDuration(kDeleteMs);
        connect(t.shrink, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    ++pendingDeletes_;
    // The animation is reused for the tile, so the earlier handler is removed; otherwise one end
    // would run handleDelete() twice.
    disconnect(t.shrink, &QAbstractAnimation::finished, this, nullptr);
    connect(t.shrink, &QAbstractAnimation::finished, this, [this, content] { handleDelete(content); });
    t.shrink->start();
    if (!ctx_.render().active()) t.shrink->pause();
    update();
}

void SuperGrid::handleDelete(QPointer<QWidget> content) {
    int index = -1;
    for (int i = 0; i < shown_.size(); ++i)
        if (shown_[i].content == content) index = i;
    // The item has already gone, but its delete must still be counted off, or no drag could start
    // again.
    if (index < 0) {
        --pendingDeletes_;
        return;
    }
    preTransformState();
    // Taking the index out of order_ lets the others close the gap, while shown_ keeps the item so
    // that the remaining indexes stay valid during the glide.
    order_.removeAll(index);
    transform([this, content] {
        --pendingDeletes_;
        QList<SuperGridItem> next;
        // Filters the list as it is now, so several deletes ending on the same glide each remove
        // their own item.
        for (const SuperGridItem& it : shown_)
            if (it.content != content) next.append(it);
        setShown(std::move(next));
        initState();
    });
}

void SuperGrid::setShown(QList<SuperGridItem> next) {
    shown_ = std::move(next);
    current_ = shown_;
    // Rebuilt before anyone is told, so that listeners find the tiles matching the new list.
    rebuild();
    if (onUpdate_) onUpdate_();
    emit itemsChanged();
}

} // namespace qv
