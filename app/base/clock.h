#pragma once

#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <memory>

namespace qv {

// The one source of time and timers. Code that waits or schedules (ticks, debounces, retries, restart
// windows) takes it from here, so that tests can run on a fake clock without sleeping.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Wall-clock time in microseconds since the Unix epoch.
    virtual qint64 nowMicros() const = 0;
    qint64 nowMillis() const { return nowMicros() / 1000; }
    // Milliseconds from an arbitrary fixed point; never goes backwards.
    virtual qint64 monotonicMillis() const = 0;

    // Runs fn once after delayMs on the thread that owns the clock's event loop. Returns an id for cancel().
    virtual TimerId schedule(qint64 delayMs, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& instance();
    // Installs clock as the process-wide one (nullptr restores the system clock). Not owned.
    static void setInstance(Clock* clock);
};

// The real clock, on QTimer.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    qint64 nowMicros() const override;
    qint64 monotonicMillis() const override;
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Awaitable pause on a clock: co_await sleepFor(ms). A zero or negative delay still yields to the event loop.
struct SleepAwaiter {
    Clock* clock;
    qint64 delayMs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        clock->schedule(delayMs, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline SleepAwaiter sleepFor(qint64 delayMs, Clock& clock = Clock::instance()) {
    return {&clock, delayMs};
}

// A restartable timer on a clock, single-shot or repeating; stopping or destroying it cancels what is
// pending.
class Timer {
public:
    explicit Timer(Clock& clock = Clock::instance()) : clock_(&clock) {}
    ~Timer() { stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(qint64 intervalMs, std::function<void()> fn, bool repeat = false);
    void stop();
    bool isActive() const { return id_ != 0; }

private:
    void arm();
    Clock* clock_;
    Clock::TimerId id_ = 0;
    qint64 interval_ = 0;
    bool repeat_ = false;
    std::shared_ptr<std::function<void()>> fn_;
};

} // namespace qv
