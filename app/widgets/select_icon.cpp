/*
 * Paints a check glyph on a filled circle whose colour follows the theme. A theme change picks a
 * target, the animation writes the steps into fill_, and paintEvent reads only that field.
 */
#include "widgets/select_icon.h"

#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVariantAnimation>

namespace qv {

namespace {
QColor selectFill(const Theme& t) {
    // The raw colour may be invalid; onPrimary then takes its place.
    const QColor c = t.scheme().raw(SchemeRole::inversePrimary);
    return c.isValid() ? c : t.color(SchemeRole::onPrimary);
}
} // namespace

SelectIcon::SelectIcon(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    fill_ = selectFill(ctx.theme());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    anim_.setDuration(200);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fill_ = v.value<QColor>();
        update();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        const QColor target = selectFill(ctx_.theme());
        if (target == fill_) return;
        // With rendering inactive or the badge hidden the fade would go unseen, so the colour
        // jumps to its target.
        if (!ctx_.render().active() || !isVisible()) {
            anim_.stop();
            fill_ = target;
            update();
            return;
        }
        anim_.stop();
        // Starting from the colour now shown lets a theme change in mid-fade continue without a
        // jump.
        anim_.setStartValue(fill_);
        anim_.setEndValue(target);
        anim_.start();
    });
}

void SelectIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The largest centred circle: 40 by 24 gives diameter 24 at x 8.
    const int d = std::min(width(), height());
    const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawEllipse(circle);
    p.setPen(ctx_.theme().color(SchemeRole::primary));
    p.setFont(Theme::iconFont(16));
    p.drawText(circle.adjusted(4, 4, -4, -4), Qt::AlignCenter, icons::glyph(icons::check));
}

} // namespace qv
