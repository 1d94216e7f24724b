#include "base/collection.h"
#include "base/fixed_list.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QThread>

using namespace qv;

namespace {
QStringList items(const FixedList<QString>& l) {
    return l.list();
}
const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c"),
              d = QStringLiteral("d"), x = QStringLiteral("x");
} // namespace

TEST(FixedListTest, KeepsTheNewestItems) {
    FixedList<QString> l(3);
    for (const auto& s : {a, b, c, d})
        l.add(s);
    EXPECT_EQ(items(l), (QStringList{b, c, d}));
    EXPECT_EQ(l[0], b);
    EXPECT_EQ(l.size(), 3);

    FixedList<int> unbounded(0);
    for (int i = 0; i < 5000; ++i)
        unbounded.add(i);
    EXPECT_EQ(unbounded.size(), 5000);
    EXPECT_EQ(unbounded[4999], 4999);

    const FixedList<int> seeded(3, QList<int>{1, 2, 3, 4, 5});
    EXPECT_EQ(seeded.list(), (QList<int>{3, 4, 5}));
    EXPECT_EQ(seeded.maxLength(), 3);
}

TEST(FixedListTest, CopiesAreIndependentValues) {
    FixedList<QString> first(3);
    first.add(a);
    const QStringList readBefore = first.list();
    FixedList<QString> second = first.copyWith();
    EXPECT_EQ(second, first); // an unchanged copy is the same list
    second.add(b);
    EXPECT_NE(second, first);
    EXPECT_EQ(items(first), QStringList{a});
    EXPECT_EQ(readBefore, QStringList{a});
    EXPECT_EQ(items(second), (QStringList{a, b}));

    // Appending to the older version branches off; neither sees the other's items.
    first.add(c);
    EXPECT_EQ(items(first), (QStringList{a, c}));
    EXPECT_EQ(items(second), (QStringList{a, b}));

    // Many versions of a long run of appends, each keeping its own window.
    FixedList<int> l(4);
    QList<FixedList<int>> versions;
    for (int i = 0; i < 50; ++i) {
        l.add(i);
        versions.append(l);
    }
    for (int i = 0; i < 50; ++i) {
        const auto& v = versions[i];
        ASSERT_EQ(v.size(), std::min(i + 1, 4));
        EXPECT_EQ(v.last(), i);
        EXPECT_EQ(v.first(), std::max(0, i - 3));
    }

    FixedList<int> cleared = l;
    cleared.clear();
    EXPECT_TRUE(cleared.isEmpty());
    EXPECT_EQ(cleared.maxLength(), 4);
    EXPECT_EQ(l.size(), 4);
    EXPECT_THROW(l.at(4), std::out_of_range);
}

TEST(FixedListTest, ReadOnAnotherThreadWhileAppending) {
    FixedList<QString> l(1000);
    for (int i = 0; i < 1000; ++i)
        l.add(QString::number(i));
    const FixedList<QString> snapshot = l;
    qsizetype total = 0;
    std::unique_ptr<QThread> reader(QThread::create([snapshot, &total] {
        for (int round = 0; round < 200; ++round)
            for (const QString& s : snapshot)
                total += s.size();
    }));
    reader->start();
    for (int i = 0; i < 20000; ++i)
        l.add(QString::number(i));
    reader->wait();
    const qsizetype perRound = snapshot.list().join(QString()).size();
    EXPECT_EQ(total, 200 * perRound);
    EXPECT_EQ(snapshot[999], QStringLiteral("999"));
}

TEST(CollectionTest, ListOperations) {
    QList<int> l{1, 2, 3, 4, 5};
    truncate(l, 3);
    EXPECT_EQ(l, (QList<int>{3, 4, 5}));
    truncate(l, 0);
    EXPECT_EQ(l.size(), 3);

    const QStringList abc{a, b, c};
    EXPECT_EQ(copyAndPut(abc, x, [](const QString& s) { return s == QStringLiteral("b"); }),
              (QStringList{a, x, c}));
    EXPECT_EQ(copyAndPut(abc, x, [](const QString&) { return false; }), (QStringList{x, a, b, c}));
    EXPECT_EQ(abc, (QStringList{a, b, c}));

    EXPECT_EQ(safeLast(QList<int>{}), 0);
    EXPECT_EQ(safeLast(QList<int>{1, 2}), 2);

    QSet<int> set{1};
    addOrRemove(set, 1);
    addOrRemove(set, 2);
    EXPECT_EQ(set, QSet<int>{2});

    QHash<QString, std::optional<int>> cache;
    int computed = 0;
    const auto compute = [&] { return std::optional<int>(++computed); };
    EXPECT_EQ(updateCacheValue(cache, a, compute), 1);
    EXPECT_EQ(updateCacheValue(cache, a, compute), 1);
    cache[b] = std::nullopt;
    EXPECT_EQ(updateCacheValue(cache, b, compute), 2);
    EXPECT_EQ(computed, 2);
}

TEST(CollectionTest, FindInterval) {
    const QList<double> l{0, 10, 20};
    const std::vector<std::pair<double, qsizetype>> table{{-5, -1}, {0, 0},  {5, 0}, {10, 1},
                                                          {15, 1},  {20, 2}, {25, 2}};
    for (const auto& [value, index] : table)
        EXPECT_EQ(findInterval(l, value), index) << value;
    EXPECT_EQ(findInterval(QList<double>{}, 3), -1);
}

TEST(CollectionTest, LazySequences) {
    const QStringList abc{a, b, c};
    const QString s = QStringLiteral("s");
    QStringList out;
    for (const auto& v : separated(abc, s))
        out.append(v);
    EXPECT_EQ(out, (QStringList{a, s, b, s, c}));
    out.clear();
    for (const auto& v : separated(QStringList{a}, s))
        out.append(v);
    EXPECT_EQ(out, QStringList{a});
    const auto none = separated(QStringList{}, s);
    EXPECT_EQ(std::distance(none.begin(), none.end()), 0);

    const QList<int> seven{1, 2, 3, 4, 5, 6, 7};
    QList<QList<int>> groups;
    for (const auto& g : chunks(seven, 3))
        groups.append(g);
    EXPECT_EQ(groups, (QList<QList<int>>{{1, 2, 3}, {4, 5, 6}, {7}}));
    groups.clear();
    for (const auto& g : chunks(QList<int>{}, 3))
        groups.append(g);
    EXPECT_TRUE(groups.isEmpty());

    // Lazy: the source is read as the result is read, and each walk reads it again.
    QList<int> source{1, 2};
    auto padded = fill(source, 5, [](qsizetype i) { return int(100 + i); });
    QList<int> walked;
    for (int v : padded)
        walked.append(v);
    EXPECT_EQ(walked, (QList<int>{1, 2, 102, 103, 104}));
    source.append(3);
    walked.clear();
    for (int v : padded)
        walked.append(v);
    EXPECT_EQ(walked, (QList<int>{1, 2, 3, 103, 104}));
    walked.clear();
    for (int v : fill(QList<int>{1, 2, 3}, 2, [](qsizetype) { return 0; }))
        walked.append(v);
    EXPECT_EQ(walked, (QList<int>{1, 2}));
}
