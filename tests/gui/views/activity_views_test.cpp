/*
 * Checks how the request and log pages follow their state. Entries added to the state while a page
 * is open reach its list model only at the end of a 300 ms window on the frame's fake clock, and
 * after an event loop turn, so a test advances the clock first and then waits. The state holds
 * entries oldest first and the models newest first: row 0 is the entry added last. One test drives
 * the logs model alone; the copy tests go from the list through the menu, button or open text to
 * the clipboard, where secrets must read ***.
 */
#include "providers/state/app_state_activity.h"
#include "views/connection/activity_follow.h"
#include "views/connection/activity_list.h"
#include "views/connection/connections_model.h"
#include "views/connection/requests_view.h"
#include "views/logs/log_delegate.h"
#include "views/logs/logs_model.h"
#include "views/logs/logs_view.h"
#include "views_frame.h"
#include "widgets/buttons.h"
#include "widgets/popup_menu.h"
#include "widgets/scaffold.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace qv;

namespace {

TrackerInfo request(int i) {
    TrackerInfo t;
    t.id = QStringLiteral("r%1").arg(i);
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("h%1.example.com").arg(i);
    t.metadata.destinationPort = QStringLiteral("443");
    t.chains = {QStringLiteral("Proxy")};
    return t;
}

// The time is the same for all, so two entries with equal level and text differ in nothing set
// here; the model test with repeated texts relies on that.
Log entry(LogLevel level, const QString& text) {
    Log l;
    l.logLevel = level;
    l.payload = text;
    l.dateTime = QStringLiteral("2024-03-05 14:07:09");
    return l;
}

// One notch down, sent straight to the viewport. sendEvent() handles it before it returns and does
// not take ownership, so the event can live on the stack.
void wheel(QWidget* viewport) {
    const QPoint at(20, 20);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &e);
}

} // namespace

TEST(RequestsView, ABurstOfEventsIsOneUpdateAtTheEndOfTheWindow) {
    ViewsFrame f;
    RequestsView view(f.ctx);
    view.resize(600, 700);
    view.show();
    int inserts = 0;
    // Counts signals, not rows, so 50 rows put in together count once.
    QObject::connect(view.model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    auto& requests = f.state.notifier(requestsProvider);
    for (int i = 0; i < 50; ++i) {
        requests.addRequest(request(i));
        // The 50 events spread over 100 ms. The window runs from the first of them and is not
        // started again by later ones: rows come at 300 ms, not at 398, which is 300 after the
        // last event at 98.
        f.clock.advance(2);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view.model()->rowCount(), 0);
    f.clock.advance(300 - 100 - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.model()->rowCount(), 0);
    f.clock.advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return view.model()->rowCount() == 50; }));
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(view.model()->at(0).id, "r49"); // newest first
    EXPECT_EQ(view.model()->at(49).id, "r0");

    // Replaced by an empty list: the empty state after the next window and frame.
    f.state.notifier(requestsProvider).setValue(FixedList<TrackerInfo>(500));
    f.clock.advance(300);
    ASSERT_TRUE(qvtest::waitUntil([&] { return view.body()->showsEmpty(); }));
}

TEST(RequestsView, AHandScrollStopsFollowingAndTheButtonBringsTheNewestBack) {
    ViewsFrame f;
    auto& requests = f.state.notifier(requestsProvider);
    for (int i = 0; i < 100; ++i)
        requests.addRequest(request(i));
    RequestsView view(f.ctx);
    view.resize(600, 700);
    view.show();
    QListView* list = view.findChild<QListView*>("requestsList");
    ASSERT_EQ(view.model()->rowCount(), 100);
    // The end it follows is the top of the list, where the newest entry stands: bar value 0.
    EXPECT_TRUE(view.state().autoScrollToEnd);

    list->verticalScrollBar()->setValue(800);
    wheel(list->viewport());
    EXPECT_FALSE(view.state().autoScrollToEnd);
    ASSERT_TRUE(qvtest::waitUntil([&] {
        auto* b = view.findChild<CommonIconButton*>("followButton");
        return b && b->glyph() == QString(QChar(0xe25a));
    }));
    // New entries while not following leave the rows in view where they are.
    const QString topId = view.model()->at(list->indexAt(QPoint(5, 5)).row()).id;
    for (int i = 100; i < 105; ++i)
        requests.addRequest(request(i));
    f.clock.advance(300);
    ASSERT_TRUE(qvtest::waitUntil([&] { return view.model()->rowCount() == 105; }));
    EXPECT_EQ(view.model()->at(list->indexAt(QPoint(5, 5)).row()).id, topId);

    QTest::mouseClick(view.findChild<CommonIconButton*>("followButton"), Qt::LeftButton);
    EXPECT_TRUE(view.state().autoScrollToEnd);
    ASSERT_TRUE(qvtest::waitUntil([&] { return list->verticalScrollBar()->value() == 0; }));
    EXPECT_EQ(view.model()->at(list->indexAt(QPoint(5, 5)).row()).id, "r104");
}

TEST(LogsModel, NewEntriesGoInAtTheTopAndDroppedOnesLeaveAtTheBottom) {
    auto logs = [](std::initializer_list<const char*> texts) {
        QList<Log> out;
        for (const char* t : texts)
            out.append(entry(LogLevel::info, t));
        return out;
    };
    struct Case {
        const char* name;
        QList<Log> before, after;
        // Expected signals in order, rows inclusive: "-2:2" removes row 2, "+0:1" inserts rows 0
        // and 1.
        QStringList events;
    };
    // From c b a to e d c b, the old entry a leaves first as row 2, then e and d go in as rows 0
    // and 1. With nothing in common all old rows leave and the new ones go in, still without a
    // reset.
    const QList<Case> cases = {
        {"unchanged", logs({"c", "b", "a"}), logs({"c", "b", "a"}), {}},
        {"arrived and dropped", logs({"c", "b", "a"}), logs({"e", "d", "c", "b"}), {"-2:2", "+0:1"}},
        {"repeated texts", logs({"x", "x"}), logs({"x", "x", "x"}), {"+0:0"}},
        {"no overlap", logs({"c", "b"}), logs({"z"}), {"-0:1", "+0:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogsModel m;
        // Attached while the model is empty, so the first fill is watched too; a breach of the
        // item model rules ends the run at once.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Set before the signals are connected, so that only the second call is recorded.
        m.setLogs(c.before);
        QStringList events;
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) {
            events.append(QStringLiteral("-%1:%2").arg(a).arg(b));
        });
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) {
            events.append(QStringLiteral("+%1:%2").arg(a).arg(b));
        });
        // Recorded so that a model that gets its content right by a reset still fails; a reset
        // would cost the view its selection.
        QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { events.append("reset"); });
        m.setLogs(c.after);
        EXPECT_EQ(m.logs(), c.after);
        EXPECT_EQ(events, c.events);
    }
}

namespace {
// The members' order matters: the view is destroyed before the frame whose context it uses. The
// seed is given oldest first and is in the state before the view is built, while shown() reads it
// newest first.
struct LogsPage {
    ViewsFrame f;
    std::unique_ptr<LogsView> view;
    explicit LogsPage(const QList<Log>& seed) {
        auto& logs = f.state.notifier(logsProvider);
        logs.setValue(FixedList<Log>(1000, seed));
        view = std::make_unique<LogsView>(f.ctx);
        view->resize(600, 700);
        view->show();
    }
    QStringList shown() const {
        QStringList out;
        for (const Log& l : view->model()->logs())
            out.append(l.payload);
        return out;
    }
    QListView* list() const { return view->findChild<QListView*>("logsList"); }
};

// The logs view in a window whose overlay host shows the row's menu.
struct LogsMenuWindow {
    // The window owns the host and the view, and goes before the frame whose context they use.
    ViewsFrame f;
    QWidget window;
    OverlayHost* host = nullptr;
    LogsView* view = nullptr;
    explicit LogsMenuWindow(const QList<Log>& seed) {
        f.state.notifier(logsProvider).setValue(FixedList<Log>(1000, seed));
        window.resize(600, 700);
        host = new OverlayHost(f.ctx, &window);
        view = new LogsView(f.ctx, &window);
        view->resize(window.size());
        window.show();
    }
    QListView* list() const { return view->findChild<QListView*>("logsList"); }
    // Opens the row's menu at `at` of the list and presses its Copy once it shows.
    void copyFromMenuAt(QPoint at) {
        emit list()->customContextMenuRequested(at);
        PopupMenuRow* copy = nullptr;
        // A fatal failure here leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            for (PopupMenuRow* r : window.findChildren<PopupMenuRow*>())
                if (r->isVisible() && r->item().label == f.ctx.l10n().copy()) copy = r;
            return copy != nullptr;
        }));
        QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    }
};
} // namespace

TEST(LogsView, LevelChipsAndTheQueryFilter) {
    LogsPage p({entry(LogLevel::info, "Dial ERROR text"), entry(LogLevel::warning, "slow dns"),
                entry(LogLevel::error, "boom"), entry(LogLevel::warning, "terrible err ")});
    ASSERT_EQ(p.view->model()->rowCount(), 4);
    // The chip of the warning row at the top (newest first).
    const QRect row = p.list()->visualRect(p.view->model()->index(0));
    // The chip is painted by the delegate and is no widget, so the click goes to the viewport at
    // the place the delegate gives.
    const QRect chip = p.view->delegate()->chipRect(row, p.view->model()->at(0));
    QTest::mouseClick(p.list()->viewport(), Qt::LeftButton, {}, chip.center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->state().keywords == QStringList({"warning"}); }));
    EXPECT_EQ(p.shown(), QStringList({"terrible err ", "slow dns"}));
    // Keywords must all match, and an entry has one level, so warning with error leaves nothing.
    p.view->scaffold()->addKeyword("error");
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->body()->showsEmpty(); }));
    p.view->scaffold()->removeKeyword("error");
    p.view->scaffold()->removeKeyword("warning");
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->state().keywords.isEmpty(); }));

    p.view->scaffold()->openSearch();
    QTest::keyClicks(p.view->scaffold()->searchField(), "ERR");
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->state().query == "ERR"; }));
    // The search ignores case and looks at the level name too: "boom" is there only because its
    // level is error.
    EXPECT_EQ(p.shown(), QStringList({"terrible err ", "boom", "Dial ERROR text"}));
    // Not trimmed: with a blank after it only a text with the blank matches, no level name.
    QTest::keyClick(p.view->scaffold()->searchField(), Qt::Key_Space);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->state().query == "ERR "; }));
    EXPECT_EQ(p.shown(), QStringList({"terrible err "}));
}

TEST(LogsView, CopyTakesEveryEntryMaskedWhateverTheFilterShows) {
    LogsPage p({entry(LogLevel::info, "fetch https://h/api?token=abc123&lang=en"),
                entry(LogLevel::error, "Authorization: Bearer sekrit-value")});
    // Hides the entry with the token, which the copied text must contain all the same.
    p.view->scaffold()->addKeyword("error");
    QCoreApplication::processEvents();
    // Emptied first, so the wait below can end only on newly copied text.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(p.view->findChild<QAbstractButton*>("copyLogs"), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.contains("https://h/api?token=***&lang=en")) << text.toStdString();
    EXPECT_TRUE(text.contains("Authorization")) << text.toStdString();
    EXPECT_FALSE(text.contains("abc123"));
    EXPECT_FALSE(text.contains("sekrit-value"));
    // A value that is never closed ends at its line, and the whole text is masked at once, so a secret that
    // runs over lines (a profile's block a line quotes) goes whole.
    EXPECT_EQ(redactedLogText("snap", "a ?token=x\nb"), "snap\na ?token=***\nb");
    // An indented block after the key is masked as a whole with its indent kept, and the first
    // line back at the margin is left as it was.
    EXPECT_EQ(redactedLogText("snap", "password: |\n  hunter2\nafter"), "snap\npassword: |\n  ***\nafter");
}

// A line cut at the row's two lines reads whole in the row's tooltip, wrapped; a line that fits has none.
TEST(LogsView, ACutLineReadsWholeInItsTooltip) {
    const QString tail = QStringLiteral("THE-LAST-WORDS-OF-THE-LINE");
    const QString longLine =
        QStringLiteral("dial tcp 203.0.113.9:443 through the upstream chain ").repeated(8) + tail;
    LogsPage p({entry(LogLevel::error, longLine), entry(LogLevel::info, "short")});
    ASSERT_EQ(p.view->model()->rowCount(), 2);
    // Hides a tip left by an earlier call, then sends the help event a resting pointer would
    // cause. An empty result means that no tip shows.
    const auto tipAt = [&](int row) {
        QToolTip::hideText();
        const QPoint at = p.list()->visualRect(p.view->model()->index(row)).topLeft() + QPoint(40, 16);
        QHelpEvent help(QEvent::ToolTip, at, p.list()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(p.list()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Newest first: the short line is the top row.
    EXPECT_TRUE(tipAt(0).isEmpty());
    EXPECT_FALSE(p.view->delegate()->cuts(p.view->model()->at(0), p.list()->viewport()->width()));
    ASSERT_TRUE(p.view->delegate()->cuts(p.view->model()->at(1), p.list()->viewport()->width()));
    const QString tip = tipAt(1);
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "rich text is what a tooltip wraps";
    EXPECT_TRUE(tip.contains(tail)) << tip.toStdString();
    // The log's own words stay plain.
    EXPECT_EQ(LogDelegate::wrappedTip("a <b> & c"),
              "<p style='white-space:pre-wrap'>a &lt;b&gt; &amp; c</p>");
    QToolTip::hideText();
}

// The row's menu copies that one entry, its secrets masked, and nothing of the others.
TEST(LogsView, TheRowMenuCopiesOneEntryMasked) {
    LogsMenuWindow w({entry(LogLevel::info, "fetch https://h/api?token=abc123&lang=en"),
                      entry(LogLevel::warning, "other line")});
    LogsView* view = w.view;
    QListView* list = w.list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 2);
    QGuiApplication::clipboard()->clear();
    // The older entry is the second row.
    ASSERT_NO_FATAL_FAILURE(w.copyFromMenuAt(list->visualRect(view->model()->index(1)).center()));
    ASSERT_TRUE(qvtest::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    const QString text = QGuiApplication::clipboard()->text();
    // Equality with the shared masking function is not enough, as a mistake in it would show on
    // both sides; the checks below look at the text itself.
    EXPECT_EQ(text, redactedLogEntry(view->model()->at(1)));
    EXPECT_TRUE(text.contains("https://h/api?token=***&lang=en")) << text.toStdString();
    EXPECT_FALSE(text.contains("abc123"));
    EXPECT_FALSE(text.contains("other line"));
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(qvtest::waitUntil([&] { return w.host->depth() == 0; })) << "the menu closes";
}

// The entry's text is selectable: a double click opens it whole over its row, read-only, the word under the
// pointer selected; a part of it copies as the part of the masked entry it covers, by the keyboard's copy
// and by the row's menu.
TEST(LogsView, PartOfAnEntryIsSelectedInItsOpenTextAndCopiedMasked) {
    const QString payload = QStringLiteral("dial tcp 203.0.113.9:443 failed\nretry with ?token=abc123 now");
    LogsMenuWindow w({entry(LogLevel::error, payload)});
    LogsView* view = w.view;
    QListView* list = w.list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 1);
    const QRect row = list->visualRect(view->model()->index(0));
    // A double click as the platform sends one: a click, then the second press as a double click.
    const QPoint at = row.topLeft() + QPoint(16 + 8, 12 + 8);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &twice);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    LogEntryText* text = nullptr;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (text = list->findChild<LogEntryText*>()) && text->isVisible(); }));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), payload) << "the whole entry, its break kept";
    EXPECT_EQ(text->textCursor().selectedText(), "dial");
    EXPECT_GE(text->height(), 2 * QFontMetrics(text->font()).lineSpacing());

    // Selects from the first occurrence of from to the end of the first occurrence of upTo; both
    // must be in the payload, or indexOf() gives -1.
    const auto select = [&](const QString& from, const QString& upTo) {
        QTextCursor part = text->textCursor();
        part.setPosition(int(payload.indexOf(from)));
        part.setPosition(int(payload.indexOf(upTo) + upTo.size()), QTextCursor::KeepAnchor);
        text->setTextCursor(part);
    };
    // The secret is told by the whole entry, also where the selection leaves out what tells it.
    const struct {
        const char *from, *upTo, *copied;
    } selections[] = {
        {"retry", "with ?token=abc123", "retry with ?token=***"},
        {"abc123", "abc123", "***"},
        {"bc1", "bc1", "***"},
        {"token=", "token=abc", "token=***"},
        {"c123", "c123 now", "*** now"},
        {"203", "failed\nretry", "203.0.113.9:443 failed\nretry"},
    };
    for (const auto& c : selections) {
        SCOPED_TRACE(c.copied);
        select(c.from, c.upTo);
        QGuiApplication::clipboard()->clear();
        text->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.copied);
    }

    select("abc123", "abc123");
    QGuiApplication::clipboard()->clear();
    ASSERT_NO_FATAL_FAILURE(w.copyFromMenuAt(row.center()));
    ASSERT_TRUE(qvtest::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "***")
        << "the selection, masked, not the row";
    EXPECT_TRUE(qvtest::waitUntil([&] { return w.host->depth() == 0; })) << "the menu closes";
}

TEST(LogsView, ABurstOfLinesIsOneModelUpdatePerWindow) {
    LogsPage p({});
    int inserts = 0;
    QObject::connect(p.view->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    auto& logs = p.f.state.notifier(logsProvider);
    // 5 lines every 1 ms for 1.2 s.
    for (int ms = 0; ms < 1200; ++ms) {
        for (int k = 0; k < 5; ++k)
            logs.add(entry(LogLevel::debug, QStringLiteral("line %1.%2").arg(ms).arg(k)));
        p.f.clock.advance(1);
        if (ms % 50 == 0) QCoreApplication::processEvents();
    }
    p.f.clock.advance(300);
    ASSERT_TRUE(qvtest::waitUntil([&] { return p.view->model()->rowCount() == 1000; }));
    // 1200 ms hold four windows of 300 and the last advance may close a fifth; since an update
    // also waits for events, run here every 50 ms, the count is given as a range.
    EXPECT_LE(inserts, 5);
    EXPECT_GE(inserts, 3);
    // 6000 lines came in and 1000 are kept; the newest is the fifth line of the last millisecond.
    EXPECT_EQ(p.view->model()->at(0).payload, "line 1199.4");
}
