/*
 * Runs the delay test engine on a clock moved by hand, with a probe that plays back scripted
 * answers, so that timing rules are checked without real waiting. A test starts an engine task,
 * which writes a running marker into the delay map of the state container, and then moves the
 * clock until the task ends and reads the map back. Core events are pushed straight into the
 * engine to see how they mix with user tests of the same key. A delay is kept per test URL and
 * proxy name, so both must match when a result is looked up.
 */
#include "providers/proxies/delay_test.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"

#include "support/test_support.h"

#include <QHash>

using namespace qv;

namespace {

const QString kUrl = QStringLiteral("http://t.test/");

// Answers every request after a fixed latency on the clock; scripted values per proxy name are used in
// order, then the default.
struct FakeProbe final : DelayProbe {
    explicit FakeProbe(Clock& c) : clock(c) {}
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName) override {
        calls.append(proxyName + QLatin1Char('@') + testUrl);
        // The count is raised before the wait and lowered after it, so the peak tells how many
        // requests overlapped at the worst moment.
        ++inFlight;
        peak = std::max(peak, inFlight);
        co_await sleepFor(latencyMs, clock);
        --inFlight;
        std::optional<qint64> value = fallback;
        // The script is read after the latency has passed, so values are handed out in the order
        // in which requests finish. For one name asked in sequence that is also the order of
        // asking: with {-1, 120} the first request gets -1 and its retry 120. The operator adds an
        // empty list for a name without a script, which then answers with the fallback.
        auto& script = scripted[proxyName];
        if (!script.isEmpty()) value = script.takeFirst();
        co_return Delay{proxyName, testUrl, value};
    }
    Clock& clock;
    qint64 latencyMs = 100;
    std::optional<qint64> fallback = 100;
    QHash<QString, QList<std::optional<qint64>>> scripted;
    QStringList calls;
    int inFlight = 0;
    int peak = 0;
};

Proxy proxy(const QString& name) {
    return Proxy{name, QStringLiteral("Shadowsocks"), std::nullopt};
}

// Names run from p0 to p(n-1), so lists of different sizes share their first names, and with them
// whatever the engine and the state already hold under those names.
QList<Proxy> proxies(int n) {
    QList<Proxy> out;
    for (int i = 0; i < n; ++i)
        out.append(proxy(QStringLiteral("p%1").arg(i)));
    return out;
}

Group group(const QString& name, GroupType type, QList<Proxy> members, std::optional<QString> testUrl = {}) {
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(members);
    g.testUrl = std::move(testUrl);
    return g;
}

// The members are built in this order because the probe takes the clock, and the engine takes the
// state, the probe and the clock. Destruction runs the other way, so the engine goes first. The
// container is seeded as started, since automatic tests do nothing while the connection is off.
struct DelayEngineTest : ::testing::Test {
    qvtest::FakeClock clock;
    StateContainer state{{isStartProvider.seed(true)}};
    FakeProbe probe{clock};
    DelayTestEngine engine{state, probe, clock};

    // Gives no value both for a key that is missing and for one stored without a delay; use has()
    // to tell the two apart.
    std::optional<qint64> stored(const QString& name, const QString& url = kUrl) {
        const auto* inner = state.read(delayDataSourceProvider).find(url);
        if (!inner) return std::nullopt;
        const auto* v = inner->find(name);
        return v ? *v : std::nullopt;
    }
    bool has(const QString& name, const QString& url = kUrl) {
        const auto* inner = state.read(delayDataSourceProvider).find(url);
        return inner && inner->find(name);
    }
    // Starts a task and moves the clock until it ends.
    void drive(QCoro::Task<void> task, qint64 stepMs = 50) {
        bool done = false;
        // The lambda captures nothing and takes the flag as a pointer: a coroutine copies its
        // parameters into its own frame, while captures would stay in the lambda object.
        auto watcher = [](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
            co_await std::move(t);
            *d = true;
        };
        auto w = watcher(std::move(task), &done);
        // The bound turns a task that never ends into a failed assertion instead of an endless
        // loop. The task may finish up to one step before the clock stops, so tests that measure a
        // hold pass a small step.
        for (int i = 0; i < 100000 && !done; ++i)
            clock.advance(stepMs);
        ASSERT_TRUE(done);
        qvtest::run(std::move(w));
    }
    void userTest(const QString& name) { drive(engine.proxyDelayTest(proxy(name), kUrl)); }
};

} // namespace

TEST_F(DelayEngineTest, UserTestShowsRunningThenTheResultAndRetriesOnce) {
    probe.scripted[QStringLiteral("a")] = {-1, 120};
    probe.scripted[QStringLiteral("b")] = {-1, -1};
    probe.scripted[QStringLiteral("c")] = {0, 0}; // a final 0 must not read as "running"
    probe.scripted[QStringLiteral("d")] = {std::nullopt, 90};

    auto running = engine.proxyDelayTest(proxy(QStringLiteral("a")), kUrl);
    // The task has already run up to its first wait when the call returns, so the marker 0 and the
    // hold are there before the clock has moved.
    EXPECT_EQ(stored(QStringLiteral("a")), 0);
    EXPECT_TRUE(engine.isHeldByUserTest(kUrl, QStringLiteral("a")));
    drive(std::move(running));
    EXPECT_EQ(stored(QStringLiteral("a")), 120);

    userTest(QStringLiteral("b"));
    userTest(QStringLiteral("c"));
    userTest(QStringLiteral("d"));
    EXPECT_EQ(stored(QStringLiteral("b")), -1);
    EXPECT_EQ(stored(QStringLiteral("c")), -1);
    EXPECT_EQ(stored(QStringLiteral("d")), 90);
    // Two requests each for the four: one retry, never two.
    EXPECT_EQ(probe.calls.size(), 8);

    // A good first reply is not asked again.
    probe.calls.clear();
    userTest(QStringLiteral("e"));
    EXPECT_EQ(probe.calls, QStringList{QStringLiteral("e@") + kUrl});
}

TEST_F(DelayEngineTest, ResultsAreTheLeastOfTheLastThreeAndAFailureStartsAnew) {
    // The first five answers are good at the first try, so each test uses one value. The shown
    // delay is the least of the newest three: the fourth sees 200, 250, 400 and shows 200, the
    // fifth sees 250, 400, 500 and shows 250. The sixth test uses both -1 values, which empties
    // the history, so the next 500 stands alone.
    const QString name = QStringLiteral("a");
    probe.scripted[name] = {300, 200, 250, 400, 500, -1, -1, 500};
    QList<qint64> shown;
    for (int i = 0; i < 5; ++i) {
        userTest(name);
        shown.append(stored(name).value_or(-99));
    }
    EXPECT_EQ(shown, (QList<qint64>{300, 200, 200, 200, 250}));
    userTest(name); // fails twice
    EXPECT_EQ(stored(name), -1);
    userTest(name);
    EXPECT_EQ(stored(name), 500);

    // Core events share the history with user tests.
    clock.advance(DelayTestEngine::kUserHoldMs);
    // Without this step past the hold the events would be dropped. The history then reads 500,
    // 700, which still shows 500, and 450 makes it 500, 700, 450, which shows 450.
    engine.onCoreDelayEvent(Delay{name, kUrl, 700});
    EXPECT_EQ(stored(name), 500);
    engine.onCoreDelayEvent(Delay{name, kUrl, 450});
    EXPECT_EQ(stored(name), 450);
}

TEST_F(DelayEngineTest, CoreEventsYieldToUserTestsForTwoSeconds) {
    const QString name = QStringLiteral("a");
    probe.scripted[name] = {150};
    auto running = engine.proxyDelayTest(proxy(name), kUrl);
    engine.onCoreDelayEvent(Delay{name, kUrl, 200}); // while it runs
    EXPECT_EQ(stored(name), 0);
    // A step of 10 ms ends the drive right at the answer, 100 ms after the start. The next event
    // then comes 1900 ms after the result and is dropped, and the one after it comes at 2100 ms
    // and counts.
    drive(std::move(running), 10);
    EXPECT_EQ(stored(name), 150);
    clock.advance(1900);
    engine.onCoreDelayEvent(Delay{name, kUrl, 100}); // within 2 s of the result
    EXPECT_EQ(stored(name), 150);
    clock.advance(200);
    EXPECT_FALSE(engine.isHeldByUserTest(kUrl, name));
    engine.onCoreDelayEvent(Delay{name, kUrl, 100});
    EXPECT_EQ(stored(name), 100);

    // Overlapping tests of one key keep events out until 2 s after the last of them.
    probe.latencyMs = 1000;
    // Counted from the start of the first test, the first answer is due at 1000 ms and the second
    // at 1500. The check after the first drive and 2000 ms more is at 3000, where a hold counted
    // from the first result would be over, but one counted from the second still runs.
    auto first = engine.proxyDelayTest(proxy(name), kUrl);
    clock.advance(500);
    auto second = engine.proxyDelayTest(proxy(name), kUrl);
    drive(std::move(first), 10);
    clock.advance(2000);
    EXPECT_TRUE(engine.isHeldByUserTest(kUrl, name));
    drive(std::move(second), 10);
    clock.advance(2000);
    EXPECT_FALSE(engine.isHeldByUserTest(kUrl, name));

    // A pushed failure shows as untested, never as a failure.
    for (const std::optional<qint64> v : {std::optional<qint64>(-1), std::optional<qint64>(0)}) {
        // A good value is put in before each failure, so the empty value read afterwards must have
        // come from the failure and not from a key that was never written.
        engine.onCoreDelayEvent(Delay{name, kUrl, 100});
        engine.onCoreDelayEvent(Delay{name, kUrl, v});
        EXPECT_TRUE(has(name));
        EXPECT_EQ(stored(name), std::nullopt);
    }
}

TEST_F(DelayEngineTest, BatchesKeepAtMostTwelveInFlightAndBumpTheSortCounter) {
    struct Case {
        int size;
        int peak;
    };
    // The sizes cover an empty batch, one below the limit, which is sent at once, and one above
    // it, where 18 of the 30 proxies have to wait for a free place.
    for (const Case c : {Case{0, 0}, Case{5, 5}, Case{30, 12}}) {
        SCOPED_TRACE(c.size);
        probe.peak = 0;
        probe.calls.clear();
        const int sortBefore = state.read(sortNumProvider);
        // Different latencies so that workers take positions out of step.
        int concurrentZeros = 0;
        auto sub = state.listen(delayDataSourceProvider, [&](const DelayMap& m) {
            // Counts the running markers in one state of the map. The highest count must equal the
            // peak of the probe, so a proxy still waiting for its turn must not be shown as
            // running. An entry without a value does not compare equal to 0.
            int zeros = 0;
            if (const auto* inner = m.find(kUrl))
                for (const auto& [n, v] : *inner)
                    zeros += v == 0;
            concurrentZeros = std::max(concurrentZeros, zeros);
        });
        auto list = proxies(c.size);
        for (int i = 0; i < c.size; ++i)
            probe.scripted[list[i].name] = {100 + i};
        drive(engine.delayTest(list, kUrl), 7);
        EXPECT_EQ(probe.peak, c.peak);
        EXPECT_EQ(concurrentZeros, c.peak);
        EXPECT_EQ(probe.calls.size(), c.size);
        if (c.size) {
            EXPECT_EQ(probe.calls.first(), QStringLiteral("p0@") + kUrl);
        }
        for (int i = 0; i < c.size; ++i)
            EXPECT_EQ(stored(list[i].name), 100 + i);
        // The counter goes up once per batch, whatever its size, and also for the empty one.
        EXPECT_EQ(state.read(sortNumProvider), sortBefore + 1);
    }
}

TEST_F(DelayEngineTest, AutomaticTestsRunOncePerFiveMinutesPerGroupAndOnlyForUntested) {
    auto list = proxies(4);
    state.notifier(delayDataSourceProvider).setDelay(Delay{QStringLiteral("p1"), kUrl, 80});
    drive(engine.autoTestUntested(QStringLiteral("G"), list, kUrl));
    EXPECT_EQ(probe.calls.size(), 3); // p1 already has a delay

    // Within 300 s nothing, even with new untested proxies.
    probe.calls.clear();
    list.append(proxy(QStringLiteral("new")));
    // Together with the next step of 2000 ms this makes 300 s. The first check falls just inside
    // the pause and the second outside it, whether the pause is counted from the start or the end
    // of the first test.
    clock.advance(299'000 - 1000);
    drive(engine.autoTestUntested(QStringLiteral("G"), list, kUrl));
    EXPECT_TRUE(probe.calls.isEmpty());
    clock.advance(2000);
    drive(engine.autoTestUntested(QStringLiteral("G"), list, kUrl));
    EXPECT_EQ(probe.calls, QStringList{QStringLiteral("new@") + kUrl});

    // A group with nothing untested records no time: once something is, it is tested at once.
    probe.calls.clear();
    drive(engine.autoTestUntested(QStringLiteral("H"), {proxy(QStringLiteral("p1"))}, kUrl));
    EXPECT_TRUE(probe.calls.isEmpty());
    drive(engine.autoTestUntested(QStringLiteral("H"), {proxy(QStringLiteral("h"))}, kUrl));
    EXPECT_EQ(probe.calls.size(), 1);

    // Nothing while the connection is off.
    StateContainer off{{isStartProvider.seed(false)}};
    DelayTestEngine offEngine{off, probe, clock};
    probe.calls.clear();
    drive(offEngine.autoTestUntested(QStringLiteral("G"), list, kUrl));
    EXPECT_TRUE(probe.calls.isEmpty());
}

TEST_F(DelayEngineTest, NestedGroupsAreTestedAsTheProxyInUseBehindThem) {
    const QString inner = QStringLiteral("Inner");
    const QString deep = QStringLiteral("Deep");
    const QString deepUrl = QStringLiteral("http://deep.test/");
    Group deepGroup =
        group(deep, GroupType::URLTest, {proxy(QStringLiteral("w")), proxy(QStringLiteral("z"))}, deepUrl);
    deepGroup.now = QStringLiteral("z");
    state.notifier(groupsProvider)
        .setValue(
            {group(QStringLiteral("Outer"), GroupType::Selector,
                   {Proxy{inner, QStringLiteral("Selector"), std::nullopt}, proxy(QStringLiteral("x"))}),
             group(inner, GroupType::Selector,
                   {proxy(QStringLiteral("y")), Proxy{deep, QStringLiteral("URLTest"), std::nullopt}}),
             deepGroup});
    // The child container adds the user's choice on top of the groups of its parent. Inner leads
    // to Deep through that choice, and Deep leads to z through its current proxy. The request
    // therefore asks for z with the URL of Deep, and the result is stored under that pair, with
    // nothing under the URL passed in.
    StateContainer scoped{state, {selectedMapProvider.seed(OrderedMap<QString, QString>{{inner, deep}})}};
    DelayTestEngine nested{scoped, probe, clock};
    probe.scripted[QStringLiteral("z")] = {42};
    drive(nested.proxyDelayTest(Proxy{inner, QStringLiteral("Selector"), std::nullopt}, kUrl));
    EXPECT_EQ(probe.calls, QStringList{QStringLiteral("z@") + deepUrl});
    const auto* byUrl = scoped.read(delayDataSourceProvider).find(deepUrl);
    ASSERT_TRUE(byUrl && byUrl->find(QStringLiteral("z")));
    EXPECT_EQ(*byUrl->find(QStringLiteral("z")), 42);
    EXPECT_FALSE(scoped.read(delayDataSourceProvider).find(kUrl));
}

// The client ends while a batch waits for its retries: the engine's tests end without touching it again.
TEST_F(DelayEngineTest, AnEngineThatGoesDuringTheRetryPauseIsNotTouchedAgain) {
    auto going = std::make_unique<DelayTestEngine>(state, probe, clock);
    probe.scripted[QStringLiteral("a")] = {-1, 120};
    probe.scripted[QStringLiteral("b")] = {-1, 130};
    bool done = false;
    auto watcher = [](QCoro::Task<void> t, bool* d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    };
    auto w = watcher(going->delayTest({proxy(QStringLiteral("a")), proxy(QStringLiteral("b"))}, kUrl), &done);
    // Answers arrive at 100 ms, so the clock stands 50 ms into the pause when the engine is
    // destroyed.
    clock.advance(150); // the first answers are in; the pause before the retries runs
    ASSERT_EQ(probe.calls.size(), 2);
    going.reset();
    for (int i = 0; i < 200 && !done; ++i)
        clock.advance(50);
    EXPECT_TRUE(done);
    EXPECT_EQ(probe.calls.size(), 2) << "no retry after the engine went";
    // The running marker stays, because the retry that would have replaced it with 120 is never
    // sent.
    EXPECT_EQ(stored(QStringLiteral("a")), 0);
    qvtest::run(std::move(w));
}
