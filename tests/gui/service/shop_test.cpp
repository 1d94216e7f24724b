/*
 * Exercises the plan subtitle, the two-column plan grid, the orders page and the shop page with
 * its period, question and payment sheets, against a scripted port, clock and host. A page test
 * fills s.f.port with orders, plans or replies, then pushes the page, because pushing already
 * starts the first load. It then waits for a visible state, clicks by object name or by row
 * position, and reads back what the port recorded (placed, cancelled, checkouts, fetch counts) and
 * what the host was told to show (messages). Changing the port between two loads is how a test
 * plays a change on the service side.
 */
#include "gate_frame.h"
#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_payment.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/buttons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace shop_test_parts {

template <typename T = QWidget> QList<T*> shopAllShown(QWidget& root, const QString& name = {}) {
    QList<T*> out;
    for (T* w : root.findChildren<T*>(name))
        if (w->isVisible()) out << w;
    return out;
}

// Prices are in cents: 1500 reads "¥15" on a plan card and 990 reads "¥9.90". The one-time period
// further down is built with 0 days.
ZentorraPlanPeriod shopPeriod(QString key, QString label, int days, qint64 cents) {
    return {std::move(key), std::move(label), days, cents};
}

// The fixed 100 is the data amount that the chips show as "Data 100 GB". The default period is
// what the order tests rely on: its key is the "month_price" sent with an order, and its label and
// price make the payment title "Basic · Monthly  ¥15".
ZentorraPlan shopPlan(qint64 id, QString name, QStringList tags = {},
                      std::optional<qint64> speed = std::nullopt,
                      QList<ZentorraPlanPeriod> periods = {shopPeriod("month_price", "Monthly", 30, 1500)}) {
    return ZentorraPlan{id, std::move(name), 100, speed, std::nullopt, std::move(periods), std::move(tags)};
}

// The plan name is fixed to "Basic" and the default 2500 cents show as "¥25.00". The time is in
// seconds since the epoch, and the default 0 means no date.
ZentorraOrder shopOrder(QString tradeNo, int status, qint64 cents = 2500, qint64 at = 0) {
    return ZentorraOrder{std::move(tradeNo), QStringLiteral("Basic"), cents, status, at};
}

// A window signed in (unless told otherwise) with a page in a navigator over a root page, so that a pushed
// page can be popped.
struct ShopFrame : NavFrame {
    // A default-built user is enough to count as signed in. With false no user is passed at all,
    // and the shop page then reports "Not signed in" without asking for plans.
    explicit ShopFrame(bool token = true)
        : NavFrame(token ? std::optional<ZentorraUser>(ZentorraUser{}) : std::nullopt) {}
};

} // namespace shop_test_parts
using namespace shop_test_parts;

TEST(ShopSubtitle, TheFirstTwoPlainLines) {
    struct Case {
        const char* name;
        std::optional<QString> content;
        std::optional<QString> subtitle;
    };
    // In the paragraphs case three blocks give three lines: the tags go, &amp; becomes &, and the
    // third line is dropped. In the markdown case the rule "---" doesn't count as a line. The
    // emphasis case pins the difference between 2*3*4, whose stars stand inside a word and stay,
    // and __under__, whose marks wrap a word and go.
    const std::vector<Case> cases{
        {"none", std::nullopt, std::nullopt},
        {"blanks", QStringLiteral("  \n\t "), std::nullopt},
        {"paragraphs",
         QStringLiteral("<p><strong>Fast</strong> lines</p><p>24/7 &amp; stable</p><p>Third</p>"),
         QStringLiteral("Fast lines\n24/7 & stable")},
        {"markdown", QStringLiteral("## Premium\n- **Unlimited** devices\n---\n[Details](https://x.example)"),
         QStringLiteral("Premium\nUnlimited devices")},
        {"only tags and rules", QStringLiteral("<div></div><hr/>\n---\n___\n<br>"), std::nullopt},
        {"breaks and entities", QStringLiteral("a<BR/>b&nbsp;&lt;c&gt;"), QStringLiteral("a\nb <c>")},
        {"quotes, numbered lists, images and code",
         QStringLiteral("> > quoted\n2) ![logo](x.png)`fast` *very* stable"),
         QStringLiteral("quoted\nfast very stable")},
        {"emphasis inside a word stays", QStringLiteral("2*3*4 and __under__ ~~gone~~"),
         QStringLiteral("2*3*4 and under gone")},
        {"stray bold marks go", QStringLiteral("**open"), QStringLiteral("open")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so a content with no plain line left must give no value at
        // all; an empty string would not be equal to it.
        EXPECT_EQ(zentorraPlanSubtitle(c.content), c.subtitle);
    }
}

TEST(Orders, CardsByStatusTradeNumberAndDate) {
    ShopFrame s;
    const qint64 at = 1'700'000'000;
    // The row number decides what is checked below: row 0 is the unpaid order, row 1 has a price
    // under one yuan to prove the padding (5 gives "¥0.05"), row 2 has no trade number, and status
    // 7 in row 5 is one the page doesn't know.
    s.f.port->orders = {shopOrder("A", 0, 2500, at), shopOrder("B", 1, 5), shopOrder("", 2),
                        shopOrder("D", 3),           shopOrder("E", 4),    shopOrder("F", 7)};
    auto* page = s.push<ZentorraOrdersPage>();
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !page->loading() && page->list()->model()->rowCount() == 6; }));
    ASSERT_TRUE(page->list()->isVisible());
    const QStringList amounts{"¥25.00", "¥0.05", "¥25.00", "¥25.00", "¥25.00", "¥25.00"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ZentorraOrder* o = recordOf<ZentorraOrder>(page->list()->model()->index(i, 0));
        // This has to stop the test, since the next lines read through the pointer.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->amountText(), amounts[i]);
        // Only the unpaid order has the two buttons, inside its row.
        EXPECT_EQ(page->buttonRect(i, true).isValid(), i == 0);
        EXPECT_EQ(page->buttonRect(i, false).isValid(), i == 0);
        EXPECT_EQ(o->tradeNo.isEmpty(), i == 2);
    }
    // The second argument picks the button: true is the pay button, false the cancel button. Rows
    // without buttons give an invalid rectangle, as checked in the loop. Both rectangles share the
    // coordinates of rowRect, and other tests click at their centres in the list's viewport.
    EXPECT_TRUE(page->list()->rowRect(0).contains(page->buttonRect(0, true)));
    EXPECT_TRUE(page->list()->rowRect(0).contains(page->buttonRect(0, false)));
    // Pay stands left of cancel, and the strict comparison also means that the two never share a
    // pixel column, so a click can't belong to both.
    EXPECT_LT(page->buttonRect(0, true).right(), page->buttonRect(0, false).left());
    EXPECT_EQ(s.f.ctx.l10n().ztOrderNoWith("A"), QStringLiteral("Order no.: A"));
    // The expected text goes through local time as well, so the check holds in whatever time zone
    // the test runs.
    EXPECT_EQ(ZentorraOrdersPage::dateText(at),
              QDateTime::fromSecsSinceEpoch(at).toLocalTime().toString("yyyy-MM-dd HH:mm"));
    // An order without a time shows nothing, not a date in 1970.
    EXPECT_EQ(ZentorraOrdersPage::dateText(0), QString());
    const Theme& t = s.f.theme;
    // Unpaid (0) and activating (1) share the amber, 3 has the green, and the remaining statuses,
    // the unknown 7 included, fall back to the theme's muted text colour.
    EXPECT_EQ(ZentorraOrdersPage::statusColor(t, 0), QColor(0xFFF59E0B));
    EXPECT_EQ(ZentorraOrdersPage::statusColor(t, 1), QColor(0xFFF59E0B));
    EXPECT_EQ(ZentorraOrdersPage::statusColor(t, 3), QColor(0xFF16A34A));
    for (int status : {2, 4, 7})
        EXPECT_EQ(ZentorraOrdersPage::statusColor(t, status), t.color(SchemeRole::onSurfaceVariant));
    // The badge's small text keeps the contrast of text on its tinted background, amber in the light
    // theme included.
    for (int status : {0, 1, 2, 3})
        EXPECT_GE(contrastRatio(ZentorraOrdersPage::statusTextColor(t, status),
                                ZentorraOrdersPage::statusBadgeColor(t, status)),
                  kTextContrast - 0.01)
            << status;
    EXPECT_EQ(shopOrder("F", 7).statusText(), QStringLiteral("Unknown"));

    // A refresh updates the rows in place: a changed order is one changed row, never a reset.
    QSignalSpy resets(page->list()->model(), &QAbstractItemModel::modelReset);
    // Both spies are attached after the first load, so the signals that filled the list aren't
    // counted.
    QSignalSpy changed(page->list()->model(), &QAbstractItemModel::dataChanged);
    // Row 1 goes from status 1 to 3 on the service side only; the page doesn't know until the
    // click below makes it load again.
    s.f.port->orders[1].status = 3;
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    // The wait wants exactly one change signal. If each of the five equal rows announced a change
    // too, the count would run past 1.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && changed.count() == 1; }));
    EXPECT_EQ(resets.count(), 0);
    // The first argument of dataChanged is the top left index of the changed range, so this names
    // the row that was updated.
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
}

TEST(Orders, RefreshIsOffWhileLoadingAndAnEmptyOrSignedOutListShowsTheHint) {
    for (bool token : {true, false}) {
        SCOPED_TRACE(token);
        ShopFrame s(token);
        // The delay runs on the test clock and has to be set before the push, because the first
        // load starts there. The load then stays open until the clock is advanced, which gives a
        // steady moment to look at the disabled button.
        s.f.port->shopDelayMs = 1000;
        auto* page = s.push<ZentorraOrdersPage>();
        // The signed-out pass skips the clock step: its loading has to end without the port's
        // delay ever running out.
        if (token) {
            EXPECT_TRUE(page->loading());
            EXPECT_FALSE(page->refreshButton()->isEnabled());
            s.f.clock.advance(1000);
        }
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_TRUE(page->refreshButton()->isEnabled());
        // Both passes end in the same hint. The orders list, unlike the shop page, shows no
        // separate words for being signed out.
        ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(*page, "ordersEmpty") != nullptr; }));
        EXPECT_EQ(qvtest::shownChild<QLabel>(*page, "hintText")->text(), QStringLiteral("No orders yet"));
    }
}

TEST(Orders, CancelAsksFirstAndReloadsOnSuccess) {
    struct Case {
        bool confirm, ok;
        QStringList messages;
        // The load made by pushing the page counts as 1, so 2 means that the list was read once
        // more.
        int loads; // requests of the list
    };
    // The three rows are: answer no, where nothing is sent and nothing is said; answer yes and the
    // port agrees, where the success message comes with a reload; answer yes and the port refuses,
    // where the error message comes and the list is not read again.
    for (const Case& c :
         std::vector<Case>{{false, true, {}, 1},
                           {true, true, {QStringLiteral("Order cancelled")}, 2},
                           {true, false, {QStringLiteral("Could not cancel, please try again later")}, 1}}) {
        // Gives each case its own number in a failure: 1 for no, 3 for yes with success, 2 for yes
        // with failure.
        SCOPED_TRACE(c.confirm * 2 + c.ok);
        ShopFrame s;
        s.f.port->orders = {shopOrder("A", 0)};
        s.f.port->cancelResult = c.ok;
        auto* page = s.push<ZentorraOrdersPage>();
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return !page->loading() && page->buttonRect(0, false).isValid(); }));
        // The row's buttons are areas of the list and are found by position, so the click goes to
        // the viewport with the centre of the rectangle.
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, page->buttonRect(0, false).center());
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return qvtest::shownChild(s.f.window, "cancelOrderDialog") != nullptr; }));
        EXPECT_EQ(qvtest::shownChild<QLabel>(*qvtest::shownChild(s.f.window, "cancelOrderDialog"))->text(),
                  QStringLiteral("Cancel order"));
        qvtest::clickShown(s.f.window, c.confirm ? "confirmYes" : "confirmNo");
        EXPECT_TRUE(qvtest::waitUntil([&] { return !qvtest::shownChild(s.f.window, "cancelOrderDialog"); }));
        const QStringList cancelled = c.confirm ? QStringList{"A"} : QStringList{};
        // The cancel request and the reload after it arrive one after the other, so both are
        // awaited together. The separate checks that follow then tell which of them differs.
        EXPECT_TRUE(qvtest::waitUntil(
            [&] { return s.f.port->cancelled == cancelled && s.f.port->ordersFetches == c.loads; }, 30));
        EXPECT_EQ(s.f.port->cancelled, cancelled);
        EXPECT_EQ(s.f.host.messages, c.messages);
        EXPECT_EQ(s.f.port->ordersFetches, c.loads);
    }
}

TEST(Orders, ContinuePaymentPresentsTheOrderAndReloadsWhenPaid) {
    ShopFrame s;
    s.f.port->orders = {shopOrder("A", 0, 2500)};
    // The balance equals the order's 2500 cents exactly, which is enough to pay from it.
    s.f.port->balance = 2500;
    auto* page = s.push<ZentorraOrdersPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && page->buttonRect(0, true).isValid(); }));
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, page->buttonRect(0, true).center());
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "zentorraPaymentSheet") != nullptr; }));
    EXPECT_EQ(qvtest::shownChild<QLabel>(s.f.window, "payTitle")->text(), QStringLiteral("Basic  ¥25.00"));
    // The new status has to be in place before the tile is clicked, because the reload that
    // follows the payment reads the port's orders at that time.
    s.f.port->orders = {shopOrder("A", 3, 2500)};
    // The balance tile stands first in the sheet, before the payment methods of the service.
    QTest::mouseClick(
        qvtest::shownChild(s.f.window, "zentorraPaymentSheet")->findChildren<ZentorraPayTile*>().first(),
        Qt::LeftButton);
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return !page->orders().isEmpty() && page->orders().first().status == 3; }));
    // The order is paid under its own trade number, and 0 is what the balance tile sends as
    // method. Reading with value(0) gives an empty pair when no checkout was made, so the check
    // fails instead of reading past the end.
    EXPECT_EQ(s.f.port->checkouts.value(0), std::make_pair(QStringLiteral("A"), qint64(0)));
}

TEST(Shop, SignedOutBalanceAndNoPlans) {
    {
        ShopFrame s(false);
        auto* page = s.push<ZentorraShopPage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(page->error(), QStringLiteral("Not signed in"));
        // Being signed out is noticed before a request goes out, so the port has counted none.
        EXPECT_EQ(s.f.port->planFetches, 0);
        EXPECT_TRUE(page->refreshButton()->isEnabled());
        EXPECT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(*page, "shopEmpty") != nullptr; }));
        EXPECT_EQ(qvtest::shownChild<QLabel>(*page, "shopError")->text(), *page->error());
        // No balance was ever read: a dash, not ¥0.00.
        EXPECT_EQ(qvtest::shownChild<QLabel>(*page, "shopBalance")->text(), QStringLiteral("—"));
    }
    struct Case {
        std::optional<qint64> balance;
        QString text;
    };
    // An unknown balance and a balance of 0 are different things: the first is a dash, the second
    // "¥0.00". Cents are padded to two digits, so 5 gives "¥0.05" and 12345 gives "¥123.45".
    for (const Case& c :
         std::vector<Case>{{std::nullopt, "—"}, {0, "¥0.00"}, {5, "¥0.05"}, {12345, "¥123.45"}}) {
        ShopFrame s;
        s.f.port->balance = c.balance;
        auto* page = s.push<ZentorraShopPage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(qvtest::shownChild<QLabel>(*page, "shopBalance")->text(), c.text);
        // No plans are scripted here, and a load that succeeds with an empty list still leaves an
        // error text on the page.
        EXPECT_EQ(page->error(),
                  QStringLiteral("No plans available, or a network issue. Pull down to retry."));
    }
}

TEST(Shop, OneColumnBelow760AndTwoEqualColumnsFrom760) {
    ZentorraPlanGrid grid;
    QList<QWidget*> cards;
    // The heights come out as 100, 110 and 120, all different, so that the position of the second
    // row tells which card set the height of the first.
    for (int i = 0; i < 3; ++i) {
        auto* c = new QWidget;
        c->setFixedHeight(100 + 10 * i);
        cards << c;
    }
    grid.setCards(cards);
    grid.show();
    grid.resize(759, 400);
    // A resize may leave its layout to the event loop, so the events are run before the geometry
    // is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(cards[0]->geometry(), QRect(0, 0, 759, 100));
    EXPECT_EQ(cards[1]->x(), 0);
    grid.resize(760, 400);
    QCoreApplication::processEvents();
    // The gap of 14 comes off first and the rest is halved: (760 - 14) / 2 = 373. The second card
    // then starts at 373 + 14 = 387 and ends at 760.
    EXPECT_EQ(cards[0]->width(), 373);
    EXPECT_EQ(cards[1]->geometry().left(), 373 + 14);
    EXPECT_EQ(cards[1]->width(), 373);
    EXPECT_EQ(cards[1]->y(), 0);
    EXPECT_EQ(cards[2]->x(), 0);
    // A row is as tall as its tallest card.
    EXPECT_EQ(cards[2]->y(), 110 + 14);
    // Two rows and one gap: the first row takes 110 from its taller card, then 14, then the third
    // card's 120, which makes 244.
    EXPECT_EQ(grid.heightForWidth(760), 110 + 14 + 120);
    EXPECT_EQ(ZentorraPlanGrid::columnsFor(759), 1);
    EXPECT_EQ(ZentorraPlanGrid::columnsFor(760), 2);
}

TEST(Shop, CardsShowBadgesTagsAndPrices) {
    using Kind = ZentorraChipRow::Kind;
    using Items = QList<ZentorraChipRow::Item>;
    ShopFrame s;
    // The tags test an exact match: "推荐" and "推薦" become the recommended badge, while "推荐 " with
    // its trailing space stays a common badge. The first plan has a speed limit of 0 and two
    // periods, the second a real limit and a single one-time period.
    s.f.port->plans = {
        shopPlan(
            1, "Basic", {"推荐", "Hot", "推荐 "}, 0,
            {shopPeriod("month_price", "Monthly", 30, 1500), shopPeriod("year_price", "Yearly", 365, 15000)}),
        shopPlan(2, "Pack", {"推薦"}, 300, {shopPeriod("onetime_price", "One-time", 0, 990)}),
    };
    auto* page = s.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && page->grid()->cards().size() == 2; }));
    const QList<QWidget*> cards = page->grid()->cards();
    const auto row = [](QWidget* card, const char* name) {
        return card->findChild<ZentorraChipRow*>(name)->items();
    };
    EXPECT_EQ(row(cards[0], "planHead"), (Items{{"Basic", Kind::title},
                                                {"推荐", Kind::recommended},
                                                {"Hot", Kind::badge},
                                                {"推荐 ", Kind::badge}}));
    // A speed limit of 0 is no limit; the first period names the duration.
    EXPECT_EQ(row(cards[0], "planTags"),
              (Items{{"Data 100 GB", Kind::tag}, {"Duration 1 months", Kind::tag}}));
    EXPECT_EQ(row(cards[1], "planHead"), (Items{{"Pack", Kind::title}, {"推薦", Kind::recommended}}));
    EXPECT_EQ(
        row(cards[1], "planTags"),
        (Items{{"Data 100 GB", Kind::tag}, {"Speed limit 300 Mbps", Kind::tag}, {"One-time", Kind::tag}}));
    // The plan with two periods has "From" before its price, the plan with one period has the bare
    // price. Whole yuan drop the decimals (1500 gives "¥15"), other amounts keep both digits (990
    // gives "¥9.90").
    EXPECT_EQ(cards[0]->findChild<QLabel*>("planPrice")->text(), QStringLiteral("From ¥15"));
    EXPECT_EQ(cards[1]->findChild<QLabel*>("planPrice")->text(), QStringLiteral("¥9.90"));

    // The period sheet: one card per period; the one-time period has no duration tag.
    page->openPlanSheet(s.f.port->plans[1]);
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodSheet") != nullptr; }));
    QWidget* sheet = qvtest::shownChild(s.f.window, "periodSheet");
    // The title keeps clear of the sheet's rounded top edge.
    auto* title = sheet->findChild<QWidget*>("periodSheetTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->mapTo(sheet, QPoint(0, 0)).y(), 20);
    const QList<QWidget*> periods = sheet->findChildren<QWidget*>("periodCard");
    ASSERT_EQ(periods.size(), 1);
    EXPECT_EQ(row(periods[0], "periodTags"),
              (Items{{"Data 100 GB", Kind::tag}, {"Speed limit 300 Mbps", Kind::tag}}));
    EXPECT_EQ(periods[0]->findChild<CommonButton*>("periodBuy")->text(), QStringLiteral("Buy now ¥9.90"));
}

TEST(Shop, AFailedReloadKeepsThePlansWithoutTheErrorText) {
    ShopFrame s;
    s.f.port->plans = {shopPlan(1, "Basic")};
    auto* page = s.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && page->grid()->cards().size() == 1; }));
    // Set only after the first load has put a card on the page; failing from the start would leave
    // nothing to keep.
    s.f.port->plansFail = true;
    // The checks read the outcome directly afterwards, with no wait, so run has to carry the load
    // through to its end.
    qvtest::run(page->load());
    EXPECT_EQ(page->error(), QStringLiteral("Loading failed: plans unreadable"));
    ASSERT_NE(page->grid(), nullptr);
    EXPECT_EQ(page->grid()->cards().size(), 1);
    // The page still remembers the failure in error(), but the label isn't shown while there are
    // plans to look at.
    EXPECT_EQ(qvtest::shownChild(*page, "shopError"), nullptr);
}

namespace shop_test_parts {

// A refusal without a message has no words.
Outcome<QString> refused(std::optional<QString> message) {
    // A missing message becomes an empty one, and the shop replaces that with its own "Order
    // failed".
    return Failure{ErrorKind::refused, message.value_or(QString())};
}
Outcome<QString> placedAs(QString tradeNo) {
    return tradeNo;
}

// The shop recognises this text at the start of a refusal, after leading spaces, and then offers
// to replace the plan. With other words before it the message is merely shown.
const QString kActive = QStringLiteral("你当前有生效中的订阅，购买新套餐将替换当前套餐，确认继续吗？");
// The part "unpaid or pending order" is what starts the pending step; a case in the table below
// proves that its capitals don't matter.
const QString kPending =
    QStringLiteral("You have an unpaid or pending order. Please pay or cancel it first.");

} // namespace shop_test_parts
using namespace shop_test_parts;

// The recovery of a refused order, driven through the period sheet's button: the dialogs met and the answers
// given, the requests sent and what shows at the end.
TEST(ShopOrder, RecoversOnceFromAnActivePlanAndOnceFromAnUnpaidOrder) {
    struct Case {
        const char* name;
        // The answers of the port to the order requests, used up in turn: the first reply goes to
        // the first request, the second to the retry.
        QList<Outcome<QString>> replies;
        QList<ZentorraOrder> orders;
        QStringList answers;      // the button pressed in each dialog, in turn
        QList<bool> confirmFlags; // confirm_replace of each request sent
        QStringList messages;     // qvtest::shownChild at the end
        QString payTitle;         // the payment sheet's title; empty: no sheet
        QStringList cancelled;
    };
    // The longest case shows the whole path. The first request goes without the replace flag and
    // meets the active plan; after yes the second goes with it and meets an unpaid order; after
    // that one is cancelled the third keeps the flag and is placed, so the flags read false, true,
    // true. Each recovery happens once, and a second refusal of the same kind ends in a message.
    // Paying the old order shows its own title, "Basic  ¥25.00", a new order shows "Basic ·
    // Monthly  ¥15". Fields left out at the end of a case are empty.
    const std::vector<Case> cases{
        {"the active-plan words after spaces ask, buy anyway orders again",
         {refused("   " + kActive), placedAs("T2")},
         {},
         {"confirmYes"},
         {false, true},
         {},
         QStringLiteral("Basic · Monthly  ¥15")},
        {"the same words later in the message are only qvtest::shownChild",
         {refused("Note: " + kActive)},
         {},
         {},
         {false},
         {"Note: " + kActive},
         {}},
        {"refused again after buy anyway: qvtest::shownChild, no third request",
         {refused(kActive), refused(kActive)},
         {},
         {"confirmYes"},
         {false, true},
         {kActive},
         {}},
        {"cancel in the replace dialog ends silently",
         {refused(kActive)},
         {},
         {"confirmNo"},
         {false},
         {},
         {}},
        {"no message reads as order failed", {refused(std::nullopt)}, {}, {}, {false}, {"Order failed"}, {}},
        {"the English marker in capitals starts the pending step; pay the first unpaid order",
         {refused("You have an UNPAID OR PENDING ORDER")},
         {shopOrder("OLD1", 0, 2500), shopOrder("OLD2", 0, 900)},
         {"pendingPay"},
         {false},
         {},
         QStringLiteral("Basic  ¥25.00"),
         {}},
        {"the Chinese markers match exactly",
         {refused(QStringLiteral("存在未付款或开通中的订单"))},
         {shopOrder("OLD1", 0)},
         {"pendingBack"},
         {false},
         {},
         {}},
        {"cancel it and order again places the new order",
         {refused(kPending), placedAs("T3")},
         {shopOrder("OLD1", 0)},
         {"pendingCancelAndNew"},
         {false, false},
         {},
         QStringLiteral("Basic · Monthly  ¥15"),
         {"OLD1"}},
        {"after the old order went, an unpaid refusal is qvtest::shownChild",
         {refused(kPending), refused(kPending)},
         {shopOrder("OLD1", 0)},
         {"pendingCancelAndNew"},
         {false, false},
         {kPending},
         {},
         {"OLD1"}},
        {"only an activating order: wait a minute",
         {refused(kPending)},
         {shopOrder("ACT", 1)},
         {},
         {false},
         {"An order is being activated. Please try again in a minute."},
         {}},
        {"no order at all: order failed", {refused(kPending)}, {}, {}, {false}, {"Order failed"}, {}},
        {"replace, then an unpaid order, then the new order",
         {refused(kActive), refused(QStringLiteral("未付款或開通中")), placedAs("T4")},
         {shopOrder("OLD1", 0)},
         {"confirmYes", "pendingCancelAndNew"},
         {false, true, true},
         {},
         QStringLiteral("Basic · Monthly  ¥15"),
         {"OLD1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShopFrame s;
        s.f.port->plans = {shopPlan(7, "Basic")};
        s.f.port->orderReplies = c.replies;
        s.f.port->orders = c.orders;
        auto* page = s.push<ZentorraShopPage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && !page->grid()->cards().isEmpty(); }));
        page->openPlanSheet(s.f.port->plans[0]);
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodBuy") != nullptr; }));
        qvtest::clickShown(s.f.window, "periodBuy");
        for (const QString& answer : c.answers) {
            // The buttons have to be awaited one by one, since a later dialog opens only after the
            // port has replied to the request that the earlier answer caused.
            ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, answer) != nullptr; }))
                << answer.toStdString();
            // The period sheet has gone before any question comes.
            EXPECT_EQ(qvtest::shownChild(s.f.window, "periodSheet"), nullptr) << answer.toStdString();
            qvtest::clickShown(s.f.window, answer);
        }
        if (!c.payTitle.isEmpty()) {
            ASSERT_TRUE(qvtest::waitUntil(
                [&] { return qvtest::shownChild(s.f.window, "zentorraPaymentSheet") != nullptr; }));
            EXPECT_EQ(qvtest::shownChild<QLabel>(s.f.window, "payTitle")->text(), c.payTitle);
        } else {
            // That something doesn't appear can only be shown by waiting for it in vain, so the
            // wait is kept short and is expected to run out.
            EXPECT_FALSE(qvtest::waitUntil(
                [&] { return qvtest::shownChild(s.f.window, "zentorraPaymentSheet") != nullptr; }, 300));
        }
        QList<bool> flags;
        for (const auto& p : s.f.port->placed)
            flags << p.confirmReplace;
        // Comparing the whole list also fixes how many requests were sent, so an extra retry fails
        // here even when the screen looks right.
        EXPECT_EQ(flags, c.confirmFlags);
        EXPECT_EQ(s.f.port->placed.value(0).period, QStringLiteral("month_price"));
        EXPECT_EQ(s.f.port->placed.value(0).planId, 7);
        EXPECT_EQ(s.f.host.messages, c.messages);
        EXPECT_EQ(s.f.port->cancelled, c.cancelled);
        // Every way through the recovery, messages and cancelled questions included, has to take
        // the blocking layer away again, or the window would stay unusable.
        EXPECT_TRUE(qvtest::waitUntil([&] {
            return !qvtest::shownChild(s.f.window, "zentorraBlockingLayer") &&
                   !qvtest::shownChild(s.f.window, "periodSheet");
        }));
    }
}

TEST(ShopOrder, ThePendingDialogNamesTheFirstUnpaidOrderAndSignedOutBuysNothing) {
    ShopFrame s;
    s.f.port->plans = {shopPlan(7, "Basic")};
    s.f.port->orderReplies = {refused(kPending)};
    // The activating order stands first and a second unpaid one last, so the dialog names "Pro"
    // only if it takes the first order with status 0 and not simply the first or the last of the
    // list.
    s.f.port->orders = {shopOrder("ACT", 1), ZentorraOrder{"OLD1", "Pro", 2500, 0, 0},
                        ZentorraOrder{"OLD2", "Max", 9900, 0, 0}};
    auto* page = s.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && !page->grid()->cards().isEmpty(); }));
    page->openPlanSheet(s.f.port->plans[0]);
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodBuy") != nullptr; }));
    qvtest::clickShown(s.f.window, "periodBuy");
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "pendingOrderDialog") != nullptr; }));
    QStringList texts;
    for (QLabel* l : qvtest::shownChild(s.f.window, "pendingOrderDialog")->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(
        texts.contains(QStringLiteral("\"Pro\" (¥25.00) hasn't been paid yet. You can pay it now, or cancel "
                                      "it and place a new order.")))
        << texts.join(" | ").toStdString();
    qvtest::clickShown(s.f.window, "pendingBack");
    EXPECT_TRUE(qvtest::waitUntil([&] { return !qvtest::shownChild(s.f.window, "pendingOrderDialog"); }));

    // Signed out: the message, and the sheet stays open.
    s.f.port->setSession(ZentorraAuthStatus::loggedOut);
    page->openPlanSheet(s.f.port->plans[0]);
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodBuy") != nullptr; }));
    qvtest::clickShown(s.f.window, "periodBuy");
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return s.f.host.messages.contains(QStringLiteral("Not signed in")); }));
    // The one request is the refused order from before; the click while signed out added none.
    EXPECT_EQ(s.f.port->placed.size(), 1);
    EXPECT_NE(qvtest::shownChild(s.f.window, "periodSheet"), nullptr);
}

// Markup in what the service sends (a plan's name, tags and description, the message of a refused order, a
// payment method's name) reaches the screen as the characters it is, on the plan card, in the period sheet,
// in the replace question and on the payment sheet.
TEST(ShopOrder, MarkupFromTheServiceIsShownAsPlainText) {
    using Kind = ZentorraChipRow::Kind;
    using Items = QList<ZentorraChipRow::Item>;
    const QString name = QStringLiteral("<b>Basic</b> <img src=x>");
    const QString tag = QStringLiteral("<font color=red>Hot</font>");
    const QString method = QStringLiteral("<i>Pay</i>");
    ShopFrame s;
    ZentorraPlan plan = shopPlan(7, name, {tag});
    // Entities are decoded after the tags go, so the subtitle itself holds markup.
    plan.content = QStringLiteral("<p>Fast &lt;b&gt;lines&lt;/b&gt;</p>");
    s.f.port->plans = {plan};
    s.f.port->methods = {{1, method, std::nullopt}};
    // The message has to begin with the active-plan words, or the replace question wouldn't open;
    // the markup rides behind them.
    s.f.port->orderReplies = {refused(kActive + QStringLiteral("<br><a href=\"x\">ok</a>")), placedAs("T9")};
    // Every shown label that holds a text is a plain one; the count of those labels.
    const auto plainLabels = [&](const QString& text) {
        int n = 0;
        // A QLabel guesses the format by default and would render text that looks like markup, so
        // the format itself is checked and not just the text. The count matters as well: with no
        // matching label the check inside would never run.
        for (QLabel* l : s.f.window.findChildren<QLabel*>())
            if (l->isVisible() && l->text().contains(text)) {
                ++n;
                EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
            }
        return n;
    };
    auto* page = s.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && page->grid()->cards().size() == 1; }));
    QWidget* card = page->grid()->cards().first();
    // The chips aren't covered by the label search, so their items are compared directly.
    EXPECT_EQ(card->findChild<ZentorraChipRow*>("planHead")->items(),
              (Items{{name, Kind::title}, {tag, Kind::badge}}));
    EXPECT_EQ(plainLabels(QStringLiteral("Fast <b>lines</b>")), 1);

    page->openPlanSheet(plan);
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodBuy") != nullptr; }));
    EXPECT_EQ(plainLabels(name), 1);
    qvtest::clickShown(s.f.window, "periodBuy");
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "replacePlanDialog") != nullptr; }));
    EXPECT_EQ(plainLabels(QStringLiteral("<br><a href=\"x\">ok</a>")), 1);
    qvtest::clickShown(s.f.window, "confirmYes");
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "zentorraPaymentSheet") != nullptr; }));
    EXPECT_EQ(plainLabels(name + QStringLiteral(" · Monthly  ¥15")), 1);
    QStringList tiles;
    for (ZentorraPayTile* t :
         qvtest::shownChild(s.f.window, "zentorraPaymentSheet")->findChildren<ZentorraPayTile*>())
        tiles << t->label();
    // The port's balance here doesn't cover the price, so the first tile says so instead of
    // offering the balance; the method follows with its tags as plain characters.
    EXPECT_EQ(tiles, (QStringList{QStringLiteral("Insufficient balance"), method}));
}

TEST(ShopOrder, LeavingThePageWhileTheOrderIsPlacedOpensNothing) {
    ShopFrame s;
    s.f.port->plans = {shopPlan(7, "Basic")};
    auto* page = s.push<ZentorraShopPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && !page->grid()->cards().isEmpty(); }));
    // The delay starts only now, with the plans already loaded, so that the order request is the
    // one held open.
    s.f.port->shopDelayMs = 1000;
    page->openPlanSheet(s.f.port->plans[0]);
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodBuy") != nullptr; }));
    qvtest::clickShown(s.f.window, "periodBuy");
    // The port records a request when it arrives and not when it answers, so the page can be left
    // while the answer is still on its way.
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.f.port->placed.size() == 1; }));
    // The pointer turns null when the page is destroyed, which proves that it is really gone
    // before the answer is let through. After the pop, page itself must not be used any more.
    QPointer<QWidget> gone(page);
    s.nav->pop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return gone.isNull(); }));
    // Releases the answer to a page that no longer exists; neither a payment sheet nor a message
    // may come of it.
    s.f.clock.advance(1000);
    EXPECT_FALSE(qvtest::waitUntil(
        [&] {
            return qvtest::shownChild(s.f.window, "zentorraPaymentSheet") != nullptr ||
                   !s.f.host.messages.isEmpty();
        },
        300));
}

// After a payment: the account and the subscription are read again, the plans reload and a pushed shop
// closes.
TEST(ShopOrder, APaidOrderRefreshesImportsReloadsAndCloses) {
    ShopFrame s;
    s.f.port->plans = {shopPlan(7, "Basic")};
    // Exactly the price of the default period, so the balance tile can pay.
    s.f.port->balance = 1500;
    s.f.port->importThrows = true; // a failed import changes nothing of the rest
    auto* page = s.push<ZentorraShopPage>();
    QPointer<QWidget> shop(page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->grid() && !page->grid()->cards().isEmpty(); }));
    page->openPlanSheet(s.f.port->plans[0]);
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "periodBuy") != nullptr; }));
    qvtest::clickShown(s.f.window, "periodBuy");
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return qvtest::shownChild(s.f.window, "zentorraPaymentSheet") != nullptr; }));
    QTest::mouseClick(
        qvtest::shownChild(s.f.window, "zentorraPaymentSheet")->findChildren<ZentorraPayTile*>().first(),
        Qt::LeftButton);
    // The page closes itself after the payment, so from here on only the port's records are read.
    ASSERT_TRUE(qvtest::waitUntil([&] { return shop.isNull(); }));
    EXPECT_EQ(s.f.port->refreshUsers, 1);
    EXPECT_EQ(s.f.port->imports, 1);
    // One fetch from opening the page and one from the reload after the payment.
    EXPECT_EQ(s.f.port->planFetches, 2);
    // No replies are scripted in this test, and "T1" is the trade number that the port then gives
    // by itself; the 0 is again the balance.
    EXPECT_EQ(s.f.port->checkouts.value(0), std::make_pair(QStringLiteral("T1"), qint64(0)));
}
