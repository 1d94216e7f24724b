/*
 * Drives two animated widgets by a progress from 0 to 1. For OpenContainer, open() builds a
 * ContainerRoute, which snapshots and hides the closed element; runRoute() pushes it on the
 * navigator with frame() as its transition step, waits for the page to close, shows the element
 * again and reports the result. AnimatedCrossSlide keeps its motion in value_ and the easing of
 * its size in sizeT_; setState() starts both, and apply() derives position, opacity, stacking and
 * visibility from value_ and from whether the controller runs.
 */
#include "widgets/container_transition.h"

#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace qv {

namespace {

// A child's wanted size: its hint, never below its minimum.
QSize wanted(const QWidget* c) {
    return c->sizeHint().expandedTo(c->minimumSizeHint()).expandedTo(c->minimumSize());
}

} // namespace

ContainerFrame containerTransitionFrame(qreal t, bool forward, bool interrupted, const QRectF& begin,
                                        const QRectF& end) {
    static const QEasingCurve curve = curves::legacyEase();
    static const QEasingCurve flippedCurve = curves::flipped(curve);
    // Closing plays the flipped timing, so the content fades out during the share of time it faded in.
    const bool flip = !forward && !interrupted;
    const qreal curved = flip ? flippedCurve.valueForProgress(t) : curve.valueForProgress(t);
    // Open content: hidden for the first share, fading in over 0.2, then shown; flipped, the shares swap.
    const qreal fadeStart = flip ? 0.6 : 0.2;
    // Opening at t 0.3 gives (0.3 - 0.2) / 0.2 = 0.5. On closing t falls from 1 to 0 and the ramp
    // starts at 0.6, so the page is fully shown down to 0.8, half faded at 0.7 and hidden from 0.6
    // on. The snapshot stays opaque, as the page fades over it.
    const qreal open = t < fadeStart ? 0.0 : t < fadeStart + 0.2 ? (t - fadeStart) / 0.2 : 1.0;
    return {lerpRect(begin, end, curved), open, 1.0};
}

// The route of an open container: the closed element's snapshot grows into the whole navigator with the page
// fading in over it, and shrinks back on closing.
class ContainerRoute : public QWidget {
public:
    // The order counts: measure() needs source_ and nav_, and the snapshot must be grabbed before
    // the closed element is hidden, or it would show an empty box.
    ContainerRoute(ViewContext& ctx, OpenContainer* source, Navigator* nav)
        : ctx_(ctx), source_(source), nav_(nav) {
        setObjectName(QStringLiteral("containerRoute"));
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
        measure();
        snapshot_ = source->grab();
        QPointer<ContainerRoute> self(this);
        // The page may hold this close action longer than the route lives, hence the guarded
        // pointer. pop() carries the value to the push awaited in runRoute().
        page_ = source->openBuilder_([self](std::optional<QVariant> value) {
            if (!self) return;
            if (Navigator* n = Navigator::of(self)) n->pop(std::move(value));
        });
        page_->setParent(this);
        // The closed element gives its place to an empty box of its size while the page covers it.
        source->setClosedVisible(false);
    }
    // Covers a route destroyed before its closing reached 0, which would leave the element hidden.
    ~ContainerRoute() override {
        if (source_ && !source_->closedVisible()) source_->setClosedVisible(true);
    }

    // Opening sets running_, and done_ once t reaches 1. The first step backwards decides, once,
    // whether the opening was cut short; if so, snapshot_ and begin_ stay as they were, so the
    // motion turns around without a jump.
    void frame(qreal t, bool forward) {
        if (forward) {
            running_ = true;
            if (t >= 1) {
                running_ = false;
                done_ = true;
                page_->setGeometry(rect());
                // The step before left the page clipped to the container of that moment, so the
                // mask has to go.
                page_->clearMask();
                setFadeOpacity(page_, 1);
                page_->show();
                update();
                return;
            }
        } else if (!reversing_) {
            reversing_ = true;
            interrupted_ = running_ && !done_;
            if (!interrupted_) {
                // The element may have moved while the page was open.
                measure();
                if (source_) {
                    // The content itself is grabbed, because it is hidden now and a grab of its
                    // container would leave it out. A null result keeps the old snapshot.
                    const QPixmap again = source_->closedContent()->grab();
                    if (!again.isNull()) snapshot_ = again;
                }
            }
            done_ = false;
        }
        if (!forward && t <= 0) {
            if (source_) source_->setClosedVisible(true);
        }
        const ContainerFrame f = containerTransitionFrame(t, forward, interrupted_, begin_, QRectF(rect()));
        container_ = f.rect;
        closedOpacity_ = f.closedOpacity;
        const QRect r = container_.toAlignedRect();
        // The page has the route's full size from the start and only its mask follows the
        // container, so the content is uncovered without a new layout at each step.
        page_->setGeometry(QRect(r.topLeft(), size()));
        page_->setMask(QRegion(0, 0, r.width(), r.height()));
        setFadeOpacity(page_, f.openOpacity);
        page_->setVisible(f.openOpacity > 0);
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (done_) page_->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor surface = ctx_.theme().color(SchemeRole::surface);
        if (done_) {
            p.fillRect(rect(), surface);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(container_);
        p.fillRect(container_, surface);
        // The width is checked because it divides below: an element 160 wide in a container grown
        // to 320 is drawn at scale 2.
        if (!snapshot_.isNull() && begin_.width() > 0) {
            // The closed content keeps its size, scaled to the container's width from the top-left.
            const qreal scale = container_.width() / begin_.width();
            p.setOpacity(closedOpacity_);
            p.drawPixmap(QRectF(container_.topLeft(), begin_.size() * scale), snapshot_,
                         QRectF(QPointF(0, 0), snapshot_.deviceIndependentSize()));
        }
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); } // nothing below reacts while it runs

private:
    void measure() {
        // mapTo() needs the navigator to be an ancestor of the element. If either is gone, begin_
        // keeps its last value and the page shrinks to where the element was.
        if (!source_ || !nav_) return;
        begin_ = QRectF(source_->mapTo(nav_, QPoint(0, 0)), source_->size());
    }

    ViewContext& ctx_;
    QPointer<OpenContainer> source_;
    QPointer<Navigator> nav_;
    QWidget* page_ = nullptr;
    QPixmap snapshot_;
    QRectF begin_, container_;
    qreal closedOpacity_ = 1;
    bool running_ = false, done_ = false, reversing_ = false, interrupted_ = false;
};

OpenContainer::OpenContainer(ViewContext& ctx, std::function<QWidget*(OpenAction)> closedBuilder,
                             std::function<QWidget*(CloseAction)> openBuilder, QWidget* parent)
    : QWidget(parent), ctx_(ctx), openBuilder_(std::move(openBuilder)) {
    QPointer<OpenContainer> self(this);
    closed_ = closedBuilder([self] {
        if (self) self->open();
    });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(closed_);
    // Hidden while the page is open, it keeps its place and its state.
    QSizePolicy policy = closed_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    closed_->setSizePolicy(policy);
}

OpenContainer::~OpenContainer() = default;

// Repeated calls do nothing, so the last closing step, the route's destructor and runRoute() can
// each ask for the element back.
void OpenContainer::setClosedVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    closed_->setVisible(visible);
}

// A left press that the closed content left unhandled is accepted, because Qt then sends the
// release here too; an ignored press would go on to the parent.
void OpenContainer::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        e->accept();
    else
        QWidget::mousePressEvent(e);
}

void OpenContainer::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        open();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void OpenContainer::open() {
    if (open_) return;
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    // Set before the push, so a second tap during the transition does nothing; runRoute() clears
    // it after the page has closed.
    open_ = true;
    runRoute(QPointer<OpenContainer>(this), nav, new ContainerRoute(ctx_, this, nav));
}

// The coroutine runs on after open() has returned and may outlive the container, so it is static,
// holds a guarded pointer by value and checks it again after the wait. open() passes a
// ContainerRoute as the page, which the cast relies on.
QCoro::Task<void> OpenContainer::runRoute(QPointer<OpenContainer> self, Navigator* nav, QWidget* page) {
    auto* route = static_cast<ContainerRoute*>(page);
    QPointer<ContainerRoute> guard(route);
    RouteTransition transition{self->transitionDuration(), [guard](qreal t, bool forward) {
                                   if (guard) guard->frame(t, forward);
                               }};
    auto pushed = nav->push(route, std::move(transition));
    const std::optional<QVariant> result = co_await std::move(pushed);
    if (!self) co_return;
    // Cleared before the callback, so onClosed can open the container again.
    self->open_ = false;
    self->setClosedVisible(true);
    if (self->onClosed) self->onClosed(result);
}

AnimatedCrossSlide::AnimatedCrossSlide(ViewContext& ctx, QWidget* first, QWidget* second,
                                       CrossSlideState state, QWidget* parent)
    : QWidget(parent), ctx_(ctx), first_(first), second_(second), state_(state) {
    first_->setParent(this);
    second_->setParent(this);
    value_ = state == CrossSlideState::showSecond ? 1 : 0;
    forward_ = value_ >= 1;
    controller_ = new QVariantAnimation(this);
    controller_->setObjectName(QStringLiteral("crossSlideController"));
    connect(controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toReal();
        apply();
    });
    // The last value arrives while the controller still counts as running; only this call, after
    // it has stopped, hides the child below.
    connect(controller_, &QAbstractAnimation::finished, this, [this] { apply(); });
    sizeAnim_ = new QVariantAnimation(this);
    sizeAnim_->setDuration(250);
    sizeAnim_->setStartValue(0.0);
    sizeAnim_->setEndValue(1.0);
    connect(sizeAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        sizeT_ = v.toReal();
        updateGeometry();
    });
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active) settle();
    });
    apply();
}

// value_ and the animations are left alone, so the new child takes over the place and opacity of
// the old one. It must not be null.
void AnimatedCrossSlide::setSecond(QWidget* second) {
    if (second == second_) return;
    QWidget* previous = std::exchange(second_, second);
    second_->setParent(this);
    previous->hide();
    // Deferred, since the swap may come from an event the old child is still handling.
    previous->deleteLater();
    apply();
    updateGeometry();
}

bool AnimatedCrossSlide::animating() const {
    return controller_->state() != QAbstractAnimation::Stopped;
}

void AnimatedCrossSlide::setState(CrossSlideState state) {
    if (state == state_) return;
    state_ = state;
    const qreal target = state == CrossSlideState::showSecond ? 1 : 0;
    forward_ = target >= 1;
    // The size eases from what is on screen, which mid-way may match neither child.
    sizeFrom_ = size();
    controller_->stop();
    sizeAnim_->stop();
    // While rendering is inactive the switch is made at once, with no animation started.
    if (!ctx_.render().active()) {
        value_ = target;
        sizeT_ = 1;
        apply();
        updateGeometry();
        return;
    }
    // From where it is: switching back mid-way turns the running motion around.
    controller_->setStartValue(value_);
    controller_->setEndValue(target);
    controller_->setDuration(std::max(1, int(std::lround(250 * std::abs(target - value_)))));
    sizeT_ = 0;
    controller_->start();
    sizeAnim_->start();
    apply();
}

// Jumps to the end of the current state when rendering becomes inactive. The controller has to
// stop before apply(), which keeps both children visible as long as it runs.
void AnimatedCrossSlide::settle() {
    if (!animating() && sizeAnim_->state() == QAbstractAnimation::Stopped) return;
    controller_->stop();
    sizeAnim_->stop();
    value_ = state_ == CrossSlideState::showSecond ? 1 : 0;
    sizeT_ = 1;
    apply();
    updateGeometry();
}

// The target is the child being moved to, even while both are visible. Going from 200 high to 300,
// sizeT_ 0.5 gives 250. sizeFrom_ is invalid until the first setState(), and the target then
// counts as it is.
QSize AnimatedCrossSlide::sizeHint() const {
    const bool running = animating();
    QWidget* top = (running ? forward_ : value_ >= 1) ? second_ : first_;
    const QSize target = wanted(top);
    if (sizeT_ >= 1 || !sizeFrom_.isValid()) return target;
    return QSize(int(std::lround(sizeFrom_.width() + (target.width() - sizeFrom_.width()) * sizeT_)),
                 int(std::lround(sizeFrom_.height() + (target.height() - sizeFrom_.height()) * sizeT_)));
}

void AnimatedCrossSlide::resizeEvent(QResizeEvent*) {
    apply();
}

void AnimatedCrossSlide::apply() {
    static const QEasingCurve easeOut = curves::easeOut();
    const bool running = animating();
    // During a run the child being moved to is on top from the start, whatever value_ is; at rest
    // value_ decides.
    const bool secondOnTop = running ? forward_ : value_ >= 1;
    QWidget* top = secondOnTop ? second_ : first_;
    QWidget* below = secondOnTop ? first_ : second_;
    // With a width of 400 and value_ 0.25 the first child lies at -100 with opacity 0.75, while
    // the second follows the ease-out curve.
    const qreal firstAnim = 1 - value_, secondAnim = easeOut.valueForProgress(value_);
    const int w = width();
    const auto heightOf = [w](QWidget* c) {
        return std::max(c->hasHeightForWidth() ? c->heightForWidth(w) : wanted(c).height(),
                        c->minimumHeight());
    };
    // Offsets in units of the child's own width: the first leaves to the left, the second comes from the
    // right.
    first_->setGeometry(int(std::lround(-(1 - firstAnim) * w)), 0, w, heightOf(first_));
    second_->setGeometry(int(std::lround((1 - secondAnim) * w)), 0, w, heightOf(second_));
    setFadeOpacity(first_, firstAnim);
    setFadeOpacity(second_, secondAnim);
    top->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    below->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Focus is handed over before the child below is hidden, as Qt would otherwise pass it along
    // the tab order.
    if (below->isAncestorOf(focusWidget()) || below->hasFocus()) top->setFocus();
    top->raise();
    top->show();
    // The child below takes part only while the motion runs.
    below->setVisible(running);
}

} // namespace qv
