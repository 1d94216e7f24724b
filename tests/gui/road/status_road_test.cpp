// A status message in the whole client floats over the window below the title bar: nothing under it moves,
// a press aimed at a control beside it reaches that control (through the window, as a real press goes), and
// on the shop and the payment sheet it lies over no enabled control.

#include "checks/screen_checks.h"
#include "gui/road/road_fixture.h"
#include "gui/service/browsing_port.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "manager/status_manager.h"
#include "pages/home_sidebar.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/shell_state.h"
#include "support/test_support.h"
#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QTest>
#include <QWindow>

using namespace qv;
using namespace clienttest;

namespace {

// The longest a message gets: three lines, the last cut.
QString statusRoadLongText() {
    return QStringLiteral(
               "The subscription was updated, and the routes it brings are being tested one by one "
               "so that the fastest of them carries your traffic; this takes a moment. ")
        .repeated(2);
}

// Posts text and gives the card that shows it, in the window's coordinates, once it shows: an earlier post
// of the same text may still hold the card, the new one waiting behind it, and any other message's card is
// not what the checks measure.
QRect statusRoadPost(MainWindow& window, const QString& text) {
    window.showNotifier(text, std::nullopt);
    StatusManager* status = window.status();
    qvtest::waitUntil([&] {
        return !status->shown().isEmpty() && status->shown().last().text == text &&
               !status->cardArea().isEmpty();
    });
    const QRect area = status->cardArea();
    return area.translated(status->mapTo(&window, QPoint(0, 0)));
}

// While the card shows, every enabled button outside it is what a press at its middle reaches; with
// covers, the card also lies over no enabled control (the renderer's own check).
void statusRoadExpectClear(MainWindow& window, const QRect& card, bool covers, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_FALSE(card.isEmpty());
    EXPECT_GE(card.height(), StatusCard::kMinHeight);
    if (covers) {
        const QStringList covered = coveredControlFindings(&window);
        EXPECT_TRUE(covered.isEmpty()) << covered.join('\n').toStdString();
    }
    int reached = 0;
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || !b->isEnabled() || b->width() < 4 || b->height() < 4) continue;
        const QPoint middle = b->mapTo(&window, b->rect().center());
        if (card.contains(middle) || !window.rect().contains(middle)) continue;
        QWidget* hit = window.childAt(middle);
        if (hit && hit->objectName() == QStringLiteral("statusCardGrip"))
            ADD_FAILURE() << "the card takes a press aimed at " << b->metaObject()->className() << " "
                          << b->objectName().toStdString();
        ++reached;
    }
    EXPECT_GT(reached, 0);
}

// A real press through the window at the middle of w.
void statusRoadPress(MainWindow& window, const QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&window, w->rect().center()));
}

} // namespace

TEST(StatusRoad, AMessageFloatsAndPressesBesideItReachTheirControlsOnTheDashboardTheShopAndThePaymentSheet) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    ASSERT_NE(window.windowHandle(), nullptr);

    // The dashboard: nothing moves while the card shows.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    QWidget* connect = waitShown(window, QStringLiteral("connectButton"));
    ASSERT_NE(connect, nullptr);
    const QRect connectBefore(connect->mapTo(&window, QPoint(0, 0)), connect->size());
    QRect card = statusRoadPost(window, statusRoadLongText());
    EXPECT_EQ(window.status()->findChild<StatusCard*>()->shownLines().size(), StatusCard::kMaxLines);
    EXPECT_EQ(QRect(connect->mapTo(&window, QPoint(0, 0)), connect->size()), connectBefore);
    statusRoadExpectClear(window, card, false, "dashboard");

    // The sidebar's shop row, pressed while the card shows, opens the shop.
    HomeSidebar* sidebar = lastShown<HomeSidebar>(window);
    ASSERT_NE(sidebar, nullptr);
    int shopRow = -1;
    const QList<NavigationItem> items = state.read(currentNavigationItemsStateProvider).value;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].label == PageLabel::shop) shopRow = i;
    ASSERT_GE(shopRow, 0);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      sidebar->mapTo(&window, sidebar->rowRect(shopRow).center()));
    ZentorraShopPage* shop = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            shop = qvtest::shownChild<ZentorraShopPage>(window);
            return shop && shop->grid() && !shop->grid()->cards().isEmpty();
        },
        10000));
    EXPECT_EQ(state.read(currentPageLabelProvider), PageLabel::shop);

    // The shop: its orders card, pressed while the card shows, opens the orders.
    card = statusRoadPost(window, statusRoadLongText());
    statusRoadExpectClear(window, card, true, "shop");
    statusRoadPress(window, qvtest::shownChild(window, QStringLiteral("shopOrdersCard")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild<ZentorraOrdersPage>(window) != nullptr; }));
    ASSERT_TRUE(window.back());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !qvtest::shownChild<ZentorraOrdersPage>(window); }));

    // The payment sheet of a plan's monthly period.
    QWidget* buy = shop->grid()->cards().at(0)->findChild<QWidget*>(QStringLiteral("planBuy"));
    ASSERT_NE(buy, nullptr);
    QTest::mouseClick(buy, Qt::LeftButton, {}, buy->rect().center());
    QWidget* periods = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (periods = qvtest::shownChild(window, QStringLiteral("periodSheet"))) != nullptr; }));
    QWidget* period = nullptr;
    for (QWidget* c : periods->findChildren<QWidget*>(QStringLiteral("periodCard")))
        if (c->property("period").toString() == QStringLiteral("month_price"))
            period = c->findChild<QWidget*>(QStringLiteral("periodBuy"));
    ASSERT_NE(period, nullptr);
    QTest::mouseClick(period, Qt::LeftButton, {}, period->rect().center());
    QWidget* sheet = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return (sheet = qvtest::shownChild(window, QStringLiteral("zentorraPaymentSheet"))) != nullptr;
        },
        10000));
    // Once the sheet's entrance is over.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        for (QWidget* p = sheet; p; p = p->parentWidget())
            if (auto* layer = qobject_cast<OverlayLayer*>(p)) return layer->progress() >= 1.0;
        return true;
    }));
    card = statusRoadPost(window, statusRoadLongText());
    statusRoadExpectClear(window, card, true, "payment sheet");
}
