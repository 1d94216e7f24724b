/*
 * Drives one looping animation from 0 to 1 and draws the arc from its current value. The show and
 * hide events and the render gate's signal decide through follow() whether it runs, and each new
 * value asks for a repaint. paintEvent() holds no state of its own, so a paused animation gives
 * the same arc on every repaint.
 */
#include "widgets/progress.h"

#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {
constexpr int kTurnMs = 1400;
} // namespace

CommonCircularProgress::CommonCircularProgress(ViewContext& ctx, int side, qreal padding, qreal stroke,
                                               QWidget* parent)
    : QWidget(parent), ctx_(ctx), side_(side), padding_(padding), stroke_(stroke) {
    setFixedSize(side, side);
    spin_.setStartValue(0.0);
    spin_.setEndValue(1.0);
    spin_.setDuration(kTurnMs);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool) { follow(); });
}

void CommonCircularProgress::follow() {
    // Nothing turns while the indicator or the window is not seen.
    const bool run = isVisible() && ctx_.render().active();
    if (run && !isTurning()) spin_.start();
    // Pausing keeps the animation's time, so the next start() goes on from the same angle. The
    // isTurning() test also keeps pause() off an animation that never started, which Qt would warn
    // about.
    if (!run && isTurning()) spin_.pause();
}

void CommonCircularProgress::showEvent(QShowEvent*) {
    if (spin_.state() == QAbstractAnimation::Paused) {
        spin_.resume();
        if (!ctx_.render().active()) spin_.pause();
        return;
    }
    follow();
}

void CommonCircularProgress::hideEvent(QHideEvent*) {
    follow();
}

void CommonCircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half the stroke is added to keep the outer edge inside:
    // padding 0 and stroke 2 give an inset of 1.
    const qreal inset = padding_ + stroke_ / 2;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal t = spin_.currentValue().toReal();
    // The arc grows and shrinks while the whole turns.
    const qreal sweep = 40 + 230 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
    // Two whole turns per loop, so t = 1 meets t = 0 without a jump. The sweep is 40 degrees at
    // both ends and 270 at t = 0.5.
    const qreal start = 90 - t * 720;
    p.setPen(QPen(ctx_.theme().color(SchemeRole::primary), stroke_, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the negative sweep runs
    // clockwise.
    p.drawArc(ring, int(start * 16), int(-sweep * 16));
}

} // namespace qv
