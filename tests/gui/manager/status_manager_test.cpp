#include "manager/status_manager.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

struct Frame {
    qvtest::FakeClock clock;
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state, .clock = &clock}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    std::unique_ptr<StatusManager> manager = std::make_unique<StatusManager>(ctx);
    QLabel* page = new QLabel(QStringLiteral("page"));
    explicit Frame(QSize size = {800, 600}) {
        manager->setChild(page);
        manager->resize(size);
        manager->show();
    }
    QString shownText() const {
        return manager->shown().isEmpty() ? QStringLiteral("<none>") : manager->shown().last().text;
    }
    StatusCard* card() const { return manager->findChild<StatusCard*>(QStringLiteral("statusCard")); }
};

} // namespace

TEST(StatusManager, ShowsMessagesOneAtATimeInOrderEachForThreeSeconds) {
    Frame f;
    f.manager->message(QStringLiteral("one"));
    f.manager->message(QStringLiteral("two"));
    EXPECT_EQ(f.shownText(), "one");
    EXPECT_EQ(f.manager->shown().size(), 1);
    f.clock.advance(2000);
    f.manager->message(QStringLiteral("three")); // waits; its 3 s start when it is shown
    f.clock.advance(999);
    EXPECT_EQ(f.shownText(), "one");
    f.clock.advance(1);
    EXPECT_EQ(f.shownText(), "two");
    f.clock.advance(3000);
    EXPECT_EQ(f.shownText(), "three");
    f.clock.advance(2999);
    EXPECT_EQ(f.shownText(), "three");
    f.clock.advance(1);
    EXPECT_TRUE(f.manager->shown().isEmpty());
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

TEST(StatusManager, SwipingTheCardAwayShowsTheNextAtOnceAndItsTimerNeverFires) {
    Frame f;
    f.manager->message(QStringLiteral("first"));
    f.manager->message(QStringLiteral("second"));
    StatusCard* card = f.card();
    ASSERT_TRUE(card && card->isVisible());
    const QPoint start(card->width() / 2, card->height() / 3);
    QTest::mousePress(card, Qt::LeftButton, {}, start);
    for (int dx = 20; dx <= 400; dx += 40)
        QTest::mouseMove(card, start + QPoint(dx, 0));
    QTest::mouseRelease(card, Qt::LeftButton, {}, start + QPoint(400, 0));
    EXPECT_EQ(f.shownText(), "second");
    EXPECT_EQ(f.clock.pendingTimers(), 1);
    f.clock.advance(3000);
    EXPECT_TRUE(f.manager->shown().isEmpty());

    // A press without a drag leaves the card where it is.
    f.manager->message(QStringLiteral("stays"));
    QTest::mouseClick(f.card(), Qt::LeftButton, {}, start);
    EXPECT_EQ(f.shownText(), "stays");
}

TEST(StatusManager, ActionButtonCancelsFirstThenRuns) {
    Frame f;
    int ran = 0;
    QString shownWhenRun;
    MessageAction action{QStringLiteral("Undo"), [&] {
                             ++ran;
                             shownWhenRun = f.shownText();
                         }};
    f.manager->message(QStringLiteral("with action"), action);
    StatusCard* card = f.card();
    // The button sits at the trailing end of the card, centred vertically.
    const QPoint onButton(card->width() - 12 - 30, (card->height() - 14) / 2);
    QTest::mouseClick(card, Qt::LeftButton, {}, onButton);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(shownWhenRun, "<none>");
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

TEST(StatusManager, ShowNotifierReachesOnlyAManagerAboveTheWidget) {
    Frame f;
    QWidget outside;
    showNotifier(&outside, QStringLiteral("lost"));
    EXPECT_TRUE(f.manager->shown().isEmpty());
    EXPECT_EQ(f.manager->queued(), 0);

    auto* inner = new QWidget(f.page);
    showNotifier(inner, QString()); // an empty text still shows a card
    ASSERT_EQ(f.manager->shown().size(), 1);
    EXPECT_TRUE(f.card()->isVisible());
    EXPECT_GE(f.card()->height() - 14, StatusCard::kMinHeight);
}

TEST(StatusManager, CardFollowsTheAvailableWidthAndCutsLongTextAtItsLineLimit) {
    for (const auto& [window, cardWidth] : {std::pair{800, 500}, std::pair{400, 376}, std::pair{524, 500}}) {
        Frame f(QSize(window, 600));
        f.manager->message(QStringLiteral("short"));
        EXPECT_EQ(f.card()->width() - 24, cardWidth) << window;
        EXPECT_EQ(f.card()->x(), 0);
    }
    Frame f(QSize(400, 600));
    f.manager->message(QStringLiteral("short"));
    const int oneLine = f.card()->height();
    f.clock.advance(3000);
    f.manager->message(QStringLiteral("a long message ").repeated(60));
    const int capped = f.card()->height();
    EXPECT_GT(capped, oneLine);
    f.clock.advance(3000);
    f.manager->message(QStringLiteral("a long message ").repeated(200));
    EXPECT_EQ(f.card()->height(), capped);
}

TEST(StatusManager, DisposingWhileShowingAndQueuedLeavesNoTimer) {
    Frame f;
    f.manager->message(QStringLiteral("a"));
    f.manager->message(QStringLiteral("b"));
    f.manager->message(QStringLiteral("c"));
    EXPECT_EQ(f.clock.pendingTimers(), 1);
    f.manager.reset();
    EXPECT_EQ(f.clock.pendingTimers(), 0);
    f.clock.advance(10000);
}

// A shown message takes a band of its own at the top: the rest of the window gives way and nothing it shows
// lies under the card; the band goes with the card.
TEST(StatusManager, AShownCardTakesItsOwnBandAndTheRestGivesWay) {
    Frame f(QSize(800, 600));
    EXPECT_EQ(f.page->geometry(), QRect(0, 0, 800, 600));
    f.manager->message(QStringLiteral("Order cancelled"));
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return f.card()->isVisible() && f.page->y() == f.manager->band() &&
               f.manager->band() > f.card()->geometry().bottom();
    })) << f.manager->band();
    const QRect card = f.card()->geometry();
    EXPECT_GE(f.page->y(), card.top() + StatusCard::kMinHeight);
    EXPECT_FALSE(f.page->geometry().intersects(card.adjusted(12, 0, -12, -14))) << "the card covers nothing";
    EXPECT_EQ(f.page->geometry().bottom(), 599);
    f.clock.advance(3000);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.card()->isVisible() && f.page->y() == 0; }));
    EXPECT_EQ(f.page->geometry(), QRect(0, 0, 800, 600));
}
