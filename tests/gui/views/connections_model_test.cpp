/*
 * Checks that a list model turns each new connection snapshot into row signals matched by id, and
 * that a row's text, height and hit areas come out as expected. The model tests fill a model,
 * attach an observer, set a second snapshot and compare both the signals and the final contents.
 * Identity is tested apart from that, through persistent indexes that have to follow their ids to
 * new rows. The row tests need a window context for the clock, theme and translations, while the
 * model tests run without one.
 */
#include "l10n/app_localizations.h"
#include "support/test_support.h"
#include "views/connection/connection_delegate.h"
#include "views/connection/connections_model.h"
#include "views_frame.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Everything but the id and the upload is the same in each result, so two snapshots differ only
// where a test changes them. The two chains are what the hit test further down finds as two chips.
TrackerInfo conn(const QString& id, qint64 upload = 0) {
    TrackerInfo t;
    t.id = id;
    t.upload = upload;
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("example.com");
    t.metadata.destinationPort = QStringLiteral("443");
    t.chains = {QStringLiteral("Proxy"), QStringLiteral("HK 01")};
    return t;
}

QList<TrackerInfo> conns(const QStringList& ids) {
    QList<TrackerInfo> out;
    for (const QString& id : ids)
        out.append(conn(id));
    return out;
}

QStringList idsOf(const ConnectionsModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.append(m.data(m.index(r), ConnectionsModel::IdRole).toString());
    return out;
}

// Every structural and data signal of the model, in order: "-a:b" removed, "+a:b" inserted, "~a:b"
// changed, "layout", "reset".
struct Recorder {
    QStringList events;
    // The connections capture this and have no context object to end them, so a recorder must not
    // be copied or moved, and the model must not signal once the recorder is gone.
    explicit Recorder(ConnectionsModel& m) {
        auto range = [](const QString& sign, int a, int b) {
            return sign + QString::number(a) + QLatin1Char(':') + QString::number(b);
        };
        // The lambda range is captured by copy because it is local to the constructor, while the
        // slots run long after that has returned.
        QObject::connect(
            &m, &QAbstractItemModel::rowsRemoved,
            [this, range](const QModelIndex&, int a, int b) { events.append(range("-", a, b)); });
        QObject::connect(
            &m, &QAbstractItemModel::rowsInserted,
            [this, range](const QModelIndex&, int a, int b) { events.append(range("+", a, b)); });
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this, range](const QModelIndex& a, const QModelIndex& b) {
                             events.append(range("~", a.row(), b.row()));
                         });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this] { events.append("layout"); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { events.append("reset"); });
    }
};

} // namespace

TEST(ConnectionsModel, SnapshotsApplyByIdInRuns) {
    struct Case {
        const char* name;
        QStringList before;
        QList<TrackerInfo> after;
        QStringList events;
    };
    // Rows 1, 2 and 4 are altered in three different fields. Rows 1 and 2 touch and are expected
    // as one range, "~1:2"; row 4 stands alone as "~4:4".
    QList<TrackerInfo> changed = conns({"a", "b", "c", "d", "e"});
    changed[1].upload = 10;
    changed[2].download = 20;
    changed[4].chains.append("Extra");
    // Expected numbers are the rows at the moment of each signal. Removals run from the back: of a
    // to f, e leaves as row 4 first, then b and c as 1:2, so the earlier removal does not shift
    // the later one. Insertions run from the front and already carry final positions: y and z land
    // at 2:3 because x came in at 0. Changes come last, and a pure reorder gives a single
    // "layout".
    const QList<Case> cases = {
        {"equal snapshot", {"a", "b", "c"}, conns({"a", "b", "c"}), {}},
        {"changed rows only, neighbours in one range", {"a", "b", "c", "d", "e"}, changed, {"~1:2", "~4:4"}},
        {"gone rows leave as runs", {"a", "b", "c", "d", "e", "f"}, conns({"a", "d", "f"}), {"-4:4", "-1:2"}},
        {"new rows arrive as runs",
         {"a", "b"},
         conns({"x", "a", "y", "z", "b", "w"}),
         {"+0:0", "+2:3", "+5:5"}},
        {"remove, insert and change together",
         {"a", "b", "c"},
         [] {
             auto l = conns({"a", "n", "c"});
             l[2].upload = 5;
             return l;
         }(),
         {"-1:1", "+1:1", "~2:2"}},
        {"to empty", {"a", "b"}, {}, {"-0:1"}},
        {"from empty", {}, conns({"a", "b"}), {"+0:1"}},
        {"changed order", {"a", "b", "c"}, conns({"c", "a", "b"}), {"layout"}},
        {"repeated ids are told apart", {"a", "a"}, conns({"a", "a", "a"}), {"+2:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionsModel m;
        // Fatal mode aborts on the first inconsistent signal or index, so a wrong begin or end
        // call shows up even when the final rows are right.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m.setConnections(conns(c.before));
        // Attached only after the first snapshot is in, so the insertions that fill the model do
        // not appear among the events.
        Recorder rec(m);
        m.setConnections(c.after);
        EXPECT_EQ(rec.events, c.events);
        QStringList wantIds;
        for (const auto& t : c.after)
            wantIds.append(t.id);
        EXPECT_EQ(idsOf(m), wantIds);
        // Ids alone would miss a stale counter or chain, so the whole records are compared as
        // well.
        EXPECT_EQ(m.connections(), c.after);
    }
}

TEST(ConnectionsModel, RowsKeepTheirIdentityAcrossSnapshots) {
    ConnectionsModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setConnections(conns({"a", "b", "c", "d"}));
    // Rows 2 and 3 are c and d. The next snapshot puts d at row 1 and c at row 3, so their order
    // is reversed with new rows in between, and an index that kept its number instead of its id
    // would fail.
    QPersistentModelIndex c(m.index(2)), d(m.index(3));
    // Rows above go, new rows come, and the order among the kept ones turns around.
    m.setConnections(conns({"n1", "d", "n2", "c"}));
    ASSERT_TRUE(c.isValid() && d.isValid());
    EXPECT_EQ(c.data(ConnectionsModel::IdRole).toString(), "c");
    EXPECT_EQ(d.data(ConnectionsModel::IdRole).toString(), "d");
    EXPECT_EQ(c.row(), 3);
    EXPECT_EQ(d.row(), 1);
}

TEST(ConnectionRow, TextsOfTheSecondLine) {
    ViewsFrame f;
    // Read once from the fake clock and used both to derive the start time and to format it, so
    // the ages are exact.
    const qint64 now = f.clock.nowMicros();
    struct Case {
        qint64 uid;
        QString process;
        qint64 ageSeconds;
        QString want;
    };
    // The cases cover the parts that can drop out: uid 0 adds no brackets, and an empty or blank
    // process leaves out its separator too. An age of -10 is a start ten seconds in the future,
    // which still reads "Just now". The sizes are fixed: 1536 / 1024 gives 1.5KB, and 1024 * 1024
    // gives 1MB.
    for (const Case& c : {
             Case{0, "curl", 30, "Just now · curl · 1.5KB ↑ 1MB ↓"},
             Case{501, "curl", 120, "2 minutes ago · curl(501) · 1.5KB ↑ 1MB ↓"},
             Case{0, "", 3 * 3600, "3 hours ago · 1.5KB ↑ 1MB ↓"},
             Case{0, "  ", -10, "Just now · 1.5KB ↑ 1MB ↓"},
         }) {
        TrackerInfo t = conn("x");
        t.upload = 1536;
        t.download = 1024 * 1024;
        t.metadata.uid = c.uid;
        t.metadata.process = c.process;
        t.start = DateTime::fromMicros(now - c.ageSeconds * 1'000'000);
        EXPECT_EQ(connectionSubtitle(t, now, f.ctx.l10n()), c.want);
    }
}

TEST(ConnectionRow, FixedHeightPerScaleAndHitAreas) {
    ViewsFrame f;
    ConnectionDelegate closable(f.ctx, true);
    ConnectionDelegate plain(f.ctx, false);
    const int base = closable.rowHeight();
    EXPECT_EQ(plain.rowHeight(), base);
    // The same delegate is asked again after the scale changes, so a height cached at construction
    // would fail here; going back to 1.0 must restore the first value exactly.
    f.theme.apply(SchemeRoles::baseline(false), 1.4);
    EXPECT_GT(closable.rowHeight(), base);
    f.theme.apply(SchemeRoles::baseline(false), 1.0);
    EXPECT_EQ(closable.rowHeight(), base);

    const QRect row(0, 0, 400, base);
    const TrackerInfo t = conn("x");
    const auto chips = closable.chipRects(row, t);
    // One chip for each chain, in chain order. This has to be an ASSERT because the next lines
    // index both.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_LT(chips[0].right(), chips[1].left());
    using Kind = ConnectionDelegate::Hit::Kind;
    const auto second = closable.hitTest(row, t, chips[1].center());
    EXPECT_EQ(second.kind, Kind::chip);
    EXPECT_EQ(second.chain, "HK 01");
    EXPECT_EQ(closable.hitTest(row, t, closable.closeRect(row).center()).kind, Kind::close);
    // A point on neither a chip nor the close button counts as the row itself.
    EXPECT_EQ(closable.hitTest(row, t, QPoint(200, 10)).kind, Kind::row);
    EXPECT_TRUE(plain.closeRect(row).isNull());
    // Without a close button the chips may run to the end of the line.
    TrackerInfo many = t;
    // With the two from conn() this makes 32 chains in a row 400 pixels wide, far more than fit,
    // so the layout has to stop before the close button.
    for (int i = 0; i < 30; ++i)
        many.chains.append(QStringLiteral("chain %1").arg(i));
    for (const QRect& chip : closable.chipRects(row, many))
        EXPECT_LT(chip.right(), closable.closeRect(row).left());
}
