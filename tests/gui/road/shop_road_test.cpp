// The buying road end to end against the stand-in service: the whole client in one process, offscreen, over
// the built stand-in core. A user without a plan signs in, sets the plan guidance aside, opens the shop from
// the no-plan banner and buys a plan through its payment page (a stand-in browser opens it, and the stand-in
// service pays an order whose page is opened); the wait ends, the subscription comes in as the current
// profile, the dashboard connects with it and its account card names the plan. A user whose plan has
// expired is guided to the shop once.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/service/browsing_port.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "models/config.h"
#include "pages/home_page.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "support/run_task.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_banners.h"
#include "views/service/zentorra_text_field.h"
#include "views/shop/zentorra_payment.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/buttons.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/session_port.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QFile>
#include <QPointer>
#include <QTest>

using namespace qv;
using namespace clienttest;

TEST(ShopRoad, AUserWithoutAPlanBuysOneFromTheBannerAndConnectsWithIt) {
    Road road;
    ASSERT_TRUE(road.startService({QStringLiteral("--plan"), QStringLiteral("none")}))
        << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    const QString opener = road.home.file("browser");
    ASSERT_TRUE(qvtest::writeBrowsingOpener(opener, service.caFile()));
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    RecordingSystemProxy& systemProxy = road.systemProxy;
    auto port = road.install(std::make_shared<qvtest::BrowsingPort>(state, opener));
    Subscription keepProfiles = state.listen(profilesProvider, [](const QList<Profile>&) {});

    // Signed in without a plan: the import finds none and the guidance offers the onboarding sheet,
    // which the user closes.
    ASSERT_TRUE(road.signInWithoutPlan());

    // The banner's shop button shows the shop page.
    ZentorraNoPlanBanner* banner = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            banner = qvtest::shownChild<ZentorraNoPlanBanner>(window, QStringLiteral("zentorraNoPlanBanner"));
            return banner && banner->showing();
        },
        10000));
    QWidget* toShop = banner->card()->button(banner->card()->buttonLabels().last());
    ASSERT_NE(toShop, nullptr);
    QTest::mouseClick(toShop, Qt::LeftButton, {}, toShop->rect().center());
    ZentorraShopPage* shop = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            shop = qvtest::shownChild<ZentorraShopPage>(window);
            return shop && shop->grid() && !shop->grid()->cards().isEmpty();
        },
        10000));
    EXPECT_EQ(state.read(currentPageLabelProvider), PageLabel::shop);

    // The second plan's card, its monthly period, the online payment.
    ASSERT_GE(shop->plans().size(), 2);
    const ZentorraPlan plan = shop->plans().at(1);
    QWidget* buy = shop->grid()->cards().at(1)->findChild<QWidget*>(QStringLiteral("planBuy"));
    ASSERT_NE(buy, nullptr);
    QTest::mouseClick(buy, Qt::LeftButton, {}, buy->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(window, QStringLiteral("periodSheet")); }));
    QWidget* period = nullptr;
    for (QWidget* card : qvtest::shownChild(window, QStringLiteral("periodSheet"))
                             ->findChildren<QWidget*>(QStringLiteral("periodCard")))
        if (card->property("period").toString() == QStringLiteral("month_price"))
            period = card->findChild<QWidget*>(QStringLiteral("periodBuy"));
    ASSERT_NE(period, nullptr);
    QTest::mouseClick(period, Qt::LeftButton, {}, period->rect().center());
    QWidget* sheet = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return (sheet = qvtest::shownChild(window, QStringLiteral("zentorraPaymentSheet"))) != nullptr;
        },
        10000));
    ZentorraPayTile* online = nullptr;
    for (ZentorraPayTile* tile : sheet->findChildren<ZentorraPayTile*>())
        if (tile->label() == QStringLiteral("Online payment")) online = tile;
    ASSERT_NE(online, nullptr);
    QTest::mouseClick(online, Qt::LeftButton, {}, online->rect().center());

    // The browser opened the payment page, which paid the order; the next check ends the wait, and the
    // subscription comes in as the current profile.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return qvtest::shownChild(window, QStringLiteral("zentorraPaymentWait")); }, 10000));
    ASSERT_EQ(port->opened.size(), 1);
    EXPECT_TRUE(port->opened[0].path().startsWith(u"/pay/"));
    ASSERT_TRUE(road.waitForBoughtPlan(plan.id));

    // The dashboard connects with it, and its account card names the plan with no banner above.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    QWidget* connect = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (connect = qvtest::shownChild(window, QStringLiteral("connectButton"))) != nullptr; },
        10000));
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
    // The system proxy points at the core's mixed port (after another whole-client run in the same
    // process the client may hold another port than the one stored here).
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return systemProxy.started == state.read(patchClashConfigProvider).mixedPort; }, 5000));
    ZentorraAccount* card = qvtest::shownChild<ZentorraAccount>(window, QStringLiteral("zentorraAccount"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->face().planName, plan.name);
    EXPECT_EQ(card->face().title, service.email());
    EXPECT_FALSE(card->face().offline);
    EXPECT_FALSE(qvtest::shownChild(window, QStringLiteral("zentorraNoPlanBanner")));
}

// An account whose plan has expired signs in on the sign-in page: the plan guidance tells so once and sets
// the shop once, and the home page goes from the dashboard to the shop and stays there.
TEST(ShopRoad, AnExpiredAccountsSignInGoesToTheShopOnce) {
    Road road;
    ASSERT_TRUE(road.startService({QStringLiteral("--plan"), QStringLiteral("expired")}))
        << road.service().error().toStdString();
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    QList<PageLabel> set;
    Subscription pages = state.listen(currentPageLabelProvider, [&](PageLabel label) { set << label; });
    QList<PageLabel> shown;
    const auto look = [&] {
        const HomePage* home = road.window().home();
        if (home && home->isVisible() && (shown.isEmpty() || shown.last() != home->shownLabel()))
            shown << home->shownLabel();
    };

    qvtest::run(state.notifier(zentorraAuthProvider).restored());
    QWidget* page = waitShown(road.window(), QStringLiteral("ztLoginPage"));
    ASSERT_NE(page, nullptr);
    page->findChild<ZentorraTextField*>(QStringLiteral("ztEmail"))->setText(road.service().email());
    page->findChild<ZentorraTextField*>(QStringLiteral("ztPassword"))->setText(road.service().password());
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("ztSubmit")), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            look();
            return !shown.isEmpty() && shown.last() == PageLabel::shop;
        },
        15000));
    EXPECT_FALSE(qvtest::waitUntil(
        [&] {
            look();
            return shown.last() != PageLabel::shop || set.size() > 1;
        },
        3000));
    EXPECT_EQ(set, QList<PageLabel>{PageLabel::shop});
    EXPECT_EQ(shown, (QList<PageLabel>{PageLabel::dashboard, PageLabel::shop}));
    EXPECT_EQ(road.notices().count(road.l10n().ztPlanExpiredBanner()), 1)
        << road.notices().join('\n').toStdString();
}
