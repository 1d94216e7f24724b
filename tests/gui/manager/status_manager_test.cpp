#include "manager/status_manager.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QPushButton>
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
        EXPECT_EQ(f.manager->cardArea(), QRect(12, 104, cardWidth, f.card()->height() - 14)) << window;
    }
    Frame f(QSize(400, 600));
    f.manager->message(QStringLiteral("short"));
    const int oneLine = f.card()->height();
    f.clock.advance(3000);
    f.manager->message(QStringLiteral("a long message ").repeated(60));
    const int capped = f.card()->height();
    EXPECT_GT(capped, oneLine);
    const QStringList lines = f.card()->shownLines();
    ASSERT_EQ(lines.size(), StatusCard::kMaxLines);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_FALSE(f.card()->toolTip().isEmpty()) << "the cut text is the card's tip";
    f.clock.advance(3000);
    f.manager->message(QStringLiteral("a long message ").repeated(200));
    EXPECT_EQ(f.card()->height(), capped);
}

// A line break of the text starts a new line of the card, within its three.
TEST(StatusManager, LineBreaksStartLinesOfTheirOwn) {
    struct Case {
        QString text;
        QStringList lines;
    };
    const QList<Case> cases = {
        {"Added 1 node(s)\n1 line(s) not recognized", {"Added 1 node(s)", "1 line(s) not recognized"}},
        {"one\ntwo\nthree", {"one", "two", "three"}},
        {"one\ntwo\nthree\nfour", {"one", "two", "three four"}},
    };
    for (const Case& c : cases) {
        Frame f(QSize(800, 600));
        f.manager->message(c.text);
        EXPECT_EQ(f.card()->shownLines(), c.lines) << c.text.toStdString();
        EXPECT_TRUE(f.card()->toolTip().isEmpty()) << c.text.toStdString();
    }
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

// The card floats: what lies under it keeps its place, and a press anywhere but on the card itself (its
// padding and shadow included) reaches what lies there, through the window as a real press goes.
TEST(StatusManager, TheCardFloatsAndOnlyItsOwnRectangleTakesPresses) {
    Frame f(QSize(800, 600));
    auto* below = new QPushButton(QStringLiteral("below"), f.page);
    below->setGeometry(0, 0, 800, 600);
    below->show();
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&] { ++clicks; });
    f.manager->message(QStringLiteral("Order cancelled"));
    ASSERT_TRUE(f.card()->isVisible());
    EXPECT_EQ(f.page->geometry(), QRect(0, 0, 800, 600));
    const QRect card = f.manager->cardArea();
    ASSERT_FALSE(card.isEmpty());
    EXPECT_GE(card.top(), 96) << "below the overlay top offset";
    EXPECT_GE(card.height(), StatusCard::kMinHeight);

    QWindow* window = f.manager->windowHandle();
    ASSERT_NE(window, nullptr);
    const QList<QPoint> outside = {{6, card.center().y()},                 // the side padding
                                   {card.center().x(), card.bottom() + 6}, // the shadow
                                   {700, card.center().y()},
                                   {card.center().x(), card.top() - 4}};
    for (const QPoint& at : outside) {
        const int before = clicks;
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        EXPECT_EQ(clicks, before + 1) << at.x() << "," << at.y();
    }
    EXPECT_EQ(f.shownText(), "Order cancelled");
    const int before = clicks;
    QTest::mouseClick(window, Qt::LeftButton, {}, card.center());
    EXPECT_EQ(clicks, before) << "the card takes its own presses";

    // A drag on the card through the window swipes it away.
    QTest::mousePress(window, Qt::LeftButton, {}, card.center());
    for (int dx = 40; dx <= 400; dx += 40)
        QTest::mouseMove(window, card.center() + QPoint(dx, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, card.center() + QPoint(400, 0));
    EXPECT_TRUE(f.manager->shown().isEmpty());
    EXPECT_TRUE(f.manager->cardArea().isEmpty());
    EXPECT_EQ(f.page->geometry(), QRect(0, 0, 800, 600));
}

// A message about a value the user has just changed leaves it in sight: the top-leading corner when it does,
// else the top-trailing one, else the bottom-trailing one (in a narrow window the two top corners are one),
// and the top-leading one when none does. The next message without a value to leave goes back there.
TEST(StatusManager, AMessageLeavesTheValueItTellsOfInSight) {
    struct Case {
        QSize window;
        QRect value; // in the manager's coordinates
        QPoint card; // where the card's own rectangle starts
    };
    const QList<Case> cases = {
        {{800, 600}, {300, 300, 100, 20}, {12, 104}}, // clear of the corner
        {{800, 600}, {20, 110, 100, 20}, {288, 104}}, // under the top-leading corner
        {{800, 600}, {0, 100, 800, 40}, {288, 532}},  // across the top
        {{400, 600}, {200, 150, 100, 20}, {12, 532}}, // narrow: the top is one corner
        {{800, 600}, {0, 0, 800, 600}, {12, 104}},    // everywhere
    };
    for (const Case& c : cases) {
        Frame f(c.window);
        const QRect value = c.value;
        StatusManager* manager = f.manager.get();
        f.manager->message(QStringLiteral("Order cancelled"), std::nullopt, [manager, value] {
            return QRect(manager->mapToGlobal(value.topLeft()), value.size());
        });
        EXPECT_EQ(f.manager->clearArea(), value);
        EXPECT_EQ(f.manager->cardArea().topLeft(), c.card) << c.value.x() << "," << c.value.y();
        f.clock.advance(3000);
        f.manager->message(QStringLiteral("next"));
        EXPECT_EQ(f.manager->clearArea(), QRect());
        EXPECT_EQ(f.manager->cardArea().topLeft(), QPoint(12, 104));
    }
}
