/*
 * The detector watches the mouse events of its child without consuming them and times how long the
 * left button stays down. When the timer fires, an animation drives the scale of the graphics
 * effect on the child and the signal goes out; the release runs the same animation back to full
 * size.
 */
#include "widgets/gesture_detector.h"

#include "widgets/graphics_effects.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>

namespace qv {

EffectGestureDetector::EffectGestureDetector(ViewContext&, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
    child_->setParent(this);
    effect_ = new TransformEffect(child_);
    child_->setGraphicsEffect(effect_);
    child_->installEventFilter(this);
    // A press reaches the innermost widget first, so the descendants are watched too; this covers
    // those that exist at construction.
    for (QWidget* w : child_->findChildren<QWidget*>())
        w->installEventFilter(this);
    anim_.setDuration(200);
    anim_.setEasingCurve(curves::easeOut());
    connect(&anim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { effect_->setScale(v.toReal()); });
    hold_.setSingleShot(true);
    hold_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&hold_, &QTimer::timeout, this, [this] {
        held_ = true;
        animateTo(0.95);
        emit longPressed();
    });
}

qreal EffectGestureDetector::scale() const {
    return effect_->scale();
}

// Starting from the scale shown now avoids a jump: a release at 0.97, halfway through shrinking,
// grows from 0.97 and not from 0.95.
void EffectGestureDetector::animateTo(qreal s) {
    anim_.stop();
    anim_.setStartValue(effect_->scale());
    anim_.setEndValue(s);
    anim_.start();
}

bool EffectGestureDetector::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) hold_.start();
        break;
    case QEvent::MouseButtonRelease:
        hold_.stop();
        // A short click stops the timer before held_ is set, so it animates nothing. Clearing
        // held_ here lets one long press grow back only once.
        if (std::exchange(held_, false)) animateTo(1.0);
        break;
    default:
        break;
    }
    return false;
}

QSize EffectGestureDetector::sizeHint() const {
    return child_->sizeHint();
}

void EffectGestureDetector::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

} // namespace qv
