// The service's six loaded pages over the one fake port: each refreshes by a pull (a drag and a wheel past
// the top), none while its ring shows, and a load that fails says so and keeps what was shown.

#include "gate_frame.h"
#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_stat.h"
#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_shop.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "widgets/buttons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

using namespace qv;

namespace loaded_pages_test_parts {

// Sends one mouse event straight to the widget, with the local point and its global counterpart. A
// move names no causing button, because Qt reports a held button in a move through the buttons
// argument alone.
void pagesMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers before it returns and takes no ownership, so the event may live on the
    // stack. The gesture has therefore been handled in full when the helper returns.
    QApplication::sendEvent(to, &e);
}
// Plays a whole pull: a press 12 px below the top edge, moves that go down in steps, and a release
// 20 px past PullToRefresh::kTrigger. The release repeats the last move's point, so the pull is
// let go at its full length.
void pagesDrag(QWidget* viewport) {
    const QPoint from(viewport->width() / 2, 12);
    pagesMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int dy : {30, 60, PullToRefresh::kTrigger + 20})
        pagesMouse(viewport, QEvent::MouseMove, from + QPoint(0, dy), Qt::LeftButton);
    // The left button is already up when a release arrives, so the set of held buttons is empty
    // here.
    pagesMouse(viewport, QEvent::MouseButtonRelease, from + QPoint(0, PullToRefresh::kTrigger + 20),
               Qt::NoButton);
}
// Two notches of a plain wheel, turned upwards. An angle delta of 120 is one standard notch of 15
// degrees; the empty pixel delta and the missing scroll phase are what a wheel without touch
// scrolling reports. On a list that stands at its top, both notches go past the top.
void pagesWheel(QWidget* viewport) {
    const QPointF at(viewport->width() / 2.0, 12);
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    }
}

// Turns a day number into seconds, so pagesDay(2) starts at 172'800. The two amounts are 1 MiB and
// 2 MiB.
ZentorraTrafficLog pagesDay(qint64 day) {
    return {day * 86'400, 1024 * 1024, 2 * 1024 * 1024};
}

// A signed-in window whose fake port has a row for each page, the page pushed over a root page.
struct PagesFrame : NavFrame {
    // The port is filled before a page is pushed, because opening a page starts its first load.
    // Each list needs at least one row: the failure test below asks for more than zero rows before
    // it lets a load fail.
    PagesFrame() {
        FakePort& p = *f.port;
        p.orders = {ZentorraOrder{QStringLiteral("A1"), QStringLiteral("Basic"), 2500, 3, 0}};
        p.tickets = {ZentorraTicket{7, QStringLiteral("Cannot connect"), 0, 1, 0, {}}};
        p.notices = {
            ZentorraNotice{5, QStringLiteral("Maintenance"), QStringLiteral("<p>Sunday</p>"), {}, {}}};
        p.traffic = {pagesDay(1), pagesDay(2)};
        p.plans = {ZentorraPlan{
            1,
            QStringLiteral("Basic"),
            100,
            std::nullopt,
            std::nullopt,
            {ZentorraPlanPeriod{QStringLiteral("month_price"), QStringLiteral("Monthly"), 30, 1500}},
            {}}};
        // The amount is in cents: the shop test below expects 4200 to show as ¥42.00.
        p.balance = 4200;
        ZentorraInviteData invite;
        invite.codes = {QStringLiteral("QV7K2M")};
        p.inviteReplies = {invite};
    }
};

// One row of the table: how to push the page, and which of the port's counters belongs to it. The
// counter has to be the page's own, or a pull would go unnoticed.
struct PageCase {
    const char* name;
    std::function<LoadedListPage*(PagesFrame&)> open;
    std::function<int(const FakePort&)> loads;
};
// Built on the first call and kept for the whole run, so the returned reference stays valid. Each
// lambda pushes a concrete page, and std::function converts the pointer to the common
// LoadedListPage.
const std::vector<PageCase>& pageCases() {
    static const std::vector<PageCase> cases{
        {"orders", [](PagesFrame& s) { return s.push<ZentorraOrdersPage>(); },
         [](const FakePort& p) { return p.ordersFetches; }},
        {"tickets", [](PagesFrame& s) { return s.push<ZentorraTicketsPage>(); },
         [](const FakePort& p) { return p.ticketFetches; }},
        {"notices", [](PagesFrame& s) { return s.push<ZentorraNoticePage>(); },
         [](const FakePort& p) { return p.noticeFetches; }},
        {"statistics", [](PagesFrame& s) { return s.push<ZentorraStatPage>(); },
         [](const FakePort& p) { return p.trafficFetches; }},
        {"shop", [](PagesFrame& s) { return s.push<ZentorraShopPage>(); },
         [](const FakePort& p) { return p.planFetches; }},
        {"referral", [](PagesFrame& s) { return s.push<ZentorraInvitePage>(); },
         [](const FakePort& p) { return p.inviteFetches; }},
    };
    return cases;
}

} // namespace loaded_pages_test_parts
using namespace loaded_pages_test_parts;

// Counts loads relative to the first one: the drag must bring first + 1, the wheel first + 2, and
// the gestures made during the second pull's load must leave it at first + 2.
TEST(LoadedPages, EachPageRefreshesByADragAndByAWheelPastTheTopButNotWhileItsRingShows) {
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE(c.name);
        // A new frame for each page, so the counters, the delay and the clock of one case do not
        // reach the next.
        PagesFrame s;
        LoadedListPage* page = c.open(s);
        // Both conditions are needed: activePull() is null while the ring shows, and it is
        // dereferenced below.
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && page->activePull(); }));
        EXPECT_EQ(page->shownHint(), std::nullopt);
        // What the first load started (the notices' unread check) is done before the pulls are counted.
        s.f.clock.advance(1);
        QCoreApplication::processEvents();
        const int first = c.loads(*s.f.port);
        // Fetched once and kept, because activePull() gives null during the held load, while the
        // later gestures still have to go to this same viewport.
        QWidget* content = page->activePull()->area()->viewport();
        ASSERT_TRUE(content->isVisible());

        pagesDrag(content);
        // The count alone could rise while the load still runs, and loading() alone could still be
        // false before it starts. Together they say that the pull's load has begun and ended, so
        // the wheel below meets a page at rest.
        ASSERT_TRUE(qvtest::waitUntil([&] { return c.loads(*s.f.port) == first + 1 && !page->loading(); }));

        // The next load waits on the clock: its ring takes the list's place, and neither a pull nor the
        // refresh button starts another.
        s.f.port->shopDelayMs = 1000;
        pagesWheel(content);
        // The port counts a fetch when it is asked, not when it answers: the clock has not moved
        // yet, so this load is still open and the ring can be examined.
        ASSERT_TRUE(qvtest::waitUntil([&] { return c.loads(*s.f.port) == first + 2; }));
        EXPECT_TRUE(page->loading());
        EXPECT_EQ(page->activePull(), nullptr);
        EXPECT_FALSE(page->refreshButton()->isEnabled());
        pagesWheel(content);
        pagesDrag(content);
        // Moves the fake clock by exactly the port's delay, which lets the held load finish.
        s.f.clock.advance(1000);
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        // Read after the ring has gone. A gesture that had started its own load would have made
        // this first + 3.
        EXPECT_EQ(c.loads(*s.f.port), first + 2);
        EXPECT_EQ(page->shownHint(), std::nullopt);
    }
}

// With every read failing, as when no origin answers: the pages say the load failed, with its kind, and
// keep the rows they showed; without earlier rows the hint says it instead of an empty list or 0 B.
TEST(LoadedPages, AFailedLoadSaysSoAndKeepsTheRowsShownBefore) {
    // These four pages share this hint, with or without rows. The shop words its failure
    // differently and is tested separately below.
    const QString failed = QStringLiteral("Loading failed, pull down to retry");
    struct Case {
        const char* name;
        // The three functions of a row belong together: rows and failure cast the base pointer
        // down without a check, which is valid only for the page type that this row's open pushed.
        std::function<LoadedListPage*(PagesFrame&)> open;
        std::function<qsizetype(LoadedListPage*)> rows;
        std::function<std::optional<Failure>(LoadedListPage*)> failure;
    };
    const std::vector<Case> cases{
        {"orders", [](PagesFrame& s) { return s.push<ZentorraOrdersPage>(); },
         [](LoadedListPage* p) { return static_cast<ZentorraOrdersPage*>(p)->orders().size(); },
         [](LoadedListPage* p) { return static_cast<ZentorraOrdersPage*>(p)->failure(); }},
        {"tickets", [](PagesFrame& s) { return s.push<ZentorraTicketsPage>(); },
         [](LoadedListPage* p) { return static_cast<ZentorraTicketsPage*>(p)->list()->model()->rowCount(); },
         [](LoadedListPage* p) { return static_cast<ZentorraTicketsPage*>(p)->failure(); }},
        {"notices", [](PagesFrame& s) { return s.push<ZentorraNoticePage>(); },
         [](LoadedListPage* p) { return static_cast<ZentorraNoticePage*>(p)->notices().size(); },
         [](LoadedListPage* p) { return static_cast<ZentorraNoticePage*>(p)->failure(); }},
        {"statistics", [](PagesFrame& s) { return s.push<ZentorraStatPage>(); },
         [](LoadedListPage* p) { return static_cast<ZentorraStatPage*>(p)->logs().size(); },
         [](LoadedListPage* p) { return static_cast<ZentorraStatPage*>(p)->failure(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // First half, in its own block so that this frame is gone before the second one is
            // built: a load that works, one that fails, then one that works again.
            PagesFrame s;
            LoadedListPage* page = c.open(s);
            ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
            const qsizetype before = c.rows(page);
            // With no rows at the start, the later comparison with before would hold even for a
            // page that cleared its list.
            ASSERT_GT(before, 0);
            s.f.port->listFailure = ErrorKind::network;
            page->reload();
            ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
            EXPECT_EQ(page->shownHint(), failed);
            EXPECT_EQ(c.rows(page), before);
            EXPECT_TRUE(page->content()->isVisible());
            // Stops the test before the next line dereferences an empty optional.
            ASSERT_TRUE(c.failure(page));
            EXPECT_EQ(c.failure(page)->kind, ErrorKind::network);
            // The next load that works takes the failure away.
            s.f.port->listFailure.reset();
            page->reload();
            ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
            EXPECT_EQ(page->shownHint(), std::nullopt);
        }
        // Second half: the failure is set before the page opens, so there is nothing to keep. The
        // content is hidden, and the hint offers a retry button.
        PagesFrame s;
        s.f.port->listFailure = ErrorKind::network;
        LoadedListPage* page = c.open(s);
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(page->shownHint(), failed);
        EXPECT_FALSE(page->content()->isVisible());
        QWidget* retry = qvtest::shownChild(*page, QStringLiteral("hintRetry"));
        ASSERT_NE(retry, nullptr);
        s.f.port->listFailure.reset();
        QTest::mouseClick(retry, Qt::LeftButton);
        // Also waits for rows, since loading() may still be false just after the click, before the
        // retry has begun.
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && c.rows(page) > 0; }));
        EXPECT_EQ(page->shownHint(), std::nullopt);
    }
}

// The shop's balance shows what it last knew, or "—" when it never knew it: never ¥0.00 for an unknown one.
TEST(LoadedPages, TheShopKeepsTheLastKnownBalanceAndThePlans) {
    PagesFrame s;
    auto* shop = s.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !shop->loading(); }));
    // Looks the label up on each call, so the text is the current one even if the page replaced
    // its label during a reload.
    const auto balanceText = [&] { return shop->findChild<QLabel*>(QStringLiteral("shopBalance"))->text(); };
    EXPECT_EQ(balanceText(), QStringLiteral("¥42.00"));
    s.f.port->listFailure = ErrorKind::network;
    shop->reload();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !shop->loading(); }));
    EXPECT_EQ(balanceText(), QStringLiteral("¥42.00"));
    // The one plan from PagesFrame is still there, so the failed reload cleared neither the
    // balance nor the plans.
    EXPECT_EQ(shop->plans().size(), 1);
    EXPECT_EQ(shop->shownHint(), QStringLiteral("Loading failed: no origin answered"));

    PagesFrame unknown;
    unknown.f.port->listFailure = ErrorKind::network;
    auto* fresh = unknown.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !fresh->loading(); }));
    EXPECT_EQ(fresh->findChild<QLabel*>(QStringLiteral("shopBalance"))->text(), QStringLiteral("—"));
    // Unknown is an empty optional, not 0, which lets the label tell an unread balance from an
    // empty account.
    EXPECT_EQ(fresh->balanceCents(), std::nullopt);
}

TEST(TicketConversation, ABubbleIsAsWideAsItsTextAsksUpToThreeQuartersOfThePane) {
    PagesFrame s;
    s.f.window.resize(750, 700);
    // The navigator is given the window's new size by hand, as the bubble limits below are taken
    // from the pane's real width.
    s.nav->resize(s.f.window.size());
    ZentorraTicket t{7, QStringLiteral("Cannot connect"), 0, 0, 0, {}};
    const QString shortText = QStringLiteral("That worked, thanks!");
    // The short message becomes texts[0]. The other sentence has 36 characters, so eight of them
    // make 288, too long for one line in this pane.
    t.messages = {{shortText, true, 0},
                  {QStringLiteral("Please sign in to the portal first. ").repeated(8), false, 0}};
    // Stored under the id that the page is created with, and before the push, so that the page's
    // load finds it.
    s.f.port->ticketDetails.insert(7, t);
    auto* page = new ZentorraTicketDetailPage(s.f.ctx, 7);
    auto pushing = s.nav->push(page);
    QList<QLabel*> texts;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        texts = page->findChildren<QLabel*>(QStringLiteral("ticketMessageText"));
        return texts.size() == 2 && texts[0]->isVisible();
    }));
    // Lets the posted layout requests run, so the sizes measured below are the final ones.
    QCoreApplication::processEvents();
    QWidget* mine = page->findChild<QWidget*>(QStringLiteral("ticketBubbleMine"));
    QWidget* support = page->findChild<QWidget*>(QStringLiteral("ticketBubbleSupport"));
    ASSERT_TRUE(mine && support);
    // The short message keeps one line; the long one takes the room it may have.
    EXPECT_LE(texts[0]->height(), 2 * QFontMetrics(texts[0]->font()).height() - 1) << mine->width();
    // The label must be wide enough for the unwrapped text, and the height limit above excludes a
    // second line: with a line height of 16 the limit is 31, while two lines need 32.
    EXPECT_GE(texts[0]->width(), QFontMetrics(texts[0]->font()).horizontalAdvance(shortText));
    const int pane = support->parentWidget()->width();
    // The limit is three quarters of the pane less 24 px: a pane of 744 gives 720 * 0.75 = 540, so
    // 538 to 540 passes. The 2 px below leave room for rounding in the layout.
    EXPECT_GE(support->width(), int((pane - 24) * 0.75) - 2) << pane;
    EXPECT_LE(support->width(), int((pane - 24) * 0.75));
}
