// One-shot completions and the bounded waits on them, on the fake clock.

#include "base/completion.h"

#include "support/test_support.h"

using qv::Completion;

TEST(Completion, CompletesOnceAndResumesItsWaitersInOrder) {
    Completion<int> c;
    std::vector<int> seen;
    // Named so that the closure outlives the suspended coroutine that reaches its captures.
    auto firstBody = [&]() -> QCoro::Task<void> { seen.push_back(co_await c); };
    auto first = firstBody();
    c.onComplete([&](const int& v) { seen.push_back(v + 100); });
    auto secondBody = [&]() -> QCoro::Task<void> { seen.push_back(co_await c + 1); };
    auto second = secondBody();
    EXPECT_TRUE(c.complete(7));
    EXPECT_FALSE(c.complete(8));
    EXPECT_EQ(seen, (std::vector<int>{7, 107, 8}));
    EXPECT_EQ(qvtest::run([&]() -> QCoro::Task<int> { co_return co_await c; }()), 7); // already complete

    // A holder of a completion that its owner replaced keeps waiting on the old one.
    Completion<int> owner;
    Completion<int> held = owner;
    owner = Completion<int>();
    owner.complete(1);
    EXPECT_FALSE(held.isCompleted());
}

TEST(Completion, WaitForEndsAtItsLimitAndRunsTheLastStepOnce) {
    qvtest::FakeClock clock;
    Completion<QString> c;
    int lasts = 0;
    std::optional<std::optional<QString>> result;
    auto waitingBody = [&]() -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> bounded = qv::waitFor(c, 1000, [&] { ++lasts; });
        result = co_await bounded;
    };
    auto waiting = waitingBody();
    clock.advance(999);
    EXPECT_FALSE(result.has_value());
    clock.advance(1);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    clock.advance(1000); // the guard timer was cancelled with the wait
    EXPECT_EQ(lasts, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
    c.complete(QStringLiteral("late")); // nobody listens any more
    EXPECT_EQ(lasts, 1);

    Completion<QString> d;
    auto answeredBody = [&]() -> QCoro::Task<void> {
        result = co_await qv::withTimeout<QString>(
            d, 1000, [] { return QStringLiteral("fallback"); }, [&] { ++lasts; });
    };
    auto answered = answeredBody();
    d.complete(QStringLiteral("value"));
    EXPECT_EQ(*result, QStringLiteral("value"));
    EXPECT_EQ(lasts, 2);
    EXPECT_EQ(clock.pendingTimers(), 0);
}
