/*
 * Places a child in the centre and a floating widget over its corner, recomputing both on each
 * resize. The members are QPointers, so either widget may be missing or deleted.
 */
#include "widgets/float_layout.h"

#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace qv {

FloatLayout::FloatLayout(ViewContext&, QWidget* floating, QWidget* child, QWidget* parent)
    : QWidget(parent), floating_(floating), child_(child) {
    if (child_) child_->setParent(this);
    if (floating_) {
        floating_->setParent(this);
        floating_->raise();
    }
}

QSize FloatLayout::sizeHint() const {
    QSize s = child_ ? child_->sizeHint() : QSize();
    // Takes the larger of each dimension: 300 x 40 and 88 x 88 give 300 x 88.
    if (floating_) s = s.expandedTo(floating_->sizeHint());
    return s;
}

void FloatLayout::resizeEvent(QResizeEvent*) {
    if (child_) {
        const QSizePolicy pol = child_->sizePolicy();
        const QSize hint = child_->sizeHint();
        // A direction that expands fills the box; otherwise the hint applies, capped at the
        // available size.
        const QSize size(
            pol.expandingDirections() & Qt::Horizontal ? width() : std::min(width(), hint.width()),
            pol.expandingDirections() & Qt::Vertical ? height() : std::min(height(), hint.height()));
        child_->setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size, rect()));
    }
    if (floating_) {
        const QSize s = floating_->sizeHint();
        // alignedRect() mirrors the alignment, so right-to-left layouts get the bottom-left
        // corner.
        floating_->setGeometry(
            QStyle::alignedRect(layoutDirection(), Qt::AlignRight | Qt::AlignBottom, s, rect()));
        floating_->raise();
    }
}

FloatWrapper::FloatWrapper(ViewContext&, QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    // FloatLayout sets the wrapper flush with the corner, so this margin forms the visible gap.
    box->setContentsMargins(16, 16, 16, 16);
    box->addWidget(child);
}

} // namespace qv
