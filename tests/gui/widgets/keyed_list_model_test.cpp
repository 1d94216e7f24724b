/*
 * Checks that a list model given a whole new snapshot reports just the differences, matching old
 * and new rows by key. Small text snapshots are parsed into records, one is applied to set up the
 * model, and the signals caused by the next are recorded and compared in order. Further tests
 * check that persistent indexes follow their records across a snapshot and that a record can be
 * read through a sorting proxy.
 */
#include "widgets/keyed_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Equality covers both fields, so a record with the same id and another value is not equal to the
// old one.
struct Thing {
    QString id;
    int value = 0;
    bool operator==(const Thing&) const = default;
};

// "a b:2 c" is the things a, b and c with the values 0, 2 and 0.
QList<Thing> things(const char* text) {
    QList<Thing> out;
    for (const QString& word : QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char(':'));
        out.append({parts[0], parts.size() > 1 ? parts[1].toInt() : 0});
    }
    return out;
}

// Every structural and data signal, in order: "-a:b" removed, "+a:b" inserted, "~a:b" changed, "layout",
// "reset".
QStringList recordSignals(QAbstractItemModel& m, const std::function<void()>& act) {
    QStringList events;
    auto range = [&events](const char* sign, int a, int b) {
        events.append(QStringLiteral("%1%2:%3").arg(QLatin1String(sign)).arg(a).arg(b));
    };
    // The connections end with this object. It is declared after the list the handlers write to
    // and so is destroyed before it, and nothing is recorded once the function returns.
    QObject context;
    QObject::connect(&m, &QAbstractItemModel::rowsRemoved, &context,
                     [&](const QModelIndex&, int a, int b) { range("-", a, b); });
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, &context,
                     [&](const QModelIndex&, int a, int b) { range("+", a, b); });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex& a, const QModelIndex& b) { range("~", a.row(), b.row()); });
    QObject::connect(&m, &QAbstractItemModel::layoutChanged, &context, [&] { events.append("layout"); });
    QObject::connect(&m, &QAbstractItemModel::modelReset, &context, [&] { events.append("reset"); });
    act();
    return events;
}

} // namespace

TEST(KeyedListModel, SnapshotsApplyByKeyInRuns) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        QStringList events;
    };
    // Removals run from the end so that earlier row numbers stay valid: taking b, c and e out of a
    // to f gives 4:4 and then 1:2. Insertions run upwards and use final positions, so x, then y z,
    // then w land at 0, 2 to 3 and 5. Changes come last and are numbered in the new list.
    const Case cases[] = {
        {"equal snapshot", "a b c", "a b c", {}},
        {"changed rows only, neighbours in one range", "a b c d e", "a b:1 c:1 d e:1", {"~1:2", "~4:4"}},
        {"gone rows leave as runs from the end", "a b c d e f", "a d f", {"-4:4", "-1:2"}},
        {"new rows arrive as runs", "a b", "x a y z b w", {"+0:0", "+2:3", "+5:5"}},
        {"remove, insert and change together", "a b c", "a n c:5", {"-1:1", "+1:1", "~2:2"}},
        {"kept rows moved", "a b c", "c a b", {"layout"}},
        {"moved and changed", "a b c", "c:1 a b", {"layout", "~0:0"}},
        {"to empty", "a b", "", {"-0:1"}},
        {"from empty", "", "a b", {"+0:1"}},
        {"repeated keys are told apart", "a a", "a a a:3", {"+2:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedListModel<Thing> m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The first snapshot is applied outside the recorder, so its own insertions do not show up
        // among the events.
        m.setRecords(things(c.before), &Thing::id);
        const QList<Thing> after = things(c.after);
        EXPECT_EQ(recordSignals(m, [&] { m.setRecords(after, &Thing::id); }), c.events);
        // Checked apart from the signals, since a right list of events does not prove that the
        // right records are stored.
        EXPECT_EQ(m.records(), after);
    }
}

TEST(KeyedListModel, KeptRowsKeepTheirIdentity) {
    KeyedListModel<Thing> m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setRecords(things("a b c d"), &Thing::id);
    // Both indexes have to survive a snapshot that drops a and b, adds two rows and swaps c and d.
    QPersistentModelIndex c(m.index(2)), d(m.index(3));
    m.setRecords(things("n1 d n2 c:7"), &Thing::id);
    ASSERT_TRUE(c.isValid() && d.isValid());
    EXPECT_EQ(c.row(), 3);
    EXPECT_EQ(d.row(), 1);
    EXPECT_EQ(c.data(KeyRole).toString(), "c");
    // The index leads to the new record, not to the value it had when the index was made.
    EXPECT_EQ(recordOf<Thing>(c)->value, 7);
    // Keys given apart from the records.
    m.setRecords(things("p q"), std::vector<QString>{"k1", "k2"});
    EXPECT_EQ(m.keyAt(1), "k2");
    EXPECT_EQ(m.at(1).id, "q");
}

TEST(KeyedListModel, DelegatesReadTheRecordThroughAProxy) {
    KeyedListModel<Thing> m;
    m.setRecords(things("a:1 b:3 c:2"), &Thing::id);
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&m);
    sorted.setSortRole(KeyRole);
    // Descending by key puts c first, which is row 2 in the source, so the proxy and source rows
    // differ.
    sorted.sort(0, Qt::DescendingOrder);
    QAbstractItemModelTester tester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Thing* first = recordOf<Thing>(sorted.index(0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "c");
    EXPECT_EQ(first, &m.at(2)); // the model's own row, not a copy
    // Asking for another record type, or through an invalid index, gives null.
    EXPECT_FALSE(recordOf<QString>(sorted.index(0, 0)));
    EXPECT_FALSE(recordOf<Thing>(QModelIndex()));
    // The record is looked up afresh after the snapshot instead of using the earlier pointer,
    // whose row may have moved in memory. The proxy sorts the new d to the top by itself.
    m.setRecords(things("a:1 b:3 c:2 d:4"), &Thing::id);
    EXPECT_EQ(recordOf<Thing>(sorted.index(0, 0))->id, "d");
}
