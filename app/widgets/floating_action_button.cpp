/*
 * Draws an action button whose label folds away and returns as its scaffold reports a change of
 * the extended state. showEvent() finds the scaffold and adopts its state without motion, and
 * follow() then animates later changes. Two animations hold the live state: size_ scales the
 * label's share of the width in sizeHint(), and opacity_ fades the label in paintFace().
 */
#include "widgets/floating_action_button.h"

#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "widgets/scaffold.h"

namespace qv {

// ---- CommonFloatingActionButton ----------------------------------------------------------------------

CommonFloatingActionButton::CommonFloatingActionButton(ViewContext& ctx, QString glyph, QString label,
                                                       QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), glyph_(std::move(glyph)), label_(std::move(label)) {
    setObjectName(QStringLiteral("floatingActionButton"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_);
    size_.setDuration(200);
    size_.setEasingCurve(QEasingCurve::OutBack);
    opacity_.setDuration(200);
    // Equal start and end values give both animations a current value of 1 before they ever run,
    // so the button begins extended.
    size_.setStartValue(1.0);
    size_.setEndValue(1.0);
    opacity_.setStartValue(1.0);
    opacity_.setEndValue(1.0);
    connect(&size_, &QVariantAnimation::valueChanged, this, [this] {
        updateGeometry();
        // Directly inside a scaffold the button positions itself, since its width changes at each
        // step and the right edge must stay put. In a 400 x 600 scaffold a 56 x 56 button lands at
        // (328, 528).
        if (auto* s = qobject_cast<CommonScaffold*>(parentWidget())) {
            const QSize hint = sizeHint();
            setGeometry(s->width() - 16 - hint.width(), s->height() - 16 - hint.height(), hint.width(),
                        hint.height());
        }
        update();
    });
    connect(&opacity_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void CommonFloatingActionButton::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void CommonFloatingActionButton::showEvent(QShowEvent*) {
    CommonScaffold* s = CommonScaffold::of(this);
    // Being shown again under the same scaffold needs no new connection; under another one the old
    // link is cut first, so only one scaffold drives the button.
    if (s == scaffold_) return;
    if (scaffold_) disconnect(scaffold_, nullptr, this, nullptr);
    scaffold_ = s;
    if (s) connect(s, &CommonScaffold::fabExtendedChanged, this, &CommonFloatingActionButton::follow);
    extended_ = CommonScaffold::fabExtendedFor(this);
    size_.stop();
    opacity_.stop();
    // Start and end are the same, so the button appears in the right state instead of animating
    // into it.
    size_.setStartValue(extended_ ? 1.0 : 0.0);
    size_.setEndValue(extended_ ? 1.0 : 0.0);
    opacity_.setStartValue(extended_ ? 1.0 : 0.4);
    opacity_.setEndValue(extended_ ? 1.0 : 0.4);
}

void CommonFloatingActionButton::follow(bool extended) {
    if (extended == extended_) return;
    extended_ = extended;
    // Read before the values below are replaced, because setting them can recompute the current
    // value. Starting from here lets a reversal midway continue without a jump.
    const qreal sizeNow = size_.currentValue().isValid() ? size_.currentValue().toReal() : (extended ? 0 : 1);
    const qreal opNow =
        opacity_.currentValue().isValid() ? opacity_.currentValue().toReal() : (extended ? 0.4 : 1);
    size_.stop();
    opacity_.stop();
    size_.setStartValue(sizeNow);
    size_.setEndValue(extended ? 1.0 : 0.0);
    opacity_.setStartValue(opNow);
    opacity_.setEndValue(extended ? 1.0 : 0.4);
    // With rendering inactive both ends are made equal, so the button takes its final look at
    // once.
    if (!ctx_.render().active()) {
        size_.setStartValue(size_.endValue());
        opacity_.setStartValue(opacity_.endValue());
    }
    size_.start();
    opacity_.start();
}

QSize CommonFloatingActionButton::sizeHint() const {
    const QFontMetrics fm(ctx_.theme().font(TextStyle::labelLarge));
    const qreal k = size_.currentValue().isValid() ? size_.currentValue().toReal() : 1.0;
    const int labelW = label_.isEmpty() ? 0 : 8 + fm.horizontalAdvance(label_);
    // Padding 16 all round, a 24 px icon, the label folding away.
    return {int(16 + 24 + std::max<qreal>(0, k * labelW) + 16), 56};
}

void CommonFloatingActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFace(p);
}

void CommonFloatingActionButton::paintFace(QPainter& p) {
    const Theme& t = ctx_.theme();
    // The label's fade is multiplied by the opacity the painter came with, so a caller can draw
    // the whole face translucent.
    const qreal base = p.opacity();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bg = t.color(SchemeRole::primaryContainer), fg = t.color(SchemeRole::onPrimaryContainer);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // A faint dark shape set 2 px lower shows beneath the face, which ends 2 px above the bottom.
    // The icon and label use height() - 2 to centre on the face.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 16, 16);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 16, 16);
    if (isDown() || underMouse()) {
        p.setBrush(isDown() ? opacity15(fg) : opacity10(fg));
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 16, 16);
    }
    p.setPen(fg);
    p.setFont(Theme::iconFont(24));
    p.drawText(QRect(16, 0, 24, height() - 2), Qt::AlignCenter, glyph_);
    const qreal op = opacity_.currentValue().isValid() ? opacity_.currentValue().toReal() : 1.0;
    const QRect labelRect(16 + 24 + 8, 0, width() - (16 + 24 + 8) - 16, height() - 2);
    // Folded to 56 px the label has 56 - 48 - 16 = -8 px, so there is nothing to draw.
    if (labelRect.width() <= 0) return;
    p.setOpacity(base * op);
    p.setFont(t.font(TextStyle::labelLarge));
    // The text is laid out 1000 px wide and cut by the clip, so it stays still at the left while
    // the button's edge sweeps over it.
    p.setClipRect(labelRect);
    p.drawText(QRect(labelRect.left(), labelRect.top(), 1000, labelRect.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label_);
}

} // namespace qv
