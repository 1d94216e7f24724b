/*
 * Paints a round check button whose state belongs to its owner. A click only asks for the opposite
 * value through the callback, and the mark changes once the owner answers with setValue().
 */
#include "widgets/check_box.h"

#include "widgets/focus.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>

namespace qv {

namespace {

constexpr char16_t kCheckBoxGlyph = 0xe5ca;

} // namespace

// ---- CommonCheckBox ----------------------------------------------------------------------------------

CommonCheckBox::CommonCheckBox(ViewContext& ctx, QWidget* parent) : QAbstractButton(parent), ctx_(ctx) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("checkBox"));
    // nextCheckState() is empty, so the click has not flipped the state here and !isChecked() is
    // the value asked for: an unchecked box reports true and stays unchecked until setValue(true).
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onChanged_) onChanged_(!isChecked());
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// setChecked() does not emit clicked, so calling this from inside the callback does not run the
// callback again.
void CommonCheckBox::setValue(bool value) {
    setChecked(value);
    update();
}

void CommonCheckBox::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
}

QSize CommonCheckBox::sizeHint() const {
    return {40, 40};
}

void CommonCheckBox::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QPointF c = QRectF(rect()).center();
    const qreal r = std::min<qreal>(9, side / 2 - 1);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(opacity10(t.color(SchemeRole::onSurface)));
        p.drawEllipse(c, side / 2, side / 2);
    }
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? t.color(SchemeRole::primary) : opacity38(t.color(SchemeRole::onSurface)));
        p.drawEllipse(c, r, r);
        p.setPen(t.color(SchemeRole::onPrimary));
        p.setFont(Theme::iconFont(r * 1.5));
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
                   QString(QChar(kCheckBoxGlyph)));
    } else {
        p.setPen(QPen(t.color(SchemeRole::onSurfaceVariant), 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen straddles its path, so radius r - 1 puts the outer edge at r, level with
        // the checked disc.
        p.drawEllipse(c, r - 1, r - 1);
    }
}

} // namespace qv
