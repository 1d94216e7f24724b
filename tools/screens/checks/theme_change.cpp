// A window that looks otherwise after a theme change than drawn afresh.

#include "checks/screen_checks.h"

#include "checks/check_parts.h"
#include "widgets/overlay_host.h"

#include <QImage>
#include <QMap>
#include <QWidget>

#include <algorithm>

namespace qv {

using namespace checks;

// Compares two pictures of a window tile by tile and names the elements where they differ most,
// and lists the layers whose blurred backdrop is not ready. The caller must wait for that list to
// empty before grabbing either picture, or late backdrops would count as differences. Small
// differences are filtered at three levels: the colour channel, the tile and the whole window.
QStringList themeChangeFindings(const QWidget* window, const QImage& freshImage, const QImage& changedImage) {
    // In this format each pixel is one QRgb, which the casts of the scan lines below rely on.
    const QImage fresh = freshImage.convertToFormat(QImage::Format_RGB32);
    const QImage changed = changedImage.convertToFormat(QImage::Format_RGB32);
    if (fresh.size() != changed.size())
        return {QStringLiteral("the picture after a theme change has another size")};
    constexpr int kTile = 16;
    constexpr int kChannel = 48; // what antialiasing and a moving spinner leave aside
    qint64 differing = 0;
    QMap<QString, int> byElement;
    QRect box;
    for (int ty = 0; ty < fresh.height(); ty += kTile)
        for (int tx = 0; tx < fresh.width(); tx += kTile) {
            int n = 0;
            const int yEnd = std::min(ty + kTile, fresh.height()), xEnd = std::min(tx + kTile, fresh.width());
            for (int y = ty; y < yEnd; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(changed.constScanLine(y));
                for (int x = tx; x < xEnd; ++x) {
                    // The channel that differs most decides: (200, 200, 200) against (190, 140,
                    // 200) gives 60 and counts.
                    const int d =
                        std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x]))});
                    if (d > kChannel) ++n;
                }
            }
            // Measured by the tile's real area, as tiles at the right and bottom edges may be
            // smaller: a full one needs 64 of 256 pixels, one 4 px wide at the edge of a 420 px
            // window 16 of 64.
            if (n * 4 < (yEnd - ty) * (xEnd - tx)) continue; // a tile counts when a quarter of it differs
            differing += n;
            const QRect tile(tx, ty, xEnd - tx, yEnd - ty);
            box = box.united(tile);
            // Counts tiles, not pixels, for the element under the tile's centre.
            byElement[screenCheckPath(elementAt(window, tile.center()))] += 1;
        }
    const qint64 all = qint64(fresh.width()) * fresh.height();
    // For 1040x760, that is 790400 pixels, a finding needs at least 7904 differing ones in the
    // tiles that counted.
    if (differing * 100 < all) return {}; // under 1% of the window: an animation's frame
    QList<std::pair<int, QString>> ranked;
    for (auto it = byElement.cbegin(); it != byElement.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList most;
    for (int i = 0; i < ranked.size() && i < 3; ++i)
        most << ranked[i].second;
    return {
        QStringLiteral("after a theme change %1% of the window (%2,%3 %4x%5) differs from it drawn afresh, "
                       "most in %6")
            .arg(double(differing) * 100 / double(all), 0, 'f', 1)
            .arg(box.x())
            .arg(box.y())
            .arg(box.width())
            .arg(box.height())
            .arg(most.join(QStringLiteral(", ")))};
}

QStringList pendingBackdrops(const QWidget* window) {
    QStringList pending;
    for (const OverlayHost* host : window->findChildren<OverlayHost*>()) {
        if (!host->backdropPending()) continue;
        // Tells afterwards whether any layer of this host was added; if none was, the host itself
        // is named, so the list is not empty while a host still waits.
        const qsizetype before = pending.size();
        for (const OverlayLayer* layer : host->findChildren<OverlayLayer*>())
            if (layer->backdropPending()) pending << screenCheckPath(layer);
        // A theme change's refresh that has not yet asked for the layers' backdrops.
        if (pending.size() == before) pending << screenCheckPath(host);
    }
    return pending;
}

} // namespace qv
