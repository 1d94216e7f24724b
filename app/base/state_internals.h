/*
 * Keeps values in nodes joined by watch edges, and defines the templates that read, watch and
 * listen to them. A read, watch or listen has the container ensure a node for the provider and
 * casts it to the value type. Builds run inside tracked(); a watch made while edges are being
 * collected attaches one that makes the building node depend on the source. A store that notifies
 * hands over the previous value, and an edge's changed callback answers whether its dependent must
 * be recomputed. Listener edges queue a notice instead, with its own copies of both values.
 */
#pragma once

// Internals of the state container: the graph of nodes and watch edges behind the sources, and the template
// implementation of the interface in state.h. Include state.h, not this file.
#ifndef QUORVEL_STATE_INTERFACE
#error "include base/state.h"
#endif

namespace qv {

namespace detail {

class Node;
template <typename N> class NotifierNode;

// One watch of a node: by a node that depends on it, or by a listener.
struct Edge {
    // Not owned. The edge itself belongs to a unique_ptr elsewhere, so it must leave
    // source->watchers before it is destroyed.
    Node* source = nullptr;
    Node* dependent = nullptr; // none for a listener
    // Called after the source changed, with a pointer to the previous value; answers whether the dependent
    // must be recomputed. Empty: always. Listener edges queue their callback here and answer false.
    std::function<bool(const void* previous)> changed;
    size_t slot = 0; // position in source->watchers
};

// A vertex of the graph without its value, which ValueNode adds. Not copyable, because edges hold
// its address.
class Node {
public:
    Node(StateContainer& owner, const ProviderBase& provider) : owner(owner), provider(provider) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Builds the first value.
    virtual void initialize() = 0;
    // Builds the value again because a watched input changed.
    virtual void rebuild() = 0;
    // Builds the value afresh (invalidate()).
    virtual void invalidate() { rebuild(); }
    // Marks the node's notifier as no longer mounted.
    virtual void unmount() {}

    // Owner and provider are held by reference, so both must outlive the node.
    StateContainer& owner;
    const ProviderBase& provider;
    std::vector<Edge*> watchers;                // edges into this node
    std::vector<std::unique_ptr<Edge>> inputs;  // watches this node holds on other nodes
    std::vector<std::unique_ptr<Edge>> listens; // listeners this node holds on other nodes
    std::vector<std::function<void()>> disposers;
    // Inputs of heights 0 and 2 give 3, so the node's turn comes after both inputs have settled.
    int height = 0; // 1 + the highest input's height: recomputation runs in height order
    quint64 serial = 0;
    bool queued = false;
    bool building = false;
    // Once set, store() still replaces the value but tells nobody.
    bool released = false;
    bool releaseCheckPosted = false;
    std::unique_ptr<StateRef> ref;
};

template <typename T> class ValueNode : public Node {
public:
    using Node::Node;
    const T& value() const { return value_; }
    // Stores next; with notify, tells the watchers (after the previous value was replaced).
    void store(T next, bool notify);

protected:
    T value_{};
};

class NotifierBase;

// Resumes the one coroutine that waits for it, each time it fires.
class Wake {
public:
    // The handle is taken out before resuming, because the resumed coroutine may call next() again
    // at once and its new handle must survive. With nobody waiting, the signal is lost.
    void fire() {
        if (auto h = std::exchange(waiting_, {})) h.resume();
    }
    struct Awaiter {
        Wake* wake;
        // Suspends even right after a fire, which leaves no trace; the waiter has to check its
        // condition before it waits.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wake->waiting_ = h; }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return {this}; }

private:
    std::coroutine_handle<> waiting_;
};

} // namespace detail

inline StateContainer& StateRef::container() const {
    return node_->owner;
}
inline void StateRef::onDispose(std::function<void()> fn) {
    node_->disposers.push_back(std::move(fn));
}
inline bool StateRef::mounted() const {
    return !node_->released;
}
// Usable only after NotifierNode's constructor has set node_, so not from the notifier's own
// constructor.
inline StateRef& detail::NotifierBase::ref() const {
    return *node_->ref;
}

struct StateContainer::Access {
    static void changed(detail::Node& n, const void* previous) { n.owner.nodeChanged(n, previous); }
    static void tracked(detail::Node& n, const std::function<void()>& fn) { n.owner.tracked(n, fn); }
    static void queueNotice(detail::Node& n, std::function<void()> notice) {
        n.owner.queueNotice(std::move(notice));
    }
    static void attach(detail::Edge& e) { StateContainer::attach(e); }
    static Subscription addListener(StateContainer& c, detail::Node& source,
                                    std::function<bool(const void*)> changed, std::shared_ptr<bool> live) {
        return c.addListener(source, std::move(changed), std::move(live));
    }
};

namespace detail {

template <typename T> void ValueNode<T>::store(T next, bool notify) {
    stateOwn(next);
    if (!notify || released) {
        value_ = std::move(next);
        return;
    }
    // The old value lives in this stack frame while the change is reported. Edges get its address,
    // valid for that call alone, which is why listeners copy it into their notice.
    T previous = std::exchange(value_, std::move(next));
    StateContainer::Access::changed(*this, &previous);
}

template <typename N> class NotifierNode final : public ValueNode<typename N::State> {
public:
    using T = typename N::State;
    // The seed is cast without a check: it must point to a std::function<T()> of exactly this
    // state type and outlive the node, which keeps the pointer.
    NotifierNode(StateContainer& owner, const NotifierProvider<N>& provider, const void* seed)
        : ValueNode<T>(owner, provider), notifier_(provider.makeNotifier()),
          seed_(static_cast<const std::function<T()>*>(seed)) {
        this->ref = std::make_unique<StateRef>(*this);
        static_cast<NotifierBase&>(*notifier_).node_ = this;
    }
    ~NotifierNode() override { unmount(); }

    N& notifier() { return *notifier_; }
    // A seed takes the place of build() and runs outside tracked(). The first value is assigned
    // directly, not through store(), as there is no previous value to report.
    void initialize() override {
        if (seed_)
            this->value_ = (*seed_)();
        else
            StateContainer::Access::tracked(*this, [this] { this->value_ = notifier_->build(); });
        stateOwn(this->value_);
        didBuild();
    }
    // The next value is built beside the old one, so that updateShouldNotify() can compare the two
    // before store() replaces the old one. A false answer stores the value silently.
    void rebuild() override {
        std::optional<T> next;
        StateContainer::Access::tracked(*this, [&] { next.emplace(notifier_->build()); });
        const bool notify = notifier_->updateShouldNotify(this->value_, *next);
        this->store(std::move(*next), notify);
        didBuild();
    }
    // A seeded notifier runs its seed again instead of build(), which the seed replaces.
    void invalidate() override {
        if (!seed_) return rebuild();
        StateContainer::Access::tracked(*this, [] {}); // lets go of what the previous build set up
        T next = (*seed_)();
        const bool notify = notifier_->updateShouldNotify(this->value_, next);
        this->store(std::move(next), notify);
        didBuild();
    }
    void unmount() override { *static_cast<NotifierBase&>(*notifier_).mounted_ = false; }

private:
    void didBuild() { static_cast<NotifierBase&>(*notifier_).didBuild(); }
    std::unique_ptr<N> notifier_;
    const std::function<T()>* seed_;
};

template <typename T> class ComputedNode final : public ValueNode<T> {
public:
    ComputedNode(StateContainer& owner, const Computed<T>& provider, const void* seed)
        : ValueNode<T>(owner, provider), computed_(provider),
          seed_(static_cast<const std::function<T()>*>(seed)) {
        this->ref = std::make_unique<StateRef>(*this);
    }
    void initialize() override {
        if (seed_)
            this->value_ = (*seed_)();
        else
            StateContainer::Access::tracked(*this, [this] { this->value_ = computed_.compute(*this->ref); });
        stateOwn(this->value_);
    }
    void rebuild() override {
        std::optional<T> next;
        StateContainer::Access::tracked(*this, [&] { next.emplace(computed_.compute(*this->ref)); });
        // An equal result stops the change here: when a sum's inputs go from 2 and 3 to 1 and 4,
        // the result stays 5, nothing is stored and no watcher is told.
        if (!stateEqual(this->value_, *next)) this->store(std::move(*next), true);
    }

private:
    const Computed<T>& computed_;
    const std::function<T()>* seed_;
};

template <typename T> class AsyncComputedNode final : public ValueNode<AsyncValue<T>> {
public:
    using V = AsyncValue<T>;
    AsyncComputedNode(StateContainer& owner, const AsyncComputed<T>& provider, const void* seed)
        : ValueNode<V>(owner, provider), computed_(provider),
          seed_(static_cast<const std::function<V()>*>(seed)) {
        this->ref = std::make_unique<StateRef>(*this);
    }
    // A driver may still hold Life after the node has gone; the null tells it to drop its result.
    ~AsyncComputedNode() override { life_->node = nullptr; }

    void initialize() override {
        if (seed_) {
            this->value_ = (*seed_)();
            return;
        }
        this->value_ = start();
    }
    // Falls back to loading while the new computation runs, unless that finishes without waiting;
    // then the old value gives way directly to the new result.
    void rebuild() override {
        V next = start();
        if (!stateEqual(this->value_, next)) this->store(std::move(next), true);
    }
    void unmount() override { life_->node = nullptr; }

private:
    struct Life {
        AsyncComputedNode* node;
        // Grows with each start. If a rebuild starts run 2 while run 1 still waits, run 1's result
        // finds 2 here and is dropped.
        quint64 generation = 0;
        bool starting = false;
        std::optional<V> early; // a result that came before start() returned
    };

    // Runs the computation's synchronous part as the node's build and hands the rest to a driver; the
    // value to show now: loading, or the result when the computation did not wait.
    V start() {
        auto life = life_;
        const quint64 generation = ++life->generation;
        life->early.reset();
        life->starting = true;
        try {
            StateContainer::Access::tracked(*this, [&] {
                auto task = computed_.compute(*this->ref);
                // The returned task can be dropped: a QCoro coroutine starts at once and runs on
                // by itself to its end.
                drive(life, generation, std::move(task));
            });
        } catch (...) {
            // Left set, this flag would make the driver park later results in early, where nobody
            // collects them.
            life->starting = false;
            throw;
        }
        life->starting = false;
        if (life->early) return *std::exchange(life->early, std::nullopt);
        return V::loading();
    }

    // Static and given Life by value, so the coroutine does not depend on the node after a wait. A
    // failure of the task becomes an error value.
    static QCoro::Task<void> drive(std::shared_ptr<Life> life, quint64 generation, QCoro::Task<T> task) {
        std::optional<V> result;
        try {
            T data = co_await std::move(task);
            result.emplace(V::data(std::move(data)));
        } catch (...) {
            result.emplace(V::error(std::current_exception()));
        }
        // Must come before the node is touched: it may have been unmounted, destroyed or started
        // anew during the wait.
        if (!life->node || life->generation != generation) co_return;
        // Still inside start(), which returns this result itself; storing here would report a
        // change in the middle of the build.
        if (life->starting) {
            life->early = std::move(result);
            co_return;
        }
        AsyncComputedNode& node = *life->node;
        if (!stateEqual(node.value_, *result)) node.store(std::move(*result), true);
    }

    const AsyncComputed<T>& computed_;
    const std::function<V()>* seed_;
    std::shared_ptr<Life> life_ = std::make_shared<Life>(Life{this});
};

// Calls f with (previous, next) when it takes two arguments, else with next.
template <typename F, typename T> void invokeListener(F& f, const T& previous, const T& next) {
    if constexpr (std::is_invocable_v<F&, const T&, const T&>)
        f(previous, next);
    else
        f(next);
}

} // namespace detail

template <typename N>
std::unique_ptr<detail::Node> NotifierProvider<N>::makeNode(StateContainer& owner, const void* seed) const {
    return std::make_unique<detail::NotifierNode<N>>(owner, *this, seed);
}

template <typename T>
std::unique_ptr<detail::Node> Computed<T>::makeNode(StateContainer& owner, const void* seed) const {
    return std::make_unique<detail::ComputedNode<T>>(owner, *this, seed);
}

template <typename T>
std::unique_ptr<detail::Node> AsyncComputed<T>::makeNode(StateContainer& owner, const void* seed) const {
    return std::make_unique<detail::AsyncComputedNode<T>>(owner, *this, seed);
}

// Waits for p to have data or an error, then returns a copy of the data or rethrows the error.
// Data is checked first, so it wins if both are present.
template <typename P>
QCoro::Task<typename AsyncData<typename P::Value>::type> StateContainer::future(const P& p) {
    using V = typename P::Value;
    auto changed = std::make_shared<detail::Wake>();
    // Held for the whole wait, so that the source is not released meanwhile.
    Subscription hold = listen(p, [changed](const V&) { changed->fire(); });
    while (true) {
        // Read anew on each turn, since a change replaces the value. Nothing suspends between this
        // read and next(), so no fire is missed in between.
        const V& value = read(p);
        if (value.hasValue()) {
            auto data = *value.valueOrNull();
            co_return data;
        }
        if (value.hasError()) std::rethrow_exception(value.exception());
        co_await changed->next();
    }
}

// With no collection open this is a plain read: no edge is made and a later change recomputes
// nothing. Otherwise the edge's changed stays empty, so each reported change of the source counts.
template <typename P> const typename P::Value& StateRef::watch(const P& p) {
    using T = typename P::Value;
    auto& source = StateContainer::typed<T>(node_->owner.ensure(p));
    if (collecting_) {
        auto edge = std::make_unique<detail::Edge>();
        edge->source = &source;
        edge->dependent = node_;
        StateContainer::Access::attach(*edge);
        collecting_->push_back(std::move(edge));
    }
    return source.value();
}

// Depends on the selected part alone. With a selector for the length, a change from "ab" to "cd"
// compares 2 with 2 and leaves the dependent as it is.
template <typename P, typename F>
auto StateRef::watch(const P& p, F selector)
    -> std::decay_t<std::invoke_result_t<F&, const typename P::Value&>> {
    using T = typename P::Value;
    using S = std::decay_t<std::invoke_result_t<F&, const T&>>;
    auto& source = StateContainer::typed<T>(node_->owner.ensure(p));
    S selected = selector(source.value());
    if (collecting_) {
        auto edge = std::make_unique<detail::Edge>();
        edge->source = &source;
        edge->dependent = node_;
        edge->changed = [src = &source, selector = std::move(selector),
                         last = selected](const void*) mutable {
            S next = selector(src->value());
            if (stateEqual(last, next)) return false;
            last = std::move(next);
            return true;
        };
        StateContainer::Access::attach(*edge);
        collecting_->push_back(std::move(edge));
    }
    return selected;
}

template <typename P> const typename P::Value& StateRef::read(const P& p) {
    return StateContainer::typed<typename P::Value>(node_->owner.ensure(p)).value();
}

template <typename N> N& StateRef::notifier(const NotifierProvider<N>& p) {
    return node_->owner.notifier(p);
}

template <typename P, typename F> void StateRef::listen(const P& p, F callback) {
    using T = typename P::Value;
    auto& source = StateContainer::typed<T>(node_->owner.ensure(p));
    auto edge = std::make_unique<detail::Edge>();
    edge->source = &source;
    // Shared, so a notice that is still queued keeps the callback alive after the edge has gone.
    auto cb = std::make_shared<F>(std::move(callback));
    auto live = std::make_shared<bool>(true);
    edge->changed = [src = &source, cb, live](const void* previous) {
        // Each notice carries its own pair: changes from 1 to 2 to 3 give (1, 2) and (2, 3), even
        // if both notices run after the second change.
        StateContainer::Access::queueNotice(
            *src, [cb, live, prev = *static_cast<const T*>(previous), next = src->value()] {
                if (*live) detail::invokeListener(*cb, prev, next);
            });
        return false;
    };
    StateContainer::Access::attach(*edge);
    // Silences notices that are already queued when the disposers run.
    onDispose([live] { *live = false; });
    node_->listens.push_back(std::move(edge));
}

// Delivers like StateRef::listen(), but is held by the returned Subscription and not by a node.
template <typename P, typename F> Subscription StateContainer::listen(const P& p, F callback) {
    using T = typename P::Value;
    auto& source = typed<T>(ensure(p));
    auto cb = std::make_shared<F>(std::move(callback));
    auto live = std::make_shared<bool>(true);
    auto changed = [src = &source, cb, live](const void* previous) {
        StateContainer::Access::queueNotice(
            *src, [cb, live, prev = *static_cast<const T*>(previous), next = src->value()] {
                if (*live) detail::invokeListener(*cb, prev, next);
            });
        return false;
    };
    return addListener(source, std::move(changed), std::move(live));
}

template <typename P, typename S, typename F>
Subscription StateContainer::listen(const P& p, S selector, F callback) {
    using T = typename P::Value;
    using V = std::decay_t<std::invoke_result_t<S&, const T&>>;
    auto& source = typed<T>(ensure(p));
    auto cb = std::make_shared<F>(std::move(callback));
    auto live = std::make_shared<bool>(true);
    // Taken before the listener is added, so the first change is compared with the selection at
    // the time of listening.
    V initial = selector(source.value());
    auto changed = [src = &source, cb, live, selector = std::move(selector),
                    last = std::move(initial)](const void*) mutable {
        V next = selector(src->value());
        if (stateEqual(last, next)) return false;
        // last keeps a copy of next while the notice takes the old selection: going 1, 1, 2 queues
        // nothing for the first step and (1, 2) for the second.
        V prev = std::exchange(last, next);
        StateContainer::Access::queueNotice(*src, [cb, live, prev = std::move(prev), next = std::move(next)] {
            if (*live) detail::invokeListener(*cb, prev, next);
        });
        return false;
    };
    return addListener(source, std::move(changed), std::move(live));
}

} // namespace qv
