#pragma once

// The rounded-star outline that the loading indicator morphs.

#include <QPainterPath>

namespace qv {

// The rounded-star outline: `points` points (fractional counts blend the neighbouring whole ones) whose
// valleys lie at innerRatio of the outer radius, tips and valleys rounded by 0 (sharp) .. 1 (round), turned
// by rotation (radians, the first tip up when 0) and stretched toward the box's aspect ratio by squash.
struct StarShape {
    double points = 5;
    double innerRatio = 0.8;
    double pointRounding = 0;
    double valleyRounding = 0;
    double rotation = 0;
    double squash = 0;
};
QPainterPath roundedStarPath(const StarShape& shape, const QRectF& box);

} // namespace qv
