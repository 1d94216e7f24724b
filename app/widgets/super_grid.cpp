/*
 * Arranges, animates, paints and hit-tests the tiles of an editable grid. rebuild() matches tile
 * states to the list in shown_, then relayout() fills placement_, from which slotRect() gives a
 * tile's resting place. translation() adds the glide and tileTransform() the wobble; painting and
 * hit-testing share these, so presses land where the tile is seen. Contents reach the screen as
 * pixmaps that snapshot() caches and redraws only after a tile is marked stale. tiles_, shown_ and
 * placement_.rects are parallel by item index, so a change to shown_ needs rebuild() before the
 * next paint.
 */
#include "widgets/super_grid.h"
#include "widgets/super_grid_parts.h"

#include "base/throttle.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

namespace qv {

namespace {

// Pixel slack for the packing below: heights or widths that differ by no more than about a pixel
// count as equal, so fractional tile sizes don't open false steps in the skyline.
constexpr double kTolerance = 1.0000000001;
constexpr int kTransformMs = 300;
constexpr int kShakeMs = 120;
constexpr double kShakeAngle = 0.012; // radians either way
constexpr qreal kTileRadius = 14;
constexpr qreal kButtonBox = 24;
using superGridParts::kButtonReach;
using superGridParts::kShadowMargin;
constexpr int kSnapshotPad = 1;
// Subtracted wherever a snapshot is drawn, to cancel its clear border; without it the content
// would sit one pixel too far right and down.
const QPointF kPadOffset(kSnapshotPad, kSnapshotPad);
constexpr char16_t kCloseGlyph = 0xe5cd;

const QEasingCurve& legacyEase() {
    static const QEasingCurve c = curves::legacyEase();
    return c;
}
const QEasingCurve& easeIn() {
    static const QEasingCurve c = curves::easeIn();
    return c;
}
const QEasingCurve& easeInOut() {
    static const QEasingCurve c = curves::easeInOut();
    return c;
}

QPainterPath cardShape(const QRectF& r) {
    QPainterPath p;
    p.addRoundedRect(r, kTileRadius, kTileRadius);
    return p;
}

} // namespace

// ---- Pure parts ----------------------------------------------------------------------------------------

QList<int> moveInDisplayOrder(const QList<int>& order, int from, int to) {
    QList<int> next = order;
    if (from < 0 || to < 0 || from >= order.size() || to >= order.size() || from == to) return next;
    // Reads come from the untouched order, so no value is lost while next is overwritten. Moving 0
    // to 2 in {0, 1, 2, 3} sets next[2] = 0, then next[0] = 1 and next[1] = 2, which gives {1, 2,
    // 0, 3}.
    next[to] = order[from];
    if (from < to)
        for (int i = from; i < to; ++i)
            next[i] = order[i + 1];
    else
        for (int i = to + 1; i <= from; ++i)
            next[i] = order[i - 1];
    return next;
}

QList<QPointF> previewPositions(const QList<int>& order, const QList<QSizeF>& sizes, QSizeF container,
                                qreal mainAxisSpacing, qreal crossAxisSpacing) {
    const qreal width = container.width();
    // Each point closes a segment that starts at the previous point's x (0 for the first) at its height.
    QList<QPointF> sky{QPointF(width, 0)};
    QList<QPointF> out;
    out.reserve(order.size());
    // Example with a width of 200, no spacing and ample height: a 100 x 50 tile goes to (0, 0) and
    // turns the sky into {(100, 50), (200, 0)}. For a second tile of 100 x 30 the first candidate
    // offers (0, 50), the next the lower (100, 0), which wins; the sky becomes {(100, 50), (200,
    // 30)}.
    for (int a : order) {
        const QSizeF size = sizes.value(a);
        const qreal w = size.width();
        QPointF best(0, std::numeric_limits<qreal>::infinity());
        for (const QPointF& candidate : sky) {
            const qreal y = candidate.y();
            // A candidate has to be lower by more than the slack to replace the best one. On a
            // near tie the earlier find stays.
            if (y > best.y() || std::abs(best.y() - y) < kTolerance) continue;
            qreal x0 = 0;
            for (const QPointF& q : sky) {
                if (x0 + w - width >= kTolerance) break;
                // A segment that stands higher than the candidate blocks the tile, so the free run
                // starts again at that segment's right end. Segments at or below the candidate's
                // height extend the run, which lets a wide tile span several of them.
                if (q.y() - y >= kTolerance) {
                    x0 = q.x();
                    continue;
                }
                const qreal r = q.x() - x0;
                if (r > w || std::abs(w - r) < kTolerance) {
                    best = QPointF(x0, y);
                    break;
                }
            }
        }
        if (!std::isfinite(best.y())) {
            // Wider than the container: below everything, at the left.
            qreal top = 0;
            for (const QPointF& q : sky)
                top = std::max(top, q.y());
            best = QPointF(0, top);
        }
        // Spacing is added to the occupied area but cut at the container's edges: a tile that ends
        // at the right edge must not push the skyline past the width.
        const qreal right = std::min(best.x() + w + crossAxisSpacing, width);
        const qreal bottom = std::min(best.y() + size.height() + mainAxisSpacing, container.height());
        out.append(best);
        const auto firstAtLeast = [&](qreal x) {
            int i = 0;
            while (i < sky.size() && sky[i].x() < x)
                ++i;
            // An x beyond the last segment yields the last index, so the results can be used on
            // the sky without a further check.
            return std::min(i, int(sky.size()) - 1);
        };
        const int j = firstAtLeast(best.x());
        int k = firstAtLeast(right);
        if (j != k && sky[j].x() != best.x()) sky[j].setX(best.x());
        if (sky[k].x() == right)
            sky[k] = QPointF(right, bottom);
        else
            sky.insert(k, QPointF(right, bottom));
        // Segment ends strictly between the tile's left and right edges are now covered. Left in
        // place, they would offer space under the tile to later ones.
        const int from = std::min(j + 1, k);
        if (k > from) sky.remove(from, k - from);
    }
    return out;
}

// ---- Tiles ---------------------------------------------------------------------------------------------

void SuperGrid::DragCopy::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(kShadowMargin, kShadowMargin, size_.width(), size_.height());
    // A soft shadow of a surface raised by 6: rings that fade outwards, a little lower than the card.
    const QColor shadow = grid_->ctx_.theme().color(SchemeRole::shadow);
    // The fills overlap, so their alphas build up toward the card: the outermost ring adds 0.012,
    // the innermost 0.072. The offset of 3 in both vertical edges moves every ring down without
    // changing its height.
    for (int i = 6; i >= 1; --i) {
        QColor c = shadow;
        c.setAlphaF(0.012f * float(7 - i));
        p.fillPath(cardShape(card.adjusted(-i, -i + 3, i, i + 3)), c);
    }
    grid_->paintCardCopy(p, card, index_, 1.0);
}

SuperGrid::DragCopy* SuperGrid::copy() const {
    return static_cast<DragCopy*>(dragCopy_.data());
}

// ---- SuperGrid -----------------------------------------------------------------------------------------

SuperGrid::SuperGrid(ViewContext& ctx, QList<SuperGridItem> items, int crossCount, qreal mainAxisSpacing,
                     qreal crossAxisSpacing, std::function<void()> onUpdate, QWidget* parent)
    : QWidget(parent), ctx_(ctx), crossCount_(std::max(1, crossCount)), mainSpacing_(mainAxisSpacing),
      crossSpacing_(crossAxisSpacing), onUpdate_(std::move(onUpdate)), alive_(std::make_shared<bool>(true)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(false);

    transformController_ = new QVariantAnimation(this);
    transformController_->setObjectName(QStringLiteral("transformController"));
    transformController_->setStartValue(0.0);
    transformController_->setEndValue(1.0);
    transformController_->setDuration(kTransformMs);
    connect(transformController_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    // One back-and-forth of the wobble is two runs of the shake; the curve is applied per half.
    shakeController_ = new QVariantAnimation(this);
    shakeController_->setObjectName(QStringLiteral("shakeController"));
    shakeController_->setStartValue(0.0);
    shakeController_->setEndValue(1.0);
    shakeController_->setDuration(2 * kShakeMs);
    shakeController_->setLoopCount(-1);
    connect(shakeController_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    auto* drop = new QVariantAnimation(this);
    drop->setObjectName(QStringLiteral("fakeDragWidgetController"));
    drop->setStartValue(0.0);
    drop->setEndValue(1.0);
    drop->setDuration(10000); // the spring decides when it ends
    fakeDragWidgetController_ = drop;

    // Snapshots hold the colours they were rendered with, so a theme change has to mark all of
    // them stale; a repaint alone would show the old ones.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        for (auto& t : tiles_)
            t->stale = true;
        update();
    });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        relayout();
        updateGeometry();
    });
    connect(&ctx.render(), &RenderGate::activeChanged, this, &SuperGrid::onRenderActive);

    shown_ = std::move(items);
    current_ = shown_;
    rebuild();
    // Taking the owner's list counts as the first change; the owner hears of it once it has the grid.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onUpdate_) onUpdate_();
            emit itemsChanged();
        },
        Qt::QueuedConnection);
}

SuperGrid::~SuperGrid() {
    *alive_ = false;
    hoverDebouncer_.cancel(FunctionTag::handleWill);
    // The copy lives in the window, not under the grid, so it would outlast the grid if it were
    // not deleted here. The pointer is null when the window deleted it first, and deleting null
    // does nothing.
    delete dragCopy_.data();
    // Ends the wait of anyone who still listens for the landing of a drop that the grid does not
    // live to finish.
    if (dropping_) emit dropLanded();
}

SuperGrid::Phase SuperGrid::phase() const {
    // Tested first because dragIndex_ stays set during a drop, where it names the tile in flight.
    if (dropping_) return Phase::dropping;
    return dragIndex_ >= 0 ? Phase::dragging : Phase::idle;
}

QCoro::Task<bool> SuperGrid::isTransformCompleter() {
    if (dropping_) {
        co_await qCoro(this, &SuperGrid::dropLanded);
    } else {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    co_return true;
}

void SuperGrid::rebuild() {
    order_.clear();
    std::vector<std::unique_ptr<Tile>> next;
    next.reserve(size_t(shown_.size()));
    for (int i = 0; i < shown_.size(); ++i) {
        order_.append(i);
        QWidget* content = shown_[i].content;
        std::unique_ptr<Tile> kept;
        // A tile that stays keeps its state (a running shrink goes on).
        for (int j = 0; j < int(tiles_.size()); ++j)
            if (tiles_[size_t(j)] && j < previousContents_.size() && previousContents_[j] == content) {
                // Moving the state out leaves a null slot, which the test above skips, so no state
                // can be claimed by two items.
                kept = std::move(tiles_[size_t(j)]);
                break;
            }
        if (!kept) kept = std::make_unique<Tile>();
        kept->stale = true;
        // The new list already places the tile in its new slot; keeping the old glide offset would
        // shift it a second time.
        kept->hasTransform = false;
        next.push_back(std::move(kept));
        // An explicitly hidden child stays hidden when the grid itself is shown. The contents
        // serve only as a source for snapshots.
        if (content && content->parentWidget() != this) {
            content->setParent(this);
            content->hide();
        }
    }
    tiles_ = std::move(next);
    previousContents_.clear();
    for (const SuperGridItem& it : shown_)
        previousContents_.append(it.content);
    restartWobble();
    relayout();
    updateGeometry();
}

void SuperGrid::relayout() {
    // Compares the new slot sizes with the old ones before placement_ is replaced. A tile that
    // only moves keeps its snapshot; one that changes size, or had no slot before, is rendered
    // again.
    GridPlacement next = placeFor(width());
    for (size_t i = 0; i < tiles_.size() && i < next.rects.size(); ++i)
        if (i >= placement_.rects.size() || placement_.rects[i].size() != next.rects[i].size())
            tiles_[i]->stale = true;
    placement_ = std::move(next);
    update();
}

void SuperGrid::restartWobble() {
    // Each tile gets its own swing of 70 to 100 percent of the full angle, so the grid does not
    // rock as one block.
    for (auto& t : tiles_)
        t->wobble = 0.7 + 0.3 * QRandomGenerator::global()->generateDouble();
    shakeController_->stop();
    shakeController_->start();
    // Paused rather than stopped, so the animation keeps its position and can be resumed; while
    // the grid is hidden or rendering is inactive, it causes no repaints.
    if (!ctx_.render().active() || !isVisible()) shakeController_->pause();
}

void SuperGrid::initState() {
    transformController_->stop();
    transformController_->setCurrentTime(0);
    for (auto& t : tiles_) {
        t->hasTransform = false;
        t->begin = t->end = {};
    }
    sizes_.clear();
    for (int i = 0; i < shown_.size(); ++i)
        sizes_.append(QSizeF());
    offsets_.clear();
    container_ = {};
    dragIndex_ = -1;
    dragSize_ = {};
    targetOffset_ = {};
    dragRect_ = {};
    target_ = -1;
    hovered_ = -1;
    // heightForWidth() takes previewBottom_ into account, so clearing it must make the layout ask
    // for the height again. Without a preview the height is unchanged and the request is spared.
    if (previewBottom_ > 0) {
        previewBottom_ = 0;
        updateGeometry();
    }
}

// Freezes the slot sizes and positions by item index, as input for packing a preview. The offsets
// come straight from placement_, without the top margin that slotRect() adds, and the container
// width leaves out the margin on the right.
void SuperGrid::preTransformState() {
    sizes_.clear();
    offsets_.clear();
    for (const QRectF& r : placement_.rects) {
        sizes_.append(r.size());
        offsets_.append(r.topLeft());
    }
    container_ = QSizeF(std::max(0, width() - int(kButtonReach)), std::max<qreal>(0, placement_.height));
}

QSize SuperGrid::sizeHint() const {
    return {crossCount_ * 100, heightForWidth(crossCount_ * 100)};
}

QSize SuperGrid::minimumSizeHint() const {
    return {0, 0};
}

GridPlacement SuperGrid::placeFor(int width) const {
    std::vector<GridTile> tiles;
    tiles.reserve(size_t(shown_.size()));
    for (const SuperGridItem& it : shown_) {
        // The height callback holds a guarded pointer, so a content widget deleted by its owner
        // counts as height 0 instead of being dereferenced.
        QPointer<QWidget> content = it.content;
        tiles.push_back({it.item, [content](qreal w) -> qreal {
                             if (!content) return 0;
                             return content->hasHeightForWidth() ? content->heightForWidth(int(w))
                                                                 : content->sizeHint().height();
                         }});
    }
    return placeGridTiles(tiles, crossCount_, crossSpacing_, mainSpacing_,
                          std::max(0, width - int(kButtonReach)));
}

int SuperGrid::heightForWidth(int width) const {
    // While tiles glide toward a new order the grid is as high as that order needs, so that none is cut off.
    const qreal h = std::max(placeFor(width).height, previewBottom_);
    // Rounds up so the last row is not clipped, then adds the top margin: with a margin of 8, a
    // placement 240.3 high asks for 249.
    return std::max(0, int(std::ceil(h))) + int(kButtonReach);
}

void SuperGrid::resizeEvent(QResizeEvent*) {
    relayout();
}

QRectF SuperGrid::slotRect(int index) const {
    if (index < 0 || index >= int(placement_.rects.size())) return {};
    // The tiles sit below and left of a margin as wide as the delete buttons reach out of them.
    return placement_.rects[size_t(index)].translated(0, kButtonReach);
}

QPointF SuperGrid::translation(int index) const {
    const Tile& t = *tiles_[size_t(index)];
    if (!t.hasTransform) return {};
    const double k = legacyEase().valueForProgress(transformController_->currentValue().toDouble());
    // At progress 0 the tile is drawn at begin and at 1 at end, both relative to its current slot;
    // the eased value moves it in a straight line between them.
    return t.begin + (t.end - t.begin) * k;
}

QRectF SuperGrid::visualRect(int index) const {
    return slotRect(index).translated(translation(index));
}

// Tile-local coordinates (origin at the tile's laid-out top-left) to grid coordinates, as painted now.
QTransform SuperGrid::tileTransform(int index) const {
    const QRectF slot = slotRect(index);
    QTransform m;
    m.translate(slot.left(), slot.top());
    m.translate(translation(index).x(), translation(index).y());
    const bool wobbling = !dropping_ && index != dragIndex_;
    if (wobbling) {
        const double p = shakeController_->currentValue().toDouble();
        // Folds one loop into there and back: p = 0.25 gives 0.5, p = 0.5 gives 1, p = 0.75 gives
        // 0.5 again. The angle ends a loop where it began, so the restart shows no jump.
        const double half = p < 0.5 ? 2 * p : 2 - 2 * p;
        const double angle = (-kShakeAngle + 2 * kShakeAngle * easeInOut().valueForProgress(half)) *
                             tiles_[size_t(index)]->wobble;
        // Transforms added later act on the point first. The tile is therefore moved to put its
        // centre on the origin, turned, moved back, and only then carried to its slot; without the
        // pair it would swing around its top-left corner.
        m.translate(slot.width() / 2, slot.height() / 2);
        m.rotateRadians(angle);
        m.translate(-slot.width() / 2, -slot.height() / 2);
    }
    return m;
}

QRectF SuperGrid::deleteButtonRect(int index) const {
    if (index < 0 || index >= int(tiles_.size())) return {};
    const Tile& t = *tiles_[size_t(index)];
    if (!t.showButton || dropping_ || index == dragIndex_) return {};
    const QRectF slot = slotRect(index);
    const QRectF local(slot.width() + kButtonReach - kButtonBox, -kButtonReach, kButtonBox, kButtonBox);
    // mapRect() gives the upright box around the turned square, so the result is slightly larger
    // than the button while the tile is tilted.
    return tileTransform(index).mapRect(local);
}

int SuperGrid::buttonAt(QPointF pos) const {
    // Runs backwards because later tiles are painted over earlier ones, so where two buttons
    // overlap, the press goes to the one on top.
    for (int i = int(tiles_.size()) - 1; i >= 0; --i) {
        const Tile& t = *tiles_[size_t(i)];
        if (!t.showButton || dropping_ || i == dragIndex_) continue;
        const QRectF slot = slotRect(i);
        const QRectF local(slot.width() + kButtonReach - kButtonBox, -kButtonReach, kButtonBox, kButtonBox);
        // Maps the press back into the tile's own upright frame instead of turning the shape. The
        // circle test then leaves out the corners of the button's box, where nothing is painted.
        const QPointF at = tileTransform(i).inverted().map(pos);
        QPainterPath round;
        round.addEllipse(local);
        if (round.contains(at)) return i;
    }
    return -1;
}

// Uses the untilted slot in the tile's own frame, topmost first. The dragged tile is not skipped
// and can be returned; the part of a delete button that reaches outside its tile does not count as
// the tile.
int SuperGrid::tileAt(QPointF pos) const {
    for (int i = int(tiles_.size()) - 1; i >= 0; --i) {
        const QRectF slot = slotRect(i);
        const QPointF at = tileTransform(i).inverted().map(pos);
        if (QRectF(QPointF(), slot.size()).contains(at)) return i;
    }
    return -1;
}

// The index must be valid. The returned reference points into the tile's state, so it must not be
// kept across a rebuild(), which may drop that tile.
const QPixmap& SuperGrid::snapshot(int index) {
    Tile& t = *tiles_[size_t(index)];
    if (!t.stale) return t.snapshot;
    t.stale = false;
    QWidget* content = shown_[index].content;
    const QSize size = slotRect(index).size().toSize();
    // Without content or area the snapshot is a null pixmap, which draws nothing. It stays so
    // until the tile is marked stale again.
    if (!content || size.isEmpty()) {
        t.snapshot = {};
        return t.snapshot;
    }
    content->resize(size);
    // The content is never shown: lay it out before drawing it.
    content->ensurePolished();
    if (content->layout()) content->layout()->activate();
    const qreal dpr = devicePixelRatioF();
    // A clear pixel around the content: the filtering of a rotated draw then smooths the edges, which is much
    // cheaper than antialiasing them.
    t.snapshot = QPixmap((size + QSize(2 * kSnapshotPad, 2 * kSnapshotPad)) * dpr);
    // The pixmap is allocated in device pixels; setting the ratio lets the rendering and the later
    // drawing work in logical ones. At a ratio of 2, a 100 x 50 tile gets 204 x 104 device pixels,
    // border included.
    t.snapshot.setDevicePixelRatio(dpr);
    t.snapshot.fill(Qt::transparent);
    content->render(&t.snapshot, QPoint(kSnapshotPad, kSnapshotPad));
    return t.snapshot;
}

void SuperGrid::paintCardCopy(QPainter& p, const QRectF& r, int index, qreal opacity) {
    const Theme& theme = ctx_.theme();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the painter's present opacity, so a caller that already fades keeps its own
    // fade.
    p.setOpacity(p.opacity() * opacity);
    const QPainterPath shape = cardShape(r);
    p.fillPath(shape, theme.color(SchemeRole::surfaceContainerLow));
    p.setClipPath(shape, Qt::IntersectClip);
    p.drawPixmap(r.topLeft() - kPadOffset, snapshot(index));
    p.restore();
}

void SuperGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme& theme = ctx_.theme();
    for (int i = 0; i < int(tiles_.size()); ++i) {
        Tile& t = *tiles_[size_t(i)];
        const QRectF slot = slotRect(i);
        if (dropping_ && i == dragIndex_) continue; // the floating copy shows it
        if (i == dragIndex_) {
            // The place left behind: a faded copy that already moves to where the tile will land.
            paintCardCopy(p, QRectF(slot.topLeft() + translation(i), dragSize_), i, 0.6);
            continue;
        }
        p.save();
        p.setTransform(tileTransform(i), true);
        const double k = t.shrink ? easeIn().valueForProgress(t.shrink->currentValue().toDouble()) : 0;
        if (k < 1) {
            p.save();
            p.setOpacity(1 - k);
            // Shrinks toward the tile's centre while fading: at k = 0.5 the content is half
            // transparent at 0.7 of its size. It would end at 0.4, but at k = 1 the drawing is
            // skipped.
            const qreal scale = 1 - 0.6 * k;
            p.translate(slot.width() / 2, slot.height() / 2);
            p.scale(scale, scale);
            p.translate(-slot.width() / 2, -slot.height() / 2);
            p.drawPixmap(-kPadOffset, snapshot(i));
            p.restore();
        }
        // Drawn after the inner restore, so the button follows the tile's glide and wobble but
        // neither shrinks nor fades with the content.
        if (t.showButton && !dropping_) {
            const QRectF button(slot.width() + kButtonReach - kButtonBox, -kButtonReach, kButtonBox,
                                kButtonBox);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.color(SchemeRole::primary));
            p.drawEllipse(button);
            p.setPen(theme.color(SchemeRole::onPrimary));
            p.setFont(Theme::iconFont(20));
            p.drawText(button, Qt::AlignCenter, QString(QChar(kCloseGlyph)));
        }
        p.restore();
    }
    // Painted after the loop so the flying tile lies above all others. dropValue_ is not clamped:
    // a value of 1.05 draws the tile 5 percent past its target, which lets a spring overshoot.
    if (dropping_ && dragIndex_ >= 0) {
        const QPointF at = dropFrom_ + (dropTo_ - dropFrom_) * dropValue_;
        p.drawPixmap(at - kPadOffset, snapshot(dragIndex_));
    }
}

} // namespace qv
