#pragma once

// The state container. Everything the client shows or acts on lives here as named state sources:
//  - a notifier holds one value and offers operations that replace it (AutoDisposeNotifierMixin);
//  - a computed value is a function of other sources, recomputed when an input it watches changes;
//  - a family is one source per parameter value, equal parameters sharing one member.
// Values are immutable: a change is a new value written through the notifier, and watchers are told only
// when the new value differs from the old one (stateEqual). A watcher may watch a selection of a value and
// is then woken only when the selected part changes.
//
// A source marked Lifetime::whileWatched is released once nothing watches or listens to it: its disposal
// hooks run, and the next read builds it again from its seed or its own initial value. Other sources live as
// long as the container.
//
// Single-threaded: every read and write happens on the thread that made the container. A worker hands its
// result over with post(), which runs a function on that thread.

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <algorithm>
#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class QObject;

namespace qv {

// ---- Value equality of state ---------------------------------------------------------------------------

// Whether writing `next` over `previous` is no change. Records, texts, numbers and enumerations compare by
// value (a real that is not a number never equals anything); plain lists, sets and maps (Qt's and the
// insertion-ordered ones), and FixedList, by instance: a new instance always counts as a change, an
// unchanged copy of the stored value never does. Two lists made separately are different instances even
// when both are empty: a stored empty collection without storage is given storage of its own (own()), so
// that a later new empty one differs from it. (An unallocated QMap cannot be told apart so; none is stored.)
template <typename T> struct StateEquality {
    static bool equal(const T& a, const T& b) { return a == b; }
};
template <typename U> struct StateEquality<QList<U>> {
    static bool equal(const QList<U>& a, const QList<U>& b) { return a.isSharedWith(b); }
    static void own(QList<U>& v) {
        if (v.capacity() == 0) v.reserve(1);
    }
};
template <typename K, typename V> struct StateEquality<QHash<K, V>> {
    static bool equal(const QHash<K, V>& a, const QHash<K, V>& b) { return a.isSharedWith(b); }
    static void own(QHash<K, V>& v) {
        if (v.capacity() == 0) v.reserve(1);
    }
};
template <typename K, typename V> struct StateEquality<QMap<K, V>> {
    static bool equal(const QMap<K, V>& a, const QMap<K, V>& b) { return a.isSharedWith(b); }
};
template <typename U> struct StateEquality<QSet<U>> {
    // QSet is its hash table of dummy values and nothing else, and does not expose whether two sets share
    // their data; the table does.
    using Table = QHash<U, QHashDummyValue>;
    static_assert(sizeof(QSet<U>) == sizeof(Table));
    static const Table& table(const QSet<U>& s) { return reinterpret_cast<const Table&>(s); }
    static bool equal(const QSet<U>& a, const QSet<U>& b) { return table(a).isSharedWith(table(b)); }
    static void own(QSet<U>& v) {
        if (v.capacity() == 0) v.reserve(1);
    }
};
template <typename K, typename V> class OrderedMap;
template <typename U> class OrderedSet;
template <typename U> class FixedList;
template <typename K, typename V> struct StateEquality<OrderedMap<K, V>> {
    static bool equal(const OrderedMap<K, V>& a, const OrderedMap<K, V>& b) {
        return a.entries().isSharedWith(b.entries());
    }
    static void own(OrderedMap<K, V>& v) {
        // Storage of its own for an unallocated empty map: an entry put in and taken out again.
        if (v.entries().capacity() != 0) return;
        v.insert(K{}, V{});
        v.remove(K{});
    }
};
template <typename U> struct StateEquality<OrderedSet<U>> {
    static bool equal(const OrderedSet<U>& a, const OrderedSet<U>& b) {
        return a.values().isSharedWith(b.values());
    }
    static void own(OrderedSet<U>& v) {
        if (v.values().capacity() != 0) return;
        v.insert(U{});
        v.remove(U{});
    }
};
template <typename U> struct StateEquality<FixedList<U>> {
    static bool equal(const FixedList<U>& a, const FixedList<U>& b) { return a.isSharedWith(b); }
};

template <typename T> bool stateEqual(const T& a, const T& b) {
    return StateEquality<T>::equal(a, b);
}
// Gives a value that is about to be stored an identity of its own where its type compares by instance.
template <typename T> void stateOwn(T& v) {
    if constexpr (requires { StateEquality<T>::own(v); }) StateEquality<T>::own(v);
}

// ---- Asynchronous values -------------------------------------------------------------------------------

// A value that is loaded asynchronously: loading, loaded with data, or failed with an error.
template <typename T> class AsyncValue {
public:
    enum class Status { loading, data, error };

    AsyncValue() = default; // loading
    static AsyncValue loading() { return {}; }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.status_ = Status::data;
        v.value_ = std::move(value);
        return v;
    }
    static AsyncValue error(std::exception_ptr error) {
        AsyncValue v;
        v.status_ = Status::error;
        v.error_ = std::move(error);
        return v;
    }
    static AsyncValue error(const QString& message) {
        return error(std::make_exception_ptr(std::runtime_error(message.toStdString())));
    }

    Status status() const { return status_; }
    bool isLoading() const { return status_ == Status::loading; }
    bool hasValue() const { return status_ == Status::data; }
    bool hasError() const { return status_ == Status::error; }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    std::exception_ptr exception() const { return error_; }
    // The error's message, or an empty text.
    QString errorText() const;

private:
    Status status_ = Status::loading;
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <typename T> QString AsyncValue<T>::errorText() const {
    if (!error_) return {};
    try {
        std::rethrow_exception(error_);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

template <typename T> struct StateEquality<AsyncValue<T>> {
    static bool equal(const AsyncValue<T>& a, const AsyncValue<T>& b) {
        if (a.status() != b.status() || a.exception() != b.exception()) return false;
        if (!a.valueOrNull() || !b.valueOrNull()) return !a.valueOrNull() && !b.valueOrNull();
        return stateEqual(*a.valueOrNull(), *b.valueOrNull());
    }
};

// ---- State sources -------------------------------------------------------------------------------------

class StateContainer;
class StateRef;
class ProviderBase;
template <typename N> class NotifierProvider;

enum class Lifetime {
    whileWatched, // released when nothing watches or listens to it any more
    wholeRun,     // lives as long as the container
};

namespace detail {
class Node;
class NotifierBase;
struct Edge;
template <typename N> class NotifierNode;
template <typename T> class ValueNode;
} // namespace detail

// A seed: replaces the initial-value operation of one state source in a container.
struct StateSeed {
    const ProviderBase* provider = nullptr;
    std::shared_ptr<const void> build; // a std::function<T()> of the source's value type
};

// The identity of a state source. Sources are long-lived objects (globals); a family owns its members.
class ProviderBase {
public:
    ProviderBase(QString name, Lifetime lifetime) : name_(std::move(name)), lifetime_(lifetime) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

    const QString& name() const { return name_; }
    Lifetime lifetime() const { return lifetime_; }
    bool releasedWhenUnwatched() const { return lifetime_ == Lifetime::whileWatched; }
    // The name, or for a family member the family's name followed by the parameter in parentheses.
    virtual QString toString() const { return name_; }

    // Makes an unbuilt node for this source in owner; seed, when set, is the seed's build function.
    virtual std::unique_ptr<detail::Node> makeNode(StateContainer& owner, const void* seed) const = 0;

private:
    QString name_;
    Lifetime lifetime_;
};

template <typename T> class ProviderOf : public ProviderBase {
public:
    using Value = T;
    using ProviderBase::ProviderBase;

    // A seed that makes this source start with value.
    StateSeed seed(T value) const {
        return seedBy([v = std::move(value)] { return v; });
    }
    StateSeed seedBy(std::function<T()> build) const {
        return {this, std::make_shared<const std::function<T()>>(std::move(build))};
    }
};

// Whether a notifier is still mounted: not released and still the notifier of its source. Take one before a
// wait and test it after, before writing.
class MountGuard {
public:
    MountGuard() = default;
    explicit operator bool() const {
        auto flag = flag_.lock();
        return flag && *flag;
    }

private:
    friend class detail::NotifierBase;
    explicit MountGuard(std::weak_ptr<const bool> flag) : flag_(std::move(flag)) {}
    std::weak_ptr<const bool> flag_;
};

// What a build, a computed value and a notifier's operations use to reach other sources.
class StateRef {
public:
    explicit StateRef(detail::Node& node) : node_(&node) {}

    StateContainer& container() const;

    // The value of p; while building, p becomes an input: a change of p builds this source again.
    template <typename P> const typename P::Value& watch(const P& p);
    // The part of p's value that selector picks; while building, only a change of that part builds this
    // source again.
    template <typename P, typename F>
    auto watch(const P& p, F selector) -> std::decay_t<std::invoke_result_t<F&, const typename P::Value&>>;
    // The value of p, without watching it.
    template <typename P> const typename P::Value& read(const P& p);
    template <typename N> N& notifier(const NotifierProvider<N>& p);
    // Calls callback(previous, next) or callback(next) on every change of p until this source is built
    // again or released.
    template <typename P, typename F> void listen(const P& p, F callback);
    // Runs fn when this source is released, built again, or the container goes.
    void onDispose(std::function<void()> fn);
    bool mounted() const;

private:
    friend class StateContainer;
    detail::Node* node_;
    // Non-null while the node builds: the inputs being collected.
    std::vector<std::unique_ptr<detail::Edge>>* collecting_ = nullptr;
};

namespace detail {

class NotifierBase {
public:
    virtual ~NotifierBase() = default;
    bool mounted() const { return mounted_ && *mounted_; }
    MountGuard mountGuard() const { return MountGuard(mounted_); }
    StateRef& ref() const;

protected:
    Node& stateNode() const { return *node_; }

    // Called after each build's value has been stored; a notifier that starts work (a query, a timer) on
    // build starts it here, so that its first write lands after the initial value.
    virtual void didBuild() {}

private:
    template <typename N> friend class NotifierNode;
    Node* node_ = nullptr;
    std::shared_ptr<bool> mounted_ = std::make_shared<bool>(true);
};

} // namespace detail

// The write discipline of every plain-value notifier: value() reads, setValue() replaces (watchers are told
// only when updateShouldNotify), update() computes the next value and stores nothing when it equals the
// current one. A notifier subclass overrides build() for its own initial value.
template <typename T> class AutoDisposeNotifierMixin : public detail::NotifierBase {
public:
    using State = T;

    // The initial value, used when no seed is given.
    virtual T build() { return T{}; }

    const T& value() const { return node().value(); }
    void setValue(T next) {
        const bool notify = updateShouldNotify(node().value(), next);
        node().store(std::move(next), notify);
    }
    // An exception thrown by fn leaves the state unchanged and reaches the caller.
    template <typename F> void update(F&& fn) {
        T next = std::invoke(std::forward<F>(fn), std::as_const(node().value()));
        if (stateEqual(node().value(), next)) return;
        setValue(std::move(next));
    }
    virtual bool updateShouldNotify(const T& previous, const T& next) const {
        return !stateEqual(previous, next);
    }

private:
    detail::ValueNode<T>& node() const { return static_cast<detail::ValueNode<T>&>(stateNode()); }
};

// The write discipline of notifiers whose value is loaded asynchronously: they start as loading; setData()
// makes a loaded value of a new list (or other data).
template <typename T> class AsyncNotifierMixin : public AutoDisposeNotifierMixin<AsyncValue<T>> {
public:
    AsyncValue<T> build() override { return AsyncValue<T>::loading(); }
    void setData(T data) { this->setValue(AsyncValue<T>::data(std::move(data))); }
    void setError(std::exception_ptr error) { this->setValue(AsyncValue<T>::error(std::move(error))); }
    // The loaded data, or fallback while loading or failed.
    T dataOr(T fallback = T{}) const { return this->value().valueOr(std::move(fallback)); }
};

// A source held by a notifier of type N (a subclass of AutoDisposeNotifierMixin).
template <typename N> class NotifierProvider : public ProviderOf<typename N::State> {
public:
    using Notifier = N;
    using State = typename N::State;
    NotifierProvider(QString name, Lifetime lifetime) : ProviderOf<State>(std::move(name), lifetime) {}

    std::unique_ptr<detail::Node> makeNode(StateContainer& owner, const void* seed) const override;
    virtual std::unique_ptr<N> makeNotifier() const {
        if constexpr (std::is_default_constructible_v<N>)
            return std::make_unique<N>();
        else
            throw std::logic_error("notifier needs a parameter");
    }
};

// A source computed from other sources: compute(ref) watches what it needs.
template <typename T> class Computed : public ProviderOf<T> {
public:
    using Compute = std::function<T(StateRef&)>;
    Computed(QString name, Compute compute, Lifetime lifetime = Lifetime::whileWatched)
        : ProviderOf<T>(std::move(name), lifetime), compute_(std::move(compute)) {}

    std::unique_ptr<detail::Node> makeNode(StateContainer& owner, const void* seed) const override;
    T compute(StateRef& ref) const { return compute_(ref); }

private:
    Compute compute_;
};

// A source computed asynchronously from other sources: its value is loading until the computation's task
// ends, then the task's data or error. The computation watches its inputs before its first wait (what it
// reads after a wait is not watched, and its StateRef must not be used then); a change of an input, or
// invalidate(), starts it again, and the result of a computation that was started again meanwhile is
// dropped.
template <typename T> class AsyncComputed : public ProviderOf<AsyncValue<T>> {
public:
    using Data = T;
    using Compute = std::function<QCoro::Task<T>(StateRef&)>;
    AsyncComputed(QString name, Compute compute, Lifetime lifetime = Lifetime::whileWatched)
        : ProviderOf<AsyncValue<T>>(std::move(name), lifetime), compute_(std::move(compute)) {}

    std::unique_ptr<detail::Node> makeNode(StateContainer& owner, const void* seed) const override;
    QCoro::Task<T> compute(StateRef& ref) const { return compute_(ref); }

private:
    Compute compute_;
};

// The data type of a source whose value is an AsyncValue.
template <typename V> struct AsyncData;
template <typename T> struct AsyncData<AsyncValue<T>> { using type = T; };

// ---- Subscriptions and the container -------------------------------------------------------------------

// A listener's hold on a source; the source stays alive while the subscription lives. Move-only; the
// listener is removed when the subscription is reset or destroyed.
class Subscription {
public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription&& o) noexcept { *this = std::move(o); }
    Subscription& operator=(Subscription&& o) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset();
    bool active() const { return edge_ != nullptr && !container_.expired(); }

private:
    friend class StateContainer;
    std::weak_ptr<StateContainer*> container_;
    detail::Edge* edge_ = nullptr;
    std::shared_ptr<bool> live_; // cleared on reset, so a queued notice is dropped
};

class StateContainer {
public:
    explicit StateContainer(QList<StateSeed> seeds = {});
    // A nested scope: the seeded sources get their own state here; every other source is the parent's.
    StateContainer(StateContainer& parent, QList<StateSeed> seeds);
    ~StateContainer();
    StateContainer(const StateContainer&) = delete;
    StateContainer& operator=(const StateContainer&) = delete;

    template <typename P> const typename P::Value& read(const P& p) {
        return typed<typename P::Value>(ensure(p)).value();
    }
    template <typename N> N& notifier(const NotifierProvider<N>& p) {
        return static_cast<detail::NotifierNode<N>&>(ensure(p)).notifier();
    }

    // Calls callback(previous, next) or callback(next) after every change of p.
    template <typename P, typename F> [[nodiscard]] Subscription listen(const P& p, F callback);
    // Calls callback(previous, next) or callback(next) with the part that selector picks, only when that
    // part changes.
    template <typename P, typename S, typename F>
    [[nodiscard]] Subscription listen(const P& p, S selector, F callback);

    // Whether p currently has a state here or in a parent scope (it is built and not released).
    bool contains(const ProviderBase& p) const;

    // The data of an asynchronous source (an AsyncComputed, or a notifier of AsyncNotifierMixin) once it is
    // loaded: at once when it is, else after its next values until one is not loading; its error is thrown.
    // The source is held (not released) while this waits.
    template <typename P> QCoro::Task<typename AsyncData<typename P::Value>::type> future(const P& p);
    // Builds p again from its seed, its initial value or its computation, so that its next read is fresh
    // (a notifier loses its state). Nothing happens while p is not built.
    void invalidate(const ProviderBase& p);

    // Runs fn on the container's thread; callable from any thread (a worker hands its result over so).
    void post(std::function<void()> fn);

    // Internal: the node of p, built on first use.
    detail::Node& ensure(const ProviderBase& p);

private:
    friend class StateRef;
    friend class Subscription;
    struct Scheduler;

    template <typename T> static detail::ValueNode<T>& typed(detail::Node& n) {
        return static_cast<detail::ValueNode<T>&>(n);
    }

    // Attaches an edge from source to dependent (or to nobody, for listeners).
    static void attach(detail::Edge& edge);
    // Removes an edge; a source left unwatched is released when its lifetime says so.
    void detach(detail::Edge& edge);
    void nodeChanged(detail::Node& node, const void* previous);
    // Recomputes what is queued, then delivers the queued listener calls.
    void settle();
    void queueNotice(std::function<void()> notice);
    void removeListener(detail::Edge* edge);
    void raiseHeight(detail::Node& node, int height, int depth = 0);
    void assertThread() const;
    // Runs fn as the node's build, collecting its inputs; replaces the old inputs afterwards.
    void tracked(detail::Node& node, const std::function<void()>& fn);
    void runDisposers(detail::Node& node);
    void release(detail::Node& node);
    void postReleaseCheck(detail::Node& node);
    Subscription addListener(detail::Node& source, std::function<bool(const void*)> changed,
                             std::shared_ptr<bool> live);

    StateContainer* parent_ = nullptr;
    std::unordered_map<const ProviderBase*, std::shared_ptr<const void>> seeds_;
    std::unordered_map<const ProviderBase*, std::unique_ptr<detail::Node>> nodes_;
    std::unordered_map<detail::Edge*, std::unique_ptr<detail::Edge>> listeners_;
    std::shared_ptr<Scheduler> scheduler_;  // shared by a container and its nested scopes
    std::shared_ptr<StateContainer*> self_; // expires with the container; held weakly by subscriptions
    quint64 serial_ = 0;

public:
    // Internal hooks for the node and notifier templates.
    struct Access;
};

} // namespace qv

// Nodes, edges and the template implementation.
#define QUORVEL_STATE_INTERFACE
#include "base/state_internals.h"
#undef QUORVEL_STATE_INTERFACE
