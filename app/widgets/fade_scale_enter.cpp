/*
 * Plays a card's entrance once by putting a temporary graphics effect on the target widget. An
 * event filter waits for the show event, the animation feeds opacity and scale into the effect,
 * and the effect is removed when the run ends.
 */
#include "widgets/fade_scale_enter.h"

#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace qv {

ScaleFadeEffect::ScaleFadeEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ScaleFadeEffect::set(qreal opacity, qreal scale, QPointF origin, QPointF shift) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    scale_ = scale;
    origin_ = origin;
    shift_ = shift;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pm =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pm.isNull()) return;
    // The pixmap is measured in device pixels: 400 at a ratio of 2 covers 200 logical units.
    const QRectF r(offset, QSizeF(pm.size()) / pm.devicePixelRatio());
    const QPointF o(r.left() + r.width() * origin_.x(), r.top() + r.height() * origin_.y());
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(shift_);
    // Moving to o, scaling and moving back keeps o fixed; shift_ is applied outside the scaling,
    // so it keeps its full length.
    painter->translate(o);
    painter->scale(scale_, scale_);
    painter->translate(-o);
    painter->drawPixmap(offset, pm);
    painter->restore();
}
FadeScaleEnterBox::FadeScaleEnterBox(ViewContext& ctx, QWidget* target)
    : QObject(target), ctx_(ctx), target_(target) {
    anim_.setDuration(300);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    // opacityAt() and scaleAt() therefore receive progress that is already eased.
    anim_.setEasingCurve(curves::easeInOut());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Clears the effect only if it is still the one set here, leaving a later replacement
        // alone.
        if (target_ && effect_ && target_->graphicsEffect() == effect_) target_->setGraphicsEffect(nullptr);
    });
    target->installEventFilter(this);
    // A target that is already visible may send no further show event.
    if (target->isVisible()) start();
}

qreal FadeScaleEnterBox::opacityAt(qreal t) {
    // Reaches half at t = 0.15 and full at 0.3.
    return std::clamp(t / 0.3, 0.0, 1.0);
}

qreal FadeScaleEnterBox::scaleAt(qreal t) {
    static const QEasingCurve decelerate = curves::cubic(0.0, 0.0, 0.2, 1.0);
    return 0.7 + 0.3 * decelerate.valueForProgress(std::clamp(t, 0.0, 1.0));
}

bool FadeScaleEnterBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == target_ && e->type() == QEvent::Show) start();
    return QObject::eventFilter(watched, e);
}

void FadeScaleEnterBox::start() {
    if (played_ || !target_) return;
    // Set before the rendering check, so a first show while nothing is drawn uses up the entrance.
    played_ = true;
    if (!ctx_.render().active()) return;
    auto* effect = new ScaleFadeEffect(target_);
    effect_ = effect;
    target_->setGraphicsEffect(effect);
    // Applies the faded, small state before the first frame.
    apply(0);
    anim_.start();
}

void FadeScaleEnterBox::apply(qreal t) {
    if (auto* effect = static_cast<ScaleFadeEffect*>(effect_.data())) effect->set(opacityAt(t), scaleAt(t));
}

} // namespace qv
