#pragma once

// What the grid's drawing (super_grid.cpp) and its input, dragging and deleting (super_grid_input.cpp) share:
// the tile records, the copy under the pointer and the sizes both measure with.

#include "widgets/super_grid.h"

#include <QPixmap>
#include <QVariantAnimation>

namespace qv {

namespace superGridParts {
inline constexpr qreal kButtonReach = 8; // how far the button sticks out above and beyond the tile's corner
inline constexpr qreal kShadowMargin = 12;
} // namespace superGridParts

struct SuperGrid::Tile {
    QPixmap snapshot;
    bool stale = true;
    double wobble = 1; // this tile's share of the shared rotation
    bool hasTransform = false;
    QPointF begin, end; // translation, run by the transform controller
    QVariantAnimation* shrink = nullptr;
    bool showButton = true;
    ~Tile() { delete shrink; }
};

// The copy under the pointer while dragging: a raised plain card with the tile's content. It lives in the
// window so that it can be drawn beyond the grid's bounds; it takes no input.
class SuperGrid::DragCopy : public QWidget {
public:
    DragCopy(SuperGrid* grid, QWidget* host) : QWidget(host), grid_(grid) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void show(int index, QSizeF size) {
        index_ = index;
        size_ = size;
        resize(
            (size + QSizeF(2 * superGridParts::kShadowMargin, 2 * superGridParts::kShadowMargin)).toSize());
        raise();
        QWidget::show();
    }
    void moveTo(QPoint topLeftInHost) {
        move(topLeftInHost - QPoint(int(superGridParts::kShadowMargin), int(superGridParts::kShadowMargin)));
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SuperGrid* grid_;
    int index_ = -1;
    QSizeF size_;
};

} // namespace qv
