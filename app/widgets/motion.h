#pragma once

// Motion: the named cubic curves, springs (a small solver driving an animation), and the rendering gate that
// stops animations and polls while the window is hidden.

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QObject>
#include <QRectF>

#include <algorithm>
#include <memory>
#include <optional>

class QWidget;

namespace qv {

class Throttler;

// v held to 0..1.
inline double clampUnit(double v) {
    return std::max(0.0, std::min(1.0, v));
}
// The part of t that falls in [from, to], as 0..1.
inline double spanProgress(double t, double from, double to) {
    return clampUnit((t - from) / (to - from));
}

// The rectangle a fraction t of the way from a to b.
inline QRectF lerpRect(const QRectF& a, const QRectF& b, qreal t) {
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
}

// The standard cubic curves as easing curves.
namespace curves {
QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2);
QEasingCurve ease();            // (0.25, 0.1, 0.25, 1.0)
QEasingCurve easeIn();          // (0.42, 0.0, 1.0, 1.0)
QEasingCurve easeOut();         // (0.0, 0.0, 0.58, 1.0)
QEasingCurve easeInOut();       // (0.42, 0.0, 0.58, 1.0)
QEasingCurve legacyEase();      // (0.4, 0.0, 0.2, 1.0), also "fast ease in, slow ease out"
QEasingCurve linearToEaseOut(); // (0.35, 0.91, 0.33, 0.97)
QEasingCurve easeInToLinear();  // (0.67, 0.03, 0.65, 0.09)
// The curve run backwards in time: flipped(c)(t) = 1 - c(1 - t).
QEasingCurve flipped(const QEasingCurve& c);
} // namespace curves

// Draws w at the given opacity through an opacity effect; at full opacity the effect (and the off-screen
// paint it costs) is dropped. A null widget is ignored.
void setFadeOpacity(QWidget* w, qreal opacity);

// A spring given by mass, stiffness and damping, run from 0 to 1 with a start velocity.
struct Spring {
    double mass = 1;
    double stiffness = 100;
    double damping = 20;
    bool operator==(const Spring&) const = default;
};

// The closed-form motion of a damped spring (under-, critically or over-damped) from `from` to `to`.
class SpringSimulation {
public:
    SpringSimulation(Spring spring, double from, double to, double velocity = 0, double tolerance = 0.001);
    double x(double seconds) const;
    double dx(double seconds) const;
    // At rest at the target within the tolerance of distance and velocity.
    bool isDone(double seconds) const;
    // The first time (in steps of 1 ms, at most 10 s) at which it is done.
    double settleSeconds() const;
    double target() const { return to_; }

private:
    Spring spring_;
    double from_, to_, tolerance_;
    // x(t) = to + e^(r1 t) * ... in one of three forms
    enum class Kind { critical, under, over } kind_;
    double r1_ = 0, r2_ = 0, c1_ = 0, c2_ = 0, w_ = 0;
};

// An animation that follows a spring; valueChanged gives the spring's position at each frame.
class SpringAnimation : public QAbstractAnimation {
    Q_OBJECT
public:
    explicit SpringAnimation(QObject* parent = nullptr);
    void setSpring(Spring spring) { spring_ = spring; }
    // Runs from `from` to `to` with a start velocity (units per second); a running one is replaced.
    void run(double from, double to, double velocity = 0);
    double value() const { return value_; }
    // The current velocity, so that an interrupted spring can hand it on.
    double velocity() const;
    int duration() const override { return duration_; }

signals:
    void valueChanged(double value);

protected:
    void updateCurrentTime(int ms) override;

private:
    Spring spring_;
    std::optional<SpringSimulation> sim_;
    int duration_ = 0;
    double value_ = 0;
};

// Whether the window is being drawn. It pauses a few seconds after the window is hidden or minimised and
// resumes at once when it is shown again; elements stop their animations and polls while paused.
// Render drives it by the window's visibility.
class RenderGate : public QObject {
    Q_OBJECT
public:
    explicit RenderGate(QObject* parent = nullptr);
    ~RenderGate() override;
    bool active() const { return active_; }
    void setActive(bool active);
    // Shown but out of sight at once: minimised, or wholly covered by other windows. Steady animations
    // (the connect button's halo) draw nothing then; the gate's pause still follows hiding and minimising.
    bool covered() const { return covered_; }
    void setCovered(bool covered);

signals:
    void activeChanged(bool active);
    void coveredChanged(bool covered);

private:
    friend class Render;
    bool active_ = true;
    bool covered_ = false;
    std::unique_ptr<Throttler> pauses_; // the pending pause, under its own tag
};

// Frame pausing while the window is not seen, over the window's gate: pause asks for a pause 5 s from now
// (asks within those 5 s add nothing, so the first one decides), resume cancels a pending pause and draws at
// once, active is resume then pause. Hiding or minimising the window pauses; showing, restoring or focusing
// it resumes; the tray's events and the pointer over the window keep it active.
class Render {
public:
    static constexpr qint64 kPauseDelayMs = 5000;
    explicit Render(RenderGate& gate) : gate_(gate) {}
    void pause();
    void resume();
    void active();

private:
    RenderGate& gate_;
};

} // namespace qv
