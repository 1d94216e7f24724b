#include "base/throttle.h"

namespace qv {
namespace detail {

void KeyedTimers::start(const TimingKey& key, qint64 delayMs, std::function<void(quint64)> fired) {
    cancel(key);
    const quint64 token = nextToken_++;
    Clock& clock = Clock::instance();
    const Clock::TimerId id = clock.schedule(delayMs, [fired = std::move(fired), token] { fired(token); });
    pending_[key] = Pending{&clock, id, token};
}

void KeyedTimers::cancel(const TimingKey& key) {
    auto it = pending_.find(key);
    if (it == pending_.end()) return;
    // A timer of a clock that is no longer the process clock (a test's fake clock that went) is not
    // cancelled there; should it still fire, its token no longer matches and it does nothing.
    if (it->second.clock == &Clock::instance()) it->second.clock->cancel(it->second.id);
    pending_.erase(it);
}

void KeyedTimers::cancelAll() {
    while (!pending_.empty())
        cancel(pending_.begin()->first);
}

bool KeyedTimers::finish(const TimingKey& key, quint64 token) {
    auto it = pending_.find(key);
    if (it == pending_.end() || it->second.token != token) return false;
    pending_.erase(it);
    return true;
}

} // namespace detail

bool Throttler::call(const TimingKey& key, std::function<void()> fn, qint64 durationMs, bool fire) {
    if (timers_.isPending(key)) return true;
    if (fire) {
        fn();
        timers_.start(key, durationMs, [this, key](quint64 token) { timers_.finish(key, token); });
        return false;
    }
    timers_.start(key, durationMs, [this, key, fn = std::move(fn)](quint64 token) {
        if (!timers_.holds(key, token)) return;
        // The key stays pending while fn runs, so that fn calling again under its own key is dropped; it is
        // cleared afterwards even when fn throws.
        struct Clear {
            detail::KeyedTimers& timers;
            const TimingKey& key;
            quint64 token;
            ~Clear() { timers.finish(key, token); }
        } clear{timers_, key, token};
        fn();
    });
    return false;
}

void Debouncer::call(const TimingKey& key, std::function<void()> fn, qint64 durationMs) {
    timers_.start(key, durationMs, [this, key, fn = std::move(fn)](quint64 token) {
        // Cleared before fn runs: fn may debounce again under its own key.
        if (!timers_.finish(key, token)) return;
        fn();
    });
}

Throttler& throttler() {
    static Throttler instance;
    return instance;
}

Debouncer& debouncer() {
    static Debouncer instance;
    return instance;
}

} // namespace qv
