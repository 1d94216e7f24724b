/*
 * Turns groups, a column count and fixed heights into positions that painting, hit testing and
 * scrolling can share. The constructor walks the groups once and leaves the items sorted by top
 * with a gap between neighbours, the order that the binary searches in visible() and pinned() rely
 * on. Offsets count from 0 at the start of the content, so the caller adds its own padding.
 */
#include "views/proxies/proxies_layout.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace qv {

QRectF proxyCellRect(qreal left, qreal top, qreal width, qreal height, int columns, int index) {
    const int cols = std::max(1, columns);
    // Gaps lie only between cells: a width of 316 in 3 columns gives (316 - 16) / 3 = 100, and
    // cell 2 starts at left + 216.
    const qreal cell = (width - kProxiesGap * (cols - 1)) / cols;
    return QRectF(left + index * (cell + kProxiesGap), top, cell, height);
}

int proxyRowCount(qsizetype members, int columns) {
    const int cols = std::max(1, columns);
    // Rounds up: 7 members in 3 columns make 3 rows, and no members make none.
    return int((members + cols - 1) / cols);
}

qreal scrollToSelectedOffset(const QList<Proxy>& members, const std::optional<QString>& selected, int columns,
                             qreal cardHeight) {
    qsizetype at = 0;
    if (selected)
        for (qsizetype i = 0; i < members.size(); ++i)
            if (members[i].name == *selected) {
                at = i;
                break;
            }
    const qsizetype row = at / std::max(1, columns);
    // Row 0 yields -8, so callers add their own lead to the result.
    return row * cardHeight + (row - 1) * kProxiesGap;
}

ProxiesListLayout::ProxiesListLayout(const QList<Group>& groups, const OrderedSet<QString>& unfolded,
                                     int columns, qreal headerHeight, qreal cardHeight, bool headers)
    : headerHeight_(headers ? headerHeight : 0), columns_(std::max(1, columns)) {
    qreal y = 0;
    headerOffsets_.reserve(groups.size());
    for (int g = 0; g < groups.size(); ++g) {
        headerOffsets_.append(y);
        if (headers) {
            items_.append(Item{Item::Kind::header, g, 0, y, headerHeight});
            y += headerHeight + kProxiesGap;
            if (!unfolded.contains(groups[g].name)) continue;
        }
        const int rows = proxyRowCount(groups[g].all.size(), columns_);
        for (int r = 0; r < rows; ++r) {
            items_.append(Item{Item::Kind::row, g, r, y, cardHeight});
            y += cardHeight + kProxiesGap;
        }
    }
    // Takes off the gap after the last item; without items that would leave -8, hence the floor.
    height_ = std::max<qreal>(0, y - kProxiesGap);
}

std::pair<qsizetype, qsizetype> ProxiesListLayout::visible(qreal top, qreal bottom) const {
    const auto first = std::partition_point(items_.cbegin(), items_.cend(),
                                            [top](const Item& i) { return i.top + i.height <= top; });
    const auto last =
        std::partition_point(first, items_.cend(), [bottom](const Item& i) { return i.top < bottom; });
    return {first - items_.cbegin(), last - items_.cbegin()};
}

ProxiesListLayout::Pinned ProxiesListLayout::pinned(qreal x) const {
    Pinned out;
    if (headerOffsets_.isEmpty()) return out;
    const auto after = std::upper_bound(headerOffsets_.cbegin(), headerOffsets_.cend(), x);
    out.group = int(after - headerOffsets_.cbegin()) - 1;
    if (out.group + 1 < headerOffsets_.size() && out.group + 1 >= 0) {
        const qreal next = headerOffsets_[out.group + 1];
        // With a header of 70 and the next one at 200, b is 122: a scroll of 150 pushes by 28,
        // which keeps one gap between the two headers.
        const qreal b = next - headerHeight_ - kProxiesGap;
        if (b < x && x < next) out.push = x - b;
    }
    out.push = std::max<qreal>(0, out.push);
    return out;
}

std::optional<qreal> ProxiesListLayout::revealTarget(qreal top, qreal headerHeight, qreal viewTop,
                                                     qreal viewHeight) {
    const qreal bottom = top + headerHeight;
    const qreal viewBottom = viewTop + viewHeight;
    if (top >= viewTop && bottom <= viewBottom) return std::nullopt;
    if (bottom <= viewTop) return top;
    const qreal candidate = bottom - viewHeight + 24;
    if (top >= viewBottom) return candidate;
    // A header cut by the lower edge takes candidate, one cut by the upper edge its own top.
    return std::abs(bottom - viewTop) >= std::abs(viewBottom - top) ? candidate : top;
}

} // namespace qv
