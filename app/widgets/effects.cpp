/*
 * Draws and animates a set of small widgets and painter effects, from cross-fading switchers and
 * press feedback to a morphing loading star, removal animations and emoji-aware text. The wrapper
 * widgets reparent a child, forward its size hint and set its geometry when they are resized; some
 * also hang a graphics effect on it, which an animation drives through setters. SwitchBox works
 * differently: it grabs pictures of the old and the new child and leaves the drawing of a
 * transition to its subclasses. The text widgets share one line-breaking helper, so measuring and
 * painting agree on where a text is cut. Colours, fonts and the signals for repainting or resizing
 * come from the theme in ViewContext, and its render gate decides whether several of the
 * animations may run.
 */
#include "widgets/effects.h"

#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <unicode/uchar.h>

#include <cmath>

namespace qv {

namespace {

// Shared by the SwitchBox subclasses, whose intervals are fractions of it: 0.3 of a switch is 90
// ms.
constexpr int kSwitchMs = 300;

double clamp01(double v) {
    return std::max(0.0, std::min(1.0, v));
}

// The part of t that falls in [from, to], as 0..1.
double interval(double t, double from, double to) {
    // Needs to > from, or the division breaks down. For example, t = 0.65 in [0.3, 1] gives 0.5,
    // while t = 0.1 is clamped to 0.
    return clamp01((t - from) / (to - from));
}

// The star's radius (as a share of the outer radius) at angle a from the first tip, for a whole count.
double starRadius(double a, int n, const StarShape& s) {
    if (n < 1) return 1;
    // Position within one point of the star, as 0..1. With n = 5 and a = 36 degrees this is 0.5,
    // the middle of a valley.
    double phase = std::fmod(a * n / (2 * M_PI), 1.0);
    // fmod keeps the sign of its first argument, so a negative angle needs one period added.
    if (phase < 0) phase += 1;
    const double d = std::min(phase, 1 - phase) * 2; // 0 at a tip, 1 in a valley
    const double sharp = 1 - d;
    const double round = (1 + std::cos(M_PI * d)) / 2;
    // The rounding switches from tip to valley at d = 0.5, where the sharp and the round profile
    // are both 0.5, so the outline has no jump there whatever the two values are.
    const double k = d < 0.5 ? s.pointRounding : s.valleyRounding;
    const double profile = sharp + (round - sharp) * clamp01(k);
    // Maps the profile to a radius: 1 at a tip, innerRatio at the bottom of a valley.
    return s.innerRatio + (1 - s.innerRatio) * profile;
}

void placeFilling(QWidget* child, const QRect& r) {
    if (child) child->setGeometry(r);
}

} // namespace

// Samples the outline as a polygon around the centre of the box. A fractional point count blends
// the radii of the two neighbouring whole counts, which lets an animation pass smoothly from one
// star to the next: 4.25 points takes the 4-point radius and moves it a quarter of the way to the
// 5-point one.
QPainterPath roundedStarPath(const StarShape& s, const QRectF& box) {
    const QPointF c = box.center();
    const double regular = std::min(box.width(), box.height()) / 2;
    const double squash = clamp01(s.squash);
    // A squash of 0 keeps both radii at half the shorter side, and 1 stretches them to the full
    // box. A 100 x 60 box has rx = 30 at squash 0, 40 at 0.5 and 50 at 1.
    const double rx = regular + (box.width() / 2 - regular) * squash;
    const double ry = regular + (box.height() / 2 - regular) * squash;
    // Both counts are held at 1 or more, so a count below 1 gives lo == hi and skips the blend.
    const int lo = std::max(1, int(std::floor(s.points)));
    const int hi = std::max(1, int(std::ceil(s.points)));
    const double frac = s.points - std::floor(s.points);
    constexpr int kSteps = 720;
    QPainterPath path;
    for (int i = 0; i < kSteps; ++i) {
        const double a = 2 * M_PI * i / kSteps;
        double r = starRadius(a, lo, s);
        if (hi != lo) r += (starRadius(a, hi, s) - r) * frac;
        // The quarter turn back puts the first tip at the top, since angle 0 points right and y
        // grows downwards. The rotation is in radians.
        const double angle = a - M_PI / 2 + s.rotation;
        const QPointF p(c.x() + rx * r * std::cos(angle), c.y() + ry * r * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// ---- effects

void TransformEffect::setScale(qreal s) {
    // Setting the current value again costs no repaint; the other setters of this effect do the
    // same.
    if (s == scale_) return;
    scale_ = s;
    update();
}

void TransformEffect::setOpacity(qreal o) {
    if (o == opacity_) return;
    opacity_ = o;
    update();
}

void TransformEffect::setOffsetX(qreal dx) {
    if (dx == dx_) return;
    dx_ = dx;
    update();
}

void TransformEffect::draw(QPainter* painter) {
    // With nothing to change the source is drawn directly, which avoids the detour through a
    // pixmap.
    if (scale_ == 1 && opacity_ == 1 && dx_ == 0) {
        drawSource(painter);
        return;
    }
    if (opacity_ <= 0) return;
    QPoint offset;
    // Logical coordinates leave the painter's own transform in force, so the scale below is added
    // to it.
    const QPixmap pix = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QRectF bounds = boundingRect();
    painter->save();
    // Multiplied with the painter's opacity, so that an opacity already set on the painter still
    // counts.
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Read from the last transform to the first: the centre moves to the origin, the picture is
    // scaled there, then it moves back with the horizontal offset added. The offset is therefore
    // not scaled itself.
    painter->translate(bounds.center() + QPointF(dx_, 0));
    painter->scale(scale_, scale_);
    painter->translate(-bounds.center());
    painter->drawPixmap(offset, pix);
    painter->restore();
}

QImage greyscaleLightened(const QImage& image) {
    // This format holds colours that are not multiplied by alpha. With premultiplied pixels the
    // added 30 could lift the grey above the alpha value, which is not a valid pixel.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            // Weighted brightness plus 30, capped at 255. Pure red gives 54 + 30 = 84, black
            // becomes 30 and white stays 255.
            const int g =
                std::min(255, int(0.2126 * qRed(px) + 0.7152 * qGreen(px) + 0.0722 * qBlue(px) + 30));
            line[x] = qRgba(g, g, g, qAlpha(px));
        }
    }
    return out;
}

void GreyscaleEffect::draw(QPainter* painter) {
    QPoint offset;
    // Device coordinates give the pixels as they appear on the device, with the offset in the same
    // system. That is why the world transform is reset before drawing; otherwise it would be
    // applied twice.
    const QPixmap pix = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pix.isNull()) return;
    QImage grey = greyscaleLightened(pix.toImage());
    // Keeps the logical size on dense screens: 200 pixels at a ratio of 2 cover 100 units.
    grey.setDevicePixelRatio(pix.devicePixelRatio());
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, grey);
    painter->restore();
}

// ---- switchers

SwitchBox::SwitchBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), ctx_(ctx), alignment_(alignment) {
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(kSwitchMs);
    // A tick just asks for a repaint; paintEvent reads the progress from the animation itself.
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] { finish(); });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

QRect SwitchBox::placeFor(QWidget* w) const {
    if (!w) return {};
    // Along an expanding direction the child takes the full length of the box, otherwise its hint,
    // cut to the box. A 120 x 40 child that doesn't expand, centred in a 200 x 100 box, lands at
    // (40, 30).
    const QSize hint = w->sizeHint().expandedTo(w->minimumSizeHint());
    const QSizePolicy pol = w->sizePolicy();
    QSize size(pol.expandingDirections() & Qt::Horizontal ? width() : std::min(hint.width(), width()),
               pol.expandingDirections() & Qt::Vertical ? height() : std::min(hint.height(), height()));
    // The height depends on the final width here, so it is worked out after the width has been cut
    // to the box.
    if (w->hasHeightForWidth() && !(pol.expandingDirections() & Qt::Vertical))
        size.setHeight(std::min(height(), w->heightForWidth(size.width())));
    // alignedRect mirrors left and right for right-to-left layouts.
    return QStyle::alignedRect(layoutDirection(), alignment_, size, rect());
}

// Takes over next as its child and schedules the old one for deletion, so callers must not keep
// using the old pointer. Null empties the box. The transition needs an old and a new child, a
// visible box and active rendering; otherwise the new child simply appears.
void SwitchBox::setChild(QWidget* next) {
    if (next == child_) return;
    QWidget* old = child_;
    const bool animate = old && next && isVisible() && ctx_.render().active();
    // Stopping midway doesn't emit finished, so finish() won't run and the pictures of the
    // interrupted switch are cleared here.
    if (anim_.state() == QAbstractAnimation::Running) anim_.stop();
    outgoing_ = {};
    incoming_ = {};
    if (animate) {
        // Must come before the old child is hidden and released, since its picture and place are
        // what the transition draws.
        outgoing_ = old->grab();
        outgoingAt_ = old->geometry();
    }
    if (old) {
        old->hide();
        // Deferred deletion lets setChild be called from a handler of the old child itself.
        old->deleteLater();
    }
    child_ = next;
    if (next) {
        next->setParent(this);
        // Grabbing renders the widget at its current size, so its place has to be set first.
        next->setGeometry(placeFor(next));
        if (animate) {
            incoming_ = next->grab();
            incomingAt_ = next->geometry();
            // While the pictures move, the real widget stays hidden, or it would show beneath them
            // at full strength. finish() brings it back.
            next->hide();
            anim_.start();
        } else {
            // Changing a widget's parent hides it, so it has to be shown explicitly.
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
        // Placed again in case its size hint changed while it was hidden.
        child_->setGeometry(placeFor(child_));
        child_->show();
    }
    update();
}

QSize SwitchBox::sizeHint() const {
    // The hint jumps to the new child as soon as setChild runs; it isn't animated along with the
    // pictures.
    return child_ ? child_->sizeHint() : QSize(0, 0);
}

QSize SwitchBox::minimumSizeHint() const {
    return child_ ? child_->minimumSizeHint() : QSize(0, 0);
}

void SwitchBox::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(placeFor(child_));
}

void SwitchBox::paintEvent(QPaintEvent*) {
    // Outside a transition there is nothing to paint, as the child draws itself.
    if (anim_.state() != QAbstractAnimation::Running) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintSwitch(p, anim_.currentValue().toDouble());
}

// Draws one picture turned and scaled about the centre of its place. The turn is in radians and
// converted for rotate(). A missing picture, or an opacity or scale of zero or less, draws
// nothing.
void SwitchBox::drawPicture(QPainter& p, const QPixmap& pix, const QRect& at, qreal opacity, qreal scale,
                            qreal turn) const {
    if (pix.isNull() || opacity <= 0 || scale <= 0) return;
    p.save();
    p.setOpacity(std::min<qreal>(1, opacity));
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
    // The outgoing picture runs its own curve backwards by feeding it 1 - t, so it starts at full
    // opacity and ends at none.
    drawPicture(p, outgoing_, outgoingAt_, out.valueForProgress(1 - t));
    drawPicture(p, incoming_, incomingAt_, in.valueForProgress(t));
}

FadeThroughBox::FadeThroughBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent)
    : SwitchBox(ctx, alignment, parent) {}

void FadeThroughBox::paintSwitch(QPainter& p, double t) {
    static const QEasingCurve curve = curves::legacyEase();
    // The two phases don't overlap: the old picture is gone at t = 0.3, and the new one starts
    // from there, growing from 0.92 to full size as it fades in.
    drawPicture(p, outgoing_, outgoingAt_, 1 - curve.valueForProgress(interval(t, 0, 0.3)));
    const double in = curve.valueForProgress(interval(t, 0.3, 1));
    drawPicture(p, incoming_, incomingAt_, in, 0.92 + 0.08 * in);
}

FadeRotationScaleBox::FadeRotationScaleBox(ViewContext& ctx, Qt::Alignment alignment, QWidget* parent)
    : SwitchBox(ctx, alignment, parent) {}

void FadeRotationScaleBox::paintSwitch(QPainter& p, double t) {
    // These curves have control points outside 0..1, so their values can overshoot at one end. The
    // lambda below clamps the opacity and keeps the scale from going negative, but lets it exceed
    // 1 for a slight bounce.
    static const QEasingCurve in = curves::cubic(0.175, 0.885, 0.32, 1.275),
                              out = curves::cubic(0.6, -0.28, 0.735, 0.045);
    auto draw = [&](const QPixmap& pix, const QRect& at, double v) {
        // Goes from 0.8 of a turn to a full one, so a picture at v = 1 stands upright. At v = 0
        // the scale is 0 and drawPicture skips it.
        const double turns = 0.8 + 0.2 * v;
        drawPicture(p, pix, at, 0.6 + 0.4 * clamp01(v), std::max(0.0, v), 2 * M_PI * turns);
    };
    draw(outgoing_, outgoingAt_, out.valueForProgress(1 - t));
    draw(incoming_, incomingAt_, in.valueForProgress(t));
}

// ---- press feedback

EffectGestureDetector::EffectGestureDetector(ViewContext&, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child) {
    child_->setParent(this);
    effect_ = new TransformEffect(child_);
    child_->setGraphicsEffect(effect_);
    // The filter goes on the child and the descendants it has now, since a press is delivered to
    // the innermost widget. The child should be fully built before it is passed in.
    child_->installEventFilter(this);
    for (QWidget* w : child_->findChildren<QWidget*>())
        w->installEventFilter(this);
    anim_.setDuration(200);
    anim_.setEasingCurve(curves::easeOut());
    connect(&anim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { effect_->setScale(v.toReal()); });
    hold_.setSingleShot(true);
    hold_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    // Runs when the left button has been down for the platform's press-and-hold time. held_ tells
    // the release handler that there is a shrink to undo.
    connect(&hold_, &QTimer::timeout, this, [this] {
        held_ = true;
        animateTo(0.95);
        emit longPressed();
    });
}

qreal EffectGestureDetector::scale() const {
    return effect_->scale();
}

void EffectGestureDetector::animateTo(qreal s) {
    anim_.stop();
    // Starts from the scale reached so far, so a release in the middle of the shrink turns round
    // without a jump.
    anim_.setStartValue(effect_->scale());
    anim_.setEndValue(s);
    anim_.start();
}

bool EffectGestureDetector::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) hold_.start();
        break;
    case QEvent::MouseButtonRelease:
        hold_.stop();
        // A short click ends before the timer fires, leaves held_ false and so triggers no
        // animation.
        if (std::exchange(held_, false)) animateTo(1.0);
        break;
    default:
        break;
    }
    // The events are just watched; returning false passes them on, so buttons inside the child
    // keep working.
    return false;
}

QSize EffectGestureDetector::sizeHint() const {
    return child_->sizeHint();
}

void EffectGestureDetector::resizeEvent(QResizeEvent*) {
    placeFilling(child_, rect());
}

// ---- expand chevron

CommonExpandIcon::CommonExpandIcon(ViewContext& ctx, bool expanded, QWidget* parent)
    : QWidget(parent), ctx_(ctx), expanded_(expanded), turns_(expanded ? 0.5 : 0) {
    // The angle is kept in turns: 0 when collapsed and 0.5, upside down, when expanded.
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
    // Nobody would see the turn, so the icon jumps to its target and doesn't start an animation.
    if (!isVisible() || !ctx_.render().active()) {
        turns_ = target;
        update();
        return;
    }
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
    // With the origin at the centre, the glyph's square spans -side / 2 to side / 2 and turns in
    // place.
    p.translate(QRectF(rect()).center());
    p.rotate(turns_ * 360);
    p.setFont(Theme::iconFont(side));
    p.setPen(ctx_.theme().color(SchemeRole::onSurfaceVariant));
    p.drawText(QRectF(-side / 2, -side / 2, side, side), Qt::AlignCenter, QString(QChar(0xe5cf)));
}

// ---- drag copy

ProxyDecoratorProvider::ProxyDecoratorProvider(bool flag, QWidget* child, QWidget* parent)
    : QWidget(parent), flag_(flag), child_(child) {
    child_->setParent(this);
}

std::optional<bool> ProxyDecoratorProvider::of(const QWidget* w) {
    // The parents are walked on each call and nothing is cached, so the answer follows a widget
    // that is moved to another parent.
    for (; w; w = w->parentWidget())
        if (auto* p = qobject_cast<const ProxyDecoratorProvider*>(w)) return p->flag();
    return std::nullopt;
}

QSize ProxyDecoratorProvider::sizeHint() const {
    return child_->sizeHint();
}

void ProxyDecoratorProvider::resizeEvent(QResizeEvent*) {
    placeFilling(child_, rect());
}

ProxyDecoratorProvider* commonProxyDecorator(QWidget* item, QVariantAnimation* drag, QWidget* parent) {
    // The box becomes the item's parent, and the effect belongs to the box, so deleting the box
    // frees both.
    auto* box = new ProxyDecoratorProvider(true, item, parent);
    auto* effect = new TransformEffect(box);
    box->setGraphicsEffect(effect);
    if (drag) {
        auto follow = [effect](const QVariant& v) {
            static const QEasingCurve curve = curves::easeInOut();
            effect->setScale(1 + 0.02 * curve.valueForProgress(clamp01(v.toDouble())));
        };
        // The effect is the context object, so the connection ends with it and a drag animation
        // that outlives the box can't call into a deleted effect.
        QObject::connect(drag, &QVariantAnimation::valueChanged, effect, follow);
        // Applies the present value at once, so a copy made during a running drag doesn't wait for
        // the next tick.
        follow(drag->currentValue());
    }
    return box;
}

// ---- removal animation

ExternalDismissible::ExternalDismissible(ViewContext&, QWidget* child, Effect effect, bool dismiss,
                                         QWidget* parent)
    : QWidget(parent), child_(child), effect_(effect) {
    child_->setParent(this);
    // Just the resize variant has a fade effect; applyProgress relies on the same check before it
    // uses fade_.
    if (effect_ == Effect::resize) {
        fade_ = new TransformEffect(child_);
        child_->setGraphicsEffect(fade_);
    }
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(400);
    connect(&anim_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyProgress(v.toReal()); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Listeners hear of the dismissal while keepAlive_ is still true, and the release follows
        // after that.
        emit dismissed();
        keepAlive_ = false;
        emit keepAliveChanged(false);
    });
    // Comes last because it may start the animation, which needs the range, duration and
    // connections set above.
    setDismiss(dismiss);
}

void ExternalDismissible::setDismiss(bool dismiss) {
    // The change from false to true is what starts the removal. Repeating true does nothing, and
    // false doesn't stop a running animation but lets a later true count as a new start.
    const bool rising = dismiss && !dismiss_;
    dismiss_ = dismiss;
    if (rising) start();
}

void ExternalDismissible::start() {
    if (anim_.state() == QAbstractAnimation::Running) return;
    keepAlive_ = true;
    // The height is fixed before shrinking starts, because height() itself falls as the layout
    // follows the smaller hints. A box not yet laid out falls back to the child's hint.
    fullHeight_ = height() > 0 ? height() : child_->sizeHint().height();
    emit keepAliveChanged(true);
    anim_.start();
}

void ExternalDismissible::applyProgress(qreal t) {
    static const QEasingCurve curve = curves::legacyEase();
    // Normal slides the child out over the full 400 ms and closes the gap from 120 ms on. The
    // other variant fades the child during the first 240 ms and starts closing at 80 ms.
    if (effect_ == Effect::normal) {
        slide_ = curve.valueForProgress(t);
        heightFactor_ = 1 - curve.valueForProgress(interval(t, 0.3, 1));
    } else {
        fade_->setOpacity(1 - curve.valueForProgress(interval(t, 0, 0.6)));
        heightFactor_ = 1 - curve.valueForProgress(interval(t, 0.2, 1));
    }
    placeChild();
    // Makes the surrounding layout ask for the new, smaller hint, which is what actually shrinks
    // the box.
    updateGeometry();
}

QSize ExternalDismissible::sizeHint() const {
    const QSize s = child_->sizeHint();
    // A negative full height means that no removal has begun. Afterwards the hint is a share of
    // the frozen height: 80 at a factor of 0.25 gives 20.
    if (fullHeight_ < 0) return s;
    return {s.width(), int(std::lround(fullHeight_ * heightFactor_))};
}

QSize ExternalDismissible::minimumSizeHint() const {
    const QSize s = child_->minimumSizeHint();
    // The minimum has to shrink as well, or the layout would hold the box open at the child's
    // minimum height.
    if (fullHeight_ < 0) return s;
    return {s.width(), int(std::lround(fullHeight_ * heightFactor_))};
}

void ExternalDismissible::placeChild() {
    // The child keeps its full height and stays centred while the box shrinks around it.
    const int full = fullHeight_ < 0 ? height() : fullHeight_;
    // Negative while the box is shorter than the child: a height of 20 with a full height of 80
    // gives -30, which cuts 30 off at the top and at the bottom.
    const int y = (height() - full) / 2;
    child_->setGeometry(int(std::lround(slide_ * width())), y, width(), full);
}

void ExternalDismissible::resizeEvent(QResizeEvent*) {
    placeChild();
}

// ---- loading star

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
        // The value runs from 0 to 2 and is folded at 1, so the star has 3 points at 0, 9 at 1 and
        // 3 again at 2, and the loop closes without a jump.
        points_ = 3 + 6 * curve.valueForProgress(x <= 1 ? x : 2 - x);
        update();
    });
    connect(&ctx_.render(), &RenderGate::activeChanged, this, [this] { sync(); });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonCircleLoading::sync() {
    const bool run = isVisible() && ctx_.render().active();
    // Pausing, unlike stopping, keeps the position, so the star resumes from the shape and angle
    // it had. The Stopped case covers the first start.
    for (QVariantAnimation* a : {&spin_, &morph_}) {
        if (run && a->state() == QAbstractAnimation::Stopped) a->start();
        if (run && a->state() == QAbstractAnimation::Paused) a->resume();
        if (!run && a->state() == QAbstractAnimation::Running) a->pause();
    }
}

void CommonCircleLoading::showEvent(QShowEvent*) {
    // Qt updates the visibility before it sends show and hide events, so sync() can rely on
    // isVisible() here.
    sync();
}

void CommonCircleLoading::hideEvent(QHideEvent*) {
    sync();
}

void CommonCircleLoading::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // The largest square that fits, centred in the widget.
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    p.translate(box.center());
    p.rotate(turn_ * 360);
    p.translate(-box.center());
    p.fillPath(roundedStarPath({points_, 0.8, 0.5, 0.1, 0, 0.5}, box),
               ctx_.theme().color(SchemeRole::primary));
}

// ---- minute tick

TickBuilder::TickBuilder(ViewContext& ctx, QObject* owner, std::function<void(int)> build)
    : QObject(owner), build_(std::move(build)), timer_(ctx.clock()) {
    // Builds at once with tick 0, before the timer starts, so whatever the callback captures must
    // be ready when the constructor is called. Later calls pass 1, 2 and so on. It is the member
    // that is called, as the parameter has been moved from.
    build_(0);
    timer_.start(
        60'000, [this] { build_(++tick_); }, true);
}

// ---- emoji runs

namespace {

bool has(UChar32 c, UProperty p) {
    return u_hasBinaryProperty(c, p);
}
// Unicode gives these plain characters the emoji property too, so they are told apart first;
// otherwise ordinary digits could count as emoji.
bool isKeycapBase(UChar32 c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}
bool isModifier(UChar32 c) {
    return c >= 0x1F3FB && c <= 0x1F3FF;
}
// Regional indicators, two of which together form a flag.
bool isRegional(UChar32 c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}
// Variation selector 16 asks for the emoji look, the zero-width joiner glues emoji into one, and
// the last one encloses the character before it in a keycap.
constexpr UChar32 kVs16 = 0xFE0F, kZwj = 0x200D, kKeycap = 0x20E3;

// Code points with their UTF-16 start offsets.
struct Points {
    QList<UChar32> cp;
    // One entry longer than cp, the last being the length of the text. An end index equal to the
    // number of code points can thus be looked up as well: "a" followed by one surrogate pair
    // gives 0, 1, 3.
    QList<int> at;
};
Points toPoints(const QString& text) {
    Points out;
    for (int i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        int len = 1;
        // A surrogate without its partner is kept as a single code point, so malformed text still
        // yields correct offsets.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        out.cp.append(UChar32(c));
        out.at.append(i);
        i += len;
    }
    out.at.append(text.size());
    return out;
}

// The end of one emoji element starting at i (after a joiner any pictograph counts), or -1.
int element(const QList<UChar32>& cp, int i, bool afterJoiner) {
    const int n = int(cp.size());
    if (i >= n) return -1;
    const UChar32 c = cp[i];
    const UChar32 next = i + 1 < n ? cp[i + 1] : 0;
    bool base = false;
    // Keycap bases don't form an element by themselves; sequence() handles them before it gets
    // here.
    if (isKeycapBase(c))
        base = false;
    else if (has(c, UCHAR_EMOJI_PRESENTATION))
        base = true;
    else if (has(c, UCHAR_EMOJI) &&
             (next == kVs16 || (isModifier(next) && has(c, UCHAR_EMOJI_MODIFIER_BASE))))
        base = true;
    else if (afterJoiner && (has(c, UCHAR_EXTENDED_PICTOGRAPHIC) || has(c, UCHAR_EMOJI)))
        base = true;
    if (!base) return -1;
    int j = i + 1;
    // A variation selector, a skin tone and a tag sequence are optional and are taken in this
    // order.
    if (j < n && cp[j] == kVs16) ++j;
    if (j < n && isModifier(cp[j])) ++j;
    // tag sequence (subdivision flags)
    int k = j;
    while (k < n && cp[k] >= 0xE0020 && cp[k] <= 0xE007E)
        ++k;
    // Tags count when at least one is followed by the closing tag; otherwise the element ends
    // before them.
    if (k > j && k < n && cp[k] == 0xE007F) j = k + 1;
    return j;
}

// The end of the emoji sequence starting at i, or -1.
int sequence(const QList<UChar32>& cp, int i) {
    const int n = int(cp.size());
    const UChar32 c = cp[i];
    // A digit, # or * is an emoji just when the enclosing keycap follows, with or without the
    // selector between: "1", selector, keycap ends at i + 3, and a bare "1" gives -1.
    if (isKeycapBase(c)) {
        int j = i + 1;
        if (j < n && cp[j] == kVs16) ++j;
        return j < n && cp[j] == kKeycap ? j + 1 : -1;
    }
    // Two indicators make one flag; one left over is taken alone.
    if (isRegional(c)) return i + 1 < n && isRegional(cp[i + 1]) ? i + 2 : i + 1;
    int end = element(cp, i, false);
    if (end < 0) return -1;
    // Each joiner is consumed together with the element after it. If none follows, the sequence
    // ends before the joiner, which then falls to the plain text.
    while (end + 1 < n && cp[end] == kZwj) {
        const int more = element(cp, end + 1, true);
        if (more < 0) break;
        end = more;
    }
    return end;
}

} // namespace

// Splits the text into alternating plain and emoji runs that join up to exactly the original text;
// emojiFormats depends on that when it adds up lengths. "Hi ", two faces and "!" give three runs,
// as neighbouring emoji are merged.
QList<TextRun> emojiRuns(const QString& text) {
    QList<TextRun> runs;
    const Points pts = toPoints(text);
    auto add = [&](int from, int to, bool emoji) {
        if (from >= to) return;
        const QString part = text.mid(from, to - from);
        if (!runs.isEmpty() && runs.last().emoji == emoji)
            runs.last().text += part;
        else
            runs.append({part, emoji});
    };
    int plainFrom = 0;
    for (int i = 0; i < int(pts.cp.size());) {
        const int end = sequence(pts.cp, i);
        if (end < 0) {
            // Plain characters are just passed over; plainFrom still marks where their run began,
            // and the next emoji or the end of the text writes it out.
            ++i;
            continue;
        }
        add(plainFrom, pts.at[i], false);
        add(pts.at[i], pts.at[end], true);
        plainFrom = pts.at[end];
        i = end;
    }
    add(plainFrom, int(text.size()), false);
    return runs;
}

namespace {

QList<QTextLayout::FormatRange> emojiFormats(const QString& text) {
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const TextRun& run : emojiRuns(text)) {
        if (run.emoji) {
            QTextLayout::FormatRange r;
            // Positions are in UTF-16 units, as QTextLayout expects. Plain runs get no format and
            // keep the layout's own font.
            r.start = at;
            r.length = int(run.text.size());
            r.format.setFontFamilies({QString::fromLatin1(kEmojiFamily)});
            formats.append(r);
        }
        at += int(run.text.size());
    }
    return formats;
}

// Lays text out at width; returns the height of the first maxLines lines (all when 0) and whether more
// followed.
struct Laid {
    qreal height = 0;
    bool cut = false;
    int lines = 0;
};
Laid layoutText(QTextLayout& layout, qreal width, int maxLines) {
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    Laid out;
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Reached when one line more than allowed exists. That extra line stays in the layout, so
        // painting has to go by Laid::lines and not by the layout's line count.
        if (maxLines > 0 && out.lines == maxLines) {
            out.cut = true;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, -100000)); // laid out only to learn that it exists
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++out.lines;
    }
    layout.endLayout();
    out.height = y;
    return out;
}

} // namespace

EmojiText::EmojiText(ViewContext& ctx, const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent), ctx_(ctx), text_(text), style_(style) {
    QSizePolicy pol(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pol.setHeightForWidth(true);
    setSizePolicy(pol);
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void EmojiText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void EmojiText::setTextStyle(TextStyle style) {
    style_ = style;
    updateGeometry();
    update();
}

void EmojiText::setColorRole(SchemeRole role) {
    color_ = role;
    update();
}

void EmojiText::setMaxLines(int lines) {
    // A negative value becomes 0, which means no limit.
    maxLines_ = std::max(0, lines);
    updateGeometry();
    update();
}

void EmojiText::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    update();
}

QSize EmojiText::sizeHint() const {
    QTextLayout layout(text_, ctx_.theme().font(style_));
    layout.setFormats(emojiFormats(text_));
    // Wide enough that ordinary text doesn't wrap, so maximumWidth() gives its natural width.
    const Laid laid = layoutText(layout, 1e6, maxLines_);
    return {int(std::ceil(layout.maximumWidth())), int(std::ceil(laid.height))};
}

int EmojiText::heightForWidth(int w) const {
    QTextLayout layout(text_, ctx_.theme().font(style_));
    layout.setFormats(emojiFormats(text_));
    // A width of at least 1 keeps the line breaking meaningful before the widget has a size.
    return int(std::ceil(layoutText(layout, std::max(1, w), maxLines_).height));
}

void EmojiText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ctx_.theme().color(color_.value_or(SchemeRole::onSurface)));
    const QFont& font = ctx_.theme().font(style_);
    QTextLayout layout(text_, font);
    layout.setFormats(emojiFormats(text_));
    const Laid laid = layoutText(layout, width(), maxLines_);
    const int shown = laid.lines;
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == shown - 1 && laid.cut && elide_ != Qt::ElideNone) {
            // Takes the text from the start of the last visible line to its very end, so that the
            // shortened version shows that more follows.
            const QString rest = text_.mid(line.textStart());
            const QString cut = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width());
            // The shortened string needs a layout of its own, because its emoji lie at other
            // offsets than in the full text.
            QTextLayout last(cut, font);
            last.setFormats(emojiFormats(cut));
            last.beginLayout();
            QTextLine l = last.createLine();
            // Already cut to the widget's width, so it must not be wrapped a second time.
            l.setLineWidth(1e6);
            l.setPosition(QPointF(0, 0));
            last.endLayout();
            last.draw(&p, QPointF(0, line.y()));
            break;
        }
        // The line carries its own y position from layoutText, so no offset is added.
        line.draw(&p, QPointF(0, 0));
    }
}

// ---- text with a tooltip when cut

TooltipText::TooltipText(ViewContext& ctx, const QString& text, TextStyle style, int maxLines,
                         QWidget* parent)
    : QWidget(parent), ctx_(ctx), text_(text), style_(style), maxLines_(std::max(1, maxLines)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hold_.setSingleShot(true);
    hold_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&hold_, &QTimer::timeout, this, [this] {
        // Holding the button shows the full text just when part of it is cut off.
        if (!overflow_) return;
        const QPoint above = mapToGlobal(QPoint(0, 0)) - QPoint(0, int(ctx_.theme().lineHeight(style_)) + 8);
        QToolTip::showText(above, text_, this);
    });
    connect(&ctx_.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx_.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        measure();
    });
}

void TooltipText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    measure();
    update();
}

QSize TooltipText::sizeHint() const {
    const QFontMetricsF fm(ctx_.theme().font(style_));
    // Room is reserved for the full number of lines even when the text is shorter, so the height
    // doesn't depend on the text.
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.lineSpacing() * maxLines_))};
}

QSize TooltipText::minimumSizeHint() const {
    // A minimum width of 0 lets a layout squeeze the widget, after which the text is wrapped or
    // cut.
    return {0, sizeHint().height()};
}

void TooltipText::measure() {
    QTextLayout layout(text_, ctx_.theme().font(style_));
    // Has to run again whenever text, font or width changes, since each can decide whether the
    // text fits. The empty tooltip switches hovering help off when it does.
    overflow_ = layoutText(layout, std::max(1, width()), maxLines_).cut;
    setToolTip(overflow_ ? text_ : QString());
}

void TooltipText::resizeEvent(QResizeEvent*) {
    measure();
}

void TooltipText::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) hold_.start();
    QWidget::mousePressEvent(e);
}

void TooltipText::mouseReleaseEvent(QMouseEvent* e) {
    hold_.stop();
    QWidget::mouseReleaseEvent(e);
}

void TooltipText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ctx_.theme().color(SchemeRole::onSurface));
    const QFont& font = ctx_.theme().font(style_);
    QTextLayout layout(text_, font);
    const Laid laid = layoutText(layout, width(), maxLines_);
    for (int i = 0; i < laid.lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i == laid.lines - 1 && laid.cut) {
            // drawText uses the painter's font, whereas line.draw takes the one from the layout.
            p.setFont(font);
            const QString cut =
                QFontMetrics(font).elidedText(text_.mid(line.textStart()), Qt::ElideRight, width());
            p.drawText(QRectF(0, line.y(), width(), line.height()), Qt::AlignLeft | Qt::AlignVCenter, cut);
            break;
        }
        line.draw(&p, QPointF(0, 0));
    }
}

// ---- float layout

FloatLayout::FloatLayout(ViewContext&, QWidget* floating, QWidget* child, QWidget* parent)
    : QWidget(parent), floating_(floating), child_(child) {
    if (child_) child_->setParent(this);
    if (floating_) {
        floating_->setParent(this);
        // Keeps the floating widget above the child where they overlap.
        floating_->raise();
    }
}

QSize FloatLayout::sizeHint() const {
    // Without a child the size starts out invalid, and expandedTo then yields the floating
    // widget's hint.
    QSize s = child_ ? child_->sizeHint() : QSize();
    if (floating_) s = s.expandedTo(floating_->sizeHint());
    return s;
}

void FloatLayout::resizeEvent(QResizeEvent*) {
    if (child_) {
        const QSizePolicy pol = child_->sizePolicy();
        const QSize hint = child_->sizeHint();
        const QSize size(
            pol.expandingDirections() & Qt::Horizontal ? width() : std::min(width(), hint.width()),
            pol.expandingDirections() & Qt::Vertical ? height() : std::min(height(), hint.height()));
        child_->setGeometry(QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size, rect()));
    }
    if (floating_) {
        const QSize s = floating_->sizeHint();
        // Sits at the bottom right, or at the bottom left in right-to-left layouts, at its full
        // hinted size.
        floating_->setGeometry(
            QStyle::alignedRect(layoutDirection(), Qt::AlignRight | Qt::AlignBottom, s, rect()));
        floating_->raise();
    }
}

FloatWrapper::FloatWrapper(ViewContext&, QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 16, 16, 16);
    box->addWidget(child);
}

// ---- disabled mask

DisabledMask::DisabledMask(ViewContext&, QWidget* child, bool disabled, QWidget* parent)
    : QWidget(parent), child_(child) {
    child_->setParent(this);
    setMasked(disabled);
}

void DisabledMask::setMasked(bool disabled) {
    if (disabled == masked_) return;
    masked_ = disabled;
    // A widget owns its graphics effect and deletes it when another one or null is set, so no
    // pointer to it is kept here.
    child_->setGraphicsEffect(disabled ? new GreyscaleEffect(child_) : nullptr);
}

QSize DisabledMask::sizeHint() const {
    return child_->sizeHint();
}

void DisabledMask::resizeEvent(QResizeEvent*) {
    placeFilling(child_, rect());
}

} // namespace qv
