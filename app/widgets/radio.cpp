/*
 * Keeps one choice per container and lets the radios below it show and change it. A click reaches
 * the group's choose(), which only calls the owner's callback; the mark moves once the owner
 * answers with setValue(), whose signal repaints the radios. Radios look up their group when
 * shown, so the group has to be attached to an ancestor by then.
 */
#include "widgets/radio.h"

#include "widgets/focus.h"
#include "widgets/holders.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QShowEvent>

namespace qv {

// ---- RadioGroup --------------------------------------------------------------------------------------

RadioGroup::RadioGroup(QWidget* container, QVariant value,
                       std::function<void(std::optional<QVariant>)> onChanged)
    : QObject(container), value_(std::move(value)), onChanged_(std::move(onChanged)) {}

RadioGroup* RadioGroup::attach(QWidget* container, QVariant value,
                               std::function<void(std::optional<QVariant>)> onChanged) {
    // The old group goes first, so the container holds one group and lookups cannot find the old
    // one. Radios that pointed to it see a null pointer until their next show event.
    if (auto* old = directHolder<RadioGroup>(container)) delete old;
    return new RadioGroup(container, std::move(value), std::move(onChanged));
}

RadioGroup* RadioGroup::of(const QWidget* w) {
    return nearestHolder<RadioGroup>(w);
}

void RadioGroup::setValue(const QVariant& value) {
    // An equal value emits nothing, so an owner may set the value back from its callback without a
    // needless repaint.
    if (value == value_) return;
    value_ = value;
    emit valueChanged();
}

// Leaves value_ alone: an owner that ignores the call keeps the old choice on screen. nullopt
// means the choice was cleared.
void RadioGroup::choose(const std::optional<QVariant>& value) {
    if (onChanged_) onChanged_(value);
}

// ---- Radio -------------------------------------------------------------------------------------------

Radio::Radio(ViewContext& ctx, QVariant value, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), value_(std::move(value)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("radio"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!group_) return;
        // Toggleable: choosing the chosen one clears the choice.
        group_->choose(isSelected() ? std::nullopt : std::optional<QVariant>(value_));
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

bool Radio::isSelected() const {
    // Without a group a radio is never selected, whatever its value.
    return group_ && group_->value() == value_;
}

void Radio::showEvent(QShowEvent*) {
    RadioGroup* g = RadioGroup::of(this);
    if (g == group_) return;
    // After a move to another container, the former group must no longer repaint this radio.
    if (group_) disconnect(group_, nullptr, this, nullptr);
    group_ = g;
    if (g) connect(g, &RadioGroup::valueChanged, this, qOverload<>(&QWidget::update));
    update();
}

QSize Radio::sizeHint() const {
    return {32, 32};
}

void paintRadioMark(QPainter& p, QPointF c, const QColor& colour, bool on) {
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 9, 9);
    if (!on) return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, 5, 5);
}

void Radio::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const bool on = isSelected();
    QColor fg = on ? t.color(SchemeRole::primary) : t.color(SchemeRole::onSurfaceVariant);
    if (!isEnabled()) fg = opacity38(t.color(SchemeRole::onSurface));
    // The hover or press disc is painted before the mark so that it lies under it; radius 16 just
    // fills the 32 by 32 size hint.
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? opacity15(fg) : opacity10(fg));
        p.drawEllipse(c, 16, 16);
    }
    paintRadioMark(p, c, fg, on);
}

} // namespace qv
