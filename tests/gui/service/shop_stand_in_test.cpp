// The shop, the orders page and the payment over the real session against the stand-in service: a user
// without a plan buys one through the payment page (opened by a stand-in browser), the wait ends, the
// subscription comes in and the account shows the plan; an unpaid order is cancelled and ordered again; the
// orders page lists and cancels; the referral page copies its link and moves commission to the balance, and
// the traffic page shows the days.

#include "app_element_host.h"
#include "database/storage_notifiers.h"
#include "gui/service/browsing_port.h"
#include "gui/service/recording_host.h"
#include "gui/service/stand_in_suite.h"
#include "providers/action_fakes.h"
#include "support/stand_in_service.h"
#include "support/view_harness.h"
#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_stat.h"
#include "views/service/zentorra_text_field.h"
#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_payment.h"
#include "views/shop/zentorra_shop.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/session_port.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"
#include "zentorra/shop/zentorra_shop.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace shop_stand_in_test_parts {

// One service_ is shared by the whole suite, while the home, port, screens and signed-in session
// are built anew for every test. State on the service can therefore outlive a test, so SetUp
// resets it before it signs in.
class ShopStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new qvtest::StandInService({QStringLiteral("--plan"), QStringLiteral("none")});
        (void)qvtest::serveStandIn(*service_); // each case asserts it runs
    }
    static void TearDownTestSuite() { qvtest::endStandIn(service_); }
    void SetUp() override {
        ASSERT_TRUE(service_->running()) << service_->error().toStdString();
        service_->control("POST", "/control/reset");
        // Clears faults as well as the plan: the last test makes the origins refuse and lifts that
        // in its final line, which a failed assertion before it would skip.
        service_->setFaults({{"plan", "none"}, {"failing_hosts", 0}});
        ASSERT_TRUE(dir_.isValid());
        const QString opener = dir_.filePath(QStringLiteral("browser"));
        ASSERT_TRUE(qvtest::writeBrowsingOpener(opener, service_->caFile()));

        h_ = std::make_unique<qvtest::ActionHome>();
        // The callback is empty because the subscription itself is what counts: it gives
        // profilesProvider a listener from here until TearDown.
        keepProfiles_ = h_->container->listen(profilesProvider, [](const QList<Profile>&) {});
        qvtest::useStandInApi(*h_->container);
        port_ = std::make_shared<qvtest::BrowsingPort>(*h_->container, opener);
        // The home gets a plain pointer to the member show_, so TearDown has to take it back.
        h_->global->setShowHost(&show_);
        screens_ = std::make_unique<qvtest::StandInScreens>(*h_, *port_);
        nav_ = screens_->nav;
        ASSERT_TRUE(qvtest::signInToStandIn(*h_->container, *service_));
    }
    void TearDown() override {
        // Taken down in the reverse order of building: the screens were built on the home and the
        // port, and the port and the subscription on the home's container, so h_ goes last.
        screens_.reset();
        // The test framework runs TearDown even when an assertion stopped SetUp early, so h_ may
        // still be null here. The host is cleared because show_ is declared after h_ and would be
        // destroyed before it.
        if (h_) h_->global->setShowHost(nullptr);
        port_.reset();
        keepProfiles_.reset();
        h_.reset();
    }

    QWidget& w() { return screens_->window; }
    ViewContext& ctx() { return screens_->view.ctx; }
    // Waits up to ten seconds for a shown child of that name, then clicks its centre. A failed
    // assertion leaves this helper but not the calling test, which runs on with the failure
    // recorded.
    void click(const QString& name) {
        QWidget* b = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (b = qvtest::shownChild(w(), name)) != nullptr; }, 10'000))
            << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Returns once the first plan cards are there, so plans() can be read at once. The wait is an
    // EXPECT because a fatal assertion cannot be used in a function that returns a value; on a
    // timeout the page is still returned.
    ZentorraShopPage* openShop() {
        auto* shop = new ZentorraShopPage(ctx());
        auto pushing = nav_->push(shop);
        EXPECT_TRUE(
            qvtest::waitUntil([&] { return shop->grid() && !shop->grid()->cards().isEmpty(); }, 10'000));
        return shop;
    }
    // Opens the period sheet of the plan and presses the buy button of the period.
    void buy(ZentorraShopPage* shop, qint64 planId, const QString& period) {
        // An id that no plan has opens no sheet, and the wait below then fails.
        for (const ZentorraPlan& p : shop->plans())
            if (p.id == planId) shop->openPlanSheet(p);
        ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(w(), "periodSheet") != nullptr; }));
        // Cards are matched by their period property, and the button is looked up inside the
        // matching card, since several cards may have one of that name. A period without a card
        // clicks nothing and shows up as a failed wait in the test.
        for (QWidget* card : qvtest::shownChild(w(), "periodSheet")->findChildren<QWidget*>("periodCard"))
            if (card->property("period").toString() == period)
                QTest::mouseClick(card->findChild<QWidget*>("periodBuy"), Qt::LeftButton);
    }
    // Picks the tile by its visible label once the payment sheet is shown. A label that no tile
    // has is passed over silently, so a test has to check what the click led to.
    void payWith(const QString& label) {
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return qvtest::shownChild(w(), "zentorraPaymentSheet") != nullptr; }, 10'000));
        for (ZentorraPayTile* tile :
             qvtest::shownChild(w(), "zentorraPaymentSheet")->findChildren<ZentorraPayTile*>())
            if (tile->label() == label) QTest::mouseClick(tile, Qt::LeftButton);
    }
    // The user as the session last read it, not as the service has it now; a change made on the
    // service needs refreshUser() before it shows here.
    std::optional<ZentorraUser> user() { return h_->container->read(zentorraAuthProvider).user; }
    // Asks the service directly instead of reading a page, so a test can compare the two. It
    // dereferences the token and so needs a signed-in session.
    QList<ZentorraOrder> orders() {
        auto api = h_->container->read(zentorraApiProvider);
        // The temporary ZentorraShop lives until the full expression ends, so it is still there
        // while run() works on the call.
        return qvtest::run(
            ZentorraShop(api->transport()).fetchOrders(*h_->container->read(zentorraAuthProvider).token));
    }

    static qvtest::StandInService* service_;
    QTemporaryDir dir_;
    std::unique_ptr<qvtest::ActionHome> h_;
    Subscription keepProfiles_;
    std::shared_ptr<qvtest::BrowsingPort> port_;
    RecordingHost show_;
    std::unique_ptr<qvtest::StandInScreens> screens_;
    // Belongs to screens_ and must not be used after that is reset.
    Navigator* nav_ = nullptr;
};
qvtest::StandInService* ShopStandIn::service_ = nullptr;

} // namespace shop_stand_in_test_parts
using namespace shop_stand_in_test_parts;

// Follows one purchase from the shop to the finished order, then checks the page, the message, the
// user, the profiles and the service's order list, as each could fall behind the others.
TEST_F(ShopStandIn, APlanBoughtInTheBrowserEndsTheWaitAndComesInAsTheSubscription) {
    ASSERT_FALSE(user() && user()->currentPlanId);
    ZentorraShopPage* shop = openShop();
    // The shop page is deleted when the purchase is through. The QPointer turns null then, which
    // is the sign the test waits for; the plain shop pointer must not be used after that.
    QPointer<QWidget> page(shop);
    EXPECT_EQ(shop->plans().size(), 3);
    EXPECT_EQ(shop->balanceCents(), 2000);
    buy(shop, 2, QStringLiteral("month_price"));
    // The balance has one tile, the sheet's own; the service's methods add only other ways to pay.
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(w(), "zentorraPaymentSheet") != nullptr; },
                                  10'000));
    QStringList labels;
    for (ZentorraPayTile* tile :
         qvtest::shownChild(w(), "zentorraPaymentSheet")->findChildren<ZentorraPayTile*>())
        labels << tile->label();
    // The comparison covers the order of the tiles too. The first label shows that the 2000 cents
    // do not cover a month of plan 2, so the purchase has to go through the browser.
    EXPECT_EQ(labels, (QStringList{"Insufficient balance", "Online payment", "QR code"}));
    payWith(QStringLiteral("Online payment"));
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(w(), "zentorraPaymentWait") != nullptr; }, 10'000));
    ASSERT_EQ(port_->opened.size(), 1);
    EXPECT_TRUE(port_->opened[0].path().startsWith(u"/pay/"));
    // The stand-in browser paid; the next check ends the wait, then the shop reads everything again and
    // closes.
    ASSERT_TRUE(qvtest::waitUntil([&] { return page.isNull(); }, 20'000));
    EXPECT_EQ(qvtest::shownChild(w(), "zentorraPaymentWait"), nullptr);
    EXPECT_TRUE(show_.messages.contains(QStringLiteral("Payment complete, your plan is active")));
    ASSERT_TRUE(user());
    EXPECT_EQ(user()->currentPlanId, 2);
    // Counts instead of looking for one: 0 would mean the subscription never came in, 2 that it
    // was added twice.
    int serviceProfiles = 0;
    for (const Profile& p : h_->container->read(profilesProvider))
        serviceProfiles += isZentorraProfile(p) ? 1 : 0;
    EXPECT_EQ(serviceProfiles, 1);
    // The newest order is first, and 3 is its status once paid. value(0) gives a default order for
    // an empty list instead of reading out of bounds.
    EXPECT_EQ(orders().value(0).status, 3);
}

// Takes two orders through both ways of cancelling: the first when the shop finds it still unpaid,
// the second from its row on the orders page.
TEST_F(ShopStandIn, AnUnpaidOrderIsCancelledAndOrderedAgainThenTheOrdersPageCancelsTheNewOne) {
    auto api = h_->container->read(zentorraApiProvider);
    const QString token = *h_->container->read(zentorraAuthProvider).token;
    // Made through the API, past the shop page, so that the purchase of plan 3 below runs into an
    // order still waiting for payment.
    const Outcome<QString> first = qvtest::run(
        ZentorraShop(api->transport()).createOrder(token, 1, QStringLiteral("month_price"), false));
    ASSERT_TRUE(first.ok());
    ZentorraShopPage* shop = openShop();
    buy(shop, 3, QStringLiteral("onetime_price"));
    click(QStringLiteral("pendingCancelAndNew"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(w(), "zentorraPaymentSheet") != nullptr; },
                                  10'000));
    // The title names plan 3's pack, which shows that the sheet belongs to the new order and not
    // to the one just cancelled.
    EXPECT_EQ(qvtest::shownChild<QLabel>(w(), "payTitle")->text(),
              QStringLiteral("Traffic pack · One-time  ¥9.90"));
    click(QStringLiteral("payCancel"));
    // Newest first: the new order awaits payment, the old one is cancelled (below them the account's
    // earlier, completed order).
    const QList<ZentorraOrder> now = orders();
    // Fatal, because the lines below index into the list. The trade number then proves that the
    // cancelled order is the one made at the start.
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now[0].status, 0);
    EXPECT_EQ(now[1].tradeNo, first.value());
    EXPECT_EQ(now[1].status, 2);

    auto* list = new ZentorraOrdersPage(ctx());
    auto pushing = nav_->push(list);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !list->loading() && list->orders().size() == 3; }, 10'000));
    ASSERT_TRUE(list->buttonRect(0, false).isValid());
    // The row's button is reached through its rectangle in the list's viewport, so the click goes
    // to the viewport. The check above matters because an invalid rectangle would send the click
    // to a meaningless point.
    QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, list->buttonRect(0, false).center());
    click(QStringLiteral("confirmYes"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return show_.messages.contains(QStringLiteral("Order cancelled")); },
                                  10'000));
    // The message can arrive before the list has been read again, hence a second wait. A cancelled
    // order stays in the list, so the count is still 3 and its status turns from 0 to 2.
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return !list->loading() && list->orders().size() == 3 && list->orders()[0].status == 2; },
        10'000));
}

// Starts from an account that already has a plan, where the shop puts a confirmation between the
// period sheet and the payment sheet.
TEST_F(ShopStandIn, ReplacingAnActivePlanAsksFirstAndTheBalancePaysAtOnce) {
    service_->setFaults({{"plan", "active"}});
    // SetUp signed in while the account had no plan, so the session's copy of the user has to be
    // read again.
    qvtest::run(h_->container->notifier(zentorraAuthProvider).refreshUser());
    const std::optional<qint64> before = user() ? user()->currentPlanId : std::nullopt;
    ASSERT_TRUE(before);
    // Picks a plan that differs from the current one: 1 leads to 2, and 2 or any other leads to 1.
    const qint64 other = *before == 1 ? 2 : 1;
    ZentorraShopPage* shop = openShop();
    QPointer<QWidget> page(shop);
    buy(shop, other, QStringLiteral("month_price"));
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(w(), "replacePlanDialog") != nullptr; }, 10'000));
    click(QStringLiteral("confirmYes"));
    // The balance covers a month of plan 1 but not of plan 2, so the tile's label depends on the
    // plan. With plan 2 the click must pay nothing, and the order stays at status 0.
    payWith(other == 1 ? QStringLiteral("Pay with balance") : QStringLiteral("Insufficient balance"));
    if (other == 1) {
        ASSERT_TRUE(qvtest::waitUntil([&] { return page.isNull(); }, 20'000));
        EXPECT_TRUE(show_.messages.contains(QStringLiteral("Purchase complete, your plan is active")));
        EXPECT_EQ(user()->currentPlanId, 1);
    } else {
        EXPECT_EQ(orders().value(0).status, 0);
    }
}

// The referral page over the real session: the demo account's code and link are copied, and part of its
// commission moves to the balance, which the page shows after its reload.
TEST_F(ShopStandIn, TheReferralPageCopiesTheLinkAndTransfersCommission) {
    auto* page = new ZentorraInvitePage(ctx());
    auto pushing = nav_->push(page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && page->inviteData(); }, 10'000));
    ASSERT_EQ(page->inviteData()->firstCode(), QStringLiteral("QVDEMO01"));
    const qint64 before = page->availableCents();
    // The test moves 10.00, which is 1000 cents, so at least that much must be available.
    ASSERT_GE(before, 1000);
    click(QStringLiteral("inviteCopyLink"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("code=QVDEMO01")));

    // Read from the service before the transfer, so that the credit is checked apart from what the
    // page shows.
    const std::optional<qint64> balance =
        qvtest::run(h_->container->read(zentorraApiProvider)
                        ->fetchBalanceCents(*h_->container->read(zentorraAuthProvider).token));
    click(QStringLiteral("inviteTransfer"));
    ZentorraTextField* amount = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (amount = qvtest::shownChild<ZentorraTextField>(w(), "transferAmountField")); }));
    amount->setText(QStringLiteral("10.00"));
    click(QStringLiteral("transferConfirm"));
    // Requires the reload to be over as well as the lower amount, so the figure compared is the
    // one the page settled on.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && page->availableCents() == before - 1000; },
                                  10'000));
    const std::optional<qint64> after =
        qvtest::run(h_->container->read(zentorraApiProvider)
                        ->fetchBalanceCents(*h_->container->read(zentorraAuthProvider).token));
    ASSERT_TRUE(balance && after);
    // What left the commission must arrive in full: a balance of 2000 has to read 3000 afterwards.
    EXPECT_EQ(*after, *balance + 1000);
}

// Checks the rows and the view together: seven days are loaded, their list is shown and the note
// for an empty list is not.
TEST_F(ShopStandIn, TheTrafficPageShowsTheDays) {
    auto* page = new ZentorraStatPage(ctx());
    auto pushing = nav_->push(page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }, 10'000));
    EXPECT_EQ(page->logs().size(), 7);
    EXPECT_TRUE(qvtest::shownChild(w(), "statDays"));
    EXPECT_FALSE(qvtest::shownChild(w(), "statNoUsage"));
}

// With every origin refusing, the list pages say their load failed and keep the rows they showed, and the
// shop keeps the balance it knew; a shop opened only then, and the payment sheet, show "—". (They used to say
// "No orders yet", "No announcements", 0 B and ¥0.00, as if the account had none.)
TEST_F(ShopStandIn, WithEveryOriginRefusingTheListPagesSayTheLoadFailedAndKeepTheirRows) {
    const QString token = *h_->container->read(zentorraAuthProvider).token;
    auto api = h_->container->read(zentorraApiProvider);
    const QList<ZentorraPlan> plans = qvtest::run(ZentorraShop(api->transport()).fetchPlans(token));
    ASSERT_FALSE(plans.isEmpty());
    // This order and the feedback below give the orders and tickets pages rows to keep. The order
    // also stays unpaid for the payment step near the end.
    ASSERT_TRUE(
        qvtest::run(ZentorraShop(api->transport())
                        .createOrder(token, plans.first().id, plans.first().periods.first().key, false))
            .ok());
    ASSERT_TRUE(qvtest::run(port_->support.submitFeedback(QStringLiteral("It does not connect"), {},
                                                          QStringLiteral("Feedback")))
                    .ok());

    auto* orders = new ZentorraOrdersPage(ctx());
    auto* tickets = new ZentorraTicketsPage(ctx());
    auto* notices = new ZentorraNoticePage(ctx());
    auto* stat = new ZentorraStatPage(ctx());
    auto* shop = new ZentorraShopPage(ctx());
    const QList<LoadedListPage*> pages{orders, tickets, notices, stat, shop};
    // The pages are pushed one over another without closing any, so all five stay alive and can be
    // reloaded together later.
    for (LoadedListPage* page : pages) {
        auto pushing = nav_->push(page);
        Q_UNUSED(pushing);
    }
    // Used for both the first load and the reload; it holds once none of the pages is loading.
    const auto settled = [&] {
        for (LoadedListPage* page : pages)
            if (page->loading()) return false;
        return true;
    };
    ASSERT_TRUE(qvtest::waitUntil(settled, 10'000));
    const qsizetype orderRows = orders->orders().size(), ticketRows = tickets->tickets().size(),
                    noticeRows = notices->notices().size(), days = stat->logs().size();
    ASSERT_GT(orderRows, 0);
    ASSERT_GT(ticketRows, 0);
    ASSERT_GT(noticeRows, 0);
    ASSERT_GT(days, 0);
    const auto balanceOf = [](ZentorraShopPage* page) {
        return page->findChild<QLabel*>(QStringLiteral("shopBalance"))->text();
    };
    const QString balance = balanceOf(shop);
    // Makes sure that a real amount was shown first. Had the label been a dash from the start, the
    // later comparison would pass without proving that the balance was kept.
    ASSERT_TRUE(balance.startsWith(QChar(0xa5))) << balance.toStdString();

    // As many hosts fail as there are origins, so no other origin is left to fall back on.
    service_->setFaults({{"failing_hosts", service_->origins().size()}, {"fail_mode", "refuse"}});
    for (LoadedListPage* page : pages)
        page->reload();
    ASSERT_TRUE(qvtest::waitUntil(settled, 20'000));
    const QString failed = QStringLiteral("Loading failed, pull down to retry");
    // The shop is left out because its hint has a different wording, checked further down. The
    // casts give the braced list one element type, which the loop needs.
    for (LoadedListPage* page : {static_cast<LoadedListPage*>(orders), static_cast<LoadedListPage*>(tickets),
                                 static_cast<LoadedListPage*>(notices), static_cast<LoadedListPage*>(stat)}) {
        SCOPED_TRACE(page->objectName().toStdString());
        EXPECT_EQ(page->shownHint(), failed);
        // Pages lower in the stack are covered, so isVisible() could be false for them;
        // isVisibleTo() asks whether the content is hidden within its own page.
        EXPECT_TRUE(page->content()->isVisibleTo(page));
    }
    EXPECT_EQ(orders->orders().size(), orderRows);
    EXPECT_EQ(tickets->tickets().size(), ticketRows);
    EXPECT_EQ(notices->notices().size(), noticeRows);
    EXPECT_EQ(stat->logs().size(), days);
    ASSERT_TRUE(orders->failure());
    EXPECT_EQ(orders->failure()->kind, ErrorKind::network);
    EXPECT_EQ(balanceOf(shop), balance);
    EXPECT_FALSE(shop->plans().isEmpty());
    ASSERT_TRUE(shop->shownHint());
    EXPECT_TRUE(shop->shownHint()->startsWith(QStringLiteral("Loading failed: ")))
        << shop->shownHint()->toStdString();

    // Paying the unpaid order meanwhile: the sheet knows no balance and says so; its balance tile is off.
    qsizetype unpaid = -1;
    // Searches the rows kept from before the failure and stops at the first unpaid one; -1 is left
    // if there is none.
    for (qsizetype i = 0; i < orders->orders().size() && unpaid < 0; ++i)
        if (orders->orders()[i].status == 0) unpaid = i;
    ASSERT_GE(unpaid, 0);
    // Started without waiting for its end, because the payment stays open until the test presses
    // cancel below.
    runForView(orders->continuePay(orders->orders()[unpaid]), orders, std::function<void()>{});
    QWidget* sheet = nullptr;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (sheet = qvtest::shownChild(w(), "zentorraPaymentSheet")); }, 20'000));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("payBalance"))->text(),
              QStringLiteral("Current balance: —"));
    const QList<ZentorraPayTile*> tiles = sheet->findChildren<ZentorraPayTile*>();
    ASSERT_EQ(tiles.size(), 1); // no payment methods could be read either
    // An unknown balance must not be offered as a way to pay.
    EXPECT_FALSE(tiles.first()->tileEnabled());
    click(QStringLiteral("payCancel"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !qvtest::shownChild(w(), "zentorraPaymentSheet"); }));

    // Unlike the first shop page, this one has never loaded a balance, so it has none to keep.
    auto* fresh = new ZentorraShopPage(ctx());
    auto pushing = nav_->push(fresh);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !fresh->loading(); }, 20'000));
    EXPECT_EQ(balanceOf(fresh), QStringLiteral("—"));
    service_->setFaults({{"failing_hosts", 0}});
}
