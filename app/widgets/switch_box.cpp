/*
 * Replaces one child widget by another, animating between two still pictures rather than live
 * widgets. setChild() grabs both children, hides the new one and starts the animation; its ticks
 * repaint the box, and paintEvent() hands the progress to the subclass's paintSwitch(). When it
 * ends, finish() drops the pictures and shows the real child. The subclasses differ only in the
 * opacity, scale and turn they pass to drawPicture().
 */
#include "widgets/switch_box.h"

#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

namespace {

constexpr int kSwitchMs = 300;

} // namespace

SwitchBox::SwitchBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), ctx_(ctx), alignment_(alignment) {
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(kSwitchMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] { finish(); });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

QRect SwitchBox::placeFor(QWidget* w) const {
    if (!w) return {};
    const QSize hint = w->sizeHint().expandedTo(w->minimumSizeHint());
    const QSizePolicy pol = w->sizePolicy();
    // An expanding direction fills the box; otherwise the hint is used but capped, so a hint of
    // 120 in a box 80 wide gives 80.
    QSize size(pol.expandingDirections() & Qt::Horizontal ? width() : std::min(hint.width(), width()),
               pol.expandingDirections() & Qt::Vertical ? height() : std::min(hint.height(), height()));
    // Must come after the width is settled, since wrapped content gets its height from the width
    // it really has.
    if (w->hasHeightForWidth() && !(pol.expandingDirections() & Qt::Vertical))
        size.setHeight(std::min(height(), w->heightForWidth(size.width())));
    return QStyle::alignedRect(layoutDirection(), alignment_, size, rect());
}

void SwitchBox::setChild(QWidget* next) {
    if (next == child_) return;
    QWidget* old = child_;
    // Without an old child, a new child, visibility or active rendering there is nothing to
    // animate, and the new child is shown directly.
    const bool animate = old && next && isVisible() && ctx_.render().active();
    // Stopping midway does not emit finished, so finish() does not run and the pictures are
    // cleared here.
    if (anim_.state() == QAbstractAnimation::Running) anim_.stop();
    outgoing_ = {};
    incoming_ = {};
    if (animate) {
        // Grabbed before the old child is hidden and given up. If a switch is interrupted, this is
        // the child that was coming in, at its final look.
        outgoing_ = old->grab();
        outgoingAt_ = old->geometry();
    }
    if (old) {
        old->hide();
        // Deferred, so that the old child may itself be the sender of the signal that led here.
        old->deleteLater();
    }
    child_ = next;
    if (next) {
        next->setParent(this);
        // Placed before the grab, so that the picture has the size the child will finally have.
        // setParent() also hides a widget, hence the show() further down.
        next->setGeometry(placeFor(next));
        if (animate) {
            incoming_ = next->grab();
            incomingAt_ = next->geometry();
            next->hide();
            anim_.start();
        } else {
            next->show();
        }
    }
    updateGeometry();
    update();
}

void SwitchBox::finish() {
    outgoing_ = {};
    incoming_ = {};
    if (child_) {
        // Placed again, as its size hint may have changed since the switch began.
        child_->setGeometry(placeFor(child_));
        child_->show();
    }
    update();
}

QSize SwitchBox::sizeHint() const {
    return child_ ? child_->sizeHint() : QSize(0, 0);
}

QSize SwitchBox::minimumSizeHint() const {
    return child_ ? child_->minimumSizeHint() : QSize(0, 0);
}

void SwitchBox::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(placeFor(child_));
}

void SwitchBox::paintEvent(QPaintEvent*) {
    // Outside a switch the child widget draws itself and the box has nothing to add.
    if (anim_.state() != QAbstractAnimation::Running) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintSwitch(p, anim_.currentValue().toDouble());
}

void SwitchBox::drawPicture(QPainter& p, const QPixmap& pix, const QRect& at, qreal opacity, qreal scale,
                            qreal turn) const {
    if (pix.isNull() || opacity <= 0 || scale <= 0) return;
    p.save();
    p.setOpacity(std::min<qreal>(1, opacity));
    // The origin is moved to the picture's centre and back, so scale and turn leave the centre in
    // place.
    p.translate(QRectF(at).center());
    p.rotate(turn * 180 / M_PI);
    p.scale(scale, scale);
    p.translate(-QRectF(at).center());
    p.drawPixmap(at, pix);
    p.restore();
}

FadeBox::FadeBox(ViewContext& ctx, QWidget* parent) : SwitchBox(ctx, Qt::AlignCenter, parent) {}

void FadeBox::paintSwitch(QPainter& p, double t) {
    static const QEasingCurve in = curves::easeOut(), out = curves::easeIn();
    // The outgoing curve is run backwards: progress 1 - t starts at full opacity and ends at none.
    drawPicture(p, outgoing_, outgoingAt_, out.valueForProgress(1 - t));
    drawPicture(p, incoming_, incomingAt_, in.valueForProgress(t));
}

FadeThroughBox::FadeThroughBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent)
    : SwitchBox(ctx, alignment, parent) {}

void FadeThroughBox::paintSwitch(QPainter& p, double t) {
    static const QEasingCurve curve = curves::legacyEase();
    // The two spans meet at 0.3, so the pictures do not overlap in time. At t = 0.65 the incoming
    // one is halfway through its own span.
    drawPicture(p, outgoing_, outgoingAt_, 1 - curve.valueForProgress(spanProgress(t, 0, 0.3)));
    const double in = curve.valueForProgress(spanProgress(t, 0.3, 1));
    drawPicture(p, incoming_, incomingAt_, in, 0.92 + 0.08 * in);
}

FadeRotationScaleBox::FadeRotationScaleBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent)
    : SwitchBox(ctx, alignment, parent) {}

void FadeRotationScaleBox::paintSwitch(QPainter& p, double t) {
    static const QEasingCurve in = curves::cubic(0.175, 0.885, 0.32, 1.275),
                              out = curves::cubic(0.6, -0.28, 0.735, 0.045);
    auto draw = [&](const QPixmap& pix, const QRect& at, double v) {
        // At v = 0 the picture stands at 0.8 of a turn, 288 degrees, and at v = 1 at a full turn,
        // which is upright.
        const double turns = 0.8 + 0.2 * v;
        // These curves leave the 0 to 1 range. Opacity is clamped, but scale is only kept from
        // going negative, so v = 1.1 draws at 1.1 times the size and gives the overshoot.
        drawPicture(p, pix, at, 0.6 + 0.4 * clampUnit(v), std::max(0.0, v), 2 * M_PI * turns);
    };
    draw(outgoing_, outgoingAt_, out.valueForProgress(1 - t));
    draw(incoming_, incomingAt_, in.valueForProgress(t));
}

} // namespace qv
