#pragma once

// Throttling and debouncing of keyed calls. One process-wide Throttler and one Debouncer (throttler(),
// debouncer()); calls under different keys never disturb each other, and a second call under the same key
// acts on the first one's timer. Timers come from qv::Clock, so tests run them on a fake clock. Everything
// runs on the thread that owns the clock's event loop.

#include "base/clock.h"
#include "enum/enum.h"

#include <QString>

#include <functional>
#include <unordered_map>

namespace qv {

constexpr qint64 kDefaultTimingWindowMs = 600;

// The key of a throttled or debounced call: a FunctionTag, or a text (the override editors key theirs so).
class TimingKey {
public:
    TimingKey(FunctionTag tag) : tag_(static_cast<int>(tag)) {}
    TimingKey(QString text) : text_(std::move(text)) {}
    TimingKey(const char* text) : text_(QString::fromUtf8(text)) {}
    bool operator==(const TimingKey&) const = default;
    size_t hash() const { return tag_ >= 0 ? size_t(tag_) : qHash(text_) ^ 0x9e3779b9u; }

private:
    int tag_ = -1;
    QString text_;
};

namespace detail {
struct TimingKeyHash {
    size_t operator()(const TimingKey& k) const { return k.hash(); }
};

// The pending timers of one utility, by key.
class KeyedTimers {
public:
    ~KeyedTimers() { cancelAll(); }
    bool isPending(const TimingKey& key) const { return pending_.count(key) != 0; }
    // Whether key's entry is the one that token started.
    bool holds(const TimingKey& key, quint64 token) const {
        auto it = pending_.find(key);
        return it != pending_.end() && it->second.token == token;
    }
    // Starts a timer for key that runs fired(token) unless it was cancelled or replaced meanwhile.
    void start(const TimingKey& key, qint64 delayMs, std::function<void(quint64 token)> fired);
    void cancel(const TimingKey& key);
    void cancelAll();
    // Removes key's entry when it is still the one that token started.
    bool finish(const TimingKey& key, quint64 token);

private:
    struct Pending {
        Clock* clock;
        Clock::TimerId id;
        quint64 token;
    };
    std::unordered_map<TimingKey, Pending, TimingKeyHash> pending_;
    quint64 nextToken_ = 1;
};
} // namespace detail

class Throttler {
public:
    // With fire false, runs fn at the end of a window of durationMs measured from this call; with fire true,
    // runs it now and makes the rest of the window dead time. Calls under key while its window is open are
    // dropped. Returns true when this call was dropped.
    bool call(const TimingKey& key, std::function<void()> fn, qint64 durationMs = kDefaultTimingWindowMs,
              bool fire = false);
    // Cancels key's pending window: its function does not run.
    void cancel(const TimingKey& key) { timers_.cancel(key); }
    bool isPending(const TimingKey& key) const { return timers_.isPending(key); }

private:
    detail::KeyedTimers timers_;
};

class Debouncer {
public:
    // Runs fn durationMs after the last call of a burst under key; an earlier pending call is dropped.
    void call(const TimingKey& key, std::function<void()> fn, qint64 durationMs = kDefaultTimingWindowMs);
    void cancel(const TimingKey& key) { timers_.cancel(key); }
    void cancelAll() { timers_.cancelAll(); }
    bool isPending(const TimingKey& key) const { return timers_.isPending(key); }

private:
    detail::KeyedTimers timers_;
};

// The process-wide instances, created on first use.
Throttler& throttler();
Debouncer& debouncer();

} // namespace qv
