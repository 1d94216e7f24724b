#pragma once

// The geometry of the proxies views, computed from fixed extents alone (no measuring): the rows of a group's
// grid, the items of the foldable list with their prefix sums, the pinned header and the scroll targets.

#include "models/core_payloads.h"

#include <QList>

#include <optional>

namespace qv {

inline constexpr qreal kProxiesGap = 8;
inline constexpr qreal kProxiesPadding = 16;

// Cards of one row in `columns` equal cells with gaps of 8 between them; cell i of a row.
QRectF proxyCellRect(qreal left, qreal top, qreal width, qreal height, int columns, int index);
// The number of rows of n members in columns.
int proxyRowCount(qsizetype members, int columns);
// From the top of the first row to the top of the selected member's row: r*h + (r-1)*8.
qreal scrollToSelectedOffset(const QList<Proxy>& members, const std::optional<QString>& selected, int columns,
                             qreal cardHeight);

class ProxiesListLayout {
public:
    struct Item {
        enum class Kind { header, row };
        Kind kind = Kind::header;
        int group = 0;
        int row = 0;   // rows: the row within its group
        qreal top = 0; // from the start of the content (the list padding not counted)
        qreal height = 0;
    };
    struct Pinned {
        int group = -1;
        qreal push = 0; // how far the pinned header is pushed up
    };

    ProxiesListLayout() = default;
    // Without headers every group is shown unfolded as rows alone (a tab's grid).
    ProxiesListLayout(const QList<Group>& groups, const OrderedSet<QString>& unfolded, int columns,
                      qreal headerHeight, qreal cardHeight, bool headers = true);

    const QList<Item>& items() const { return items_; }
    const QList<qreal>& headerOffsets() const { return headerOffsets_; }
    qreal contentHeight() const { return height_; }
    qreal headerHeight() const { return headerHeight_; }
    int columns() const { return columns_; }
    // The items that meet [top, bottom), by binary search over the item tops.
    std::pair<qsizetype, qsizetype> visible(qreal top, qreal bottom) const;
    Pinned pinned(qreal scroll) const;
    // The jump that makes a group's header visible in a viewport; none when it is already.
    static std::optional<qreal> revealTarget(qreal headerTop, qreal headerHeight, qreal viewTop,
                                             qreal viewHeight);

private:
    QList<Item> items_;
    QList<qreal> headerOffsets_;
    qreal height_ = 0;
    qreal headerHeight_ = 0;
    int columns_ = 1;
};

} // namespace qv
