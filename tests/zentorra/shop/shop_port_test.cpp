// The shop's order placement below the screens: how each refusal of the service is read, against loopback
// panels that answer what the service may say (its two scripts, English, and other languages).

#include "l10n/app_localizations.h"
#include "support/run_task.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/fake_panel.h"
#include "zentorra/shop/shop_port.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using zttest::FakePanel;
using zttest::Json;
using zttest::PanelAnswer;
using zttest::PanelRequest;

namespace {

using Kind = ZentorraOrderPlacement::Kind;

ZentorraPlan basicPlan() {
    ZentorraPlan plan;
    plan.id = 7;
    plan.name = QStringLiteral("Basic");
    ZentorraPlanPeriod month;
    month.key = QStringLiteral("month_price");
    month.label = QStringLiteral("Monthly");
    month.days = 30;
    month.priceCents = 1500;
    plan.periods = {month};
    return plan;
}

Json order(const char* tradeNo, int status) {
    return Json{{"trade_no", tradeNo},
                {"plan", {{"name", "Basic"}}},
                {"total_amount", 1500},
                {"status", status},
                {"created_at", 1'700'000'000}};
}

// A panel that refuses every order with message (or places it when message is null) and lists orders.
struct OrderPanel {
    Json refusal;
    Json orders = Json::array();
    int ordersStatus = 200;
    FakePanel panel{[this](const PanelRequest& r) {
        if (r.path() == "/api/v1/user/order/save") {
            if (refusal.is_null()) return PanelAnswer::data("2026010100000001");
            return PanelAnswer::json(400, Json{{"message", refusal}});
        }
        if (r.path() == "/api/v1/user/order/fetch") {
            if (ordersStatus != 200) return PanelAnswer::json(ordersStatus, Json{{"message", "down"}});
            return PanelAnswer::data(orders);
        }
        return PanelAnswer::json(404, Json{{"message", "no such path"}});
    }};
    std::shared_ptr<ZentorraApi> api;
    std::unique_ptr<ClientShopPort> shop;

    OrderPanel() {
        ZentorraApiSettings s;
        const QString origin = panel.origin();
        s.hosts = [origin] { return QStringList{origin}; };
        s.connectTimeoutMs = 2'000;
        s.receiveTimeoutMs = 2'000;
        s.extraCaCertificates = QList<QSslCertificate>{};
        api = std::make_shared<ZentorraApi>(s);
        shop = std::make_unique<ClientShopPort>(
            ZentorraAccess{[this] { return api; },
                           [] { return std::optional<QString>(QStringLiteral("tok")); }},
            nullptr);
    }
    QList<QByteArray> paths() const { return panel.paths(); }
};

} // namespace

TEST(ShopOrderPlacement, EachRefusalIsReadByTheServicesMarkersAndEveryOtherOneIsShownUnchanged) {
    const QString active = QStringLiteral("你当前有生效中的订阅，购买新套餐将替换当前套餐，确认继续吗？");
    const AppLocalizations& l = currentAppLocalizations();
    struct Case {
        const char* name;
        QString refusal;
        ZentorraOrderRecovery recovery;
        Json orders;
        int ordersStatus;
        std::optional<Kind> kind; // none: the outcome's failure, a refusal
        QString text;             // the placement's text, or the failure's
        const char* pending = ""; // the trade number of the order offered for payment
    };
    const Json mixed = Json::array({order("A", 1), order("B", 0), order("C", 0)});
    const Case cases[] = {
        {"active plan after blanks",
         QStringLiteral("  \n ") + active,
         {},
         mixed,
         200,
         Kind::needsReplaceConfirm,
         QStringLiteral("  \n ") + active},
        {"active plan words later",
         QStringLiteral("注意：") + active,
         {},
         mixed,
         200,
         std::nullopt,
         QStringLiteral("注意：") + active},
        {"active plan once replacing", active, {true, false}, mixed, 200, std::nullopt, active},
        {"unpaid, simplified",
         QStringLiteral("存在未付款或开通中的订单"),
         {},
         mixed,
         200,
         Kind::pendingOrder,
         QStringLiteral("存在未付款或开通中的订单"),
         "B"},
        {"unpaid, traditional",
         QStringLiteral("存在未付款或開通中的訂單"),
         {},
         mixed,
         200,
         Kind::pendingOrder,
         QStringLiteral("存在未付款或開通中的訂單"),
         "B"},
        {"unpaid, English in capitals",
         QStringLiteral("YOU HAVE AN UNPAID OR PENDING ORDER."),
         {},
         mixed,
         200,
         Kind::pendingOrder,
         QStringLiteral("YOU HAVE AN UNPAID OR PENDING ORDER."),
         "B"},
        {"unpaid after the old one was cancelled",
         QStringLiteral("You have an unpaid or pending order"),
         {true, true},
         mixed,
         200,
         std::nullopt,
         QStringLiteral("You have an unpaid or pending order")},
        {"unpaid, only one activating",
         QStringLiteral("未付款或开通中"),
         {},
         Json::array({order("A", 1)}),
         200,
         std::nullopt,
         l.ztOrderActivatingWait()},
        {"unpaid, the orders unreadable",
         QStringLiteral("未付款或开通中"),
         {},
         mixed,
         500,
         std::nullopt,
         l.ztOrderFailed()},
        // Near misses of the markers and other languages are the service's words, shown as they came.
        {"a near miss of the marker",
         QStringLiteral("未付款或开通"),
         {},
         mixed,
         200,
         std::nullopt,
         QStringLiteral("未付款或开通")},
        {"Russian",
         QStringLiteral("Этот тариф больше недоступен"),
         {},
         mixed,
         200,
         std::nullopt,
         QStringLiteral("Этот тариф больше недоступен")},
        {"Japanese",
         QStringLiteral("未払いの注文があります"),
         {},
         mixed,
         200,
         std::nullopt,
         QStringLiteral("未払いの注文があります")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderPanel p;
        p.refusal = c.refusal.toStdString();
        p.orders = c.orders;
        p.ordersStatus = c.ordersStatus;
        const Outcome<ZentorraOrderPlacement> out =
            qvtest::run(p.shop->placeOrder(basicPlan(), basicPlan().periods.first(), c.recovery));
        ASSERT_EQ(out.ok(), c.kind.has_value());
        if (out.ok()) {
            EXPECT_EQ(out.value().kind, *c.kind);
            EXPECT_EQ(out.value().text, c.text);
            const std::optional<ZentorraOrder>& pending = out.value().pending;
            EXPECT_EQ(pending ? pending->tradeNo : QString(), QString::fromLatin1(c.pending));
        } else {
            EXPECT_EQ(out.failure(), (Failure{ErrorKind::refused, c.text}));
        }
        // The orders are read only for an unpaid order the client may still recover from.
        const bool reads = c.kind == Kind::pendingOrder || c.text == l.ztOrderActivatingWait() ||
                           c.text == l.ztOrderFailed();
        EXPECT_EQ(p.paths().contains("/api/v1/user/order/fetch"), reads);
    }
}

TEST(ShopOrderPlacement, APlacedOrderGivesItsNumberAndAFailedRequestItsKind) {
    OrderPanel p;
    p.refusal = nullptr;
    const Outcome<ZentorraOrderPlacement> placed =
        qvtest::run(p.shop->placeOrder(basicPlan(), basicPlan().periods.first(), {true, false}));
    ASSERT_TRUE(placed.ok());
    EXPECT_EQ(placed.value().kind, Kind::placed);
    EXPECT_EQ(placed.value().tradeNo, QStringLiteral("2026010100000001"));
    const Json sent = p.panel.requests().first().json();
    EXPECT_EQ(sent.value("plan_id", 0), 7);
    EXPECT_EQ(sent.value("period", ""), "month_price");
    EXPECT_EQ(sent.value("confirm_replace", 0), 1);

    // No origin answers: a failure of the network's kind, no order list asked for.
    ZentorraApiSettings s;
    s.hosts = [] { return QStringList{zttest::refusedOrigin()}; };
    s.connectTimeoutMs = 2'000;
    s.receiveTimeoutMs = 2'000;
    auto api = std::make_shared<ZentorraApi>(s);
    ClientShopPort offline(
        {[api] { return api; }, [] { return std::optional<QString>(QStringLiteral("tok")); }}, nullptr);
    const Outcome<ZentorraOrderPlacement> failed =
        qvtest::run(offline.placeOrder(basicPlan(), basicPlan().periods.first()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().kind, ErrorKind::network);
    EXPECT_FALSE(failed.failure().text.isEmpty());
}
