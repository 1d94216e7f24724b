/*
 * Wraps a child and, once told to dismiss, moves or fades it while the wrapper's height shrinks to
 * nothing. Each animation step sets the slide, opacity and height factor, repositions the child
 * and has the layout read the size hints again, which is what closes the gap in a list.
 */
#include "widgets/external_dismissible.h"

#include "widgets/graphics_effects.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QResizeEvent>
#include <QVariantAnimation>

namespace qv {

ExternalDismissible::ExternalDismissible(ViewContext&, QWidget* child, Effect effect, bool dismiss,
                                         QWidget* parent)
    : QWidget(parent), child_(child), effect_(effect) {
    child_->setParent(this);
    // fade_ exists for this effect only, and applyProgress() touches it only in the matching
    // branch.
    if (effect_ == Effect::resize) {
        fade_ = new TransformEffect(child_);
        child_->setGraphicsEffect(fade_);
    }
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(400);
    connect(&anim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyProgress(v.toReal()); });
    // dismissed() goes out while keepAlive() is still true, so its handlers run before the holder
    // is told it may let go.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        emit dismissed();
        keepAlive_ = false;
        emit keepAliveChanged(false);
    });
    // Comes last because it may start the animation, which needs the connections above.
    setDismiss(dismiss);
}

void ExternalDismissible::setDismiss(bool dismiss) {
    // Only a change from false to true starts anything; clearing the flag does not stop a running
    // animation.
    const bool rising = dismiss && !dismiss_;
    dismiss_ = dismiss;
    if (rising) start();
}

void ExternalDismissible::start() {
    if (anim_.state() == QAbstractAnimation::Running) return;
    keepAlive_ = true;
    // Falls back on the child's hint when the widget has no height yet.
    fullHeight_ = height() > 0 ? height() : child_->sizeHint().height();
    emit keepAliveChanged(true);
    anim_.start();
}

void ExternalDismissible::applyProgress(qreal t) {
    static const QEasingCurve curve = curves::legacyEase();
    if (effect_ == Effect::normal) {
        slide_ = curve.valueForProgress(t);
        heightFactor_ = 1 - curve.valueForProgress(spanProgress(t, 0.3, 1));
    } else {
        fade_->setOpacity(1 - curve.valueForProgress(spanProgress(t, 0, 0.6)));
        heightFactor_ = 1 - curve.valueForProgress(spanProgress(t, 0.2, 1));
    }
    placeChild();
    updateGeometry();
}

QSize ExternalDismissible::sizeHint() const {
    const QSize s = child_->sizeHint();
    // Until the first start fullHeight_ is -1 and the child's own hint applies. Later, 80 at a
    // factor of 0.5 gives 40.
    if (fullHeight_ < 0) return s;
    return {s.width(), int(std::lround(fullHeight_ * heightFactor_))};
}

QSize ExternalDismissible::minimumSizeHint() const {
    const QSize s = child_->minimumSizeHint();
    if (fullHeight_ < 0) return s;
    return {s.width(), int(std::lround(fullHeight_ * heightFactor_))};
}

void ExternalDismissible::placeChild() {
    // The child keeps its full height and stays centred while the box shrinks around it.
    const int full = fullHeight_ < 0 ? height() : fullHeight_;
    // A child of 80 in a box of 40 sits at y = -20, losing 20 px at each end.
    const int y = (height() - full) / 2;
    child_->setGeometry(int(std::lround(slide_ * width())), y, width(), full);
}

void ExternalDismissible::resizeEvent(QResizeEvent*) {
    placeChild();
}

} // namespace qv
