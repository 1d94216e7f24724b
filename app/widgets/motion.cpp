/*
 * Supplies cubic easing curves, a widget fade, a spring solver with the animation that plays it,
 * and the gate that tells listeners when rendering pauses. The animation builds a fresh simulation
 * for each run, takes its duration from the settling time and samples it by elapsed time. Render
 * changes the gate through a delayed, cancellable pause and an immediate resume, and the gate
 * signals only real changes.
 */
#include "widgets/motion.h"

#include "base/throttle.h"
#include "models/print.h"

#include <QGraphicsOpacityEffect>
#include <QPointF>
#include <QWidget>

#include <cmath>

namespace qv {

namespace curves {

// The segment runs from the implicit start (0, 0) to (1, 1).
QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2) {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}
QEasingCurve ease() {
    return cubic(0.25, 0.1, 0.25, 1.0);
}
QEasingCurve easeIn() {
    return cubic(0.42, 0.0, 1.0, 1.0);
}
QEasingCurve easeOut() {
    return cubic(0.0, 0.0, 0.58, 1.0);
}
QEasingCurve easeInOut() {
    return cubic(0.42, 0.0, 0.58, 1.0);
}
QEasingCurve legacyEase() {
    return cubic(0.4, 0.0, 0.2, 1.0);
}
QEasingCurve linearToEaseOut() {
    return cubic(0.35, 0.91, 0.33, 0.97);
}
QEasingCurve easeInToLinear() {
    return cubic(0.67, 0.03, 0.65, 0.09);
}

QEasingCurve flipped(const QEasingCurve& c) {
    // A Bezier segment mirrored through (0.5, 0.5) is the flipped curve.
    const QList<QPointF> pts = c.toCubicSpline();
    // One segment gives three points: two controls and the end. Other curves come back unchanged.
    // Flipping easeIn (0.42, 0, 1, 1) gives (0, 0, 0.58, 1), which is easeOut.
    if (c.type() != QEasingCurve::BezierSpline || pts.size() != 3) return c;
    return cubic(1 - pts[1].x(), 1 - pts[1].y(), 1 - pts[0].x(), 1 - pts[0].y());
}

} // namespace curves

void setFadeOpacity(QWidget* w, qreal opacity) {
    if (!w) return;
    if (opacity >= 1) {
        // The widget owns its effect, so this also deletes it; a later fade creates a new one.
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

SpringSimulation::SpringSimulation(Spring spring, double from, double to, double velocity, double tolerance)
    : spring_(spring), from_(from), to_(to), tolerance_(tolerance) {
    const double m = spring.mass, k = spring.stiffness, c = spring.damping;
    const double disc = c * c - 4 * m * k;
    const double d0 = from - to; // displacement from the target
    // Nearly equal roots count as critical, because the other forms divide by r2_ - r1_ or w_,
    // which go to zero here. The default spring lands here: 20 * 20 - 4 * 1 * 100 = 0, so r1_ =
    // -10.
    if (std::abs(disc) < 1e-9) {
        kind_ = Kind::critical;
        r1_ = -c / (2 * m);
        c1_ = d0;
        c2_ = velocity - r1_ * d0;
    } else if (disc > 0) {
        kind_ = Kind::over;
        r1_ = (-c - std::sqrt(disc)) / (2 * m);
        r2_ = (-c + std::sqrt(disc)) / (2 * m);
        // c1_ and c2_ make x(0) equal from and dx(0) equal velocity, as in the other two cases.
        c2_ = (velocity - r1_ * d0) / (r2_ - r1_);
        c1_ = d0 - c2_;
    } else {
        kind_ = Kind::under;
        // With mass 1, stiffness 100 and damping 12, w_ = sqrt(256) / 2 = 8 and r1_ = -6.
        w_ = std::sqrt(4 * m * k - c * c) / (2 * m);
        r1_ = -c / (2 * m);
        c1_ = d0;
        c2_ = (velocity - r1_ * d0) / w_;
    }
}

double SpringSimulation::x(double t) const {
    switch (kind_) {
    case Kind::critical:
        return to_ + (c1_ + c2_ * t) * std::exp(r1_ * t);
    case Kind::over:
        return to_ + c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
    case Kind::under:
        return to_ + std::exp(r1_ * t) * (c1_ * std::cos(w_ * t) + c2_ * std::sin(w_ * t));
    }
    return to_;
}

double SpringSimulation::dx(double t) const {
    switch (kind_) {
    case Kind::critical: {
        const double e = std::exp(r1_ * t);
        return r1_ * (c1_ + c2_ * t) * e + c2_ * e;
    }
    case Kind::over:
        return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
    case Kind::under: {
        const double e = std::exp(r1_ * t);
        const double cs = std::cos(w_ * t), sn = std::sin(w_ * t);
        return e * (r1_ * (c1_ * cs + c2_ * sn) + w_ * (c2_ * cs - c1_ * sn));
    }
    }
    return 0;
}

// Distance alone is not enough: an underdamped spring crosses the target at speed.
bool SpringSimulation::isDone(double t) const {
    return std::abs(x(t) - to_) < tolerance_ && std::abs(dx(t)) < tolerance_;
}

double SpringSimulation::settleSeconds() const {
    for (int ms = 0; ms <= 10000; ++ms)
        if (isDone(ms / 1000.0)) return ms / 1000.0;
    return 10.0;
}

SpringAnimation::SpringAnimation(QObject* parent) : QAbstractAnimation(parent) {}

void SpringAnimation::run(double from, double to, double velocity) {
    // Starting an animation that is already running does nothing, so it has to be stopped first.
    stop();
    sim_.emplace(spring_, from, to, velocity);
    // A spring already at rest on its target settles in 0 s; the duration still stays at least 1
    // ms.
    duration_ = std::max(1, int(std::ceil(sim_->settleSeconds() * 1000)));
    value_ = from;
    start();
}

// Gives 0 once stopped, so read it before stopping; passing it as an argument to run is fine.
double SpringAnimation::velocity() const {
    if (!sim_ || state() != Running) return 0;
    return sim_->dx(currentTime() / 1000.0);
}

void SpringAnimation::updateCurrentTime(int ms) {
    if (!sim_) return;
    // The last frame lands exactly on the target, since the simulation is only within tolerance
    // there, or possibly further off at the 10 s cap.
    value_ = ms >= duration_ ? sim_->target() : sim_->x(ms / 1000.0);
    emit valueChanged(value_);
}

RenderGate::RenderGate(QObject* parent) : QObject(parent), pauses_(std::make_unique<Throttler>()) {}

// Defined here because the header only forward-declares Throttler, which unique_ptr must see whole
// to delete.
RenderGate::~RenderGate() = default;

void RenderGate::setActive(bool active) {
    if (active == active_) return;
    // Set before the signal, since listeners such as LoadingLine::sync read active() back.
    active_ = active;
    emit activeChanged(active);
}

void RenderGate::setCovered(bool covered) {
    if (covered == covered_) return;
    covered_ = covered;
    emit coveredChanged(covered);
}

void Render::pause() {
    // The delayed call captures the gate rather than this Render, so it does not depend on this
    // object's lifetime.
    RenderGate* gate = &gate_;
    // The gate owns the throttler, so a pause still pending when the gate goes never runs.
    gate->pauses_->call(
        FunctionTag::renderPause,
        [gate] {
            if (!gate->active_) return;
            gate->setActive(false);
            commonPrint().log(QStringLiteral("pause"));
        },
        kPauseDelayMs);
}

void Render::resume() {
    // Cancelled even when the gate is still active; otherwise the pending pause would fire after
    // the resume.
    gate_.pauses_->cancel(FunctionTag::renderPause);
    if (gate_.active_) return;
    gate_.setActive(true);
    commonPrint().log(QStringLiteral("resume"));
}

// Restarts the wait: calls at 0 s and 3 s pause at 8 s, while pause alone would keep to 5 s.
void Render::active() {
    resume();
    pause();
}

} // namespace qv
