#include "support/test_support.h"

#include "base/snowflake.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace qvtest {

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

TempHome::TempHome() : dir_(QDir::temp().filePath(QStringLiteral("quorvel-test-XXXXXX"))) {}

// The process's id generator refuses a clock behind its last id, so each change of the process's clock starts
// it afresh: a case at the default 2024 time may follow one at today's.
FakeClock::FakeClock(qint64 startMicros) : now_(startMicros) {
    qv::Clock::setInstance(this);
    qv::snowflake() = qv::Snowflake();
}

FakeClock::~FakeClock() {
    if (&qv::Clock::instance() == this) {
        qv::Clock::setInstance(nullptr);
        qv::snowflake() = qv::Snowflake();
    }
}

qv::Clock::TimerId FakeClock::schedule(qint64 delayMs, std::function<void()> fn) {
    const TimerId id = next_++;
    timers_.emplace(std::make_pair(mono_ + std::max<qint64>(0, delayMs), id), std::move(fn));
    return id;
}

void FakeClock::cancel(TimerId id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.second == id) {
            timers_.erase(it);
            return;
        }
    }
}

void FakeClock::advance(qint64 ms) {
    const qint64 target = mono_ + ms;
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto node = timers_.extract(timers_.begin());
        const qint64 step = node.key().first - mono_;
        mono_ += step;
        now_ += step * 1000;
        node.mapped()();
        // Work that a timer posted (queued signals, resumed coroutines) runs at this time too.
        QCoreApplication::processEvents();
    }
    now_ += (target - mono_) * 1000;
    mono_ = target;
    QCoreApplication::processEvents();
}

QString fixturesDir() {
    const QString dir = QStringLiteral(QUORVEL_FIXTURES_DIR);
    return QFileInfo(dir).isDir() ? QDir(dir).canonicalPath() : QString();
}

QString testDataDir() {
    return QStringLiteral(QUORVEL_TEST_DATA_DIR);
}

QString binDir() {
    return QStringLiteral(QUORVEL_BIN_DIR);
}

} // namespace qvtest
