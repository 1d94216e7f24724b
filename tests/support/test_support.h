#pragma once

#include "base/clock.h"
#include "support/run_task.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>

#include <exception>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace qvtest {

// Spins the event loop until pred holds or timeoutMs passes; returns whether pred held.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// A private temporary home directory, removed with everything below it when the object goes.
class TempHome {
public:
    TempHome();
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

// A clock whose time moves only when the test says so; due timers fire in time order on advance().
// While it lives it is the process-wide clock.
class FakeClock final : public qv::Clock {
public:
    explicit FakeClock(qint64 startMicros = 1'704'067'200'000'000LL);
    ~FakeClock() override;

    qint64 nowMicros() const override { return now_; }
    qint64 monotonicMillis() const override { return mono_; }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves both clocks forward, firing every timer that falls due, in order, at its own time.
    void advance(qint64 ms);
    // Sets the wall clock only (to test clocks that move backwards); timers keep the monotonic clock.
    void setWallMicros(qint64 micros) { now_ = micros; }
    int pendingTimers() const { return static_cast<int>(timers_.size()); }

private:
    struct Pending {
        qint64 due;
        TimerId id;
        std::function<void()> fn;
    };
    qint64 now_;
    qint64 mono_ = 0;
    TimerId next_ = 1;
    std::multimap<std::pair<qint64, TimerId>, std::function<void()>> timers_;
};

// The shared fixtures (real data nobody here wrote), or an empty text when they are absent.
QString fixturesDir();
QString testDataDir();
QString binDir();

} // namespace qvtest

// Skips the current test cleanly when the shared fixtures are not there.
#define QV_REQUIRE_FIXTURES()                                                                                \
    do {                                                                                                     \
        if (qvtest::fixturesDir().isEmpty()) GTEST_SKIP() << "shared fixtures are absent";                   \
    } while (0)
