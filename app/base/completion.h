#pragma once

// One-shot completions and bounded waits on them.
//
// A Completion is a shared handle: copies refer to the same signal. It completes once; completing it again
// does nothing. Waiters (coroutines and callbacks) are resumed on the spot, in the order they came, on the
// thread that completes it. A waiter that holds a completion which its owner later replaces by a fresh one
// keeps waiting on the old one.

#include "base/clock.h"

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qv {

template <typename T = std::monostate> class Completion {
    struct State {
        bool completed = false;
        std::optional<T> value; // emptied by take()
        quint64 nextId = 1;
        std::vector<std::pair<quint64, std::function<void(const T&)>>> listeners;
    };

public:
    using ListenerId = quint64;

    bool isCompleted() const { return s_->completed; }
    // The value once completed (unless taken).
    const std::optional<T>& value() const { return s_->value; }
    bool sameAs(const Completion& other) const { return s_ == other.s_; }

    // Completes with value and resumes every waiter; false (and nothing happens) when already completed.
    bool complete(T value = T{}) {
        if (s_->completed) return false;
        auto keep = s_; // a waiter may drop the last other handle while it runs
        keep->completed = true;
        keep->value.emplace(std::move(value));
        auto listeners = std::exchange(keep->listeners, {});
        for (auto& entry : listeners)
            entry.second(*keep->value);
        return true;
    }

    // Runs fn with the value when it completes (at once when it already has); the id removes it again.
    ListenerId onComplete(std::function<void(const T&)> fn) const {
        if (s_->completed) {
            if (s_->value) fn(*s_->value);
            return 0;
        }
        const ListenerId id = s_->nextId++;
        s_->listeners.emplace_back(id, std::move(fn));
        return id;
    }
    void removeListener(ListenerId id) const {
        if (id == 0) return;
        auto& ls = s_->listeners;
        for (auto it = ls.begin(); it != ls.end(); ++it) {
            if (it->first == id) {
                ls.erase(it);
                return;
            }
        }
    }

    // co_await completion: the value, once completed.
    struct Awaiter {
        std::shared_ptr<State> state;
        ListenerId id = 0;
        bool await_ready() const noexcept { return state->completed; }
        void await_suspend(std::coroutine_handle<> h) {
            const ListenerId mine = state->nextId++;
            id = mine;
            state->listeners.emplace_back(mine, [this, h](const T&) {
                id = 0;
                h.resume();
            });
        }
        T await_resume() const { return *state->value; }
        ~Awaiter() {
            // A waiting coroutine that is destroyed before the completion leaves no dangling listener.
            if (id != 0) Completion{state}.removeListener(id);
        }
    };
    Awaiter operator co_await() const { return Awaiter{s_}; }

    // Waits at most timeoutMs for the value; none when the limit passes first.
    struct TimedAwaiter {
        std::shared_ptr<State> state;
        qint64 timeoutMs;
        Clock* clock;
        ListenerId id = 0;
        Clock::TimerId timer = 0;
        bool timedOut = false;

        bool await_ready() const noexcept { return state->completed; }
        void await_suspend(std::coroutine_handle<> h) {
            const ListenerId mine = state->nextId++;
            id = mine;
            state->listeners.emplace_back(mine, [this, h](const T&) {
                id = 0;
                clock->cancel(std::exchange(timer, 0));
                h.resume();
            });
            timer = clock->schedule(timeoutMs, [this, h] {
                timer = 0;
                timedOut = true;
                Completion{state}.removeListener(std::exchange(id, 0));
                h.resume();
            });
        }
        std::optional<T> await_resume() const {
            if (timedOut) return std::nullopt;
            return *state->value;
        }
        ~TimedAwaiter() {
            if (id != 0) Completion{state}.removeListener(id);
            if (timer != 0) clock->cancel(timer);
        }
    };
    TimedAwaiter within(qint64 timeoutMs, Clock& clock = Clock::instance()) const {
        return TimedAwaiter{s_, timeoutMs, &clock};
    }

    // Like within, but tells only whether the completion came in time, so that a large value is not copied;
    // take() then moves it out.
    struct ArrivalAwaiter : TimedAwaiter {
        bool await_resume() const { return !this->timedOut; }
    };
    ArrivalAwaiter arrivesWithin(qint64 timeoutMs, Clock& clock = Clock::instance()) const {
        return ArrivalAwaiter{{s_, timeoutMs, &clock}};
    }
    // Moves the value out, for the one holder that still needs it; it stays completed, without a value.
    std::optional<T> take() { return std::exchange(s_->value, std::nullopt); }

    Completion() : s_(std::make_shared<State>()) {}

private:
    explicit Completion(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

// Waits for a completion with a time limit: its value, or none when timeoutMs passes first. `last` runs
// exactly once when the wait ends either way; a guard timer set to the limit plus 300 ms also runs it should
// the wait not have ended by then.
template <typename T>
QCoro::Task<std::optional<T>> waitFor(Completion<T> completion, qint64 timeoutMs,
                                      std::function<void()> last = {}, Clock& clock = Clock::instance()) {
    auto once = std::make_shared<std::function<void()>>(std::move(last));
    auto runLast = [once] {
        if (auto fn = std::exchange(*once, nullptr)) fn();
    };
    const Clock::TimerId guard = clock.schedule(timeoutMs + 300, runLast);
    auto bounded = completion.within(timeoutMs, clock);
    std::optional<T> result = co_await bounded;
    clock.cancel(guard);
    runLast();
    co_return result;
}

// waitFor with a value for the time limit: the completion's value, or onTimeout() when the limit passes
// first.
template <typename T>
QCoro::Task<T> withTimeout(Completion<T> completion, qint64 timeoutMs, std::function<T()> onTimeout,
                           std::function<void()> last = {}, Clock& clock = Clock::instance()) {
    // The awaited task in a statement of its own: temporaries inside co_await are unsafe with GCC 12.
    QCoro::Task<std::optional<T>> waiting = waitFor(std::move(completion), timeoutMs, std::move(last), clock);
    std::optional<T> result = co_await waiting;
    if (result) co_return std::move(*result);
    co_return onTimeout();
}

} // namespace qv
