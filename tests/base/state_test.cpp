/*
 * Exercises StateContainer with small sources defined once for the whole program, while each test
 * makes its own container to hold their values. Writes go in through a notifier and reach
 * listeners and computed sources before the write returns. The computed sources form two shapes
 * over the point: a chain from the point to its sum to the sign, and a diamond whose two branches
 * meet in the join. What listen returns is kept in a local, because its end is what releases a
 * source that lives only while watched. Counters shared by the tests record builds and disposals,
 * and the fixture resets them.
 */
#include "base/fixed_list.h"
#include "base/state.h"
#include "models/state_family.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

using namespace qv;

namespace {

// Compared by value, so writing a point with the same coordinates is no change.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

class PointNotifier : public AutoDisposeNotifierMixin<Point> {
public:
    Point build() override { return {1, 1}; }
};
// One notifier class under two lifetimes: the first is dropped when nobody watches, the second
// keeps its value as long as its container.
const NotifierProvider<PointNotifier> pointProvider{"pointProvider", Lifetime::whileWatched};
const NotifierProvider<PointNotifier> keptPointProvider{"keptPointProvider", Lifetime::wholeRun};

class ListNotifier : public AutoDisposeNotifierMixin<QList<int>> {};
const NotifierProvider<ListNotifier> listProvider{"listProvider", Lifetime::wholeRun};

class LinesNotifier : public AutoDisposeNotifierMixin<FixedList<QString>> {
public:
    FixedList<QString> build() override { return FixedList<QString>(3); }
    // Changes a copy and publishes that. Holders of the earlier list keep their content, and
    // setValue sees a new instance and notifies.
    void add(const QString& line) {
        auto next = value().copyWith();
        next.add(line);
        setValue(next);
    }
};
const NotifierProvider<LinesNotifier> linesProvider{"linesProvider", Lifetime::wholeRun};

class RealNotifier : public AutoDisposeNotifierMixin<double> {};
const NotifierProvider<RealNotifier> realProvider{"realProvider", Lifetime::wholeRun};

int sumBuilds = 0;
const Computed<int> sumProvider{"sumProvider", [](StateRef& ref) {
                                    ++sumBuilds;
                                    // Watches the whole point, so a change of y alone rebuilds the
                                    // sum as well.
                                    const Point& p = ref.watch(pointProvider);
                                    return p.x + p.y;
                                }};
// Depends on the sum and not on the point: when the sum goes from 2 to 5 this is rebuilt, stays
// true, and its listeners hear nothing.
const Computed<bool> positiveProvider{"positiveProvider",
                                      [](StateRef& ref) { return ref.watch(sumProvider) > 0; }};
// Reads only the x of the point.
int xBuilds = 0;
const Computed<int> xProvider{"xProvider", [](StateRef& ref) {
                                  ++xBuilds;
                                  // With a selector the dependency is on the selected x only; a
                                  // write that leaves x alone does not run this again.
                                  return ref.watch(pointProvider, [](const Point& p) { return p.x; });
                              }};
// A diamond: both branches read the point; the join must never see one branch updated and the other not.
const Computed<int> doubleXProvider{"doubleXProvider",
                                    [](StateRef& ref) { return 2 * ref.watch(pointProvider).x; }};
// One pair per build of the join, in order, so a test can check both the number of builds and that
// each pair fits together.
QList<std::pair<int, int>> joins;
const Computed<int> joinProvider{"joinProvider", [](StateRef& ref) {
                                     const int x = ref.watch(xProvider);
                                     const int dx = ref.watch(doubleXProvider);
                                     joins.append({x, dx});
                                     return x + dx;
                                 }};

// Shared by both tracked sources, so a test reads it as a running total.
int disposed = 0;
class TrackedNotifier : public AutoDisposeNotifierMixin<int> {
public:
    int build() override {
        // Registered from within build, so every build brings its own callback, and a source that
        // was never built adds nothing to the count.
        ref().onDispose([] { ++disposed; });
        return 7;
    }
};
const NotifierProvider<TrackedNotifier> trackedProvider{"trackedProvider", Lifetime::whileWatched};
const NotifierProvider<TrackedNotifier> keptTrackedProvider{"keptTrackedProvider", Lifetime::wholeRun};

class FlagNotifier : public AutoDisposeNotifierMixin<bool> {
public:
    // The family hands its parameter to the constructor, so each member knows its key.
    explicit FlagNotifier(QString key) : key(std::move(key)) {}
    QString key;
};
const NotifierFamily<QString, FlagNotifier> isUpdatingProvider{"isUpdatingProvider", Lifetime::whileWatched};
const ComputedFamily<int, int> squareProvider{"squareProvider",
                                              [](StateRef&, const int& n) { return n * n; }};

// Supplies no data of its own, so the source stays loading until a test calls setData or setError.
class NamesNotifier : public AsyncNotifierMixin<QStringList> {
protected:
    // Runs once the source is built; the counter shows that asking for the notifier was enough to
    // build it.
    void didBuild() override { ++started; }

public:
    int started = 0;
};
const NotifierProvider<NamesNotifier> namesProvider{"namesProvider", Lifetime::wholeRun};

// Gives pending events one turn. Sources that were touched but are not watched are released in
// that turn.
void spin() {
    QCoreApplication::processEvents();
}

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        sumBuilds = xBuilds = disposed = 0;
        joins.clear();
    }
};

} // namespace

TEST_F(StateTest, EqualWritesNotifyNobody) {
    StateContainer c;
    int calls = 0;
    auto sub = c.listen(pointProvider, [&](const Point&, const Point&) { ++calls; });
    auto& n = c.notifier(pointProvider);

    // The point starts as {1, 1}, so both this write and the update that returns its argument
    // change nothing.
    n.setValue(Point{1, 1});
    n.update([](Point p) { return p; });
    EXPECT_EQ(calls, 0);

    Point seen;
    // A listener with two parameters receives the value before and after the write. It joins after
    // the silent writes, so its first call must go from {1, 1} to {5, 1}.
    auto sub2 = c.listen(pointProvider, [&](const Point& prev, const Point& next) {
        EXPECT_EQ(prev, (Point{1, 1}));
        seen = next;
    });
    n.update([](Point p) {
        p.x = 5;
        return p;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, (Point{5, 1}));
    EXPECT_EQ(c.read(pointProvider), (Point{5, 1}));
}

TEST_F(StateTest, UpdateThatThrowsLeavesTheState) {
    StateContainer c;
    auto& n = c.notifier(keptPointProvider);
    // The new value is worked out before anything is stored, so an exception passes to the caller
    // and the old point remains.
    EXPECT_THROW(n.update([](const Point&) -> Point { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(n.value(), (Point{1, 1}));
}

TEST_F(StateTest, ListsAndBoundedListsCompareByInstance) {
    StateContainer c;
    int listCalls = 0, lineCalls = 0;
    auto a = c.listen(listProvider, [&](const QList<int>&) { ++listCalls; });
    auto b = c.listen(linesProvider, [&](const FixedList<QString>&) { ++lineCalls; });

    auto& lists = c.notifier(listProvider);
    lists.setValue(lists.value()); // the same instance
    EXPECT_EQ(listCalls, 0);
    lists.setValue(QList<int>{}); // a new instance, even with the same (empty) content
    EXPECT_EQ(listCalls, 1);
    lists.setValue(lists.value()); // the stored empty list is still one instance
    lists.update([](const QList<int>& l) { return l; });
    EXPECT_EQ(listCalls, 1);
    QList<int> fresh{1, 2};
    lists.setValue(fresh);
    lists.setValue(QList<int>{1, 2}); // equal content, new instance
    // The three calls are the new empty list, fresh, and the second {1, 2}; rewriting the stored
    // instance added none.
    EXPECT_EQ(listCalls, 3);

    auto& lines = c.notifier(linesProvider);
    lines.setValue(lines.value().copyWith()); // an unchanged copy is the same list
    EXPECT_EQ(lineCalls, 0);
    // Held across the add to show that a reader's copy stays empty while the source moves on.
    const FixedList<QString> before = lines.value();
    lines.add(QStringLiteral("a"));
    EXPECT_EQ(lineCalls, 1);
    EXPECT_TRUE(before.isEmpty()); // the published list never changes
    EXPECT_EQ(lines.value().list(), QList<QString>{QStringLiteral("a")});
}

TEST_F(StateTest, NotANumberAlwaysNotifies) {
    StateContainer c;
    int calls = 0;
    auto sub = c.listen(realProvider, [&](double) { ++calls; });
    auto& n = c.notifier(realProvider);
    // NaN is not equal to itself, so the second NaN counts as a change too. With the step to 0.0
    // that makes three calls; -0.0 equals 0.0 and adds none.
    n.setValue(std::nan(""));
    n.setValue(std::nan(""));
    n.setValue(0.0);
    n.setValue(-0.0); // numerically equal
    EXPECT_EQ(calls, 3);
}

TEST_F(StateTest, SelectionWakesOnlyForTheSelectedPart) {
    StateContainer c;
    QList<std::pair<int, int>> xs;
    // The first function selects, the second is told of changes in what was selected. Over the
    // writes below x goes 1, 1, 2, 2, which leaves the single pair {1, 2}.
    auto sub = c.listen(
        pointProvider, [](const Point& p) { return p.x; },
        [&](int prev, int next) {
            xs.append({prev, next});
        });
    auto& n = c.notifier(pointProvider);
    n.setValue({1, 9}); // y only
    n.setValue({2, 9});
    n.setValue({2, 3});
    EXPECT_EQ(xs, (QList<std::pair<int, int>>{{1, 2}}));

    // A computed value that selects x is not rebuilt for changes of y either.
    auto w = c.listen(xProvider, [](int) {});
    // The single build comes from the listen itself; the next write changes only y and must not
    // add one.
    EXPECT_EQ(xBuilds, 1);
    n.setValue({2, 4});
    EXPECT_EQ(xBuilds, 1);
    n.setValue({3, 4});
    EXPECT_EQ(xBuilds, 2);
    EXPECT_EQ(c.read(xProvider), 3);
}

TEST_F(StateTest, ComputedValuesFollowTheirInputsWithoutGlitches) {
    StateContainer c;
    QList<bool> positives;
    auto sub = c.listen(positiveProvider, [&](bool v) { positives.append(v); });
    EXPECT_TRUE(c.read(positiveProvider));
    auto& n = c.notifier(pointProvider);
    n.setValue({2, 3}); // the sum changes, positive does not: its listener is not told
    EXPECT_EQ(c.read(sumProvider), 5);
    EXPECT_TRUE(positives.isEmpty());
    // The sum becomes -4 + 1 = -3, the first write that turns the sign, so exactly one value
    // arrives.
    n.setValue({-4, 1});
    EXPECT_EQ(positives, QList<bool>{false});

    // The first build happens here with the point {-4, 1} and records {-4, -8}.
    auto j = c.listen(joinProvider, [](int) {});
    n.setValue({5, 1});
    n.setValue({6, 1});
    // Every build of the join saw both branches from the same point.
    for (const auto& [x, dx] : joins)
        EXPECT_EQ(dx, 2 * x);
    // One build for the listen and one for each write. Rebuilding once per changed branch would
    // give more, and pairs that do not match. The last pair {6, 12} gives the 18 below.
    EXPECT_EQ(joins.size(), 3);
    EXPECT_EQ(c.read(joinProvider), 18);
}

TEST_F(StateTest, FamilyMembersWithEqualParametersAreOneSource) {
    StateContainer c;
    // Put together at run time, so the match below must come from the content of the text and not
    // from a shared literal.
    const QString key = QStringLiteral("profile_") + QString::number(1);
    auto& a = c.notifier(isUpdatingProvider(QStringLiteral("profile_1")));
    auto& b = c.notifier(isUpdatingProvider(key));
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.key, QStringLiteral("profile_1"));
    auto sub = c.listen(isUpdatingProvider(key), [](bool) {});
    a.setValue(true);
    EXPECT_TRUE(c.read(isUpdatingProvider(QStringLiteral("profile_1"))));
    // A member with another parameter has a value of its own, still at the default false.
    EXPECT_FALSE(c.read(isUpdatingProvider(QStringLiteral("profile_2"))));
    EXPECT_EQ(&isUpdatingProvider(key), &isUpdatingProvider(QStringLiteral("profile_1")));
    EXPECT_EQ(isUpdatingProvider(key).toString(), QStringLiteral("isUpdatingProvider(profile_1)"));
    EXPECT_EQ(isUpdatingProvider.toString(), QStringLiteral("isUpdatingProvider"));
    EXPECT_EQ(c.read(squareProvider(7)), 49);
    EXPECT_EQ(squareProvider(7).toString(), QStringLiteral("squareProvider(7)"));
}

TEST_F(StateTest, ReleasedSourceStartsAgainFromItsSeed) {
    // The seed takes the place of the {1, 1} from build as the starting value, in this container
    // only.
    StateContainer c({pointProvider.seed(Point{4, 4})});
    {
        auto sub = c.listen(pointProvider, [](const Point&) {});
        EXPECT_EQ(c.read(pointProvider), (Point{4, 4}));
        c.notifier(pointProvider).setValue({9, 9});
        EXPECT_EQ(c.read(pointProvider), (Point{9, 9}));
    } // the last watcher goes
    // Here the release needs no turn of the event loop: ending the last watch was enough. The read
    // that follows builds the source again from the seed, and the {9, 9} is gone.
    EXPECT_FALSE(c.contains(pointProvider));
    EXPECT_EQ(c.read(pointProvider), (Point{4, 4}));

    // A value written while nobody watches is lost once the event loop turns.
    c.notifier(pointProvider).setValue({8, 8});
    // Without a watcher the source still lives until the event loop turns, so a read straight
    // after the write sees the new value.
    EXPECT_EQ(c.read(pointProvider), (Point{8, 8}));
    spin();
    EXPECT_EQ(c.read(pointProvider), (Point{4, 4}));

    // Without a seed a source starts from its own initial value; one that lives for the run keeps its value.
    StateContainer plain;
    EXPECT_EQ(plain.read(pointProvider), (Point{1, 1}));
    plain.notifier(keptPointProvider).setValue({3, 3});
    spin();
    // No watcher was needed across the turn: the lifetime of this source is that of the container.
    EXPECT_EQ(plain.read(keptPointProvider), (Point{3, 3}));
}

TEST_F(StateTest, DisposalRunsWhenTheLastWatcherGoes) {
    StateContainer c;
    auto first = c.listen(trackedProvider, [](int) {});
    auto second = c.listen(trackedProvider, [](int) {});
    auto& n = c.notifier(trackedProvider);
    // Taken while the source is alive and asked again after its release; from then on only the
    // guard is used, not n.
    const MountGuard guard = n.mountGuard();
    first.reset();
    // One of two watchers has gone, so the source must still be there.
    EXPECT_EQ(disposed, 0);
    EXPECT_TRUE(guard);
    second.reset();
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(guard); // an operation resuming after a wait drops its write

    // A computed watcher keeps its inputs: when it goes, they go too.
    {
        auto sub = c.listen(sumProvider, [](int) {});
        EXPECT_TRUE(c.contains(pointProvider));
    }
    // The release passes down the chain: the sum loses its listener and goes, which takes the last
    // watcher from the point.
    EXPECT_FALSE(c.contains(sumProvider));
    EXPECT_FALSE(c.contains(pointProvider));

    // A source that lives for the run is disposed with the container.
    {
        StateContainer scoped;
        auto sub = scoped.listen(keptTrackedProvider, [](int) {});
        // Ending the watch leaves a whole-run source in place, so the count stays at 1 until
        // scoped is destroyed at the closing brace.
        sub.reset();
        EXPECT_EQ(disposed, 1);
    }
    EXPECT_EQ(disposed, 2);
}

TEST_F(StateTest, AsynchronousValues) {
    StateContainer c;
    // Asking for the notifier builds the source, with no listener or read before it.
    auto& n = c.notifier(namesProvider);
    EXPECT_EQ(n.started, 1);
    EXPECT_TRUE(c.read(namesProvider).isLoading());
    EXPECT_TRUE(n.dataOr().isEmpty());

    int calls = 0;
    auto sub = c.listen(namesProvider, [&](const AsyncValue<QStringList>&) { ++calls; });
    n.setData({QStringLiteral("a")});
    ASSERT_TRUE(c.read(namesProvider).hasValue());
    EXPECT_EQ(*c.read(namesProvider).valueOrNull(), QStringList{QStringLiteral("a")});
    // Loaded values are compared by the list inside them: the stored instance is no change, while
    // the setData below brings a new list with equal content and notifies.
    n.setValue(c.read(namesProvider)); // the same loaded list
    EXPECT_EQ(calls, 1);
    n.setData({QStringLiteral("a")}); // a new list
    EXPECT_EQ(calls, 2);
    n.setError(std::make_exception_ptr(std::runtime_error("database closed")));
    EXPECT_TRUE(c.read(namesProvider).hasError());
    EXPECT_EQ(c.read(namesProvider).errorText(), QStringLiteral("database closed"));
    // After an error the fallback is returned, not the list that was loaded before it.
    EXPECT_EQ(n.dataOr({QStringLiteral("z")}), QStringList{QStringLiteral("z")});
}

TEST_F(StateTest, NestedScopeSeedsItsOwnSources) {
    StateContainer root;
    root.notifier(keptPointProvider).setValue({2, 2});
    // A seeded source belongs to the scope, while an unseeded one that lives for the run is taken
    // from the parent. The scope is declared after root and so is destroyed first, before the
    // container it refers to.
    StateContainer scope(root, {pointProvider.seed(Point{7, 7})});
    auto sub = scope.listen(pointProvider, [](const Point&) {});
    EXPECT_EQ(scope.read(pointProvider), (Point{7, 7}));
    // The seed does not reach the parent, which builds its own point from build.
    EXPECT_EQ(root.read(pointProvider), (Point{1, 1}));
    EXPECT_EQ(&scope.notifier(keptPointProvider), &root.notifier(keptPointProvider));
}

TEST_F(StateTest, WorkerResultsAreHandedToTheContainersThread) {
    StateContainer c;
    QThread* wroteOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&c, &wroteOn] {
        const int result = 42; // computed off the user-interface thread
        // The only call the worker makes on the container. The write itself runs later on the
        // container's thread, which is why the captured locals must stay alive until it has run.
        c.post([&c, &wroteOn, result] {
            wroteOn = QThread::currentThread();
            c.notifier(keptPointProvider).setValue({result, result});
        });
    }));
    worker->start();
    // Blocks without turning the event loop, so the posted write cannot have run at the check
    // below, although the worker has finished.
    worker->wait();
    EXPECT_EQ(wroteOn, nullptr);
    ASSERT_TRUE(qvtest::waitUntil([&] { return wroteOn != nullptr; }));
    EXPECT_EQ(wroteOn, QThread::currentThread());
    EXPECT_EQ(c.read(keptPointProvider), (Point{42, 42}));
}
