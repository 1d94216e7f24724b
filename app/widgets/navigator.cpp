#include "widgets/navigator.h"

#include "widgets/element_host.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/view_context.h"

#include <algorithm>

namespace qv {

namespace {

// A function kept on a widget as a named child object, so that it goes with the widget.
template <typename F> class FunctionHolder : public QObject {
public:
    FunctionHolder(QObject* owner, const char* name, F fn) : QObject(owner), fn(std::move(fn)) {
        setObjectName(QString::fromLatin1(name));
    }
    F fn;
};
using GuardHolder = FunctionHolder<std::function<bool()>>;
using PopHolder = FunctionHolder<std::function<void(std::optional<QVariant>)>>;
using CoveredHolder = FunctionHolder<std::function<void(qreal, bool)>>;
constexpr const char* kGuardName = "qv-back-guard";
constexpr const char* kCoveredName = "qv-covered-transition";
constexpr const char* kPopName = "qv-nested-pop";

// The pages opened from a sheet: a navigator where the window's pages lie (under its title bar), above the
// sheet's layer. It draws nothing itself; the window's back and Esc go to its navigator's back.
// The host lies under the window's title bar, as the window's pages do: the layer's content is the whole
// layer.
class WindowPagesLayer : public OverlayLayer {
public:
    explicit WindowPagesLayer(ViewContext& ctx)
        : OverlayLayer(ctx, Options{.barrier = false, .dismissible = true, .entrance = Entrance::none}) {
        setObjectName(QStringLiteral("windowPagesLayer"));
    }

protected:
    QRect contentGeometry(const QSize& layerSize) const override { return QRect(QPoint(), layerSize); }
};

template <typename H> H* holderOf(const QObject* o, const char* name) {
    for (QObject* child : o->children())
        if (child->objectName() == QLatin1String(name)) return static_cast<H*>(child);
    return nullptr;
}

} // namespace

Navigator::Navigator(ViewContext& ctx, QWidget* root, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("navigator"));
    root->setParent(this);
    root->setGeometry(rect());
    root->show();
    pages_.append(Entry{root, false, {}});
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
    // While rendering pauses a running transition lands at its end, so no timer is left ticking.
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active) finishTransition();
    });
}

Navigator::~Navigator() {
    anim_.stop();
    QList<Entry> open = std::exchange(pages_, {});
    for (qsizetype i = open.size() - 1; i >= 0; --i)
        open[i].done.complete(std::nullopt);
}

void Navigator::resizeEvent(QResizeEvent*) {
    for (const auto& e : pages_)
        if (e.page) e.page->resize(size());
    place(anim_.state() == QAbstractAnimation::Running ? anim_.currentValue().toReal() : 1.0);
}

void Navigator::place(qreal progress) {
    if (pages_.isEmpty()) return;
    const Entry& top = pages_.last();
    if (!top.page) return;
    if (top.transition.frame) {
        top.transition.frame(progress, !popping_);
        if (pages_.size() > 1 && pages_[pages_.size() - 2].page)
            if (auto* covered = holderOf<CoveredHolder>(pages_[pages_.size() - 2].page, kCoveredName))
                covered->fn(progress, !popping_);
        return;
    }
    if (top.mobile) {
        // The shared-axis slide: the new page comes in from the trailing edge while fading in, the one below
        // moves a third of the way out.
        const int dx = int((1 - progress) * width() * 0.3);
        const int sign = layoutDirection() == Qt::RightToLeft ? -1 : 1;
        top.page->move(sign * dx, 0);
        if (pages_.size() > 1 && pages_[pages_.size() - 2].page)
            pages_[pages_.size() - 2].page->move(-sign * int(progress * width() * 0.3 / 3), 0);
    } else {
        top.page->move(0, 0);
    }
    setFadeOpacity(top.page, progress);
}

QCoro::Task<std::optional<QVariant>> Navigator::push(QWidget* page, bool mobile) {
    return pushEntry(page, mobile, {});
}

QCoro::Task<std::optional<QVariant>> Navigator::push(QWidget* page, RouteTransition transition) {
    return pushEntry(page, false, std::move(transition));
}

QCoro::Task<std::optional<QVariant>> Navigator::pushEntry(QWidget* page, bool mobile,
                                                          RouteTransition transition) {
    // A route still running lands first: a page cut short on its way in would stay faded under the new one,
    // and a pop cut short would keep its page on the stack and refuse every later pop.
    finishTransition();
    const bool custom = bool(transition.frame);
    const int duration = transition.duration;
    Entry entry{page, mobile, {}, std::move(transition)};
    auto done = entry.done;
    page->setParent(this);
    page->setGeometry(rect());
    pages_.append(entry);
    page->show();
    page->raise();
    page->setFocus();
    emit depthChanged(depth());
    anim_.stop();
    disconnect(&anim_, &QVariantAnimation::finished, this, nullptr);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(custom ? duration : mobile ? 300 : 200);
    anim_.setEasingCurve(custom   ? QEasingCurve(QEasingCurve::Linear)
                         : mobile ? curves::legacyEase()
                                  : curves::easeOut());
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Pages fully covered need no painting.
        for (int i = 0; i + 1 < pages_.size(); ++i)
            if (pages_[i].page) pages_[i].page->hide();
    });
    place(0);
    anim_.start();
    if (!ctx_.render().active()) finishTransition();
    const std::optional<QVariant> result = co_await done;
    co_return result;
}

void Navigator::pop(std::optional<QVariant> result) {
    if (!canPop() || popping_) return;
    popping_ = true;
    popResult_ = std::move(result);
    if (pages_.size() > 1 && pages_[pages_.size() - 2].page) pages_[pages_.size() - 2].page->show();
    // From where the top page's entrance is while it runs, else from fully in. A stopped animation keeps the
    // end of the route it ran last, 0 after another pop: a pop from there draws no frame, and the page below
    // stays as it was while covered (faded out, a third aside).
    const qreal from = anim_.state() == QAbstractAnimation::Running ? anim_.currentValue().toReal() : 1.0;
    anim_.stop();
    disconnect(&anim_, &QVariantAnimation::finished, this, nullptr);
    anim_.setStartValue(from);
    anim_.setEndValue(0.0);
    const Entry& top = pages_.last();
    if (top.transition.frame) {
        anim_.setDuration(top.transition.duration);
        anim_.setEasingCurve(QEasingCurve::Linear);
    } else {
        anim_.setDuration(top.mobile ? 250 : 150);
    }
    connect(&anim_, &QVariantAnimation::finished, this, [this] { finishPop(); });
    anim_.start();
    if (!ctx_.render().active()) finishTransition();
}

void Navigator::finishTransition() {
    if (anim_.state() != QAbstractAnimation::Stopped) anim_.setCurrentTime(anim_.totalDuration());
}

void Navigator::finishPop() {
    popping_ = false;
    Entry top = pages_.takeLast();
    if (QWidget* below = current()) {
        below->move(0, 0);
        below->show();
        below->setFocus();
    }
    if (top.page) top.page->deleteLater();
    emit depthChanged(depth());
    top.done.complete(std::exchange(popResult_, std::nullopt));
}

void Navigator::popToRoot() {
    if (!canPop()) return;
    anim_.stop();
    disconnect(&anim_, &QVariantAnimation::finished, this, nullptr);
    popping_ = false;
    popResult_.reset();
    QList<Entry> gone;
    while (pages_.size() > 1)
        gone.append(pages_.takeLast());
    if (QWidget* r = root()) {
        setFadeOpacity(r, 1);
        r->move(0, 0);
        r->show();
        r->setFocus();
    }
    emit depthChanged(depth());
    for (Entry& e : gone) {
        if (e.page) e.page->deleteLater();
        e.done.complete(std::nullopt);
    }
}

bool Navigator::back() {
    if (!canPop()) return false;
    if (QWidget* page = current()) {
        // Guards inside the page first (a search field in the page's scaffold), the page's own last; the
        // first that refuses keeps the page.
        QList<std::pair<int, GuardHolder*>> guards;
        for (QObject* o : page->findChildren<QObject*>(QLatin1String(kGuardName))) {
            int depth = 0;
            for (const QObject* p = o; p && p != page; p = p->parent())
                ++depth;
            guards.append({depth, static_cast<GuardHolder*>(o)});
        }
        std::stable_sort(guards.begin(), guards.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [depth, g] : guards)
            if (g->fn && !g->fn()) return true;
    }
    pop(std::nullopt);
    return true;
}

void Navigator::setBackGuard(QWidget* page, std::function<bool()> guard) {
    if (auto* old = holderOf<GuardHolder>(page, kGuardName)) delete old;
    if (guard) new GuardHolder(page, kGuardName, std::move(guard));
}

void Navigator::setCoveredTransition(QWidget* page, std::function<void(qreal, bool)> frame) {
    if (auto* old = holderOf<CoveredHolder>(page, kCoveredName)) delete old;
    if (frame) new CoveredHolder(page, kCoveredName, std::move(frame));
}

Navigator* Navigator::of(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* n = qobject_cast<Navigator*>(p)) return n;
    return nullptr;
}

void setNestedPopCallback(QWidget* container, std::function<void(std::optional<QVariant>)> pop) {
    if (auto* old = holderOf<PopHolder>(container, kPopName)) delete old;
    if (pop) new PopHolder(container, kPopName, std::move(pop));
}

void safeNestedPop(QWidget* w, std::optional<QVariant> result) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* h = holderOf<PopHolder>(p, kPopName); h && h->fn) {
            h->fn(std::move(result));
            return;
        }
    }
    if (Navigator* n = Navigator::of(w)) n->pop(std::move(result));
}

QCoro::Task<void> safeNestedPopAndWait(QWidget* w, std::optional<QVariant> result) {
    // The layer whose own pop callback the pop reaches (not a page inside it).
    OverlayLayer* layer = nullptr;
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* h = holderOf<PopHolder>(p, kPopName); h && h->fn) {
            layer = qobject_cast<OverlayLayer*>(p);
            break;
        }
    }
    // A copy: it outlives the layer, which deletes itself once it has gone.
    const std::optional<Completion<std::optional<QVariant>>> gone =
        layer ? std::optional(layer->finished()) : std::nullopt;
    safeNestedPop(w, std::move(result));
    if (gone) co_await *gone;
}

QCoro::Task<std::optional<QVariant>> pushPage(ViewContext& ctx, const QWidget* from, QWidget* page) {
    return pushPage(ctx, from, page, ctx.elements().isMobileView());
}

QCoro::Task<std::optional<QVariant>> pushPage(ViewContext& ctx, const QWidget* from, QWidget* page,
                                              bool mobile) {
    if (Navigator* nav = Navigator::of(from)) {
        auto pushed = nav->push(page, mobile);
        std::optional<QVariant> result = co_await std::move(pushed);
        co_return result;
    }
    OverlayHost* host = ctx.overlay();
    if (!host) {
        delete page;
        co_return std::nullopt;
    }
    // The root is an empty, transparent page: while the page comes and goes the sheet shows through.
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("windowPagesRoot"));
    auto* nav = new Navigator(ctx, root);
    auto* layer = new WindowPagesLayer(ctx);
    layer->setContent(nav);
    const QPointer<Navigator> pages(nav);
    layer->guard = [pages] {
        if (pages) pages->back();
        return false; // the layer goes once the page has been popped
    };
    // Nothing here touches the layer once the page is done: a layer torn down with the window ends the push
    // from its navigator's destructor.
    QObject::connect(nav, &Navigator::depthChanged, layer, [layer](int depth) {
        if (depth == 1) layer->close();
    });
    runForView<std::optional<QVariant>>(host->open(layer), host, [](std::optional<QVariant>) {});
    auto pushed = nav->push(page, mobile);
    std::optional<QVariant> result = co_await std::move(pushed);
    co_return result;
}

} // namespace qv
