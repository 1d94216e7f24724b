// The API under /user/, for a signed-in account: one function for each endpoint group, as the client's
// endpoint files group them.

#include "service.h"
#include "service_api.h"

namespace standin {

// Offers the call to each group in turn and returns the first answer. A group must return nullopt
// for paths that are not its own, since any response, even an error, ends the search. The body is
// parsed once here, and the account is passed by reference, so the groups change the stored one.
HttpResponse Service::routeUser(const HttpRequest& request, const QString& path, Account& a) {
    const UserCall call{request, path, request.method == "POST", bodyOf(request), a};
    for (const auto group : {&Service::userAccountRoute, &Service::userShopRoute, &Service::userReferralRoute,
                             &Service::userStatisticsRoute, &Service::userSupportRoute})
        if (std::optional<HttpResponse> response = (this->*group)(call)) return std::move(*response);
    return fail(404, "Not found");
}

// The account: its record, the trial, the subscription link's reset, the password, the settings.
std::optional<HttpResponse> Service::userAccountRoute(const UserCall& call) {
    const QString& path = call.path;
    const bool post = call.post;
    const Json& body = call.body;
    Account& a = call.account;
    // The origin may stay empty, as userRecord() does not use it.
    if (path == QLatin1String("/user/getSubscribe")) return ok(userRecord(a, {}));
    if (path == QLatin1String("/user/info")) {
        // Both dates are worked out from the present, so the account looks 90 days old at each
        // call. The uuid is taken from userRecord() so that the two endpoints agree.
        return ok(Json{{"email", a.email.toStdString()},
                       {"transfer_enable", a.transferBytes},
                       {"device_limit", a.planId ? Json(3) : Json(nullptr)},
                       {"last_login_at", nowSeconds()},
                       {"created_at", nowSeconds() - 90 * kDay},
                       {"banned", 0},
                       {"remind_expire", 1},
                       {"remind_traffic", 1},
                       {"expired_at", a.expiresAt ? Json(*a.expiresAt) : Json(nullptr)},
                       {"balance", a.balanceCents},
                       {"commission_balance", a.commissionCents},
                       {"plan_id", a.planId ? Json(*a.planId) : Json(nullptr)},
                       {"discount", nullptr},
                       {"commission_rate", 25},
                       {"telegram_id", nullptr},
                       {"uuid", userRecord(a, {}).at("uuid")},
                       {"avatar_url", ""}});
    }
    if (path == QLatin1String("/user/trial/status")) {
        // Plan 9 is the trial, so it counts as active but not as paid: during a trial both flags
        // are false. Once it has lapsed, trialUsed keeps eligible false.
        const bool paid = planActive(a) && a.planId != 9;
        return ok(Json{{"eligible", !a.trialUsed && !planActive(a)}, {"has_active_paid_plan", paid}});
    }
    if (path == QLatin1String("/user/trial/apply")) {
        if (!post) return fail(405, "Method not allowed");
        // The same condition as eligible in /user/trial/status, turned round; change the two
        // together.
        if (a.trialUsed || planActive(a)) return fail(400, "The free trial has already been claimed");
        a.trialUsed = true;
        // The trial is granted directly, without an order. Its plan number, its 5 GB and its
        // single day repeat the entry in plans(), so a change there has to be made here too.
        a.planId = 9;
        a.expiresAt = nowSeconds() + kDay;
        a.transferBytes = 5 * kGiB;
        a.upBytes = 0;
        a.downBytes = 0;
        return ok(Json{{"message", "Free trial activated: 5 GB for one day"}});
    }
    if (path == QLatin1String("/user/resetSecurity")) {
        // subscription() compares with this field, so links handed out earlier stop working at
        // once and the reply carries the new one.
        a.subscribeToken = randomHex(16);
        return ok(subscribeUrl(a).toStdString());
    }
    if (path == QLatin1String("/user/changePassword")) {
        if (!post) return fail(405, "Method not allowed");
        if (textOf(body, "old_password") != a.password) return fail(400, "The old password is wrong");
        // The same minimum as in registration, counted in QString's UTF-16 units.
        if (textOf(body, "new_password").size() < 8)
            return fail(422, "The password must be at least 8 characters");
        a.password = textOf(body, "new_password");
        return ok(true);
    }
    if (path == QLatin1String("/user/comm/config")) {
        // The withdrawal methods and the limit of 50 announce what /user/ticket/withdraw enforces,
        // where the limit is written as 5000 in cents. Keep both sides equal.
        return ok(Json{{"is_telegram", 0},
                       {"telegram_discuss_link", nullptr},
                       {"stripe_pk", nullptr},
                       {"withdraw_methods", Json::array({"Alipay", "USDT"})},
                       {"withdraw_close", 0},
                       {"currency", "CNY"},
                       {"currency_symbol", "¥"},
                       {"commission_distribution_enable", 0},
                       {"commission_withdraw_limit", 50},
                       {"commission_withdraw_fee", "10"}});
    }
    return std::nullopt;
}

// The shop: plans and orders.
std::optional<HttpResponse> Service::userShopRoute(const UserCall& call) {
    const HttpRequest& request = call.request;
    const QString& path = call.path;
    const bool post = call.post;
    const Json& body = call.body;
    Account& a = call.account;
    if (path == QLatin1String("/user/plan/fetch")) {
        Json list = Json::array();
        for (const PlanDef& p : plans())
            if (p.listed) list.push_back(planJson(p));
        return ok(list);
    }
    if (path == QLatin1String("/user/order/save")) {
        if (!post) return fail(405, "Method not allowed");
        // A missing or unreadable plan_id becomes 0, which no plan uses, so it ends in the refusal
        // below.
        const PlanDef* plan = planById(intOf(body, "plan_id").value_or(0));
        const QString period = textOf(body, "period");
        // An unlisted plan gets no price even if one is defined. Plan 1 with half_year_price is
        // refused as well, because it has no such entry.
        const auto price = plan && plan->listed ? priceOf(*plan, period) : std::nullopt;
        if (!price) return fail(400, "This plan cannot be bought for that period");
        // An account may have one open order at a time. Orders that were cancelled (2) or
        // completed (3) do not block a new one.
        for (const Order& o : a.orders)
            if (o.status == 0 || o.status == 1)
                return fail(400, "You have an unpaid or pending order. Please pay or cancel it first.");
        const bool replace = intOf(body, "confirm_replace").value_or(0) == 1;
        // Replacing a different running plan has to be confirmed. With plan 1 active, plan 2 by
        // the month is refused until confirm_replace is 1; renewing plan 1 passes, and so does a
        // onetime_price purchase. The text tells the user that the new plan will replace the
        // current one.
        if (planActive(a) && a.planId != plan->id && period != QLatin1String("onetime_price") && !replace)
            return fail(400, "你当前有生效中的订阅，购买新套餐将替换当前套餐，确认继续吗？");
        Order order;
        // The counter belongs to the service and not to the account, so /pay/ and /control/pay can
        // find an order by its number alone.
        order.tradeNo = QString::number(nextTradeNo_++);
        order.planId = plan->id;
        order.period = period;
        // The price is fixed now, and checkout charges this amount without looking at the plan
        // again.
        order.amountCents = *price;
        order.createdAt = nowSeconds();
        a.orders.push_back(order);
        return ok(order.tradeNo.toStdString());
    }
    // Looks only through this account's orders, so another account's number reads as one that does
    // not exist. The pointer leads into a.orders; use it before anything is added there.
    auto findOrder = [&a](const QString& tradeNo) -> Order* {
        for (Order& o : a.orders)
            if (o.tradeNo == tradeNo) return &o;
        return nullptr;
    };
    if (path == QLatin1String("/user/order/checkout")) {
        if (!post) return fail(405, "Method not allowed");
        Order* order = findOrder(textOf(body, "trade_no"));
        if (!order) return fail(400, "The order does not exist");
        if (order->status != 0) return fail(400, "The order is not awaiting payment");
        // The default has to be -1: a default of 0 would pay from the balance when the client
        // names no method.
        const qint64 method = intOf(body, "method").value_or(-1);
        // Method 0 is the balance, as the client's balance tile sends it (1, its listed form of old, too).
        if (method == 0 || method == 1) {
            // The balance is tested before it is touched, so it cannot fall below zero: 3000 pays
            // an order of 1500 and leaves 1500, while 1000 is refused and stays.
            if (a.balanceCents < order->amountCents) return fail(400, "Insufficient balance");
            a.balanceCents -= order->amountCents;
            completeOrder(a, *order);
            return ok(true);
        }
        // The order stays at status 0 here. It is completed when the page is opened, and the
        // client learns of it by asking /user/order/check.
        const std::string page = (originOf(0) + QStringLiteral("/pay/") + order->tradeNo).toStdString();
        // "type" must stand beside "data", so ok(), which writes only "data", does not fit. Type 1
        // goes with the online page and type 0 with the QR code.
        if (method == 2) return HttpResponse::json(200, dump(Json{{"type", 1}, {"data", page}}));
        if (method == 3) return HttpResponse::json(200, dump(Json{{"type", 0}, {"data", page}}));
        return fail(400, "The payment method does not exist");
    }
    if (path == QLatin1String("/user/order/check")) {
        Order* order = findOrder(request.query.queryItemValue(QStringLiteral("trade_no")));
        if (!order) return fail(400, "The order does not exist");
        return ok(order->status);
    }
    if (path == QLatin1String("/user/order/cancel")) {
        if (!post) return fail(405, "Method not allowed");
        Order* order = findOrder(textOf(body, "trade_no"));
        if (!order) return fail(400, "The order does not exist");
        if (order->status != 0) return fail(400, "Only an unpaid order can be cancelled");
        // Status 2 frees the account to place another order and keeps /pay/ from completing this
        // one.
        order->status = 2;
        return ok(true);
    }
    if (path == QLatin1String("/user/order/fetch")) {
        Json list = Json::array();
        // Orders are appended as they are made, so walking backwards lists the newest first.
        for (auto it = a.orders.rbegin(); it != a.orders.rend(); ++it) {
            const PlanDef* plan = planById(it->planId);
            list.push_back(Json{{"trade_no", it->tradeNo.toStdString()},
                                {"plan_id", it->planId},
                                {"plan", plan ? planJson(*plan) : Json(nullptr)},
                                {"period", it->period.toStdString()},
                                {"total_amount", it->amountCents},
                                {"status", it->status},
                                {"created_at", it->createdAt}});
        }
        return ok(list);
    }
    if (path == QLatin1String("/user/order/getPaymentMethod")) {
        // The balance is paid with method 0 from the client's own tile: it is not listed again.
        return ok(Json::array({
            Json{{"id", 2}, {"name", "Online payment"}, {"payment", "page"}, {"icon", nullptr}},
            Json{{"id", 3}, {"name", "QR code"}, {"payment", "qrcode"}, {"icon", nullptr}},
        }));
    }
    return std::nullopt;
}

// Referral: invite codes and the commission's withdrawal and transfer.
std::optional<HttpResponse> Service::userReferralRoute(const UserCall& call) {
    const QString& path = call.path;
    const bool post = call.post;
    const Json& body = call.body;
    Account& a = call.account;
    if (path == QLatin1String("/user/invite/save")) {
        if (!post) return fail(405, "Method not allowed");
        // The test comes before the code is made: with 4 codes a fifth is added, with 5 the
        // request is refused.
        if (a.inviteCodes.size() >= 5) return fail(400, "You can have at most 5 invite codes");
        a.inviteCodes << QStringLiteral("QV") + randomHex(3).toUpper();
        return ok(true);
    }
    if (path == QLatin1String("/user/invite/fetch")) {
        Json codes = Json::array();
        for (const QString& c : a.inviteCodes)
            codes.push_back(
                Json{{"code", c.toStdString()}, {"status", 0}, {"pv", 0}, {"created_at", nowSeconds()}});
        // "stat" is read by position. Only its last value, the commission, follows the account;
        // the others are fixed.
        return ok(Json{{"codes", codes}, {"stat", Json::array({4, 0, 1200, 25, a.commissionCents})}});
    }
    if (path == QLatin1String("/user/ticket/withdraw")) {
        if (!post) return fail(405, "Method not allowed");
        const QString method = textOf(body, "withdraw_method");
        if (method != QLatin1String("Alipay") && method != QLatin1String("USDT"))
            return fail(400, "Unsupported withdrawal method");
        if (textOf(body, "withdraw_account").trimmed().isEmpty()) return fail(422, "The account is required");
        // The amount is in cents, so 4999 is refused and 5000 passes.
        if (a.commissionCents < 5000) return fail(400, "The commission is below the withdrawal minimum");
        // A withdrawal is kept as a support ticket, so it turns up in /user/ticket/fetch with the
        // user's other tickets and takes its id from the same counter.
        Ticket t;
        t.id = nextId_++;
        t.accountId = a.id;
        t.subject = QStringLiteral("[Withdrawal] ") + method;
        t.level = 2;
        t.replyStatus = 1;
        t.createdAt = nowSeconds();
        t.messages.push_back({QStringLiteral("Withdraw to ") + textOf(body, "withdraw_account"), true});
        tickets_.push_back(t);
        // The request names no amount: the whole commission is withdrawn, so it drops to zero once
        // the ticket is stored.
        a.commissionCents = 0;
        return ok(true);
    }
    if (path == QLatin1String("/user/transfer")) {
        if (!post) return fail(405, "Method not allowed");
        // A missing amount becomes 0 and is refused with the negative ones, which would otherwise
        // move money from the balance back to the commission.
        const qint64 amount = intOf(body, "transfer_amount").value_or(0);
        if (amount <= 0) return fail(422, "The amount is not valid");
        if (amount > a.commissionCents) return fail(400, "Insufficient commission balance");
        // Both sides change by the same amount, so the sum holds: 1200 commission and 300 balance
        // become 700 and 800 after a transfer of 500.
        a.commissionCents -= amount;
        a.balanceCents += amount;
        return ok(true);
    }
    return std::nullopt;
}

// Statistics: the traffic log.
std::optional<HttpResponse> Service::userStatisticsRoute(const UserCall& call) {
    const QString& path = call.path;
    Account& a = call.account;
    if (path == QLatin1String("/user/stat/getTrafficLog")) {
        Json list = Json::array();
        // Whole-number division drops the part of the day that has passed, leaving the start of
        // the day; with days of 86400 seconds, 200000 becomes 172800.
        const qint64 today = nowSeconds() / kDay * kDay;
        for (int i = 0; i < 7; ++i) {
            // Today shows a tenth of the account's counters. The six earlier days come from a
            // fixed formula, so each call gives the same figures: yesterday has 5 × 24 = 120 MiB
            // up and 3 × 160 = 480 MiB down.
            const qint64 up = (i == 0) ? a.upBytes / 10 : (i * 37 % 11 + 1) * 24 * 1024 * 1024LL;
            const qint64 down = (i == 0) ? a.downBytes / 10 : (i * 53 % 13 + 2) * 160 * 1024 * 1024LL;
            list.push_back(
                Json{{"record_at", today - i * kDay}, {"u", up}, {"d", down}, {"server_rate", "1.00"}});
        }
        return ok(list);
    }
    return std::nullopt;
}

// Support: tickets and notices.
std::optional<HttpResponse> Service::userSupportRoute(const UserCall& call) {
    const HttpRequest& request = call.request;
    const QString& path = call.path;
    const bool post = call.post;
    const Json& body = call.body;
    Account& a = call.account;
    // The list and the single view share this form; only detail adds the messages. The ticket
    // keeps one time, so updated_at and the messages all show its creation.
    auto ticketJson = [](const Ticket& t, bool detail) {
        Json j{{"id", t.id},
               {"subject", t.subject.toStdString()},
               {"level", t.level},
               {"status", t.status},
               {"reply_status", t.replyStatus},
               {"created_at", t.createdAt},
               {"updated_at", t.createdAt}};
        if (detail) {
            Json messages = Json::array();
            for (const auto& [text, mine] : t.messages)
                messages.push_back(
                    Json{{"message", text.toStdString()}, {"is_me", mine}, {"created_at", t.createdAt}});
            j["message"] = messages;
        }
        return j;
    };
    // tickets_ holds the tickets of all accounts, so the owner is compared along with the id.
    // Another user's ticket gets the same answer as a missing one.
    auto findTicket = [this, &a](qint64 id) -> Ticket* {
        for (Ticket& t : tickets_)
            if (t.id == id && t.accountId == a.id) return &t;
        return nullptr;
    };
    if (path == QLatin1String("/user/ticket/fetch")) {
        // One path serves two requests: with an id it returns that ticket and its messages,
        // without one the list, newest first and without messages.
        if (request.query.hasQueryItem(QStringLiteral("id"))) {
            Ticket* t = findTicket(request.query.queryItemValue(QStringLiteral("id")).toLongLong());
            if (!t) return fail(400, "The ticket does not exist");
            return ok(ticketJson(*t, true));
        }
        Json list = Json::array();
        for (auto it = tickets_.rbegin(); it != tickets_.rend(); ++it)
            if (it->accountId == a.id) list.push_back(ticketJson(*it, false));
        return ok(list);
    }
    if (path == QLatin1String("/user/ticket/save")) {
        if (!post) return fail(405, "Method not allowed");
        // Text of nothing but spaces counts as empty. The subject is stored trimmed, the message
        // as it was typed.
        if (textOf(body, "subject").trimmed().isEmpty() || textOf(body, "message").trimmed().isEmpty())
            return fail(422, "The subject and the message are required");
        Ticket t;
        t.id = nextId_++;
        t.accountId = a.id;
        t.subject = textOf(body, "subject").trimmed();
        // A ticket sent without a level gets level 1.
        t.level = int(intOf(body, "level").value_or(1));
        t.createdAt = nowSeconds();
        t.replyStatus = 1; // waits for support
        t.messages.push_back({textOf(body, "message"), true});
        tickets_.push_back(t);
        return ok(true);
    }
    if (path == QLatin1String("/user/ticket/reply")) {
        if (!post) return fail(405, "Method not allowed");
        Ticket* t = findTicket(intOf(body, "id").value_or(0));
        if (!t) return fail(400, "The ticket does not exist");
        // Status 1 means closed, as /user/ticket/close sets it, and a closed ticket takes no more
        // replies.
        if (t->status == 1) return fail(400, "The ticket is closed");
        if (textOf(body, "message").trimmed().isEmpty()) return fail(422, "The message is required");
        t->messages.push_back({textOf(body, "message"), true});
        // Puts the ticket back to waiting for support, whatever its reply status was before.
        t->replyStatus = 1;
        return ok(true);
    }
    if (path == QLatin1String("/user/ticket/close")) {
        if (!post) return fail(405, "Method not allowed");
        Ticket* t = findTicket(intOf(body, "id").value_or(0));
        if (!t) return fail(400, "The ticket does not exist");
        // Closing a closed ticket succeeds again and changes nothing.
        t->status = 1;
        return ok(true);
    }
    if (path == QLatin1String("/user/notice/fetch")) {
        // "total" stands beside "data", so the reply is built without ok(). The notices are shared
        // by all accounts, and /control/notice puts new ones at the front.
        return HttpResponse::json(200, dump(Json{{"data", notices_}, {"total", notices_.size()}}));
    }
    // This is the last group asked, so nullopt here leads to the 404 in routeUser().
    return std::nullopt;
}

} // namespace standin
