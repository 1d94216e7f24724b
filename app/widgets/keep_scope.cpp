/*
 * Stretches one child over a wrapper widget and, on leave(), hides the wrapper, then either leaves
 * it for reuse or schedules its deletion, child included.
 */
#include "widgets/keep_scope.h"

namespace qv {

KeepScope::KeepScope(QWidget* child, bool keep, QWidget* parent)
    : QWidget(parent), child_(child), keep_(keep) {
    setObjectName(QStringLiteral("keepScope"));
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
}

bool KeepScope::leave() {
    hide();
    if (keep_) return true;
    deleteLater();
    return false;
}

void KeepScope::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
}

} // namespace qv
