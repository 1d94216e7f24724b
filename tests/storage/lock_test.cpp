/*
 * Tests two kinds of lock: one that keeps a second process out, and one that queues coroutines
 * within a process. The first is tried against real processes, started through the probe, which
 * prints the outcome it got. The second runs on a fake clock, so the test decides exactly when
 * each sleeping operation wakes and can check the order of events between two steps.
 */
#include "storage/lock.h"

#include "base/clock.h"
#include "storage_test_files.h"
#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace {

using Outcome = qv::SingleInstanceLock::Outcome;

TEST(SingleInstanceLock, ASecondProcessSeesTheLockHeldUntilTheFirstEnds) {
    qvtest::TempHome home;
    const QString path = home.file("Quorvel.lock");

    QProcess first;
    first.start(probe(), {"lock", path});
    // Waiting for the first line makes sure the lock is taken before the second process starts;
    // otherwise either one could win.
    ASSERT_TRUE(first.waitForReadyRead(10000));
    ASSERT_EQ(first.readLine().trimmed(), "acquired");

    QProcess second;
    second.start(probe(), {"lock", path});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), "held");
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    {
        // The same attempt from inside the test process. A refused lock must not count as held,
        // and the block ends this object before the next one tries.
        qv::SingleInstanceLock here;
        EXPECT_EQ(here.acquire(path).outcome, Outcome::heldElsewhere);
        EXPECT_FALSE(here.isHeld());
    }

    // Closing its input lets the probe finish, and the test waits for that end before it tries the
    // lock itself.
    first.closeWriteChannel(); // the first instance ends
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);

    qv::SingleInstanceLock next;
    EXPECT_EQ(next.acquire(path).outcome, Outcome::acquired);
    EXPECT_EQ(next.acquire(path).outcome, Outcome::acquired); // asking again keeps it
    // A further process confirms that the repeated acquire() above did not let go of the lock for
    // others to take.
    QProcess third;
    third.start(probe(), {"lock", path});
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.readAllStandardOutput().trimmed(), "held");
}

TEST(SingleInstanceLock, AFailureToTryTheLockIsNotAnotherInstance) {
    qvtest::TempHome home;
    // The home directory is missing: the lock file cannot be made (its parents are not created here).
    const QString path = home.file("no-home/Quorvel.lock");
    qv::SingleInstanceLock lock;
    const auto result = lock.acquire(path);
    // Failed and heldElsewhere must stay distinct, or a missing directory would be reported as a
    // running instance. The error names the path so the user can see what is wrong.
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.error.contains(path));
    EXPECT_FALSE(QFile::exists(path));

    QProcess probeRun;
    probeRun.start(probe(), {"lock", path});
    ASSERT_TRUE(probeRun.waitForFinished(10000));
    EXPECT_TRUE(probeRun.readAllStandardOutput().startsWith("failed: "));
    EXPECT_NE(probeRun.exitCode(), 0);
}

TEST(AsyncLock, OperationsRunInOrderAndAFailureDoesNotBlockThoseBehind) {
    qvtest::FakeClock clock;
    qv::AsyncLock lock;
    QStringList events;

    // Nothing is queued yet, so the operation runs at once up to its first wait, still inside
    // run(). The two that follow are only queued.
    auto first = lock.run([&]() -> QCoro::Task<int> {
        events << "1 start";
        co_await qv::sleepFor(30);
        events << "1 fails";
        throw std::runtime_error("first failed");
    });
    auto second = lock.run([&]() -> QCoro::Task<int> {
        events << "2 start";
        co_await qv::sleepFor(10);
        events << "2 end";
        co_return 2;
    });
    auto third = lock.run([&]() -> QCoro::Task<void> {
        events << "3 start";
        co_return;
    });
    EXPECT_EQ(events, QStringList{"1 start"});

    // One unit short of the first sleep of 30, so nothing may move. The next unit ends it at 30,
    // and the failure hands the lock on within the same step. The second then sleeps until 40, and
    // the third, which never waits, runs as soon as it is done.
    clock.advance(29);
    EXPECT_EQ(events, QStringList{"1 start"});
    clock.advance(1);
    EXPECT_EQ(events, (QStringList{"1 start", "1 fails", "2 start"}));
    clock.advance(10);
    EXPECT_EQ(events, (QStringList{"1 start", "1 fails", "2 start", "2 end", "3 start"}));

    // The first caller receives its error (caught inside a coroutine: a blocking wait on a throwing task
    // would never return).
    auto errorOf = [](QCoro::Task<int> task) -> QCoro::Task<QString> {
        try {
            co_await std::move(task);
        } catch (const std::runtime_error& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QStringLiteral("no error");
    };
    // The first operation failed long before this point; its task keeps the exception until
    // somebody awaits it.
    EXPECT_EQ(qvtest::run(errorOf(std::move(first))), "first failed");
    EXPECT_EQ(qvtest::run(std::move(second)), 2);
    qvtest::run(std::move(third));

    // Free again: the next operation starts at once.
    auto later = lock.run([&]() -> QCoro::Task<QString> { co_return QStringLiteral("now"); });
    EXPECT_EQ(qvtest::run(std::move(later)), "now");
}

} // namespace
