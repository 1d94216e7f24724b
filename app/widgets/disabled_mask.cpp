/*
 * Wraps a child widget, keeps it at the wrapper's full size and switches a greyscale effect on it.
 */
#include "widgets/disabled_mask.h"

#include "widgets/graphics_effects.h"

#include <QResizeEvent>

namespace qv {

DisabledMask::DisabledMask(ViewContext&, QWidget* child, bool disabled, QWidget* parent)
    : QWidget(parent), child_(child) {
    child_->setParent(this);
    setMasked(disabled);
}

void DisabledMask::setMasked(bool disabled) {
    if (disabled == masked_) return;
    masked_ = disabled;
    // The widget owns its effect, and setting null deletes it, so each masking needs a new one.
    child_->setGraphicsEffect(disabled ? new GreyscaleEffect(child_) : nullptr);
}

QSize DisabledMask::sizeHint() const {
    return child_->sizeHint();
}

void DisabledMask::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

} // namespace qv
