#include "widgets/scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>

namespace qv {

namespace {
// Below this release speed (px/s) the list stays where it was let go.
constexpr qreal kMinFlingVelocity = 50;
constexpr qreal kMaxFlingVelocity = 8000;
// A fling slows down at this rate (px/s²) until it stops or meets an end.
constexpr qreal kDeceleration = 4000;
// A pause this long before letting go means the drag ended at rest.
constexpr qint64 kRestMs = 100;
} // namespace

ClampingScroll::ClampingScroll(QAbstractScrollArea* area) : QObject(area), area_(area), areaObject_(area) {
    setObjectName(QStringLiteral("clampingScroll"));
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    connect(&fling_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scrollTo(v.toReal());
        // An end reached stops the fling there: the position clamps, nothing bounces.
        QScrollBar* bar = area_->verticalScrollBar();
        if ((bar->value() <= bar->minimum() || bar->value() >= bar->maximum())) fling_.stop();
    });
}

ClampingScroll* ClampingScroll::attach(QAbstractScrollArea* area) {
    if (ClampingScroll* existing = of(area)) return existing;
    return new ClampingScroll(area);
}

ClampingScroll* ClampingScroll::of(const QAbstractScrollArea* area) {
    return area ? area->findChild<ClampingScroll*>(QStringLiteral("clampingScroll"),
                                                   Qt::FindDirectChildrenOnly)
                : nullptr;
}

void ClampingScroll::scrollTo(qreal value) {
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(int(std::lround(std::clamp<qreal>(value, bar->minimum(), bar->maximum()))));
}

void ClampingScroll::startFling(qreal velocity) {
    if (std::abs(velocity) < kMinFlingVelocity) return;
    velocity = std::clamp(velocity, -kMaxFlingVelocity, kMaxFlingVelocity);
    const qreal seconds = std::abs(velocity) / kDeceleration;
    const qreal distance = velocity * seconds / 2;
    QScrollBar* bar = area_->verticalScrollBar();
    const qreal from = bar->value();
    const qreal to = std::clamp<qreal>(from + distance, bar->minimum(), bar->maximum());
    if (std::abs(to - from) < 1) return;
    fling_.stop();
    fling_.setStartValue(from);
    fling_.setEndValue(from + distance);
    fling_.setDuration(int(seconds * 1000));
    fling_.setEasingCurve(QEasingCurve::OutQuad); // constant deceleration
    fling_.start();
}

bool ClampingScroll::eventFilter(QObject* watched, QEvent* e) {
    if (watched == areaObject_) {
        if (e->type() == QEvent::Hide) fling_.stop(); // nothing moves while the list is not seen
        return false;
    }
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton) return false;
        // A press on a moving list only stops it.
        const bool stopped = isFlinging();
        fling_.stop();
        pressed_ = true;
        dragging_ = false;
        pressAt_ = last_ = m->position();
        startValue_ = area_->verticalScrollBar()->value();
        velocity_ = 0;
        sinceMove_.start();
        return stopped;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!pressed_ || !(m->buttons() & Qt::LeftButton)) return false;
        if (!dragging_ && std::abs(m->position().y() - pressAt_.y()) < kDragThreshold) return false;
        dragging_ = true;
        const qreal dy = m->position().y() - last_.y();
        const qint64 ms = std::max<qint64>(1, sinceMove_.restart());
        // Content follows the pointer; the speed is smoothed over the last moves.
        velocity_ = 0.6 * (-dy * 1000.0 / qreal(ms)) + 0.4 * velocity_;
        last_ = m->position();
        scrollTo(startValue_ - (m->position().y() - pressAt_.y()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton || !pressed_) return false;
        pressed_ = false;
        if (!dragging_) return false; // a click
        dragging_ = false;
        if (sinceMove_.elapsed() < kRestMs) startFling(velocity_);
        return true;
    }
    default:
        return false;
    }
}

} // namespace qv
