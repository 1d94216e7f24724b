/*
 * Draws a row of equal segments with a thumb that slides to the highlighted one, and turns presses
 * and drags into a choice. selected_ is the owner's value, highlighted_ is where the thumb goes
 * and pressed_ is the segment held down; during a drag they can differ. The mouse handlers sort a
 * gesture into tap or drag and call the on... methods, which change those indexes;
 * refreshSegments() then starts whatever animations the new state needs. The bar reports a choice
 * through onChanged and leaves selected_ to setSelected(). While rendering is inactive, values
 * jump straight to their targets.
 */
#include "widgets/tab_bar.h"

#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

namespace {

// The spring of the thumb's slide, its press scale and the segments' press scale.
constexpr Spring kThumbSpring{1, 503.551, 44.8799};
constexpr int kSeparator = 1;
constexpr qreal kMinHeight = 28;
constexpr qreal kLabelPadding = 20;
constexpr qreal kPressedScale = 0.95;
// A release farther than this outside the control drops the press.
constexpr qreal kDragOutside = 50;

QVariantAnimation* easedAnimation(QObject* owner, int ms) {
    auto* a = new QVariantAnimation(owner);
    a->setDuration(ms);
    a->setEasingCurve(curves::ease());
    return a;
}

} // namespace

double tabSegmentWidth(double minWidth, double maxWidth, int n, double widestLabel) {
    // n segments have n - 1 separators between them. n must not be 0, which segmentWidth() checks.
    const int s = std::max(0, n - 1) * kSeparator;
    // The label may widen a segment, but never past its share of maxWidth. For 3 segments in 302
    // with a 90 wide label, the share is 100, the label asks for 110 and the result is 100.
    return std::min(std::max((minWidth - s) / n, widestLabel + kLabelPadding), (maxWidth - s) / n);
}

int tabSegmentAt(double x, double segmentWidth, int n, bool rightToLeft) {
    // A position past the last segment keeps this value and so counts as the last.
    int visual = n - 1;
    for (int i = 0; i < n; ++i) {
        // Compares with right edges only, so a position left of the control gives 0 and one on a
        // separator goes to the next segment. With width 100 the first ends at 100 and the second
        // at 201, so 100.5 gives 1.
        if (i * (segmentWidth + kSeparator) + segmentWidth >= x) {
            visual = i;
            break;
        }
    }
    return rightToLeft ? n - 1 - visual : visual;
}

// One segment's look: label opacity and weight on eased curves, press scale on the spring.
struct CommonTabBar::Segment {
    QVariantAnimation* opacityAnim;
    QVariantAnimation* weightAnim;
    SpringAnimation* scaleAnim;
    double opacity = 1, weight = 500, scale = 1;
    // The targets are kept apart from the current values, so that refreshSegments() can tell a new
    // target from one already being approached.
    double opacityTo = 1, weightTo = 500, scaleTo = 1, scaleFrom = 1;
};

CommonTabBar::CommonTabBar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    thumbController_ = new SpringAnimation(this);
    thumbController_->setObjectName(QStringLiteral("thumbController"));
    thumbController_->setSpring(kThumbSpring);
    connect(thumbController_, &SpringAnimation::valueChanged, this, [this] {
        // Called for its side effect: it moves lastThumb_ along on every tick, so a new slide
        // knows where the thumb is even if nothing was painted.
        thumbRect();
        update();
    });
    connect(thumbController_, &QAbstractAnimation::finished, this, [this] {
        // Ends the leg, so the next slide takes a fresh starting rectangle.
        thumbFrom_.reset();
        update();
    });
    thumbScaleController_ = new SpringAnimation(this);
    thumbScaleController_->setSpring(kThumbSpring);
    connect(thumbScaleController_, &SpringAnimation::valueChanged, this, [this](double v) {
        thumbScale_ = thumbScaleFrom_ + (thumbScaleTo_ - thumbScaleFrom_) * v;
        update();
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        update();
    });
    // When rendering stops, the animations are brought to their ends rather than paused.
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active) settle();
    });
}

CommonTabBar::~CommonTabBar() {
    qDeleteAll(segments_); // their animations are children of this widget and go with it
}

void CommonTabBar::setChoices(const QList<Choice>& choices) {
    choices_ = choices;
    qDeleteAll(segments_);
    segments_.clear();
    for (int i = 0; i < choices_.size(); ++i) {
        auto* s =
            new Segment{easedAnimation(this, 470), easedAnimation(this, 200), new SpringAnimation(this)};
        s->scaleAnim->setSpring(kThumbSpring);
        connect(s->opacityAnim, &QVariantAnimation::valueChanged, this, [this, s](const QVariant& v) {
            s->opacity = v.toDouble();
            update();
        });
        connect(s->weightAnim, &QVariantAnimation::valueChanged, this, [this, s](const QVariant& v) {
            s->weight = v.toDouble();
            update();
        });
        connect(s->scaleAnim, &SpringAnimation::valueChanged, this, [this, s](double v) {
            s->scale = s->scaleFrom + (s->scaleTo - s->scaleFrom) * v;
            update();
        });
        segments_.append(s);
    }
    pressed_ = -1;
    // The old index may mean another choice now, so it is looked up again by value.
    highlighted_ = indexOf(selected_);
    thumbController_->stop();
    thumbFrom_.reset();
    // An invalid rectangle makes the thumb appear at its place instead of sliding in from the old
    // layout.
    lastThumb_ = {};
    for (int i = 0; i < segments_.size(); ++i) {
        // Current value and target are set together, so the first weights show without an
        // animation.
        segments_[i]->weight = segments_[i]->weightTo = i == highlighted_ ? 600 : 500;
    }
    updateGeometry();
    update();
}

void CommonTabBar::setSelected(const std::optional<QVariant>& value) {
    // Stored even during a drag, so that onEnd() compares its result with the owner's latest
    // value.
    selected_ = value;
    if (down_ && startedOnSelected_) return; // the drag on the thumb decides until it ends
    const int i = indexOf(value);
    if (i != highlighted_) setHighlighted(i);
}

void CommonTabBar::setThumbColor(const QColor& c) {
    if (c == thumbColor_) return;
    thumbColor_ = c;
    update();
}

int CommonTabBar::indexOf(const std::optional<QVariant>& v) const {
    if (!v) return -1;
    for (int i = 0; i < choices_.size(); ++i)
        if (choices_[i].value == *v) return i;
    return -1;
}

QFont CommonTabBar::labelFont(int weight) const {
    QFont f = ctx_.theme().font(TextStyle::bodyMedium);
    f.setPixelSize(std::max(1, int(std::lround(13 * ctx_.theme().textScale()))));
    // A font set by the owner replaces family and size, but the weight is still applied, since it
    // carries the selection.
    if (labelFont_) f = *labelFont_;
    f.setWeight(QFont::Weight(weight));
    return f;
}

double CommonTabBar::widestLabel() const {
    // Each segment reserves its label's width in the heavier weight, so selection never resizes it.
    const QFontMetricsF fm(labelFont(600));
    double widest = 0;
    for (const Choice& c : choices_)
        widest = std::max(widest, fm.horizontalAdvance(c.label));
    return widest;
}

int CommonTabBar::controlHeight() const {
    // An explicit height wins even when it is less than kMinHeight; it is only kept from falling
    // below 1.
    if (segmentHeight_) return std::max(1, *segmentHeight_);
    return int(std::ceil(std::max(kMinHeight, QFontMetricsF(labelFont(600)).height())));
}

QSize CommonTabBar::sizeHint() const {
    const int n = int(choices_.size());
    if (n == 0) return {0, controlHeight()};
    // Every segment is as wide as the widest needs: with 3 choices and a widest label of 60 that
    // is 3 * 80 + 2 = 242.
    return {int(std::ceil((widestLabel() + kLabelPadding) * n)) + (n - 1) * kSeparator, controlHeight()};
}

void CommonTabBar::setLabelFont(const std::optional<QFont>& font) {
    labelFont_ = font;
    updateGeometry();
    update();
}

void CommonTabBar::setSelectedLabelColor(const std::optional<QColor>& c) {
    selectedLabelColor_ = c;
    update();
}

void CommonTabBar::setSegmentHeight(std::optional<int> height) {
    segmentHeight_ = height;
    updateGeometry();
    update();
}

QSize CommonTabBar::minimumSizeHint() const {
    const int n = int(choices_.size());
    // Two pixels a segment plus separators, so a layout may squeeze the bar far below its hint;
    // labels then wrap or are elided. Without choices the sum would be -1, hence the lower bound.
    return {std::max(0, n * 2 + (n - 1) * kSeparator), controlHeight()};
}

double CommonTabBar::segmentWidth() const {
    const int n = int(choices_.size());
    // The same width as minimum and maximum always yields the equal share, so the segments fill
    // the bar exactly.
    return n == 0 ? 0 : tabSegmentWidth(width(), width(), n, widestLabel());
}

QRectF CommonTabBar::segmentRect(int index) const {
    const int n = int(choices_.size());
    // Indexes follow the choices; only the place is mirrored. With 3 choices from right to left,
    // index 0 is drawn at place 2.
    const int visual = layoutDirection() == Qt::RightToLeft ? n - 1 - index : index;
    const double w = segmentWidth();
    const double top = (height() - controlHeight()) / 2.0;
    return QRectF(visual * (w + kSeparator), top, w, controlHeight());
}

int CommonTabBar::segmentAt(double x) const {
    return tabSegmentAt(x, segmentWidth(), int(choices_.size()), layoutDirection() == Qt::RightToLeft);
}

QRectF CommonTabBar::targetThumb() const {
    // One pixel wider on each side, so the thumb covers the separators next to it.
    return highlighted_ < 0 ? QRectF() : segmentRect(highlighted_).adjusted(-1, 0, 1, 0);
}

QRectF CommonTabBar::thumbRect() const {
    // Although const, this advances the cached slide, because painting and the animation's ticks
    // both ask for the current place.
    auto* self = const_cast<CommonTabBar*>(this);
    const QRectF target = targetThumb();
    // Nothing is sliding, or the thumb has had no place yet: it goes straight to the target.
    if (thumbController_->state() == QAbstractAnimation::Stopped || !lastThumb_.isValid()) {
        self->thumbFrom_.reset();
        self->lastThumb_ = target;
        return target;
    }
    const double c = thumbController_->value();
    // A new leg starts for a new slide, and also when the target itself moves during one, for
    // example on a resize.
    if (!thumbFrom_ || thumbTo_ != target) {
        // Start from where the thumb is, kept inside the control.
        const int n = int(choices_.size());
        const QRectF first = segmentRect(layoutDirection() == Qt::RightToLeft ? n - 1 : 0),
                     last = segmentRect(layoutDirection() == Qt::RightToLeft ? 0 : n - 1);
        QRectF from = lastThumb_;
        from.setLeft(std::max(from.left(), first.left() - 1));
        from.setRight(std::min(from.right(), last.right() + 1));
        from.setTop(first.top());
        from.setBottom(first.bottom());
        // Progress at which this leg begins. A leg started midway uses only the rest of the run,
        // and the cap at 0.999 keeps the division below from dividing by zero.
        self->thumbFromAt_ = thumbFrom_ ? std::min(c, 0.999) : 0.0;
        self->thumbFrom_ = from;
        self->thumbTo_ = target;
    }
    // Rescales the rest of the run to 0 to 1: for a leg begun at 0.4, a controller value of 0.7
    // gives 0.3 / 0.6 = 0.5.
    const double t = (c - thumbFromAt_) / (1 - thumbFromAt_);
    self->lastThumb_ = lerpRect(*thumbFrom_, thumbTo_, t);
    return lastThumb_;
}

bool CommonTabBar::animating() const {
    // Paused counts as busy too.
    const auto busy = [](const QAbstractAnimation* a) { return a->state() != QAbstractAnimation::Stopped; };
    if (busy(thumbController_) || busy(thumbScaleController_)) return true;
    for (const Segment* s : segments_)
        if (busy(s->opacityAnim) || busy(s->weightAnim) || busy(s->scaleAnim)) return true;
    return false;
}

void CommonTabBar::setHighlighted(int index) {
    if (index == highlighted_) return;
    thumbRect(); // the thumb's place now, where the new slide starts
    highlighted_ = index;
    // Makes thumbRect() begin a leg from lastThumb_, which the call above has just brought up to
    // date.
    thumbFrom_.reset();
    // If nothing was highlighted before, there is no place to slide from and the thumb appears at
    // its target.
    if (ctx_.render().active() && lastThumb_.isValid())
        thumbController_->run(0, 1);
    else
        thumbController_->stop();
    refreshSegments();
    update();
}

void CommonTabBar::setPressed(int index) {
    if (index == pressed_) return;
    pressed_ = index;
    refreshSegments();
}

void CommonTabBar::playThumbScale(bool shrink) {
    // Starts from the scale now shown, so a quick release turns the shrink around without a jump.
    thumbScaleFrom_ = thumbScale_;
    thumbScaleTo_ = shrink ? kPressedScale : 1.0;
    if (ctx_.render().active()) {
        thumbScaleController_->run(0, 1);
    } else {
        thumbScaleController_->stop();
        thumbScale_ = thumbScaleTo_;
    }
    update();
}

void CommonTabBar::refreshSegments() {
    const bool live = ctx_.render().active();
    for (int i = 0; i < segments_.size(); ++i) {
        Segment* s = segments_[i];
        // Only a pressed segment that is not highlighted is dimmed; the highlighted one shrinks
        // instead, and only if the press began on it.
        const double opacity = pressed_ == i && highlighted_ != i ? 0.2 : 1.0;
        const double weight = highlighted_ == i ? 600 : 500;
        const double scale = highlighted_ == i && pressed_ == i && startedOnSelected_ ? kPressedScale : 1.0;
        const auto ease = [live](QVariantAnimation* a, double& value, double& to, double next) {
            // Compared with the target, not the current value, so repeated calls leave a running
            // ease alone.
            if (next == to) return;
            to = next;
            a->stop();
            if (!live) {
                // No tick will deliver the value, so it is written directly.
                value = next;
                return;
            }
            a->setStartValue(value);
            a->setEndValue(next);
            a->start();
        };
        ease(s->opacityAnim, s->opacity, s->opacityTo, opacity);
        ease(s->weightAnim, s->weight, s->weightTo, weight);
        if (scale != s->scaleTo) {
            s->scaleFrom = s->scale;
            s->scaleTo = scale;
            if (live) {
                s->scaleAnim->run(0, 1);
            } else {
                s->scaleAnim->stop();
                s->scale = scale;
            }
        }
    }
    update();
}

void CommonTabBar::settle() {
    thumbController_->stop();
    thumbFrom_.reset();
    thumbScaleController_->stop();
    // Stopping leaves a value wherever it was, so each one is set to its target by hand, here and
    // in the loop.
    thumbScale_ = thumbScaleTo_;
    for (Segment* s : segments_) {
        s->opacityAnim->stop();
        s->weightAnim->stop();
        s->scaleAnim->stop();
        s->opacity = s->opacityTo;
        s->weight = s->weightTo;
        s->scale = s->scaleTo;
    }
    update();
}

void CommonTabBar::onDown(QPointF pos) {
    const int i = segmentAt(pos.x());
    // Must be set before setPressed(), whose refresh reads it to choose the segment's scale.
    startedOnSelected_ = i == highlighted_;
    setPressed(i);
    if (startedOnSelected_) playThumbScale(true);
    // setPressed() returns early when the index is unchanged, so the refresh is repeated for the
    // new startedOnSelected_.
    refreshSegments();
}

void CommonTabBar::onUpdate(QPointF pos) {
    // A drag begun on the thumb carries the highlight along with it. One begun elsewhere moves
    // only the pressed look, and the highlight waits for the release.
    if (startedOnSelected_) {
        const int i = segmentAt(pos.x());
        setHighlighted(i);
        setPressed(i);
        return;
    }
    // Distance outside the control's rectangle.
    const QRectF r = rect();
    // Each distance is 0 within the control's span. A point 30 to the right and 40 below is
    // exactly 50 away and still counts; at 41 below, 900 + 1681 exceeds 2500 and the press is
    // dropped.
    const double dx = std::max({r.left() - pos.x(), 0.0, pos.x() - r.right()});
    const double dy = std::max({r.top() - pos.y(), 0.0, pos.y() - r.bottom()});
    setPressed(dx * dx + dy * dy > kDragOutside * kDragOutside ? -1 : segmentAt(pos.x()));
}

void CommonTabBar::onEnd() {
    if (startedOnSelected_)
        playThumbScale(false);
    else if (pressed_ >= 0)
        setHighlighted(pressed_);
    // Read after the highlight may have moved, so it is the final choice.
    const int chosen = highlighted_;
    const bool differs = chosen >= 0 && indexOf(selected_) != chosen;
    startedOnSelected_ = false;
    setPressed(-1);
    refreshSegments();
    // Called last, when the press state is already cleared, since the handler may call back into
    // the bar.
    if (differs && onChanged) onChanged(choices_[chosen].value);
}

void CommonTabBar::onCancel() {
    // Also the first half of a tap: it lets the thumb grow back before onTapUp() reports the
    // choice.
    if (startedOnSelected_) playThumbScale(false);
    startedOnSelected_ = false;
    setPressed(-1);
    refreshSegments();
}

void CommonTabBar::onTapUp(QPointF pos) {
    setPressed(-1);
    const int i = segmentAt(pos.x());
    // A tap does not move the highlight itself; that happens when the owner answers with
    // setSelected(). Tapping the selected segment reports nothing.
    if (i >= 0 && i != indexOf(selected_) && onChanged) onChanged(choices_[i].value);
}

void CommonTabBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || choices_.isEmpty() || down_) return;
    down_ = true;
    dragging_ = false;
    downPos_ = e->position();
    onDown(e->position());
}

void CommonTabBar::mouseMoveEvent(QMouseEvent* e) {
    if (!down_) return;
    // Past the slop in any direction it is no longer a tap; the position then decides what is pressed.
    if (!dragging_ && (e->position() - downPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    dragging_ = true;
    onUpdate(e->position());
}

void CommonTabBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !down_) return;
    // Cleared before the choice is reported, so that a setSelected() made in response is not held
    // back as during a drag.
    down_ = false;
    if (dragging_) {
        // Takes in the release position, which may lie beyond the last move event.
        onUpdate(e->position());
        onEnd();
    } else {
        onCancel();
        onTapUp(e->position());
    }
    dragging_ = false;
}

void CommonTabBar::changeEvent(QEvent* e) {
    // Places are worked out from the direction at paint time, so a repaint is enough to mirror the
    // bar.
    if (e->type() == QEvent::LayoutDirectionChange) update();
    QWidget::changeEvent(e);
}

void CommonTabBar::paintEvent(QPaintEvent*) {
    const int n = int(choices_.size());
    if (n == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF control(0, (height() - controlHeight()) / 2.0, width(), controlHeight());
    QPainterPath clip;
    clip.addRoundedRect(control, 9, 9);
    p.setClipPath(clip);

    // Separators are transparent; the thumb, then the segments over it.
    if (highlighted_ >= 0) {
        QRectF r = thumbRect();
        const double s = thumbScale_;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int visual = rtl ? n - 1 - highlighted_ : highlighted_;
        const double w = r.width() * s, h = r.height() * s;
        // The outer segments shrink towards the bar's edge and the others towards their centre. At
        // 0.95 a 100 wide thumb keeps its left edge in first place, its right edge in last place,
        // and loses 2.5 on each side in between.
        const double left = visual == 0 ? r.left() : visual == n - 1 ? r.right() - w : r.center().x() - w / 2;
        r = QRectF(left, r.center().y() - h / 2, w, h);
        QPainterPath shadow, thumb;
        shadow.addRoundedRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), 8.5, 8.5);
        thumb.addRoundedRect(r, 8, 8);
        p.fillPath(shadow, QColor(0, 0, 0, 0x0A));
        p.fillPath(thumb, thumbColor_.value_or(ctx_.theme().color(SchemeRole::surface)));
    }
    const QColor text = ctx_.theme().color(SchemeRole::onSurface);
    for (int i = 0; i < n; ++i) {
        const Segment* s = segments_[i];
        const QRectF r = segmentRect(i);
        const int visual = layoutDirection() == Qt::RightToLeft ? n - 1 - i : i;
        // The same fixed point as the thumb's, so a pressed label and the thumb under it shrink
        // together.
        const QPointF anchor = visual == 0       ? QPointF(r.left(), r.center().y())
                               : visual == n - 1 ? QPointF(r.right(), r.center().y())
                                                 : r.center();
        p.save();
        p.translate(anchor);
        p.scale(s->scale, s->scale);
        p.translate(-anchor);
        p.setOpacity(s->opacity);
        const QFont f = labelFont(int(std::lround(s->weight)));
        p.setFont(f);
        // The label colour follows the highlight rather than selected_, so it changes as the thumb
        // is dragged.
        p.setPen(i == highlighted_ && selectedLabelColor_ ? *selectedLabelColor_ : text);
        const QString& whole = choices_[i].label;
        const QFontMetricsF fm(f);
        const QRectF room = r.adjusted(2, 0, -2, 0);
        // A label too long for one line wraps when the segment is tall enough for its lines (a long
        // translation), and is elided only when even that does not hold it.
        if (fm.horizontalAdvance(whole) > room.width()) {
            const QRectF needed = fm.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, whole);
            // Half a pixel of slack in the width absorbs rounding in the text measurement.
            if (needed.width() <= room.width() + 0.5 && needed.height() <= room.height()) {
                p.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, whole);
                // Balances the save() above, as continue skips the restore() at the end of the
                // loop.
                p.restore();
                continue;
            }
        }
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
                   fm.elidedText(whole, Qt::ElideRight, room.width()));
        p.restore();
    }
}

} // namespace qv
