/*
 * Draws a chevron glyph rotated by turns_, which setExpanded() either animates or sets at once;
 * each animation step stores the new turn and repaints.
 */
#include "widgets/expand_icon.h"

#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

CommonExpandIcon::CommonExpandIcon(ViewContext& ctx, bool expanded, QWidget* parent)
    : QWidget(parent), ctx_(ctx), expanded_(expanded), turns_(expanded ? 0.5 : 0) {
    anim_.setDuration(200);
    anim_.setEasingCurve(curves::legacyEase());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        turns_ = v.toReal();
        update();
    });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void CommonExpandIcon::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    const qreal target = expanded ? 0.5 : 0;
    anim_.stop();
    // Nobody would see the motion while the widget is hidden or rendering is inactive, so the icon
    // jumps to its final turn.
    if (!isVisible() || !ctx_.render().active()) {
        turns_ = target;
        update();
        return;
    }
    // Starting from the present turn avoids a jump when the state flips midway: collapsing at 0.3
    // runs from 0.3 back to 0.
    anim_.setStartValue(turns_);
    anim_.setEndValue(target);
    anim_.start();
}

QSize CommonExpandIcon::sizeHint() const {
    const int s = int(std::lround(ctx_.theme().ap(24)));
    return {s, s};
}

void CommonExpandIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal side = std::min(width(), height());
    // With the origin at the centre the glyph spins in place; 0.5 turns become 180 degrees.
    p.translate(QRectF(rect()).center());
    p.rotate(turns_ * 360);
    p.setFont(Theme::iconFont(side));
    p.setPen(ctx_.theme().color(SchemeRole::onSurfaceVariant));
    p.drawText(QRectF(-side / 2, -side / 2, side, side), Qt::AlignCenter, QString(QChar(0xe5cf)));
}

} // namespace qv
