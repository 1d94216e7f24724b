#include "base/clock.h"
#include "element_frame.h"
#include "models/error.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/loaded_list_page.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace qv;

namespace loaded_list_page_test_parts {

void pullSend(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(to->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
}
// A press, a move down by dy in a few steps and a release.
void pullDrag(QWidget* viewport, int dy) {
    const QPoint from(viewport->width() / 2, 10);
    pullSend(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        pullSend(viewport, QEvent::MouseMove, from + QPoint(0, dy * step / 4), Qt::LeftButton);
    pullSend(viewport, QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
}
// Wheel steps up (a mouse wheel) or a touchpad's pixel scroll.
void pullWheel(QWidget* viewport, int angle, int pixels = 0) {
    const QPointF at(viewport->width() / 2.0, 10);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(0, pixels), QPoint(0, angle), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

// A call of a load that ends after 100 ms on the clock: with value, or failing as when no host answers.
enum class LoadEnd { value, failure, raise };
QCoro::Task<Outcome<int>> loadedAfter(LoadEnd end, int value) {
    co_await qv::sleepFor(100);
    if (end == LoadEnd::failure) co_return Failure{ErrorKind::network, QStringLiteral("no host answered")};
    if (end == LoadEnd::raise) throw AppError(ErrorKind::timeout, "no host answered in time");
    co_return value;
}

// A long list under a pull that counts its refreshes.
struct PullFrame {
    qvtest::ElementFrame f{{400, 300}};
    QStringListModel model;
    QListView* list = new QListView(&f.window);
    int refreshes = 0;
    PullToRefresh* pull = nullptr;
    PullFrame() {
        QStringList rows;
        for (int i = 0; i < 200; ++i)
            rows << QString::number(i);
        model.setStringList(rows);
        list->setModel(&model);
        list->setGeometry(0, 0, 400, 300);
        list->show();
        pull = new PullToRefresh(f.ctx, list, [this] { ++refreshes; });
        QCoreApplication::processEvents();
    }
};

} // namespace loaded_list_page_test_parts
using namespace loaded_list_page_test_parts;

// What pulls and what does not: far enough, from the top, while enabled.
TEST(PullToRefresh, ADragOrAScrollPastTheTopRefreshesOnce) {
    struct Case {
        const char* name;
        std::function<void(PullFrame&)> act;
        int refreshes;
    };
    const int trigger = PullToRefresh::kTrigger;
    const std::vector<Case> cases{
        {"a drag past the trigger", [&](PullFrame& p) { pullDrag(p.list->viewport(), trigger + 10); }, 1},
        {"a drag short of it", [&](PullFrame& p) { pullDrag(p.list->viewport(), trigger - 10); }, 0},
        {"a drag upwards", [&](PullFrame& p) { pullDrag(p.list->viewport(), -trigger - 10); }, 0},
        {"two wheel steps",
         [](PullFrame& p) {
             pullWheel(p.list->viewport(), 120);
             pullWheel(p.list->viewport(), 120);
         },
         1},
        {"one wheel step", [](PullFrame& p) { pullWheel(p.list->viewport(), 120); }, 0},
        {"a touchpad scroll",
         [&](PullFrame& p) {
             for (int i = 0; i < 10; ++i)
                 pullWheel(p.list->viewport(), 0, trigger / 8);
         },
         1},
        {"a long touchpad scroll refreshes once",
         [&](PullFrame& p) {
             for (int i = 0; i < 40; ++i)
                 pullWheel(p.list->viewport(), 0, trigger / 8);
         },
         1},
        {"a wheel scrolled away from the top",
         [](PullFrame& p) {
             p.list->verticalScrollBar()->setValue(p.list->verticalScrollBar()->maximum() / 2);
             pullWheel(p.list->viewport(), 240);
         },
         0},
        {"a drag scrolled away from the top",
         [&](PullFrame& p) {
             p.list->verticalScrollBar()->setValue(40);
             pullDrag(p.list->viewport(), trigger + 10);
         },
         0},
        {"disabled",
         [&](PullFrame& p) {
             p.pull->setEnabled(false);
             pullDrag(p.list->viewport(), trigger + 10);
             pullWheel(p.list->viewport(), 480);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PullFrame p;
        c.act(p);
        EXPECT_EQ(p.refreshes, c.refreshes);
        // The indicator is gone once the pull ended or fired.
        if (c.refreshes == 1) {
            EXPECT_TRUE(p.pull->indicator()->isHidden());
        }
    }
}

TEST(PullToRefresh, TheIndicatorFollowsTheDragAndAShortWheelPullGoesBack) {
    PullFrame p;
    QWidget* vp = p.list->viewport();
    const QPoint from(200, 10);
    pullSend(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
    pullSend(vp, QEvent::MouseMove, from + QPoint(0, 30), Qt::LeftButton);
    EXPECT_EQ(p.pull->distance(), 30);
    EXPECT_TRUE(p.pull->indicator()->isVisible());
    pullSend(vp, QEvent::MouseButtonRelease, from + QPoint(0, 30), Qt::NoButton);
    EXPECT_EQ(p.pull->distance(), 0);
    EXPECT_FALSE(p.pull->indicator()->isVisible());
    pullWheel(vp, 120);
    EXPECT_GT(p.pull->distance(), 0);
    EXPECT_TRUE(qvtest::waitUntil([&] { return p.pull->distance() == 0; }));
    EXPECT_EQ(p.refreshes, 0);
}

// The faces of the page: the ring turns the refresh button and the pulls off; the hint pulls too, and its
// retry and the failure strip's run the reload; a failure over the content keeps it.
TEST(LoadedListPage, TheRingTheHintAndTheContentWithTheirPullsAndRetries) {
    qvtest::ElementFrame f{{400, 500}};
    auto* page = new LoadedListPage(f.ctx, QStringLiteral("rows"), &f.window);
    page->resize(400, 500);
    int reloads = 0;
    page->setReload([&] { ++reloads; });
    QStringListModel model(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    auto* list = new QListView;
    list->setModel(&model);
    page->setContent(list);
    page->show();

    page->showLoading();
    EXPECT_TRUE(page->loading());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    EXPECT_EQ(page->activePull(), nullptr);
    EXPECT_FALSE(list->isVisible());

    page->showHint({QStringLiteral("rowsError"), QStringLiteral("Loading failed"), std::nullopt, true});
    EXPECT_FALSE(page->loading());
    EXPECT_TRUE(page->refreshButton()->isEnabled());
    EXPECT_EQ(page->shownHint(), QStringLiteral("Loading failed"));
    ASSERT_NE(page->activePull(), nullptr);
    pullDrag(page->activePull()->area()->viewport(), PullToRefresh::kTrigger + 5);
    EXPECT_EQ(reloads, 1);
    auto* retry = page->findChild<CommonButton*>(QStringLiteral("hintRetry"));
    ASSERT_TRUE(retry && retry->isVisible());
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(reloads, 2);
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(reloads, 3);

    page->showContent(QStringLiteral("Loading failed"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(page->shownHint(), QStringLiteral("Loading failed"));
    EXPECT_EQ(page->activePull()->area(), list);
    QTest::mouseClick(page->findChild<CommonButton*>(QStringLiteral("failureRetry")), Qt::LeftButton);
    EXPECT_EQ(reloads, 4);
    pullWheel(list->viewport(), 240);
    EXPECT_EQ(reloads, 5);

    page->showContent();
    EXPECT_EQ(page->shownHint(), std::nullopt);
}

// A load: the ring while its call runs, then what the call came to (its value, its failure, the failure it
// raised, or none when there was nothing to call) handed on while the page lives; the refresh button runs the
// load again.
TEST(LoadedListPage, ALoadHandsOnWhatItsCallCameToAndRefreshRunsItAgain) {
    qvtest::FakeClock clock;
    qvtest::ElementFrame f{{400, 500}};
    QPointer<LoadedListPage> page = new LoadedListPage(f.ctx, QStringLiteral("rows"), &f.window);
    page->show();
    std::optional<LoadEnd> next = LoadEnd::value; // none: nothing to call
    int calls = 0;
    QList<std::optional<Outcome<int>>> got;
    const std::function<std::optional<QCoro::Task<Outcome<int>>>()> start =
        [&]() -> std::optional<QCoro::Task<Outcome<int>>> {
        if (!next) return std::nullopt;
        return loadedAfter(*next, ++calls);
    };
    const std::function<void(std::optional<Outcome<int>>)> done = [&](std::optional<Outcome<int>> o) {
        got << o;
        page->showContent();
    };

    runForView(page->load<int>(start, done), page, std::function<void()>{});
    EXPECT_TRUE(page->loading());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    clock.advance(99);
    EXPECT_TRUE(got.isEmpty());
    clock.advance(1);
    ASSERT_EQ(got.size(), 1);
    ASSERT_TRUE(got[0] && got[0]->ok());
    EXPECT_EQ(got[0]->value(), 1);
    EXPECT_FALSE(page->loading());

    next = LoadEnd::failure;
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(page->loading());
    clock.advance(100);
    ASSERT_EQ(got.size(), 2);
    ASSERT_TRUE(got[1]);
    EXPECT_EQ(*got[1], Outcome<int>(Failure{ErrorKind::network, QStringLiteral("no host answered")}));

    next = LoadEnd::raise;
    page->reload();
    clock.advance(100);
    ASSERT_EQ(got.size(), 3);
    ASSERT_TRUE(got[2]);
    EXPECT_EQ(*got[2], Outcome<int>(Failure{ErrorKind::timeout, QStringLiteral("no host answered in time")}));

    next.reset();
    page->reload();
    ASSERT_EQ(got.size(), 4);
    EXPECT_FALSE(got[3]);

    // A page closed while its call runs hears nothing of it.
    next = LoadEnd::value;
    page->reload();
    EXPECT_TRUE(page->loading());
    delete page;
    clock.advance(100);
    EXPECT_EQ(got.size(), 4);
    EXPECT_EQ(calls, 4);
}

// Every load sets the reload that runs it again, while that reload may be what is running: the run goes on
// with what it holds, and the load's reload runs so as often as it is pressed.
TEST(LoadedListPage, AReloadThatSetsTheNextOneRunsOnWithWhatItHolds) {
    qvtest::ElementFrame f{{400, 500}};
    auto* page = new LoadedListPage(f.ctx, QStringLiteral("rows"), &f.window);
    // Statics: what the reload reads after it replaced itself must not be one of its own captures.
    static std::weak_ptr<int> held;
    static bool heldThroughout = false;
    auto hold = std::make_shared<int>(1);
    held = hold;
    page->setReload([page, hold] {
        page->setReload([] {});
        heldThroughout = !held.expired();
    });
    hold.reset();
    page->reload();
    EXPECT_TRUE(heldThroughout) << "the running reload was freed by the one it set";

    int starts = 0, dones = 0;
    const std::function<std::optional<QCoro::Task<Outcome<int>>>()> start =
        [&]() -> std::optional<QCoro::Task<Outcome<int>>> {
        ++starts;
        return std::nullopt;
    };
    const std::function<void(std::optional<Outcome<int>>)> done = [&](std::optional<Outcome<int>>) {
        ++dones;
    };
    runForView(page->load<int>(start, done), page, std::function<void()>{});
    page->reload();
    page->reload();
    page->reload();
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(dones, 4);
}
