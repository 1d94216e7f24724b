/*
 * Runs a page stack inside an overlay layer and decides what leaving means at each depth. On its
 * first show the sheet finds its OverlayLayer and takes over the layer's guard and mouse presses,
 * so requests to leave come to the sheet instead of closing the layer. Back requests go to the
 * navigator while a sub-page is open and to the exit check otherwise. While the question of an
 * outside press is open, asking_ makes both routes ignore further requests. setFirstPage() has to
 * come before push().
 */
#include "widgets/nested_sheet.h"

#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/page_transition.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace qv {

namespace {

// The sliding transition, faded in on the way in (exponential ease-in) and out while covered (exponential
// ease-out).
void fadeWithSlide(QWidget* page) {
    static const QEasingCurve fadeIn(QEasingCurve::InExpo), fadeOut(QEasingCurve::OutExpo);
    const CommonPageTransition* t = CommonPageTransition::of(page);
    if (!t) return;
    // The factors multiply, so either role can hide the page. Halfway in (primary 0.5, secondary
    // 0) the opacity is about 0.03, and halfway covered (1 and 0.5) it is about 0.03 too: the two
    // pages hardly show through each other.
    setFadeOpacity(page,
                   fadeIn.valueForProgress(t->primary()) * (1 - fadeOut.valueForProgress(t->secondary())));
}

void slideWhenCovered(QWidget* page) {
    // Attached before the callback is set, since the callback uses of() without checking it.
    CommonPageTransition::attach(page);
    QPointer<QWidget> at(page);
    Navigator::setCoveredTransition(page, [at](qreal progress, bool forward) {
        if (!at) return;
        CommonPageTransition::of(at)->setSecondary(progress, forward);
        fadeWithSlide(at);
    });
}

} // namespace

RouteTransition fadeAndSlideTransition(QWidget* page, int durationMs) {
    // The page needs both roles: the frame below moves it in and out, while this prepares it for
    // being covered by a further page.
    slideWhenCovered(page);
    QPointer<QWidget> at(page);
    return RouteTransition{durationMs, [at](qreal progress, bool forward) {
                               if (!at) return;
                               CommonPageTransition::of(at)->setPrimary(progress, forward);
                               fadeWithSlide(at);
                           }};
}

NestedSheet::NestedSheet(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("nestedSheet"));
    setFocusPolicy(Qt::StrongFocus);
}

// A filter goes with its object; the layer may be half destroyed by now.
NestedSheet::~NestedSheet() = default;

void NestedSheet::setFirstPage(QWidget* page) {
    if (navigator_) return;
    navigator_ = new Navigator(ctx_, page, this);
    // The first page enters without a transition, so its covered role is set here.
    slideWhenCovered(page);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(navigator_);
}

QCoro::Task<std::optional<QVariant>> NestedSheet::push(QWidget* page) {
    if (!navigator_) {
        // push() owns the page from the call on, so it is deleted when there is no stack to take
        // it.
        delete page;
        co_return std::nullopt;
    }
    if (const SheetProvider* sp = SheetProvider::of(this)) sp->copyWith(page, {});
    auto pushed = navigator_->push(page, fadeAndSlideTransition(page));
    std::optional<QVariant> result = co_await std::move(pushed);
    co_return result;
}

QSize NestedSheet::sizeHint() const {
    const QWidget* top = window();
    // A window 1000 high gives 850; with no window around the sheet, 760 gives 646.
    const int height = top && top != this ? top->height() : 760;
    return {400, height * 85 / 100};
}

NestedSheet* NestedSheet::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* s = qobject_cast<NestedSheet*>(const_cast<QWidget*>(p))) return s;
    return nullptr;
}

void NestedSheet::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (layer_) return;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* layer = qobject_cast<OverlayLayer*>(p)) {
            layer_ = layer;
            break;
        }
    if (!layer_) return;
    // Back requests reach the layer's guard; presses outside are taken before the layer sees them.
    QPointer<NestedSheet> self(this);
    // The answer is false in every case, so the layer's dismiss() stops there and handlePop()
    // decides.
    layer_->guard = [self] {
        if (self) self->handlePop();
        return false;
    };
    layer_->installEventFilter(this);
}

bool NestedSheet::eventFilter(QObject* watched, QEvent* e) {
    // Only presses are looked at: other events also come while the layer is being destroyed.
    if (e->type() == QEvent::MouseButtonPress) {
        auto* layer = qobject_cast<OverlayLayer*>(watched);
        const auto* m = static_cast<QMouseEvent*>(e);
        if (layer && layer == layer_ && layer->content() &&
            !layer->content()->geometry().contains(m->position().toPoint())) {
            // Consumed here, or the layer's own press handler would run dismiss() and, through the
            // guard, pop just one page without asking.
            handleClose();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void NestedSheet::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        handlePop();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void NestedSheet::handlePop() {
    if (asking_) return;
    if (canPop()) {
        navigator_->back();
        return;
    }
    exit();
}

void NestedSheet::handleClose() {
    if (asking_) return;
    if (!canPop()) {
        exit();
        return;
    }
    runForView(closeAfterAsking(), this, [] {});
}

QCoro::Task<void> NestedSheet::closeAfterAsking() {
    QPointer<NestedSheet> self(this);
    asking_ = true;
    auto asking = ctx_.elements().showMessage(ctx_.l10n().confirmExitWindow());
    const std::optional<bool> answer = co_await std::move(asking);
    // The sheet may be destroyed while the question is open, so this comes before any member is
    // touched. Both a "no" and no answer keep the sheet open.
    if (!self) co_return;
    asking_ = false;
    if (answer != true) co_return;
    exit();
}

void NestedSheet::exit() {
    if (onExit)
        onExit();
    else
        close();
}

void NestedSheet::close(std::optional<QVariant> result) {
    if (layer_) {
        layer_->guard = {};
        layer_->close(std::move(result));
    } else {
        safeNestedPop(this, std::move(result));
    }
}

} // namespace qv
