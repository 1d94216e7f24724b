/*
 * Wraps a dragged list item in a box that marks everything inside it as a drag proxy and scales
 * slightly with the drag animation.
 */
#include "widgets/drag_decorator.h"

#include "widgets/graphics_effects.h"
#include "widgets/motion.h"

#include <QResizeEvent>
#include <QVariantAnimation>

namespace qv {

ProxyDecoratorProvider::ProxyDecoratorProvider(bool flag, QWidget* child, QWidget* parent)
    : QWidget(parent), flag_(flag), child_(child) {
    child_->setParent(this);
}

// The search starts at w itself and the nearest provider wins; without one the result is empty,
// which differs from false.
std::optional<bool> ProxyDecoratorProvider::of(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* p = qobject_cast<const ProxyDecoratorProvider*>(w)) return p->flag();
    return std::nullopt;
}

QSize ProxyDecoratorProvider::sizeHint() const {
    return child_->sizeHint();
}

void ProxyDecoratorProvider::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

ProxyDecoratorProvider* commonProxyDecorator(QWidget* item, QVariantAnimation* drag, QWidget* parent) {
    auto* box = new ProxyDecoratorProvider(true, item, parent);
    auto* effect = new TransformEffect(box);
    box->setGraphicsEffect(effect);
    if (drag) {
        auto follow = [effect](const QVariant& v) {
            static const QEasingCurve curve = curves::easeInOut();
            // Progress 0 gives scale 1 and progress 1 gives 1.02.
            effect->setScale(1 + 0.02 * curve.valueForProgress(clampUnit(v.toDouble())));
        };
        QObject::connect(drag, &QVariantAnimation::valueChanged, effect, follow);
        // Applied once by hand, since valueChanged reports only later changes.
        follow(drag->currentValue());
    }
    return box;
}

} // namespace qv
