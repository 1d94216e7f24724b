/*
 * Builds the star as a closed polygon of 720 straight segments around the centre of the box. For
 * each angle the path function asks the helper for a radius between innerRatio and 1, blends two
 * whole-count stars when the count is fractional, and scales the result by a separate horizontal
 * and vertical radius.
 */
#include "widgets/star_shape.h"

#include "widgets/motion.h"

#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

// The star's radius (as a share of the outer radius) at angle a from the first tip, for a whole count.
double starRadius(double a, int n, const StarShape& s) {
    if (n < 1) return 1;
    double phase = std::fmod(a * n / (2 * M_PI), 1.0);
    if (phase < 0) phase += 1;
    const double d = std::min(phase, 1 - phase) * 2; // 0 at a tip, 1 in a valley
    const double sharp = 1 - d;
    const double round = (1 + std::cos(M_PI * d)) / 2;
    // At d = 0.5 the straight and the cosine profile are both 0.5, so changing from one rounding
    // to the other there leaves no jump in the outline.
    const double k = d < 0.5 ? s.pointRounding : s.valleyRounding;
    const double profile = sharp + (round - sharp) * clampUnit(k);
    return s.innerRatio + (1 - s.innerRatio) * profile;
}

} // namespace

QPainterPath roundedStarPath(const StarShape& s, const QRectF& box) {
    const QPointF c = box.center();
    const double regular = std::min(box.width(), box.height()) / 2;
    const double squash = clampUnit(s.squash);
    const double rx = regular + (box.width() / 2 - regular) * squash;
    const double ry = regular + (box.height() / 2 - regular) * squash;
    const int lo = std::max(1, int(std::floor(s.points)));
    const int hi = std::max(1, int(std::ceil(s.points)));
    const double frac = s.points - std::floor(s.points);
    constexpr int kSteps = 720;
    QPainterPath path;
    for (int i = 0; i < kSteps; ++i) {
        const double a = 2 * M_PI * i / kSteps;
        double r = starRadius(a, lo, s);
        // With 5.25 points, lo is 5, hi is 6 and frac is 0.25: three parts five-point star to one
        // part six-point star.
        if (hi != lo) r += (starRadius(a, hi, s) - r) * frac;
        const double angle = a - M_PI / 2 + s.rotation;
        const QPointF p(c.x() + rx * r * std::cos(angle), c.y() + ry * r * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace qv
