#pragma once

// The column-span grid: tiles span whole columns of a fixed column count and are placed in list order at the
// lowest free place, left-most first (skyline packing). A tile's height is either a whole number of square
// cells or its own natural height. ActivateBox freezes pointer input to a child without changing its look.

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace qv {

// Two column bottoms closer than this count as equal.
inline constexpr double kGridTolerance = 1.0000000001;

// The per-tile layout record.
struct GridParentData {
    QPointF offset;
    std::optional<int> crossAxisCellCount; // none counts as 1
    std::optional<int> mainAxisCellCount;  // none: natural height
    std::optional<qreal> fixedHeight;      // set by the layout for tiles with a cell count
    QString toString() const;
};

// A tile's settings: the columns it spans and, optionally, its height in square cells.
struct GridItem {
    int crossAxisCellCount = 1;
    std::optional<int> mainAxisCellCount;
};

struct GridOrigin {
    int column = 0;
    double top = 0;
};
// The lowest place where `span` adjacent columns are free over the column bottoms, left-most among places
// that count as equally high. Stays at column 0 and an infinite top when no run of that many columns exists.
GridOrigin gridOrigin(const std::vector<double>& bottoms, int span);

// One tile as the placement sees it: its settings and, for natural heights, its height at a width.
struct GridTile {
    GridItem item;
    std::function<qreal(qreal width)> naturalHeight;
};
struct GridPlacement {
    std::vector<QRectF> rects; // per tile, relative to the grid's top-left
    qreal height = 0;          // may be negative (no tiles: minus the vertical spacing)
};
GridPlacement placeGridTiles(const std::vector<GridTile>& tiles, int crossAxisCount, qreal crossAxisSpacing,
                             qreal mainAxisSpacing, qreal width);

class Grid : public QLayout {
    Q_OBJECT
public:
    explicit Grid(QWidget* parent = nullptr);
    ~Grid() override;

    void setCrossAxisCount(int n);
    int crossAxisCount() const { return columns_; }
    void setMainAxisSpacing(qreal v);
    qreal mainAxisSpacing() const { return mainSpacing_; }
    void setCrossAxisSpacing(qreal v);
    qreal crossAxisSpacing() const { return crossSpacing_; }

    // Adds a widget as the next tile.
    void addWidget(QWidget* w, GridItem item);
    void addWidget(QWidget* w) { addWidget(w, GridItem{}); }
    // Changes a tile's settings; relayouts only when they differ from what the tile holds.
    void setItem(QWidget* w, GridItem item);
    // The layout record of a tile; none when the widget is not a tile of this grid.
    const GridParentData* parentData(QWidget* w) const;
    // Set when the last geometry was smaller than the grid needed; the parent widget clips the tiles then.
    bool overflowed() const { return overflow_; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(entries_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Entry {
        QLayoutItem* item;
        GridParentData data;
    };
    GridPlacement place(qreal width) const;
    std::vector<Entry> entries_;
    int columns_ = 1;
    qreal mainSpacing_ = 0, crossSpacing_ = 0;
    bool overflow_ = false;
    mutable int cachedWidth_ = -1, cachedHeight_ = 0;
};

// Passes pointer input to its child only while active; an inactive box swallows presses, moves and
// releases over the child and keeps its look.
class ActivateBox : public QWidget {
    Q_OBJECT
public:
    explicit ActivateBox(QWidget* child, bool active = true, QWidget* parent = nullptr);
    void setActive(bool active);
    bool active() const { return active_; }
    QWidget* child() const { return child_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QWidget* child_;
    bool active_ = true;
};

} // namespace qv
