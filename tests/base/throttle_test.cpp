/*
 * Checks the throttler, the debouncer and retry on a fake clock, so waits take no real time and
 * the moment of each run can be compared exactly. A test makes the clock first, places calls,
 * moves the clock forward and compares the recorded runs. The throttler keeps the first call of a
 * window, the debouncer the last call of a burst, and retry repeats a task with pauses between
 * attempts. One debouncer case uses the real clock, because it is about the end of the process.
 */
#include "base/retry.h"
#include "base/throttle.h"

#include "support/test_support.h"

using namespace qv;

namespace {
// Records when (on the fake clock) each run happened and with what.
struct Runs {
    qvtest::FakeClock& clock;
    QList<std::pair<qint64, int>> seen;
    // The argument is fixed when the call is placed, but the time is read when it runs. The
    // function keeps a pointer to this object, which must therefore outlive any run still waiting.
    std::function<void()> run(int arg) {
        return [this, arg] { seen.append({clock.monotonicMillis(), arg}); };
    }
};
using Seen = QList<std::pair<qint64, int>>;
} // namespace

TEST(ThrottlerTest, FirstCallOfAWindowRunsAtItsEnd) {
    qvtest::FakeClock clock;
    Throttler t;
    Runs runs{clock};
    // False means the call was taken and opened a window of the default 600 ms; true means it was
    // dropped because a window is open.
    EXPECT_FALSE(t.call(FunctionTag::logs, runs.run(0)));
    clock.advance(100);
    EXPECT_TRUE(t.call(FunctionTag::logs, runs.run(100)));
    clock.advance(450);
    EXPECT_TRUE(t.call(FunctionTag::logs, runs.run(550)));
    clock.advance(100); // 650
    EXPECT_EQ(runs.seen, (Seen{{600, 0}}));
    // The window ended at 600, so this call opens a new one and runs at 650 + 600 = 1250.
    EXPECT_FALSE(t.call(FunctionTag::logs, runs.run(650)));
    clock.advance(600);
    EXPECT_EQ(runs.seen, (Seen{{600, 0}, {1250, 650}}));
}

TEST(ThrottlerTest, FireRunsAtOnceAndCancelEndsTheWindow) {
    qvtest::FakeClock clock;
    Throttler t;
    Runs runs{clock};
    // With the last argument true the run comes at the start, and the 5000 ms window then only
    // holds back later calls.
    EXPECT_FALSE(t.call(FunctionTag::renderPause, runs.run(1), 5000, true));
    EXPECT_EQ(runs.seen, (Seen{{0, 1}}));
    clock.advance(1000);
    EXPECT_TRUE(t.call(FunctionTag::renderPause, runs.run(2), 5000, true));
    clock.advance(4000);
    // The clock stands at exactly 5000, where the window has already ended, so the call is taken.
    EXPECT_FALSE(t.call(FunctionTag::renderPause, runs.run(3), 5000, true));
    EXPECT_EQ(runs.seen, (Seen{{0, 1}, {5000, 3}}));

    EXPECT_FALSE(t.call(FunctionTag::requests, runs.run(4), 300));
    // Drops the waiting run and closes the window: nothing is recorded in the next 1000 ms, and
    // the key takes a new call.
    t.cancel(FunctionTag::requests);
    clock.advance(1000);
    EXPECT_EQ(runs.seen.size(), 2);
    EXPECT_FALSE(t.call(FunctionTag::requests, runs.run(5), 300));
}

TEST(ThrottlerTest, ARunThatCallsAgainUnderItsOwnKeyIsDropped) {
    qvtest::FakeClock clock;
    Throttler t;
    int runs = 0;
    bool innerDropped = false;
    t.call(FunctionTag::logs, [&] {
        ++runs;
        // The key still counts as pending while its run is going on, so the inner call is refused.
        innerDropped = t.call(FunctionTag::logs, [&] { ++runs; });
    });
    // Long enough for further windows of 600 ms, so a second run would have shown up.
    clock.advance(2000);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(innerDropped);
    EXPECT_FALSE(t.isPending(FunctionTag::logs));
}

TEST(DebouncerTest, OnlyTheLastCallOfABurstRuns) {
    qvtest::FakeClock clock;
    Debouncer d;
    Runs runs{clock};
    d.call(FunctionTag::updateStatus, runs.run(0), 300);
    clock.advance(100);
    d.call(FunctionTag::updateStatus, runs.run(100), 300);
    clock.advance(100);
    // Each call starts the wait afresh, so of those at 0, 100 and 200 only the last runs, at 200 +
    // 300 = 500. The other key runs at 200 + 450 = 650.
    d.call(FunctionTag::updateStatus, runs.run(200), 300);
    // Another key at the same moment is not disturbed, and texts are keys too.
    d.call(QStringLiteral("EditProxiesViewState_handleRealRemove"), runs.run(7), 450);
    clock.advance(1000);
    EXPECT_EQ(runs.seen, (Seen{{500, 200}, {650, 7}}));

    d.call(FunctionTag::savePreferences, runs.run(9));
    clock.advance(599);
    EXPECT_EQ(runs.seen.size(), 2);
    clock.advance(1); // the default quiet time is 600 ms
    EXPECT_EQ(runs.seen.size(), 3);

    d.call(FunctionTag::handleWill, runs.run(10), 300);
    d.cancel(FunctionTag::handleWill);
    clock.advance(1000);
    EXPECT_EQ(runs.seen.size(), 3);
    // Cancelling must remove the timer as well, not just the function it would run.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(DebouncerTest, ARunThatCallsAgainStartsANewWait) {
    qvtest::FakeClock clock;
    Debouncer d;
    int runs = 0;
    std::function<void()> again = [&] {
        // The third run places no further call, which ends the chain. The function refers to
        // itself by reference and must outlast the waits.
        if (++runs < 3) d.call(FunctionTag::updateGroups, again);
    };
    d.call(FunctionTag::updateGroups, again);
    clock.advance(600);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(d.isPending(FunctionTag::updateGroups));
    // Covers two waits, the second of which is only started during this advance: the runs fall at
    // 600, 1200 and 1800.
    clock.advance(1200);
    EXPECT_EQ(runs, 3);
}

// The process-wide debouncer cancels what is still waiting as the process ends, on the real clock: that
// clock must still be there (the sanitized run fails at exit otherwise).
TEST(DebouncerTest, ACallStillWaitingAtExitIsDroppedQuietly) {
    // An hour is far longer than the program runs, so the call is still waiting at exit; should it
    // run, the test fails.
    debouncer().call(
        QStringLiteral("still waiting at exit"), [] { ADD_FAILURE() << "ran"; }, 3600 * 1000);
    EXPECT_TRUE(debouncer().isPending(QStringLiteral("still waiting at exit")));
}

TEST(RetryTest, RepeatsWhileTheTestAsks) {
    qvtest::FakeClock clock;
    struct Case {
        int maxAttempts;
        bool alwaysAgain;
        int expectedRuns;
        qint64 expectedElapsed;
    };
    // Pauses of 200 ms lie between attempts, with none after the last: 3 attempts take 2 * 200 =
    // 400 and 15 take 14 * 200 = 2800. When the attempts are used up, the last result is returned
    // although the test still asks for more.
    for (const Case& c :
         {Case{1, true, 1, 0}, Case{3, true, 3, 400}, Case{3, false, 1, 0}, Case{15, true, 15, 2800}}) {
        int runs = 0;
        const qint64 start = clock.monotonicMillis();
        auto task = qv::retry([&](const int&) { return c.alwaysAgain; },
                              [&]() -> QCoro::Task<int> { co_return ++runs; }, c.maxAttempts);
        // The steps must divide the 200 ms pause evenly, or the measured time would overshoot.
        while (!task.isReady())
            clock.advance(100);
        EXPECT_EQ(qvtest::run(std::move(task)), c.expectedRuns) << c.maxAttempts;
        EXPECT_EQ(runs, c.expectedRuns);
        EXPECT_EQ(clock.monotonicMillis() - start, c.expectedElapsed) << c.maxAttempts;
    }
}

// The error text a task ends with, or an empty text.
QCoro::Task<QString> failureOf(QCoro::Task<int> task) {
    // The exception comes out at the co_await, so that is what the try has to enclose.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

TEST(RetryTest, ErrorsEndItAtOnce) {
    qvtest::FakeClock clock;
    int runs = 0;
    const auto count = [&]() -> QCoro::Task<int> { co_return ++runs; };
    // With no attempts allowed there is no result to return: the task ends in an error and count
    // is never called.
    EXPECT_EQ(qvtest::run(failureOf(qv::retry([](const int&) { return true; }, count, 0))),
              QStringLiteral("retry error"));
    EXPECT_EQ(runs, 0);

    const auto throwing = [&]() -> QCoro::Task<int> {
        ++runs;
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine, so the exception travels inside the
        // task and not out of the call.
        co_return 0;
    };
    // The test would ask for another attempt each time, yet it judges results only; an exception
    // ends the task after one run.
    EXPECT_EQ(qvtest::run(failureOf(qv::retry([](const int&) { return true; }, throwing))),
              QStringLiteral("boom"));
    EXPECT_EQ(runs, 1);
}
