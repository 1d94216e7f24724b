/*
 * Drives the connections page against a fake source and a fake clock, covering polling, filtering,
 * closing, scrolling and the detail sheet. The page asks the source for a snapshot and shows it
 * through its model; a test changes the source's list, moves the clock and waits until the page
 * has caught up. A fetch can be held open, which lets a test act while an answer is still out.
 * Time moves only through the clock's advance(), so a fetch seen without it was not started by the
 * poll timer.
 */
#include "providers/state/app_state_shell.h"
#include "views/connection/activity_list.h"
#include "views/connection/connection_delegate.h"
#include "views/connection/connection_detail.h"
#include "views/connection/connections_model.h"
#include "views/connection/connections_source.h"
#include "views/connection/connections_view.h"
#include "views_frame.h"
#include "widgets/scaffold.h"

#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <coroutine>

using namespace qv;

namespace {

// The host is built from the id, so each row has its own host, while the process and chains are
// what the filter tests match on.
TrackerInfo conn(const QString& id, const QString& process, QStringList chains) {
    TrackerInfo t;
    t.id = id;
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = id + QStringLiteral(".example.com");
    t.metadata.destinationIP = QStringLiteral("10.0.0.2");
    t.metadata.destinationPort = QStringLiteral("443");
    t.metadata.process = process;
    t.chains = std::move(chains);
    return t;
}

// The core's side of the page. While held, a fetch stays out until release().
class FakeSource : public ConnectionsSource {
public:
    QList<TrackerInfo> list;
    // Read once when a fetch starts. Clearing it lets later fetches through but does not resume
    // one already held; that takes release().
    bool hold = false;
    // Read when a fetch finishes, so it can still be set while that fetch is held.
    bool fail = false;
    // Counts fetches started, not finished; outstanding goes back down once a fetch gets past the
    // gate.
    int fetches = 0;
    int outstanding = 0;
    QStringList closed;
    int closedAll = 0;

    // Resumes the fetch that is out, from the event loop.
    void release() {
        // The handle is taken out of waiting before it is resumed, so it cannot be resumed twice
        // and the slot is free for the next held fetch. With nothing held, the null handle makes
        // this a no-op.
        QTimer::singleShot(0, [h = std::exchange(waiting, {})] {
            if (h) h.resume();
        });
    }

    QCoro::Task<std::optional<QList<TrackerInfo>>> getConnections() override {
        ++fetches;
        ++outstanding;
        // Without hold the coroutine runs to its end without suspending, which is why tests can
        // read the rows as soon as the fetch count moves.
        if (hold) co_await Gate{this};
        --outstanding;
        if (fail) co_return std::nullopt;
        // Copied after the gate, so a held fetch returns the list as it stands on release,
        // including what a test added meanwhile.
        QList<TrackerInfo> copy = list;
        co_return copy;
    }
    QCoro::Task<void> closeConnection(QString id) override {
        closed.append(id);
        // Really removes the entry, so the next fetch no longer returns it. The close-all call
        // below only counts and leaves the list alone.
        list.removeIf([&](const TrackerInfo& t) { return t.id == id; });
        co_return;
    }
    QCoro::Task<void> closeConnections() override {
        ++closedAll;
        co_return;
    }

private:
    struct Gate {
        FakeSource* source;
        bool await_ready() const { return false; }
        // There is one slot, so only one fetch may be held at a time; a second would overwrite the
        // handle of the first, which could then not be resumed.
        void await_suspend(std::coroutine_handle<> h) { source->waiting = h; }
        void await_resume() const {}
    };
    std::coroutine_handle<> waiting;
};

struct Page {
    ViewsFrame f;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    // Declared after the frame and the source so that it is destroyed before them; it works with
    // the frame's context.
    std::unique_ptr<ConnectionsView> view;
    Page() {
        source->list = {conn("a", "curl", {"Proxy", "HK"}), conn("b", "curl", {"DIRECT"}),
                        conn("c", "wget", {"Proxy", "JP"})};
        view = std::make_unique<ConnectionsView>(f.ctx, source);
        view->resize(600, 700);
        view->show();
    }
    QListView* list() const { return view->findChild<QListView*>("connectionsList"); }
    // Ids of the rows the model shows after filtering, in row order; the unfiltered snapshot is in
    // the view's state().
    QStringList shownIds() const {
        QStringList ids;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            ids.append(view->model()->at(r).id);
        return ids;
    }
    QRect rowRect(int row) const { return list()->visualRect(view->model()->index(row)); }
};

} // namespace

TEST(ConnectionsView, FetchesOneSecondAfterEachFetchEndsAndOnlyWhileShownAndRendering) {
    Page p;
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 1; }));
    EXPECT_EQ(p.shownIds(), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(p.view->isPollArmed());
    // One millisecond short of the interval. The events are processed so that a fetch started too
    // early would have its chance to show up.
    p.f.clock.advance(999);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.source->fetches, 1);

    // A fetch that is out holds the next one back, however long it takes.
    p.source->hold = true;
    // Completes the 1000 ms, and this fetch stays held. The 5000 ms that follow would be enough
    // for five more if the timer ran on regardless.
    p.f.clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 2; }));
    p.f.clock.advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.source->fetches, 2);
    EXPECT_FALSE(p.view->isPollArmed());
    p.source->hold = false;
    p.source->fail = true; // a failed fetch keeps the list and the polling
    p.source->release();
    // The timer is armed again only after the failed fetch has come back, so this wait also marks
    // the point where its result has been handled.
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->isPollArmed(); }));
    EXPECT_EQ(p.shownIds(), QStringList({"a", "b", "c"}));
    p.source->fail = false;

    // Hidden: the timer goes and nothing is fetched until the page shows again.
    p.view->hide();
    EXPECT_FALSE(p.view->isPollArmed());
    p.f.clock.advance(3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.source->fetches, 2);
    p.view->show();
    // The clock has not moved since the page was shown, so this fetch comes from showing it and
    // not from a timer that ran out.
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 3; }));

    // Not rendering: the same.
    p.f.render.setActive(false);
    EXPECT_FALSE(p.view->isPollArmed());
    p.f.clock.advance(3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.source->fetches, 3);
    p.f.render.setActive(true);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 4; }));
}

TEST(ConnectionsView, RemovedWhileAFetchIsOutStartsNoFurtherFetch) {
    Page p;
    // Has to be set before the first fetch starts, so the test counts on the page not fetching
    // inside Page's constructor.
    p.source->hold = true;
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 1; }));
    // The page goes while its fetch is suspended. Page still holds the source, so the coroutine
    // has a live object to resume in.
    p.view.reset();
    p.source->release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->outstanding == 0; }));
    p.f.clock.advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.source->fetches, 1);
    // Checks the timer as well as the count: a fetch that ends after its page is gone must not arm
    // another poll.
    EXPECT_EQ(p.f.clock.pendingTimers(), 0);
}

TEST(ConnectionsView, ChainChipsAndSearchNarrowTheList) {
    Page p;
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 1; }));
    // The "Proxy" chip of the first row, tapped twice, is one keyword.
    const auto chips = p.view->delegate()->chipRects(p.rowRect(0), p.view->model()->at(0));
    // The first tap filters the list to a and c, so row 0 is still a and the same point hits the
    // same chip the second time.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(p.list()->viewport(), Qt::LeftButton, {}, chips[0].center());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(p.view->state().keywords, QStringList({"Proxy"}));
    EXPECT_EQ(p.shownIds(), QStringList({"a", "c"}));
    // A process keyword as well: only connections with both.
    p.view->scaffold()->addKeyword("wget");
    QCoreApplication::processEvents();
    EXPECT_EQ(p.shownIds(), QStringList({"c"}));
    p.view->scaffold()->removeKeyword("wget");
    p.view->scaffold()->removeKeyword("Proxy");
    QCoreApplication::processEvents();
    EXPECT_EQ(p.shownIds(), QStringList({"a", "b", "c"}));

    // Typed while a fetch is out, the query survives its arrival; nothing matches, so the empty state shows.
    p.source->hold = true;
    // Fires the poll armed after the first fetch; with hold set, that fetch stays out while the
    // query is typed.
    p.f.clock.advance(1000);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 2; }));
    p.view->scaffold()->openSearch();
    QTest::keyClicks(p.view->scaffold()->searchField(), "nothing-like-it");
    // Added before the release, so the held fetch brings four entries. That size tells the test
    // that the new snapshot has arrived, which the filtered and empty row list could not.
    p.source->list.append(conn("d", "curl", {"DIRECT"}));
    p.source->release();
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->state().trackerInfos.size() == 4; }));
    EXPECT_EQ(p.view->state().query, "nothing-like-it");
    EXPECT_TRUE(p.shownIds().isEmpty());
    EXPECT_TRUE(p.view->body()->showsEmpty());
}

TEST(ConnectionsView, CloseOneAndCloseAllRefreshTheList) {
    Page p;
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 1; }));
    const QRect close = p.view->delegate()->closeRect(p.rowRect(1));
    QTest::mouseClick(p.list()->viewport(), Qt::LeftButton, {}, close.center());
    // The clock stands still here, so b can only disappear through a refresh that the close itself
    // sets off.
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.shownIds() == QStringList({"a", "c"}); }));
    EXPECT_EQ(p.source->closed, QStringList({"b"}));

    const int before = p.source->fetches;
    QTest::mouseClick(p.view->findChild<QAbstractButton*>("closeAllConnections"), Qt::LeftButton);
    // The fake keeps its list on close-all, so the sign of a refresh is one more fetch and not an
    // empty page.
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == before + 1; }));
    EXPECT_EQ(p.source->closedAll, 1);
}

TEST(ConnectionsView, ASnapshotKeepsTheScrollPosition) {
    Page p;
    // Added after the page is shown but before its first fetch is waited for; with the three from
    // Page this makes 203 rows, enough to scroll.
    for (int i = 0; i < 200; ++i)
        p.source->list.append(conn(QString::number(i), "curl", {"Proxy"}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 1; }));
    QScrollBar* bar = p.list()->verticalScrollBar();
    // Halfway down, so the position is not held in place merely by either end of the range.
    bar->setValue(bar->maximum() / 2);
    const int at = bar->value();
    const QString top = p.view->model()->at(p.list()->indexAt(QPoint(5, 5)).row()).id;
    // Counters move, rows below go, new ones come at the end.
    for (int i = 0; i < p.source->list.size(); ++i)
        p.source->list[i].download += 100;
    // One row goes and one comes, so the count stays at 203 and the scroll range has no reason to
    // change.
    p.source->list.removeLast();
    p.source->list.append(conn("new", "curl", {"Proxy"}));
    p.f.clock.advance(1000);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.source->fetches == 2; }));
    // The fetch count moves when the fetch starts, so the last id is awaited too, as proof that
    // the new snapshot is in the model.
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.shownIds().last() == "new"; }));
    EXPECT_EQ(bar->value(), at);
    EXPECT_EQ(p.view->model()->at(p.list()->indexAt(QPoint(5, 5)).row()).id, top);
}

TEST(ConnectionDetail, LinesShowWhatTheConnectionHas) {
    ViewsFrame f;
    TrackerInfo t = conn("a", "curl", {"Proxy"});
    t.metadata.uid = 501;
    t.rule = "DomainSuffix";
    t.rulePayload = "example.com";
    t.metadata.sourceIP = "127.0.0.1";
    t.metadata.dnsMode = DnsMode::fakeIp;
    // Without a port the host and destination have to appear bare, with no trailing colon. Zero
    // counters, in contrast, still get their lines as 0B.
    t.metadata.destinationPort.clear();
    t.start = DateTime::parseIso("2024-03-05T14:07:09Z");
    QStringList got;
    for (const DetailLine& l : trackerInfoDetailLines(t, f.ctx.l10n()))
        got.append(l.label + "=" + l.value);
    EXPECT_EQ(got, QStringList({"Creation time=2024-03-05 14:07:09", "Process=curl(501)", "Network type=tcp",
                                "Rule=DomainSuffix(example.com)", "Host=a.example.com", "Source=127.0.0.1",
                                "Destination=10.0.0.2", "Upload=0B", "Download=0B", "DNS mode=fakeIp"}));
}

TEST(ConnectionsView, TappingARowOpensItsDetailSheet) {
    ViewsFrame f;
    auto source = std::make_shared<FakeSource>();
    source->list = {conn("a", "curl", {"Proxy"})};
    // A wide window: the sheet slides in at the side.
    f.state.notifier(viewSizeProvider).setValue({1040, 760});
    // Declared after the frame, so it is destroyed first and takes the overlay and the page, its
    // children, with it while their context still exists.
    QWidget window;
    window.resize(1040, 760);
    auto* overlay = new OverlayHost(f.ctx, &window);
    f.ctx.setOverlay(overlay);
    auto* view = new ConnectionsView(f.ctx, source, &window);
    view->resize(window.size());
    window.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return view->model()->rowCount() == 1; }));
    auto* list = view->findChild<QListView*>("connectionsList");
    const QRect row = list->visualRect(view->model()->index(0));
    // Centred across the row and 20 pixels down, a point meant to miss both the chips and the
    // close button, since a tap there would filter or close instead of opening the sheet.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.center().x(), row.top() + 20));
    ASSERT_TRUE(qvtest::waitUntil([&] { return window.findChild<TrackerInfoDetailView*>() != nullptr; }));
    EXPECT_EQ(window.findChild<TrackerInfoDetailView*>()->info().id, "a");
    // Closes the sheet and lets pending events run while the window and its context are still
    // there.
    overlay->closeAll();
    QCoreApplication::processEvents();
}
