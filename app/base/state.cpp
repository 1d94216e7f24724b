/*
 * Builds state values on first use, recomputes those whose watched inputs change, then calls the
 * listeners. ensure() finds or builds a node, tracked() runs a build and replaces its input edges,
 * and nodeChanged() queues dependents, which settle() rebuilds by height before it delivers
 * notices. A container and its nested scopes share one scheduler and so one queue. When detach()
 * removes the last watcher of a source that lives only while watched, release() disposes it and
 * leaves the memory to a later turn of the event loop.
 */
#include "base/state.h"

#include "base/redact.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <deque>

namespace qv {

using detail::Edge;
using detail::Node;

// What a container and its nested scopes share: the queue of sources to recompute, the listener calls
// waiting to be delivered, released nodes waiting to be freed, and the object that posts to their thread.
struct StateContainer::Scheduler {
    std::vector<Node*> heap; // min-heap by height
    std::deque<std::function<void()>> notices;
    std::vector<std::unique_ptr<Node>> graveyard;
    bool propagating = false;
    bool flushing = false;
    bool purgePosted = false;
    // Both belong to the thread that makes the scheduler, so calls queued on context run in that
    // thread's event loop.
    QThread* thread = QThread::currentThread();
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    static bool higher(const Node* a, const Node* b) { return a->height > b->height; }
    void enqueue(Node* n) {
        if (n->queued) return;
        n->queued = true;
        heap.push_back(n);
        std::push_heap(heap.begin(), heap.end(), higher);
    }
    Node* pop() {
        std::pop_heap(heap.begin(), heap.end(), higher);
        Node* n = heap.back();
        heap.pop_back();
        n->queued = false;
        return n;
    }
};

StateContainer::StateContainer(QList<StateSeed> seeds)
    : scheduler_(std::make_shared<Scheduler>()), self_(std::make_shared<StateContainer*>(this)) {
    for (auto& s : seeds)
        seeds_[s.provider] = std::move(s.build);
}

// Sharing the scheduler puts changes in either scope through one queue. parent_ is a plain
// pointer, so the parent must outlive this scope.
StateContainer::StateContainer(StateContainer& parent, QList<StateSeed> seeds)
    : parent_(&parent), scheduler_(parent.scheduler_), self_(std::make_shared<StateContainer*>(this)) {
    for (auto& s : seeds)
        seeds_[s.provider] = std::move(s.build);
}

StateContainer::~StateContainer() {
    auto& s = *scheduler_;
    std::vector<Node*> order;
    order.reserve(nodes_.size());
    for (auto& entry : nodes_)
        order.push_back(entry.second.get());
    std::sort(order.begin(), order.end(), [](const Node* a, const Node* b) { return a->serial > b->serial; });
    // Newest first, so that a source is disposed before the sources it was built from.
    for (Node* n : order) {
        n->released = true;
        runDisposers(*n);
        n->unmount();
    }
    // A nested scope's sources may watch the parent's: let go of those.
    for (Node* n : order) {
        // Edges between this container's own nodes go with them, but an edge to a parent's source
        // would leave a dangling pointer in that source's watcher list.
        for (auto* edges : {&n->inputs, &n->listens})
            for (auto& e : *edges)
                if (e->source && &e->source->owner != this) detach(*e);
    }
    // The scheduler may live on with other scopes, so this container's nodes must leave its queue
    // and graveyard. Erasing breaks the heap order, hence make_heap.
    std::erase_if(s.heap, [this](const Node* n) { return &n->owner == this; });
    std::make_heap(s.heap.begin(), s.heap.end(), Scheduler::higher);
    std::erase_if(s.graveyard, [this](const std::unique_ptr<Node>& n) { return &n->owner == this; });
    self_.reset();
    listeners_.clear();
    nodes_.clear();
}

void StateContainer::assertThread() const {
    Q_ASSERT_X(QThread::currentThread() == scheduler_->thread, "StateContainer",
               "state is read and written on the thread that made the container");
}

Node& StateContainer::ensure(const ProviderBase& p) {
    assertThread();
    if (auto it = nodes_.find(&p); it != nodes_.end()) {
        if (it->second->building)
            throw std::logic_error("state source reads itself while building: " + p.toString().toStdString());
        return *it->second;
    }
    // A seed makes the source local to this scope; without one the lookup climbs, and the
    // outermost container builds the source with no seed.
    auto seed = seeds_.find(&p);
    if (seed == seeds_.end() && parent_) return parent_->ensure(p);

    auto made = p.makeNode(*this, seed == seeds_.end() ? nullptr : seed->second.get());
    made->serial = ++serial_;
    Node& n = *made;
    // Registered before it is built, so that a build that reads its own source finds the building
    // flag above and throws instead of recursing without end.
    nodes_.emplace(&p, std::move(made));
    try {
        n.initialize();
    } catch (...) {
        n.released = true;
        runDisposers(n);
        n.unmount();
        for (auto* edges : {&n.inputs, &n.listens})
            for (auto& e : *edges)
                detach(*e);
        std::erase(scheduler_->heap, &n);
        std::make_heap(scheduler_->heap.begin(), scheduler_->heap.end(), Scheduler::higher);
        nodes_.erase(&p);
        throw;
    }
    postReleaseCheck(n);
    return n;
}

void StateContainer::invalidate(const ProviderBase& p) {
    assertThread();
    auto it = nodes_.find(&p);
    if (it == nodes_.end()) {
        // Follows the rule of ensure(): a source seeded here but not yet built must not reset the
        // parent's.
        if (parent_ && !seeds_.count(&p)) parent_->invalidate(p);
        return;
    }
    Node& n = *it->second;
    if (n.released || n.building) return;
    n.invalidate();
}

bool StateContainer::contains(const ProviderBase& p) const {
    if (nodes_.count(&p)) return true;
    return !seeds_.count(&p) && parent_ && parent_->contains(p);
}

void StateContainer::attach(Edge& edge) {
    auto& watchers = edge.source->watchers;
    edge.slot = watchers.size();
    watchers.push_back(&edge);
}

void StateContainer::detach(Edge& edge) {
    Node* source = edge.source;
    if (!source) return;
    auto& watchers = source->watchers;
    const size_t slot = edge.slot;
    Q_ASSERT(slot < watchers.size() && watchers[slot] == &edge);
    // The last edge fills the gap, so nothing is shifted: removing a from [a, b, c] gives [c, b]
    // with c at slot 0. Watcher order is therefore not kept.
    watchers[slot] = watchers.back();
    watchers[slot]->slot = slot;
    watchers.pop_back();
    edge.source = nullptr;
    if (watchers.empty() && source->provider.releasedWhenUnwatched() && !source->released)
        source->owner.release(*source);
}

void StateContainer::tracked(Node& node, const std::function<void()>& fn) {
    if (node.building)
        throw std::logic_error("state source builds itself: " + node.provider.toString().toStdString());
    // What the previous build set up goes before the new build.
    runDisposers(node);
    auto oldListens = std::move(node.listens);
    node.listens.clear();

    std::vector<std::unique_ptr<Edge>> fresh;
    node.ref->collecting_ = &fresh;
    node.building = true;
    try {
        fn();
    } catch (...) {
        node.building = false;
        node.ref->collecting_ = nullptr;
        // Only the new edges and old listeners go. The old inputs stay attached, so a later change
        // of one can queue this source for another try.
        for (auto& e : fresh)
            detach(*e);
        for (auto& e : oldListens)
            detach(*e);
        throw;
    }
    node.building = false;
    node.ref->collecting_ = nullptr;
    // Let go of the old inputs only now, so that an input watched again is not released in between.
    std::swap(node.inputs, fresh);
    for (auto& e : fresh)
        detach(*e);
    for (auto& e : oldListens)
        detach(*e);

    // A source stands one above its highest input: inputs at heights 0 and 2 give 3, no inputs
    // give 0. As lower heights are rebuilt first, a source with two changed inputs runs after
    // both.
    int height = 0;
    for (auto& e : node.inputs)
        height = std::max(height, e->source->height + 1);
    if (height > node.height)
        raiseHeight(node, height);
    else
        node.height = height;
}

void StateContainer::raiseHeight(Node& node, int height, int depth) {
    // Dependents must stay above this node, so a rise spreads through them until it meets one
    // already high enough. In a cycle it would go on forever, which the depth limit turns into an
    // error.
    if (depth > 10000) throw std::logic_error("state sources watch each other in a cycle");
    if (node.height >= height) return;
    node.height = height;
    for (Edge* e : node.watchers)
        if (e->dependent) raiseHeight(*e->dependent, height + 1, depth + 1);
    // Heights changed under the queue, so the outermost call restores the heap order once.
    if (depth == 0 && !scheduler_->heap.empty())
        std::make_heap(scheduler_->heap.begin(), scheduler_->heap.end(), Scheduler::higher);
}

void StateContainer::nodeChanged(Node& node, const void* previous) {
    assertThread();
    auto& s = *scheduler_;
    for (size_t i = 0; i < node.watchers.size(); ++i) {
        Edge* e = node.watchers[i];
        // An edge without a test counts as changed. A listener's edge has no dependent, so calling
        // its test is all that happens to it here.
        const bool recompute = e->changed ? e->changed(previous) : true;
        if (recompute && e->dependent) s.enqueue(e->dependent);
    }
    settle();
}

void StateContainer::settle() {
    auto keep = scheduler_; // a listener may destroy this container
    auto& s = *keep;
    std::exception_ptr failure;
    // A write made during a rebuild only adds to the queue, which the outer loop empties. One made
    // by a listener recomputes at once, but its notices wait for the outer flush.
    if (!s.propagating) {
        s.propagating = true;
        while (!s.heap.empty()) {
            Node* n = s.pop();
            if (n->released) continue;
            try {
                n->rebuild();
            } catch (...) {
                // The source keeps its previous value; the writer learns of the failure.
                if (!failure) failure = std::current_exception();
            }
        }
        s.propagating = false;
    }
    if (!s.flushing && !s.propagating) {
        s.flushing = true;
        while (!s.notices.empty()) {
            auto notice = std::move(s.notices.front());
            s.notices.pop_front();
            try {
                notice();
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        s.flushing = false;
    }
    if (failure) std::rethrow_exception(failure);
}

void StateContainer::queueNotice(std::function<void()> notice) {
    scheduler_->notices.push_back(std::move(notice));
}

void StateContainer::runDisposers(Node& node) {
    // Moved out first, so each hook runs at most once even if one leads back here.
    auto hooks = std::move(node.disposers);
    node.disposers.clear();
    for (auto& hook : hooks) {
        try {
            hook();
        } catch (const std::exception& e) {
            qWarning("%s", qPrintable(redactSecrets(
                               QStringLiteral("disposal of %1 failed: %2")
                                   .arg(node.provider.toString(), QString::fromUtf8(e.what())))));
        }
    }
}

void StateContainer::release(Node& node) {
    // Marked first, so that detach() cannot release this node a second time. Letting go of the
    // inputs may release them in turn.
    node.released = true;
    runDisposers(node);
    node.unmount();
    auto inputs = std::move(node.inputs);
    auto listens = std::move(node.listens);
    for (auto& e : inputs)
        detach(*e);
    for (auto& e : listens)
        detach(*e);
    auto it = nodes_.find(&node.provider);
    if (it == nodes_.end()) return;
    // Freed on the next turn of the event loop: the notifier may be the caller of this very release.
    auto& s = *scheduler_;
    s.graveyard.push_back(std::move(it->second));
    nodes_.erase(it);
    if (!s.purgePosted) {
        s.purgePosted = true;
        std::weak_ptr<Scheduler> weak = scheduler_;
        QMetaObject::invokeMethod(
            s.context.get(),
            [weak] {
                if (auto sched = weak.lock()) {
                    // Flag and list are reset before the dead nodes are destroyed at the end of
                    // this block, so a release set off by a destructor posts a new purge.
                    sched->purgePosted = false;
                    auto dead = std::move(sched->graveyard);
                    sched->graveyard.clear();
                }
            },
            Qt::QueuedConnection);
    }
}

void StateContainer::postReleaseCheck(Node& node) {
    // A source built by a plain read has no watcher whose removal would release it. Checking on a
    // later turn of the event loop gives the caller time to start watching.
    if (!node.provider.releasedWhenUnwatched() || !node.watchers.empty() || node.releaseCheckPosted) return;
    node.releaseCheckPosted = true;
    std::weak_ptr<StateContainer*> weak = self_;
    const ProviderBase* provider = &node.provider;
    QMetaObject::invokeMethod(
        scheduler_->context.get(),
        [weak, provider] {
            auto self = weak.lock();
            if (!self) return;
            StateContainer& c = **self;
            auto it = c.nodes_.find(provider);
            if (it == c.nodes_.end()) return;
            Node& n = *it->second;
            n.releaseCheckPosted = false;
            if (n.watchers.empty() && !n.released && !n.building) c.release(n);
        },
        Qt::QueuedConnection);
}

Subscription StateContainer::addListener(Node& source, std::function<bool(const void*)> changed,
                                         std::shared_ptr<bool> live) {
    // The source may belong to a parent scope; the edge is kept by the container that owns the
    // source, which is also where the subscription removes it.
    StateContainer& owner = source.owner;
    auto edge = std::make_unique<Edge>();
    edge->source = &source;
    edge->changed = std::move(changed);
    attach(*edge);
    Subscription sub;
    sub.container_ = owner.self_;
    sub.edge_ = edge.get();
    sub.live_ = std::move(live);
    owner.listeners_.emplace(edge.get(), std::move(edge));
    return sub;
}

void StateContainer::removeListener(Edge* edge) {
    auto it = listeners_.find(edge);
    if (it == listeners_.end()) return;
    // Taken out of the map before detach(), which may release the source and run hooks that change
    // listeners_.
    auto owned = std::move(it->second);
    listeners_.erase(it);
    detach(*owned);
}

void StateContainer::post(std::function<void()> fn) {
    // Queued even when called on the container's own thread, so fn never runs inside this call.
    QMetaObject::invokeMethod(scheduler_->context.get(), std::move(fn), Qt::QueuedConnection);
}

Subscription& Subscription::operator=(Subscription&& o) noexcept {
    if (this != &o) {
        reset();
        container_ = std::move(o.container_);
        edge_ = std::exchange(o.edge_, nullptr);
        live_ = std::move(o.live_);
    }
    return *this;
}

void Subscription::reset() {
    // Cleared before the edge goes, and even if the container is gone, so a notice already queued
    // can see that its listener left.
    if (live_) *live_ = false;
    live_.reset();
    if (!edge_) return;
    if (auto c = container_.lock()) (*c)->removeListener(edge_);
    edge_ = nullptr;
    container_.reset();
}

} // namespace qv
