#include "base/clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <atomic>

namespace qv {

namespace {
std::atomic<Clock*> g_clock{nullptr};

SystemClock& systemClock() {
    // Never destroyed: the process-wide throttler and debouncer, which may be made before it and so go
    // after it at exit, cancel their pending timers on it in their destructors.
    static SystemClock* clock = new SystemClock;
    return *clock;
}
} // namespace

Clock& Clock::instance() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

void Clock::setInstance(Clock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

struct SystemClock::Impl {
    QElapsedTimer elapsed;
    TimerId next = 1;
    QHash<TimerId, QTimer*> timers;
};

SystemClock::SystemClock() : d(std::make_unique<Impl>()) {
    d->elapsed.start();
}

SystemClock::~SystemClock() {
    for (QTimer* t : std::as_const(d->timers))
        delete t;
}

qint64 SystemClock::nowMicros() const {
    // Milliseconds from QDateTime; the sub-millisecond part from the monotonic timer keeps ids and stamps
    // distinct within one millisecond.
    return QDateTime::currentMSecsSinceEpoch() * 1000 + (d->elapsed.nsecsElapsed() / 1000) % 1000;
}

qint64 SystemClock::monotonicMillis() const {
    return d->elapsed.elapsed();
}

Clock::TimerId SystemClock::schedule(qint64 delayMs, std::function<void()> fn) {
    const TimerId id = d->next++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
        if (QTimer* t = d->timers.take(id)) t->deleteLater();
        fn();
    });
    d->timers.insert(id, timer);
    timer->start(static_cast<int>(std::max<qint64>(0, delayMs)));
    return id;
}

void SystemClock::cancel(TimerId id) {
    if (QTimer* t = d->timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

void Timer::start(qint64 intervalMs, std::function<void()> fn, bool repeat) {
    stop();
    interval_ = intervalMs;
    repeat_ = repeat;
    fn_ = std::make_shared<std::function<void()>>(std::move(fn));
    arm();
}

void Timer::arm() {
    std::weak_ptr<std::function<void()>> weak = fn_;
    id_ = clock_->schedule(interval_, [this, weak] {
        auto fn = weak.lock();
        if (!fn) return;
        id_ = 0;
        if (repeat_) arm();
        (*fn)();
    });
}

void Timer::stop() {
    if (id_ != 0) clock_->cancel(id_);
    id_ = 0;
    fn_.reset();
}

} // namespace qv
