/*
 * Times the halo's breath and rasterises its disk into a picture that the caller keeps between
 * frames. The caller also holds the radius and colour last drawn and passes all three back, since
 * they decide whether a call returns at once, draws over the old disk or clears first. Inputs are
 * in logical pixels and are turned into device pixels of the picture before drawing. Each row is
 * then split into antialiased rims and a solid run, with the spare square erased last.
 */
#include "views/dashboard/connect_halo.h"

#include <algorithm>
#include <cmath>

namespace qv {

int haloNextStep(int step) {
    // The gap grows as the steps run out: from 0 the sequence is 1, 2, 3, 4, 5, 6, 8, 10, 12, 15,
    // 0. At step 12, 18 / 6 gives 3. The step must lie in 0 to 17, as 18 would divide by zero.
    const int gap = std::clamp(int(std::lround(double(kHaloSteps) / (kHaloSteps - step))), 1, 3);
    return std::min(step + gap, kHaloSteps) % kHaloSteps;
}

void paintHaloDisk(QImage& into, double& drawnRadius, QRgb& drawnColour, const QPointF& centre, double radius,
                   double largest, double hidden, const QRect& spare, const QColor& colour, qreal dpr) {
    const double r = radius * dpr, big = largest * dpr;
    // Rounded down with a pixel to spare: centre 50 and largest 40 at ratio 1 give offset 9 and
    // side 84, around a disk from 10 to 90.
    const QPoint offset(int(std::floor((centre.x() * dpr - big) / dpr)) - 1,
                        int(std::floor((centre.y() * dpr - big) / dpr)) - 1);
    const int side = int(std::ceil((2 * big) / dpr + 2)) + 2;
    if (into.width() != int(side * dpr) || into.devicePixelRatio() != dpr || into.offset() != offset) {
        into = QImage(int(side * dpr), int(side * dpr), QImage::Format_ARGB32_Premultiplied);
        into.setDevicePixelRatio(dpr);
        into.setOffset(offset);
        // A new QImage has uninitialised pixels; the negative radius forces the clear below.
        drawnRadius = -1;
    }
    if (radius == drawnRadius && colour.rgba() == drawnColour)
        return; // drawn for another of the frame's rectangles
    if (radius < drawnRadius || drawnRadius < 0) into.fill(Qt::transparent);
    drawnRadius = radius;
    drawnColour = colour.rgba();
    const QPointF start = QPointF(offset) * dpr;
    const double cx = centre.x() * dpr - start.x(), cy = centre.y() * dpr - start.y();
    const double h = hidden * dpr;
    // QRect's right and bottom are inclusive, hence the + 1 before scaling and the - 1 after.
    // Rounding goes outwards, so a partly covered device pixel counts as spare.
    const QRect skip(QPoint(int(std::floor(spare.left() * dpr - start.x())),
                            int(std::floor(spare.top() * dpr - start.y()))),
                     QPoint(int(std::ceil((spare.right() + 1) * dpr - start.x())) - 1,
                            int(std::ceil((spare.bottom() + 1) * dpr - start.y())) - 1));
    const double alpha = colour.alphaF(), red = colour.red(), green = colour.green(), blue = colour.blue();
    const auto pixel = [&](double cover) {
        const double a = alpha * cover;
        // The format is premultiplied, so the colour is scaled by alpha too: red 200 at alpha 0.5
        // and cover 0.5 is stored as 50.
        return qRgba(int(red * a + 0.5), int(green * a + 0.5), int(blue * a + 0.5), int(255 * a + 0.5));
    };
    const QRgb solid = pixel(1);
    const int w = into.width();
    const auto edge = [&](QRgb* row, int x, double dy) {
        const double dx = x + 0.5 - cx;
        // Cover falls from 1 to 0 across one pixel at the rim: with r = 10, a pixel centre 10.2
        // away gets 0.3.
        const double cover = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
        if (cover > 0) row[x] = pixel(cover);
    };
    const auto fill = [&](QRgb* row, int from, int to) { // [from, to)
        from = std::max(from, 0);
        to = std::min(to, w);
        if (to > from) std::fill(row + from, row + to, solid);
    };
    for (int y = 0; y < into.height(); ++y) {
        const double dy = y + 0.5 - cy;
        if (std::abs(dy) > r + 0.5) continue;
        auto* row = reinterpret_cast<QRgb*>(into.scanLine(y));
        const double outer = std::sqrt(std::max(0.0, (r + 0.5) * (r + 0.5) - dy * dy));
        const int from = std::max(0, int(std::floor(cx - outer))),
                  to = std::min(w, int(std::ceil(cx + outer)));
        // Inside the inner run every pixel is covered whole, the edge pixels by their distance to the rim.
        const double inner = r - 0.5 > std::abs(dy) ? std::sqrt((r - 0.5) * (r - 0.5) - dy * dy) : -1;
        // Without a whole run both ends sit at the row's end, so the first edge loop takes the
        // entire row and the second none.
        int s0 = to, s1 = to; // the whole run [s0, s1)
        if (inner >= 0) {
            s0 = std::clamp(int(std::ceil(cx - inner)), from, to);
            s1 = std::clamp(int(std::floor(cx + inner)), s0, to);
        }
        for (int x = from; x < s0; ++x)
            edge(row, x, dy);
        for (int x = s1; x < to; ++x)
            edge(row, x, dy);
        // The run under the face is left as it is.
        const double under = h > std::abs(dy) + 1 ? std::sqrt(h * h - dy * dy) - 1 : -1;
        if (under > 0 && s1 > s0) {
            // The gap stays inside the hidden disk so that the ring reaches under the face's rim:
            // with cx = 20, h = 10 and dy = 0, pixels 12 to 27 are skipped of a face from 10 to
            // 30.
            const int h0 = std::clamp(int(std::floor(cx - under)) + 1, s0, s1);
            const int h1 = std::clamp(int(std::ceil(cx + under - 1)), h0, s1);
            fill(row, s0, h0);
            fill(row, h1, s1);
        } else {
            fill(row, s0, s1);
        }
        if (y >= skip.top() && y <= skip.bottom() && skip.left() < w)
            std::fill(row + std::max(0, skip.left()), row + std::min(w, skip.right() + 1), QRgb(0));
    }
}

} // namespace qv
