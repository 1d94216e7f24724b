/*
 * Draws a star whose angle and point count come from two endless animations. Their ticks only
 * store turn_ and points_ and ask for a repaint; paintEvent() reads both. Starting and pausing go
 * through sync(), which runs on show, on hide and when the render gate changes.
 */
#include "widgets/circle_loading.h"

#include "widgets/motion.h"
#include "widgets/star_shape.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QShowEvent>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

CommonCircleLoading::CommonCircleLoading(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    QSizePolicy pol(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pol.setHeightForWidth(true);
    setSizePolicy(pol);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    spin_.setStartValue(0.0);
    spin_.setEndValue(1.0);
    spin_.setDuration(3000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        turn_ = v.toDouble();
        update();
    });
    // One loop is there and back again.
    morph_.setStartValue(0.0);
    morph_.setEndValue(2.0);
    morph_.setDuration(2000);
    morph_.setLoopCount(-1);
    connect(&morph_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        static const QEasingCurve curve = curves::easeInOut();
        const double x = v.toDouble();
        // The second half of the loop is folded back, so x = 1.5 gives the same count as x = 0.5.
        // The loop ends at the 3 points it began with and restarts without a jump.
        points_ = 3 + 6 * curve.valueForProgress(x <= 1 ? x : 2 - x);
        update();
    });
    connect(&ctx_.render(), &RenderGate::activeChanged, this, [this] { sync(); });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Each animation is moved only from the state that fits, so repeated calls change nothing. Pausing
// instead of stopping keeps the angle and shape for the next resume.
void CommonCircleLoading::sync() {
    const bool run = isVisible() && ctx_.render().active();
    for (QVariantAnimation* a : {&spin_, &morph_}) {
        if (run && a->state() == QAbstractAnimation::Stopped) a->start();
        if (run && a->state() == QAbstractAnimation::Paused) a->resume();
        if (!run && a->state() == QAbstractAnimation::Running) a->pause();
    }
}

void CommonCircleLoading::showEvent(QShowEvent*) {
    sync();
}

void CommonCircleLoading::hideEvent(QHideEvent*) {
    sync();
}

void CommonCircleLoading::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    // Rotation works about the painter's origin, so the origin is moved to the box centre and
    // back; otherwise the star would swing around the widget's corner.
    p.translate(box.center());
    p.rotate(turn_ * 360);
    p.translate(-box.center());
    p.fillPath(roundedStarPath({points_, 0.8, 0.5, 0.1, 0, 0.5}, box),
               ctx_.theme().color(SchemeRole::primary));
}

} // namespace qv
