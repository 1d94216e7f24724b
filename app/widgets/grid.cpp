/*
 * Tiles are placed by keeping one bottom edge per column: gridOrigin picks a spot over these
 * edges, and placeGridTiles puts the tile there and raises the edges under it. Grid feeds its
 * visible entries through that calculation twice, once in heightForWidth to tell the height and
 * once in setGeometry to move the widgets, so both must see the same tiles and spacing. Changes to
 * tiles or settings go through invalidate, which drops the cached height. ActivateBox is separate
 * and blocks mouse input to its child.
 */
#include "widgets/grid.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace qv {

QString GridParentData::toString() const {
    const auto text = [](const std::optional<int>& v) {
        return v ? QString::number(*v) : QStringLiteral("null");
    };
    return QStringLiteral("crossAxisCellCount=%1; mainAxisCellCount=%2;")
        .arg(text(crossAxisCellCount), text(mainAxisCellCount));
}

// Tries each column's bottom as the height and looks for the first run of span neighbours that do
// not reach above it. With bottoms 100, 40, 40 and a span of 2, height 100 first gives column 0;
// height 40 is blocked at column 0 but fits at column 1, so the result is column 1 at 40.
GridOrigin gridOrigin(const std::vector<double>& bottoms, int span) {
    const int n = int(bottoms.size());
    GridOrigin best{0, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < n; ++i) {
        const double v = bottoms[size_t(i)];
        // A height within the tolerance of the best one does not replace it, so tiny differences
        // between columns cannot pull a tile away from the earlier find.
        if (v > best.top || std::abs(best.top - v) < kGridTolerance) continue;
        int run = 0, start = 0;
        for (int j = 0; j < n; ++j) {
            // The columns left, this one included, can no longer complete the run.
            if (n - j < span - run) break;
            if (bottoms[size_t(j)] - v >= kGridTolerance) {
                run = 0;
                start = j + 1;
            } else if (++run == span) {
                break;
            }
        }
        if (run == span) best = {start, v};
    }
    return best;
}

GridPlacement placeGridTiles(const std::vector<GridTile>& tiles, int crossAxisCount, qreal crossAxisSpacing,
                             qreal mainAxisSpacing, qreal width) {
    const int n = std::max(1, crossAxisCount);
    // A stride is one column plus its gap: a width of 320 with spacing 10 and 3 columns gives 110,
    // so one column is 100 wide and a span of two is 210.
    const qreal stride = (width + crossAxisSpacing) / n;
    std::vector<double> bottoms(size_t(n), 0.0);
    GridPlacement out;
    out.rects.reserve(tiles.size());
    for (const GridTile& tile : tiles) {
        // With the span held between 1 and n, the height of the tallest column fits a run, so the
        // origin found below is finite.
        const int span = std::clamp(tile.item.crossAxisCellCount, 1, n);
        const qreal w = span * stride - crossAxisSpacing;
        qreal h = 0;
        if (tile.item.mainAxisCellCount)
            h = *tile.item.mainAxisCellCount * stride - mainAxisSpacing;
        else if (tile.naturalHeight)
            h = tile.naturalHeight(w);
        const GridOrigin origin = gridOrigin(bottoms, span);
        out.rects.emplace_back(origin.column * stride, origin.top, w, h);
        // Each spanned column gets the same bottom, even one that was lower, so a hole left under
        // a wide tile is not filled later. The gap is included so that the next tile can start
        // right at the bottom.
        for (int c = origin.column; c < origin.column + span; ++c)
            bottoms[size_t(c)] = origin.top + h + mainAxisSpacing;
    }
    // Takes off the gap after the last tile; without tiles this leaves minus the spacing.
    out.height = *std::max_element(bottoms.begin(), bottoms.end()) - mainAxisSpacing;
    return out;
}

Grid::Grid(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// The grid owns the layout items; deleting a widget's item leaves the widget itself alive.
Grid::~Grid() {
    for (Entry& e : entries_)
        delete e.item;
}

void Grid::setCrossAxisCount(int n) {
    n = std::max(1, n);
    if (n == columns_) return;
    columns_ = n;
    invalidate();
}

void Grid::setMainAxisSpacing(qreal v) {
    if (v == mainSpacing_) return;
    mainSpacing_ = v;
    invalidate();
}

void Grid::setCrossAxisSpacing(qreal v) {
    if (v == crossSpacing_) return;
    crossSpacing_ = v;
    invalidate();
}

void Grid::addWidget(QWidget* w, GridItem item) {
    addChildWidget(w);
    Entry e{new QWidgetItem(w), {}};
    e.data.crossAxisCellCount = item.crossAxisCellCount;
    e.data.mainAxisCellCount = item.mainAxisCellCount;
    entries_.push_back(e);
    invalidate();
}

void Grid::setItem(QWidget* w, GridItem item) {
    for (Entry& e : entries_) {
        if (e.item->widget() != w) continue;
        // Unchanged settings return before invalidate, which keeps the cached height.
        if (e.data.crossAxisCellCount == item.crossAxisCellCount &&
            e.data.mainAxisCellCount == item.mainAxisCellCount)
            return;
        e.data.crossAxisCellCount = item.crossAxisCellCount;
        e.data.mainAxisCellCount = item.mainAxisCellCount;
        invalidate();
        return;
    }
}

const GridParentData* Grid::parentData(QWidget* w) const {
    for (const Entry& e : entries_)
        if (e.item->widget() == w) return &e.data;
    return nullptr;
}

void Grid::addItem(QLayoutItem* item) {
    // An item added this way has no settings, so it spans one column at its natural height.
    entries_.push_back({item, {}});
    invalidate();
}

QLayoutItem* Grid::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[size_t(index)].item : nullptr;
}

QLayoutItem* Grid::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[size_t(index)].item;
    // Ownership of the item passes to the caller, since the destructor no longer sees it.
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
}

// Leaves out empty items, so the rects returned match only the visible entries, in order;
// setGeometry has to skip the same ones.
GridPlacement Grid::place(qreal width) const {
    std::vector<GridTile> tiles;
    tiles.reserve(entries_.size());
    for (const Entry& e : entries_) {
        if (e.item->isEmpty()) continue; // hidden tiles take no place
        QLayoutItem* item = e.item;
        tiles.push_back(
            {{e.data.crossAxisCellCount.value_or(1), e.data.mainAxisCellCount}, [item](qreal w) {
                 const int iw = int(std::lround(w));
                 // A tile that gives its own height for a width is asked itself (its layout item
                 // would ask the widget's layout, which does not know what the widget paints), and
                 // its minimum, taken at some other width, does not count.
                 if (const QWidget* tile = item->widget(); tile && tile->hasHeightForWidth())
                     if (const int own = tile->heightForWidth(iw); own >= 0)
                         return qreal(std::min(own, tile->maximumHeight()));
                 if (item->hasHeightForWidth())
                     return qreal(std::min(item->heightForWidth(iw), item->maximumSize().height()));
                 const int h = item->sizeHint().height();
                 // The upper bound is raised to the minimum because clamp needs ordered limits; a
                 // minimum above the maximum therefore wins.
                 return qreal(
                     std::clamp(h, item->minimumSize().height(),
                                std::max(item->minimumSize().height(), item->maximumSize().height())));
             }});
    }
    return placeGridTiles(tiles, columns_, crossSpacing_, mainSpacing_, width);
}

int Grid::heightForWidth(int width) const {
    // One width is remembered, so repeated questions for the same width skip the placement until
    // invalidate.
    if (width != cachedWidth_) {
        const QMargins m = contentsMargins();
        const qreal h = place(width - m.left() - m.right()).height;
        cachedWidth_ = width;
        // The small subtraction keeps rounding noise from costing a pixel: 200.0000000001 stays
        // 200 and does not become 201. The lower limit of 0 catches the negative height of an
        // empty grid.
        cachedHeight_ = std::max(0, int(std::ceil(h - 1e-9)) + m.top() + m.bottom());
    }
    return cachedHeight_;
}

QSize Grid::sizeHint() const {
    // No intrinsic width: the grid takes the width it is given.
    return QSize(0, cachedWidth_ >= 0 ? cachedHeight_ : 0);
}

QSize Grid::minimumSize() const {
    return QSize(0, 0);
}

void Grid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const GridPlacement placed = place(inner.width());
    // Half a pixel of slack, so 300.4 in a height of 300 does not count as overflow.
    overflow_ = placed.height > inner.height() + 0.5;
    size_t i = 0;
    for (Entry& e : entries_) {
        if (e.item->isEmpty()) continue;
        // The index moves on only for visible entries, in step with the rects from place.
        const QRectF& r = placed.rects[i++];
        e.data.offset = r.topLeft();
        // Set afresh at each layout, so a tile that loses its cell count also loses its fixed
        // height.
        e.data.fixedHeight = e.data.mainAxisCellCount ? std::optional<qreal>(r.height()) : std::nullopt;
        // Edges are rounded, not sizes, so that the gaps stay even.
        const int x0 = inner.x() + int(std::lround(r.left())), x1 = inner.x() + int(std::lround(r.right()));
        const int y0 = inner.y() + int(std::lround(r.top())), y1 = inner.y() + int(std::lround(r.bottom()));
        const QRect cell(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
        // A tile fills its cell exactly, whatever its size policy says about growing.
        if (QWidget* w = e.item->widget())
            w->setGeometry(cell);
        else
            e.item->setGeometry(cell);
    }
}

void Grid::invalidate() {
    // No real width equals -1, so the next heightForWidth computes anew; until then sizeHint
    // reports a height of 0.
    cachedWidth_ = -1;
    QLayout::invalidate();
}

ActivateBox::ActivateBox(QWidget* child, bool active, QWidget* parent) : QWidget(parent), child_(child) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(child);
    // Starting from the opposite state gets setActive past its early return, so the child's
    // attribute is set even for the first value.
    active_ = !active;
    setActive(active);
}

void ActivateBox::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // A transparent child takes its whole subtree out of hit testing, so the box receives the input and drops
    // it.
    child_->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
}

// Accepting the event ends it here; the base handler used while active would ignore it and let it
// travel on to the parent widget. The other three handlers follow the same pattern.
void ActivateBox::mousePressEvent(QMouseEvent* e) {
    active_ ? QWidget::mousePressEvent(e) : e->accept();
}
void ActivateBox::mouseReleaseEvent(QMouseEvent* e) {
    active_ ? QWidget::mouseReleaseEvent(e) : e->accept();
}
void ActivateBox::mouseMoveEvent(QMouseEvent* e) {
    active_ ? QWidget::mouseMoveEvent(e) : e->accept();
}
void ActivateBox::mouseDoubleClickEvent(QMouseEvent* e) {
    active_ ? QWidget::mouseDoubleClickEvent(e) : e->accept();
}

} // namespace qv
