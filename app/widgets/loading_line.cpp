/*
 * Paints a looping two-bar progress strip, driven by one endless animation that runs only while
 * the strip is visible and the render gate is active. Show, hide and gate changes all lead to
 * sync, which starts or stops it. Each animation step asks for a repaint, and painting derives
 * both bars from the current value.
 */
#include "widgets/loading_line.h"

#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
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

namespace qv {

// ---- LoadingLine -------------------------------------------------------------------------------------

LoadingLine::LoadingLine(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("loadingLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(1800);
    anim_.setLoopCount(-1);
    connect(&anim_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this] { sync(); });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void LoadingLine::sync() {
    if (isVisible() && ctx_.render().active()) {
        if (anim_.state() != QAbstractAnimation::Running) anim_.start();
    } else {
        anim_.stop();
    }
}

void LoadingLine::showEvent(QShowEvent*) {
    sync();
}

// The widget already counts as not visible when this event arrives, so sync takes the stopping
// branch.
void LoadingLine::hideEvent(QHideEvent*) {
    sync();
}

void LoadingLine::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.fillRect(rect(), t.color(SchemeRole::secondaryContainer));
    // Two bars chase across the track.
    const qreal v = anim_.currentValue().isValid() ? anim_.currentValue().toReal() : 0;
    const qreal w = width();
    // Takes fractions of the width that may lie outside 0 to 1; clamping cuts off the part beyond
    // the track.
    auto bar = [&](qreal start, qreal end) {
        const qreal a = std::clamp(start, 0.0, 1.0) * w, b = std::clamp(end, 0.0, 1.0) * w;
        if (b > a) p.fillRect(QRectF(a, 0, b - a, height()), t.color(SchemeRole::primary));
    };
    const QEasingCurve c = curves::legacyEase();
    // The tail sets off 0.15 after the head; at v = 0.65 it reaches 1.4 - 0.4 = 1 and the bar is
    // gone.
    bar(c.valueForProgress(std::clamp((v - 0.15) / 0.5, 0.0, 1.0)) * 1.4 - 0.4,
        c.valueForProgress(std::clamp(v / 0.5, 0.0, 1.0)) * 1.2);
    // Both bars are empty at v = 0 and at v = 1, so the loop restarts without a jump.
    bar(c.valueForProgress(std::clamp((v - 0.6) / 0.4, 0.0, 1.0)) * 1.2 - 0.2,
        c.valueForProgress(std::clamp((v - 0.45) / 0.4, 0.0, 1.0)) * 1.1);
}

} // namespace qv
