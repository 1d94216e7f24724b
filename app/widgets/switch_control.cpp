/*
 * Draws a two-state switch whose thumb slides and grows between its ends. The checked state picks
 * the colours at once, while the thumb's place and size follow the animated value from 0 (off) to
 * 1 (on). A click does not flip it, as nextCheckState() does nothing; the owner reacts to the
 * click and calls setValue().
 */
#include "widgets/switch_control.h"

#include "widgets/focus.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVariantAnimation>

namespace qv {

// ---- Switch ------------------------------------------------------------------------------------------

Switch::Switch(ViewContext& ctx, QWidget* parent) : QAbstractButton(parent), ctx_(ctx) {
    // setChecked() has no effect on a button that is not checkable.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    thumb_.setDuration(150);
    thumb_.setStartValue(0.0);
    thumb_.setEndValue(0.0);
    connect(&thumb_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void Switch::setValue(bool value) {
    if (value == isChecked()) return;
    setChecked(value);
    // Read before the range changes, so a switch reversed midway turns back from where the thumb
    // is.
    const qreal now = thumb_.currentValue().isValid() ? thumb_.currentValue().toReal() : (value ? 0 : 1);
    thumb_.stop();
    const qreal to = value ? 1.0 : 0.0;
    const bool animate = isVisible() && ctx_.render().active();
    thumb_.setStartValue(animate ? now : to);
    thumb_.setEndValue(to);
    if (animate) {
        thumb_.start();
    } else {
        // Nothing runs while hidden: the thumb is put at its end at once.
        thumb_.setCurrentTime(thumb_.duration());
        update();
    }
}

QSize Switch::sizeHint() const {
    return {52, 32};
}

void Switch::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal k = thumb_.currentValue().isValid() ? thumb_.currentValue().toReal() : (isChecked() ? 1 : 0);
    // The half-pixel shift puts the outline on pixel centres, and the track stays centred if the
    // widget is larger than 52 by 32.
    const QRectF track(0.5 + (width() - 52) / 2.0, 0.5 + (height() - 32) / 2.0, 51, 31);
    const bool on = isChecked();
    QColor trackColor = on ? t.color(SchemeRole::primary) : t.color(SchemeRole::surfaceContainerHighest);
    QColor thumbColor = on ? t.color(SchemeRole::onPrimary) : t.color(SchemeRole::outline);
    if (!isEnabled()) {
        trackColor = opacity10(t.color(SchemeRole::onSurface));
        thumbColor = opacity38(t.color(SchemeRole::onSurface));
    }
    p.setBrush(trackColor);
    p.setPen(on ? QPen(Qt::NoPen) : QPen(isEnabled() ? t.color(SchemeRole::outline) : thumbColor, 2));
    // When off, the track is inset by 1 to keep the 2-pixel outline within the widget.
    p.drawRoundedRect(track.adjusted(on ? 0 : 1, on ? 0 : 1, on ? 0 : -1, on ? 0 : -1), 15.5, 15.5);
    // The diameter goes from 16 when off to 24 when on. While pressed the added term brings it to
    // 28 at any k.
    const qreal d = 16 + 8 * k + (isDown() ? 28 - 16 - 8 * k : 0);
    // The centre travels 20 pixels, from 16 to 36 within the track.
    const qreal cx = track.left() + 16 + k * (52 - 32);
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColor);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

} // namespace qv
