#pragma once

// The connect button's halo: the steps of its breath and the disk drawn at each.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

namespace qv {

// Steps of one 1.8 s breath of the halo, each at most one tick of its own: 10 a second at most, where the
// display's rate costs a core's tenth idle.
constexpr int kHaloSteps = 18, kHaloBreathMs = 1800, kHaloFrameMs = kHaloBreathMs / kHaloSteps;

// The step that the halo draws after step: frames come as often as the ring's look changes. The ring widens
// evenly while its opacity falls from the brightest at the breath's start to nearly none, so each frame moves
// its edge by about as much (distance times opacity) as a frame at the brightest; a faint ring still moves
// at least every 300 ms. Step 0, the next breath's start, keeps its time.
int haloNextStep(int step);

// The antialiased disk of the halo, drawn here rather than by the painter: the raster engine fills a shape of
// more than a hundred spans on the thread pool, whose wake-ups at every frame cost more than the drawing; the
// picture is then one blit. The picture holds the breath's largest disk (`largest`) at a place that stays,
// its offset where it goes (logical pixels, whole device pixels), so that a larger disk overwrites every
// pixel that a smaller one drew and the picture is cleared only when the disk shrinks (a new breath). Only
// the ring outside `hidden` (the face's opaque middle, which covers it) is drawn, and nothing in `spare` (the
// settings button's square, which the frames leave as it is).
void paintHaloDisk(QImage& into, double& drawnRadius, QRgb& drawnColour, const QPointF& centre, double radius,
                   double largest, double hidden, const QRect& spare, const QColor& colour, qreal dpr);

} // namespace qv
