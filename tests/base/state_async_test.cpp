// Asynchronous computed sources, awaiting and invalidating sources, families keyed by pairs and records, and
// collections compared by instance.

#include "base/completion.h"
#include "base/fixed_list.h"
#include "base/state.h"
#include "models/record.h"
#include "models/state_family.h"

#include "support/test_support.h"

#include <QCoreApplication>

using namespace qv;

namespace {

// Does not override build, so it starts at 0; the expectation of 0 + 1 = 1 for immediateProvider
// rests on that.
class Counter : public AutoDisposeNotifierMixin<int> {};
const NotifierProvider<Counter> counterProvider{"counterProvider", Lifetime::wholeRun};

// Each computation waits for the gate of its own start; the test opens the gates.
QList<Completion<int>> gates;
// Counts starts, not results: a computation that is overtaken or ends in an error is counted too.
int computations = 0;
QCoro::Task<int> waitForGate(StateRef& ref) {
    // Watched before the first co_await, so the dependency exists as soon as the computation
    // starts. The value is fixed for this run: a later write to the counter starts another
    // computation and does not alter base here.
    const int base = ref.watch(counterProvider);
    ++computations;
    Completion<int> gate;
    // The list gets a copy, and completing that copy resumes the wait on the local one. It must be
    // appended before the wait, since the tests look for the gate directly after a start.
    gates.append(gate);
    const int opened = co_await gate;
    // A negative number is how a test makes the computation fail.
    if (opened < 0) throw std::runtime_error("gate broke");
    // Both parts stay readable in the result: counter 2 and gate 5 give 205, so a test can tell
    // which start produced it.
    co_return base * 100 + opened;
}
const AsyncComputed<int> gatedProvider{"gatedProvider", waitForGate};

QCoro::Task<int> immediate(StateRef& ref) {
    // Nothing is awaited, so the coroutine runs to its end during the call that starts it.
    co_return ref.watch(counterProvider) + 1;
}
const AsyncComputed<int> immediateProvider{"immediateProvider", immediate};

const AsyncComputedFamily<std::pair<QString, std::optional<QString>>, QString> joinedProvider{
    "joinedProvider", [](StateRef&, std::pair<QString, std::optional<QString>> key) -> QCoro::Task<QString> {
        // A missing second part gives "none" in the value, while the source's own text shows it as
        // null.
        co_return key.first + QLatin1Char('@') + key.second.value_or(QStringLiteral("none"));
    }};

// Serves as a family key: the defaulted equality makes records with equal fields the same key, and
// kTypeName appears in the text of the source.
struct Request {
    static constexpr std::string_view kTypeName = "Request";
    int seed = 0;
    bool dark = false;
    bool operator==(const Request&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("seed", &Request::seed), field("dark", &Request::dark)};
    }
};
int recordBuilds = 0;
const ComputedFamily<Request, int> recordKeyed{"recordKeyed", [](StateRef&, const Request& r) {
                                                   ++recordBuilds;
                                                   return r.dark ? -r.seed : r.seed;
                                               }};

class MapNotifier : public AutoDisposeNotifierMixin<OrderedMap<QString, int>> {};
const NotifierProvider<MapNotifier> mapProvider{"mapProvider", Lifetime::wholeRun};
class SetNotifier : public AutoDisposeNotifierMixin<OrderedSet<QString>> {};
const NotifierProvider<SetNotifier> setProvider{"setProvider", Lifetime::wholeRun};
class SamplesNotifier : public AutoDisposeNotifierMixin<FixedList<int>> {
public:
    FixedList<int> build() override { return FixedList<int>(3); }
};
const NotifierProvider<SamplesNotifier> samplesProvider{"samplesProvider", Lifetime::wholeRun};
// QList<int>(n) holds n zeros, so the even counter values 0, 2 and 4 each give an empty list.
// Tests write even numbers to get lists that differ only as instances.
const Computed<QList<int>> listOfCounterProvider{
    "listOfCounterProvider", [](StateRef& ref) { return QList<int>(ref.watch(counterProvider) % 2); }};

class StateAsyncTest : public ::testing::Test {
protected:
    // These variables outlive a test, while each test makes its own container. Clearing the gates
    // lets every test count its computations from gates[0].
    void SetUp() override {
        gates.clear();
        computations = recordBuilds = 0;
    }
};

} // namespace

TEST_F(StateAsyncTest, AsyncSourceLoadsFollowsItsInputsAndDropsStaleResults) {
    StateContainer c;
    QList<AsyncValue<int>> seen;
    auto sub = c.listen(gatedProvider, [&](const AsyncValue<int>& v) { seen.append(v); });
    EXPECT_TRUE(c.read(gatedProvider).isLoading());
    ASSERT_EQ(gates.size(), 1);

    c.notifier(counterProvider).setValue(2); // starts again before the first computation ends
    ASSERT_EQ(gates.size(), 2);
    // Had it been accepted, the source would hold 0 * 100 + 1 = 1 and no longer be loading.
    gates[0].complete(1); // the stale result is dropped
    EXPECT_TRUE(c.read(gatedProvider).isLoading());
    // The second start read the counter as 2, hence 2 * 100 + 5 = 205.
    gates[1].complete(5);
    ASSERT_TRUE(c.read(gatedProvider).hasValue());
    EXPECT_EQ(*c.read(gatedProvider).valueOrNull(), 205);
    // Only the last notification is checked; how many loading states came before it is left open.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.last().hasValue());
}

TEST_F(StateAsyncTest, FutureAwaitsTheFirstValueAndInvalidateComputesAfresh) {
    StateContainer c;
    // Keeps the source built through the whole test, so that the invalidate below has something to
    // compute again.
    auto keep = c.listen(gatedProvider, [](const AsyncValue<int>&) {});
    std::optional<int> got;
    // The captures live in the lambda object, not in the coroutine, so the lambda needs a name and
    // must outlast the task.
    auto waiting = [&]() -> QCoro::Task<void> { got = co_await c.future(gatedProvider); };
    auto task = waiting();
    ASSERT_EQ(gates.size(), 1);
    EXPECT_FALSE(got);
    gates[0].complete(7);
    ASSERT_TRUE(qvtest::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, 7);
    // Awaiting the future joined the computation the listener had started; a second one would make
    // this 2.
    EXPECT_EQ(computations, 1);

    c.invalidate(gatedProvider);
    EXPECT_EQ(computations, 2);
    EXPECT_TRUE(c.read(gatedProvider).isLoading());
    // Makes waitForGate throw; the source turns that into its error state, and its future throws
    // the same type again.
    gates[1].complete(-1);
    EXPECT_TRUE(c.read(gatedProvider).hasError());
    EXPECT_THROW(qvtest::run(c.future(gatedProvider)), std::runtime_error);

    c.invalidate(immediateProvider); // not built: nothing happens
    EXPECT_FALSE(c.contains(immediateProvider));
}

TEST_F(StateAsyncTest, ComputationThatDoesNotWaitHasItsValueAtOnce) {
    StateContainer c;
    auto sub = c.listen(immediateProvider, [](const AsyncValue<int>&) {});
    ASSERT_TRUE(c.read(immediateProvider).hasValue());
    EXPECT_EQ(*c.read(immediateProvider).valueOrNull(), 1);
    // The new value 4 + 1 = 5 is there directly after the write, with no turn of the event loop.
    c.notifier(counterProvider).setValue(4);
    EXPECT_EQ(*c.read(immediateProvider).valueOrNull(), 5);
    EXPECT_EQ(qvtest::run(c.future(immediateProvider)), 5);
}

TEST_F(StateAsyncTest, FamiliesAcceptPairsAndRecords) {
    StateContainer c;
    const auto key = std::make_pair(QStringLiteral("node-a"), std::optional<QString>());
    // Addresses are compared: equal keys must yield the very same source object, even when the
    // second pair is built from a plain nullopt.
    EXPECT_EQ(&joinedProvider(key), &joinedProvider(std::make_pair(QStringLiteral("node-a"), std::nullopt)));
    EXPECT_NE(&joinedProvider(key), &joinedProvider({QStringLiteral("node-a"), QStringLiteral("u")}));
    // The outer parentheses come from the family, the inner ones from the pair.
    EXPECT_EQ(joinedProvider(key).toString(), QStringLiteral("joinedProvider((node-a, null))"));
    EXPECT_EQ(qvtest::run(c.future(joinedProvider({QStringLiteral("b"), QStringLiteral("u")}))),
              QStringLiteral("b@u"));

    auto a = c.listen(recordKeyed(Request{3, true}), [](int) {});
    auto b = c.listen(recordKeyed(Request{3, true}), [](int) {});
    EXPECT_EQ(c.read(recordKeyed(Request{3, true})), -3);
    EXPECT_EQ(c.read(recordKeyed(Request{3, false})), 3);
    // Two listeners and a read share one build for {3, true}; the read of {3, false} adds the
    // second.
    EXPECT_EQ(recordBuilds, 2);
    EXPECT_TRUE(recordKeyed(Request{3, true}).toString().startsWith(QStringLiteral("recordKeyed(Request(")));
}

TEST_F(StateAsyncTest, EveryNewCollectionInstanceNotifies) {
    StateContainer c;
    int maps = 0, sets = 0, samples = 0, derived = 0;
    auto m = c.listen(mapProvider, [&](const OrderedMap<QString, int>&) { ++maps; });
    auto s = c.listen(setProvider, [&](const OrderedSet<QString>&) { ++sets; });
    auto f = c.listen(samplesProvider, [&](const FixedList<int>&) { ++samples; });
    auto d = c.listen(listOfCounterProvider, [&](const QList<int>&) { ++derived; });

    c.notifier(mapProvider).setValue(c.read(mapProvider)); // the same instance
    c.notifier(mapProvider).setValue({});                  // a new, equally empty one
    c.notifier(mapProvider).setValue({{QStringLiteral("a"), 1}});
    c.notifier(mapProvider).setValue({{QStringLiteral("a"), 1}});
    // The same instance is silent; the new empty map and the two maps with equal content count one
    // each.
    EXPECT_EQ(maps, 3);

    c.notifier(setProvider).setValue({});
    c.notifier(setProvider).setValue(c.read(setProvider));
    EXPECT_EQ(sets, 1);

    auto& list = c.notifier(samplesProvider);
    list.setValue(list.value().copyWith()); // an unchanged copy is the same list
    EXPECT_EQ(samples, 0);
    // Unlike the untouched copy above, this one is modified before it is published, and that makes
    // it a new list.
    auto cleared = list.value().copyWith();
    cleared.clear(); // empty before and after, but a new list
    list.setValue(cleared);
    EXPECT_EQ(samples, 1);

    c.notifier(counterProvider)
        .setValue(2); // the derived list is rebuilt: a new instance, though empty again
    c.notifier(counterProvider).setValue(4);
    EXPECT_EQ(derived, 2);
}
