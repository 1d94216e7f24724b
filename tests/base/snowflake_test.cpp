#include "base/snowflake.h"

#include "support/test_support.h"

#include <stdexcept>
#include <type_traits>

namespace {

constexpr qint64 kEpochMicros = 1'704'067'200'000'000LL;

TEST(Snowflake, IdsFollowTheLayoutFromTheEpoch) {
    qvtest::FakeClock clock(kEpochMicros);
    qv::Snowflake generator;
    EXPECT_EQ(generator.id(), 4096);
    clock.setWallMicros(kEpochMicros + 1000);
    EXPECT_EQ(generator.id(), 4198400); // 1 << 22 | 4096
    EXPECT_EQ(generator.id(), 4198401); // same millisecond: the sequence goes up by one
    clock.setWallMicros(kEpochMicros + 1999);
    EXPECT_EQ(generator.id(), 4198402); // still millisecond 1
    clock.setWallMicros(kEpochMicros + 2000);
    EXPECT_EQ(generator.id(), (2LL << 22) | 4096);
}

TEST(Snowflake, TheProcessGeneratorFollowsTheFakeClock) {
    qvtest::FakeClock clock(kEpochMicros + 10'000'000);
    const qint64 id = qv::snowflake().id();
    EXPECT_EQ(id >> 22, 10'000);
    EXPECT_EQ((id >> 12) & 0x3ff, 1);
}

TEST(Snowflake, ABackwardsClockIsRefusedAndChangesNothing) {
    qvtest::FakeClock clock(kEpochMicros + 10'000);
    qv::Snowflake generator;
    const qint64 first = generator.id();
    clock.setWallMicros(kEpochMicros + 5'000);
    try {
        generator.id();
        FAIL() << "expected a refusal";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Clock moved backwards. Refusing to generate id for 5 milliseconds");
    }
    clock.setWallMicros(kEpochMicros + 10'000);
    EXPECT_EQ(generator.id(), first + 1); // the sequence was not touched by the refusal
}

TEST(Snowflake, SequenceWrapSpinsUntilTheNextMillisecond) {
    // A clock that stays in one millisecond for 5000 reads, then moves on.
    class StickyClock final : public qv::Clock {
    public:
        qint64 nowMicros() const override { return kEpochMicros + 3'000'000 + (reads_++ >= 5000 ? 1000 : 0); }
        qint64 monotonicMillis() const override { return 0; }
        TimerId schedule(qint64, std::function<void()>) override { return 0; }
        void cancel(TimerId) override {}
        mutable int reads_ = 0;
    } clock;
    qv::Snowflake generator(&clock);
    qint64 last = 0;
    for (int i = 0; i < 4096; ++i)
        last = generator.id();
    EXPECT_EQ(last & 0xfff, 4095);
    EXPECT_EQ(last >> 22, 3000);
    const qint64 next = generator.id(); // the 4097th: spins until the clock reaches the next millisecond
    EXPECT_EQ(next >> 22, 3001);
    EXPECT_EQ(next & 0xfff, 0);
    EXPECT_GE(clock.reads_, 5000);
}

TEST(Snowflake, BuildIdKeepsAGivenIdAndMakesAMissingOne) {
    qvtest::FakeClock clock(kEpochMicros);
    qv::Snowflake generator;
    EXPECT_EQ(generator.buildId(std::optional<qint64>(42)), 42);
    EXPECT_EQ(generator.buildId(std::optional<qint64>()), 4096);
    EXPECT_EQ(generator.buildId(std::optional<qv::RuleId>(qv::RuleId(7))), qv::RuleId(7));
    EXPECT_EQ(generator.buildId(std::optional<qv::RuleId>()).value(), 4097);
}

TEST(Snowflake, TypedIdsDoNotMix) {
    static_assert(!std::is_convertible_v<qv::ProfileId, qv::RuleId>);
    static_assert(!std::is_convertible_v<qint64, qv::ProfileId>);
    static_assert(!std::is_constructible_v<qv::RuleId, qv::ProfileId>);
    EXPECT_EQ(qv::ProfileId(4096).toString(), QStringLiteral("4096"));
    EXPECT_LT(qv::ScriptId(1), qv::ScriptId(2));
}

} // namespace
