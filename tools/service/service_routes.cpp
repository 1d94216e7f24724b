// The service's answers: the API under /api/v1, the pages and downloads on every origin, and the control
// port.

#include "pages.h"
#include "service.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <stdexcept>

namespace standin {
namespace {

QByteArray dump(const Json& j) {
    return QByteArray::fromStdString(j.dump());
}

HttpResponse ok(const Json& data) {
    return HttpResponse::json(200, dump(Json{{"data", data}}));
}

HttpResponse fail(int status, const char* message) {
    return HttpResponse::json(status, dump(Json{{"message", message}}));
}

Json bodyOf(const HttpRequest& request) {
    if (request.body.isEmpty()) return Json::object();
    Json j =
        Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

// A body field as text: strings as they are, numbers as their digits; empty when absent.
QString textOf(const Json& body, const char* key) {
    if (!body.contains(key)) return {};
    const Json& v = body.at(key);
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number()) return QString::fromStdString(v.dump());
    return {};
}

std::optional<qint64> intOf(const Json& body, const char* key) {
    bool good = false;
    const qint64 n = textOf(body, key).toLongLong(&good);
    return good ? std::optional<qint64>(n) : std::nullopt;
}

QString randomDigits(int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return out;
}

struct PlanDef {
    qint64 id;
    const char* name;
    qint64 trafficGb;
    std::optional<qint64> speed;
    const char* content;
    std::vector<std::pair<const char*, qint64>> prices;
    std::vector<const char*> tags;
    bool listed = true;
};

const std::vector<PlanDef>& plans() {
    static const std::vector<PlanDef> all = {
        {1,
         "Starter",
         100,
         std::nullopt,
         "100 GB a month on every node, 3 devices.",
         {{"month_price", 1500}, {"quarter_price", 4000}, {"year_price", 14400}},
         {"Popular", "Streaming"}},
        {2,
         "Pro",
         500,
         1000,
         "500 GB a month, priority nodes, 5 devices.",
         {{"month_price", 3000}, {"half_year_price", 16800}, {"year_price", 30000}},
         {"Fast", "5 devices"}},
        {3, "Traffic pack", 50, std::nullopt, "50 GB once, valid for a year.", {{"onetime_price", 990}}, {}},
        {9, "Free trial", 5, std::nullopt, "5 GB for one day.", {}, {}, false},
    };
    return all;
}

const PlanDef* planById(qint64 id) {
    for (const PlanDef& p : plans())
        if (p.id == id) return &p;
    return nullptr;
}

const char* const kPeriods[] = {"month_price",    "quarter_price",    "half_year_price", "year_price",
                                "two_year_price", "three_year_price", "onetime_price"};

qint64 periodDays(const QString& period) {
    static const std::map<QString, qint64> days = {
        {"month_price", 30},     {"quarter_price", 90},      {"half_year_price", 180}, {"year_price", 365},
        {"two_year_price", 730}, {"three_year_price", 1095}, {"onetime_price", 365}};
    const auto it = days.find(period);
    return it == days.end() ? 0 : it->second;
}

std::optional<qint64> priceOf(const PlanDef& plan, const QString& period) {
    for (const auto& [key, cents] : plan.prices)
        if (period == QLatin1String(key)) return cents;
    return std::nullopt;
}

Json planJson(const PlanDef& p) {
    Json j{{"id", p.id},
           {"group_id", 1},
           {"name", p.name},
           {"transfer_enable", p.trafficGb},
           {"speed_limit", p.speed ? Json(*p.speed) : Json(nullptr)},
           {"content", p.content},
           {"show", 1},
           {"sell", 1},
           {"renew", 1}};
    for (const char* period : kPeriods) {
        const auto price = priceOf(p, QString::fromLatin1(period));
        j[period] = price ? Json(*price) : Json(nullptr);
    }
    Json tags = Json::array();
    for (const char* t : p.tags)
        tags.push_back(t);
    j["tags"] = tags;
    return j;
}

bool planActive(const Account& a) {
    return a.planId && (!a.expiresAt || *a.expiresAt > nowSeconds());
}

// A loopback callback of the client: plain http on 127.0.0.1 or localhost with a port. Anything else could
// hand the session token to a stranger.
bool loopbackCallback(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("http") && url.port() > 0 &&
           url.userInfo().isEmpty() &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

} // namespace

HttpResponse Service::handleApi(const HttpRequest& request, int hostIndex) {
    HttpResponse response;
    const bool failing = hostIndex >= 0 && hostIndex < options_.failingHosts;
    if (failing && options_.failMode != QLatin1String("502")) {
        response.dropConnection = true;
    } else if (failing) {
        response = fail(502, "Bad gateway");
    } else {
        try {
            response = route(request, hostIndex);
        } catch (const std::exception& e) {
            response =
                HttpResponse::json(500, dump(Json{{"message", std::string("Server error: ") + e.what()}}));
        }
    }
    response.delayMs = std::max(response.delayMs, options_.slowMs);
    logRequest(request, response, hostIndex);
    return response;
}

HttpResponse Service::route(const HttpRequest& request, int hostIndex) {
    const QString& path = request.path;
    if (path.startsWith(QLatin1String("/api/v1/"))) return routeApi(request, path.mid(7), hostIndex);
    if (path == QLatin1String("/api/v2/passport/auth/google")) {
        const QUrl redirect(request.query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded));
        if (!loopbackCallback(redirect))
            return HttpResponse::text(400,
                                      "The redirect address must be a loopback http address with a port.\n");
        QUrl target = redirect;
        QUrlQuery query(target);
        if (webSignInMode_ == QLatin1String("ok"))
            query.addQueryItem(QStringLiteral("auth_data"), issueSession(*accounts_.front()));
        const QString state = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (!state.isEmpty()) query.addQueryItem(QStringLiteral("state"), state);
        target.setQuery(query);
        HttpResponse r = HttpResponse::text(302, "Signed in; returning to the app.\n");
        r.setHeader("Location", target.toEncoded());
        r.setHeader("Cache-Control", "no-store");
        return r;
    }
    if (path == QLatin1String("/ob/captcha.html")) {
        const QString token = randomHex(24);
        captchaTokens_.insert(token);
        const bool dark = request.query.queryItemValue(QStringLiteral("t")) == QLatin1String("dark");
        HttpResponse r = HttpResponse::text(200, captchaPage(token, dark), "text/html; charset=utf-8");
        r.setHeader("Cache-Control", "no-store");
        return r;
    }
    if (path.startsWith(QLatin1String("/pay/"))) {
        const QString tradeNo = path.mid(5);
        for (auto& account : accounts_) {
            for (Order& order : account->orders) {
                if (order.tradeNo != tradeNo) continue;
                if (order.status == 0) completeOrder(*account, order);
                return HttpResponse::text(200, paymentPage(order.tradeNo, order.status == 3),
                                          "text/html; charset=utf-8");
            }
        }
        return HttpResponse::text(404, paymentPage(QStringLiteral("unknown"), false),
                                  "text/html; charset=utf-8");
    }
    if (path == QLatin1String("/downloads/version.json")) {
        HttpResponse r = HttpResponse::json(200, dump(manifest()));
        r.setHeader("Cache-Control", "no-cache");
        return r;
    }
    if (path.startsWith(QLatin1String("/downloads/"))) return updateFile(request);
    if (path == QLatin1String("/generate_204")) return HttpResponse::text(204, {});
    if (path == QLatin1String("/"))
        return HttpResponse::text(
            200,
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zentorra "
            "stand-in</title></head><body><h1>Stand-in service</h1><p>The web panel is not part "
            "of the stand-in.</p></body></html>\n",
            "text/html; charset=utf-8");
    return fail(404, "Not found");
}

HttpResponse Service::routeApi(const HttpRequest& request, const QString& path, int hostIndex) {
    const bool post = request.method == "POST";
    const Json body = bodyOf(request);
    if (path == QLatin1String("/passport/auth/login")) {
        if (!post) return fail(405, "Method not allowed");
        Account* account = accountByEmail(textOf(body, "email"));
        if (!account || account->password != textOf(body, "password"))
            return fail(400, "Incorrect email or password");
        return ok(Json{{"token", account->subscribeToken.toStdString()},
                       {"auth_data", issueSession(*account).toStdString()},
                       {"is_admin", 0}});
    }
    if (path == QLatin1String("/passport/auth/register")) {
        if (!post) return fail(405, "Method not allowed");
        const QString email = textOf(body, "email").trimmed();
        const QString password = textOf(body, "password");
        if (!email.contains(u'@')) return fail(422, "The email address is not valid");
        if (password.size() < 8) return fail(422, "The password must be at least 8 characters");
        if (options_.captcha && !captchaTokens_.remove(textOf(body, "turnstile_token")))
            return fail(400, "Security check failed, please try again");
        if (accountByEmail(email)) return fail(400, "This email is already registered");
        if (options_.emailVerify) {
            const auto it = mailCodes_.find(email.toLower());
            if (it == mailCodes_.end() || it->second != textOf(body, "email_code").trimmed())
                return fail(400, "Incorrect email verification code");
            mailCodes_.erase(it);
        }
        const QString invite = textOf(body, "invite_code").trimmed();
        if (!invite.isEmpty()) {
            bool known = false;
            for (const auto& a : accounts_)
                known = known || a->inviteCodes.contains(invite);
            if (!known) return fail(400, "The invite code does not exist");
        }
        Account& account = addAccount(email, password);
        return ok(Json{{"token", account.subscribeToken.toStdString()},
                       {"auth_data", issueSession(account).toStdString()},
                       {"is_admin", 0}});
    }
    if (path == QLatin1String("/passport/comm/sendEmailVerify")) {
        if (!post) return fail(405, "Method not allowed");
        const QString email = textOf(body, "email").trimmed();
        if (!email.contains(u'@')) return fail(422, "The email address is not valid");
        if (options_.captcha && !captchaTokens_.remove(textOf(body, "turnstile_token")))
            return fail(400, "Security check failed, please try again");
        const QString code = randomDigits(6);
        mailCodes_[email.toLower()] = code;
        // The stand-in's mail box: whoever runs it reads the code here (or from the control port).
        QTextStream(stdout) << "MAIL "
                            << QString::fromStdString(
                                   Json{{"email", email.toStdString()}, {"code", code.toStdString()}}.dump())
                            << Qt::endl;
        return ok(true);
    }
    if (path == QLatin1String("/passport/auth/token2Login")) {
        const QString code = request.query.queryItemValue(QStringLiteral("verify"), QUrl::FullyDecoded);
        const auto it = webLoginCodes_.find(code);
        if (code.isEmpty() || it == webLoginCodes_.end()) return fail(400, "Token error");
        const qint64 accountId = it->second;
        const bool fresh = webLoginExpiry_[code] > nowSeconds();
        webLoginCodes_.erase(it);
        webLoginExpiry_.erase(code);
        if (!fresh) return fail(400, "Token error");
        for (auto& a : accounts_)
            if (a->id == accountId)
                return ok(Json{{"token", a->subscribeToken.toStdString()},
                               {"auth_data", issueSession(*a).toStdString()}});
        return fail(400, "Token error");
    }
    if (path == QLatin1String("/guest/comm/config")) {
        return ok(Json{{"tos_url", nullptr},
                       {"is_email_verify", options_.emailVerify ? 1 : 0},
                       {"is_invite_force", 0},
                       {"email_whitelist_suffix", 0},
                       {"is_captcha", options_.captcha ? 1 : 0},
                       {"captcha_type", "turnstile"},
                       {"recaptcha_v3_site_key", nullptr},
                       {"turnstile_site_key", "0x4STANDINSTANDINSTANDIN"},
                       {"app_description", "Stand-in service"}});
    }
    if (path == QLatin1String("/client/subscribe")) return subscription(request);
    if (path.startsWith(QLatin1String("/user/"))) {
        Account* account = accountByToken(request.header("authorization"));
        if (!account) return fail(403, "Not signed in or the session has expired");
        return routeUser(request, path, *account);
    }
    Q_UNUSED(hostIndex);
    return fail(404, "Not found");
}

Json Service::userRecord(const Account& a, const QString& origin) const {
    Q_UNUSED(origin);
    const PlanDef* plan = a.planId ? planById(*a.planId) : nullptr;
    return Json{
        {"plan_id", a.planId ? Json(*a.planId) : Json(nullptr)},
        {"token", a.subscribeToken.toStdString()},
        {"expired_at", a.expiresAt ? Json(*a.expiresAt) : Json(nullptr)},
        {"u", a.upBytes},
        {"d", a.downBytes},
        {"transfer_enable", a.transferBytes},
        {"device_limit", a.planId ? Json(3) : Json(nullptr)},
        {"email", a.email.toStdString()},
        {"uuid", QCryptographicHash::hash(a.email.toUtf8(), QCryptographicHash::Md5).toHex().toStdString()},
        {"plan", plan ? planJson(*plan) : Json(nullptr)},
        {"alive_ip", a.planId ? 1 : 0},
        {"subscribe_url", subscribeUrl(a).toStdString()},
        {"reset_day", nullptr}};
}

void Service::completeOrder(Account& account, Order& order) {
    const PlanDef* plan = planById(order.planId);
    order.status = 3;
    if (!plan) return;
    const qint64 from = planActive(account) && account.planId == plan->id && account.expiresAt
                            ? *account.expiresAt
                            : nowSeconds();
    if (account.planId != plan->id || !planActive(account)) {
        account.upBytes = 0;
        account.downBytes = 0;
    }
    account.planId = plan->id;
    account.expiresAt = from + periodDays(order.period) * kDay;
    account.transferBytes = plan->trafficGb * kGiB;
}

HttpResponse Service::routeUser(const HttpRequest& request, const QString& path, Account& a) {
    const bool post = request.method == "POST";
    const Json body = bodyOf(request);
    if (path == QLatin1String("/user/getSubscribe")) return ok(userRecord(a, {}));
    if (path == QLatin1String("/user/info")) {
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
    if (path == QLatin1String("/user/plan/fetch")) {
        Json list = Json::array();
        for (const PlanDef& p : plans())
            if (p.listed) list.push_back(planJson(p));
        return ok(list);
    }
    if (path == QLatin1String("/user/order/save")) {
        if (!post) return fail(405, "Method not allowed");
        const PlanDef* plan = planById(intOf(body, "plan_id").value_or(0));
        const QString period = textOf(body, "period");
        const auto price = plan && plan->listed ? priceOf(*plan, period) : std::nullopt;
        if (!price) return fail(400, "This plan cannot be bought for that period");
        for (const Order& o : a.orders)
            if (o.status == 0 || o.status == 1)
                return fail(400, "You have an unpaid or pending order. Please pay or cancel it first.");
        const bool replace = intOf(body, "confirm_replace").value_or(0) == 1;
        if (planActive(a) && a.planId != plan->id && period != QLatin1String("onetime_price") && !replace)
            return fail(400, "你当前有生效中的订阅，购买新套餐将替换当前套餐，确认继续吗？");
        Order order;
        order.tradeNo = QString::number(nextTradeNo_++);
        order.planId = plan->id;
        order.period = period;
        order.amountCents = *price;
        order.createdAt = nowSeconds();
        a.orders.push_back(order);
        return ok(order.tradeNo.toStdString());
    }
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
        const qint64 method = intOf(body, "method").value_or(-1);
        // Method 0 is the balance, as the client's balance tile sends it (1, its listed form of old, too).
        if (method == 0 || method == 1) {
            if (a.balanceCents < order->amountCents) return fail(400, "Insufficient balance");
            a.balanceCents -= order->amountCents;
            completeOrder(a, *order);
            return ok(true);
        }
        const std::string page = (originOf(0) + QStringLiteral("/pay/") + order->tradeNo).toStdString();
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
        order->status = 2;
        return ok(true);
    }
    if (path == QLatin1String("/user/order/fetch")) {
        Json list = Json::array();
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
    if (path == QLatin1String("/user/trial/status")) {
        const bool paid = planActive(a) && a.planId != 9;
        return ok(Json{{"eligible", !a.trialUsed && !planActive(a)}, {"has_active_paid_plan", paid}});
    }
    if (path == QLatin1String("/user/trial/apply")) {
        if (!post) return fail(405, "Method not allowed");
        if (a.trialUsed || planActive(a)) return fail(400, "The free trial has already been claimed");
        a.trialUsed = true;
        a.planId = 9;
        a.expiresAt = nowSeconds() + kDay;
        a.transferBytes = 5 * kGiB;
        a.upBytes = 0;
        a.downBytes = 0;
        return ok(Json{{"message", "Free trial activated: 5 GB for one day"}});
    }
    if (path == QLatin1String("/user/resetSecurity")) {
        a.subscribeToken = randomHex(16);
        return ok(subscribeUrl(a).toStdString());
    }
    if (path == QLatin1String("/user/changePassword")) {
        if (!post) return fail(405, "Method not allowed");
        if (textOf(body, "old_password") != a.password) return fail(400, "The old password is wrong");
        if (textOf(body, "new_password").size() < 8)
            return fail(422, "The password must be at least 8 characters");
        a.password = textOf(body, "new_password");
        return ok(true);
    }
    if (path == QLatin1String("/user/comm/config")) {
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
    if (path == QLatin1String("/user/invite/save")) {
        if (!post) return fail(405, "Method not allowed");
        if (a.inviteCodes.size() >= 5) return fail(400, "You can have at most 5 invite codes");
        a.inviteCodes << QStringLiteral("QV") + randomHex(3).toUpper();
        return ok(true);
    }
    if (path == QLatin1String("/user/invite/fetch")) {
        Json codes = Json::array();
        for (const QString& c : a.inviteCodes)
            codes.push_back(
                Json{{"code", c.toStdString()}, {"status", 0}, {"pv", 0}, {"created_at", nowSeconds()}});
        return ok(Json{{"codes", codes}, {"stat", Json::array({4, 0, 1200, 25, a.commissionCents})}});
    }
    if (path == QLatin1String("/user/ticket/withdraw")) {
        if (!post) return fail(405, "Method not allowed");
        const QString method = textOf(body, "withdraw_method");
        if (method != QLatin1String("Alipay") && method != QLatin1String("USDT"))
            return fail(400, "Unsupported withdrawal method");
        if (textOf(body, "withdraw_account").trimmed().isEmpty()) return fail(422, "The account is required");
        if (a.commissionCents < 5000) return fail(400, "The commission is below the withdrawal minimum");
        Ticket t;
        t.id = nextId_++;
        t.accountId = a.id;
        t.subject = QStringLiteral("[Withdrawal] ") + method;
        t.level = 2;
        t.replyStatus = 1;
        t.createdAt = nowSeconds();
        t.messages.push_back({QStringLiteral("Withdraw to ") + textOf(body, "withdraw_account"), true});
        tickets_.push_back(t);
        a.commissionCents = 0;
        return ok(true);
    }
    if (path == QLatin1String("/user/transfer")) {
        if (!post) return fail(405, "Method not allowed");
        const qint64 amount = intOf(body, "transfer_amount").value_or(0);
        if (amount <= 0) return fail(422, "The amount is not valid");
        if (amount > a.commissionCents) return fail(400, "Insufficient commission balance");
        a.commissionCents -= amount;
        a.balanceCents += amount;
        return ok(true);
    }
    if (path == QLatin1String("/user/stat/getTrafficLog")) {
        Json list = Json::array();
        const qint64 today = nowSeconds() / kDay * kDay;
        for (int i = 0; i < 7; ++i) {
            const qint64 up = (i == 0) ? a.upBytes / 10 : (i * 37 % 11 + 1) * 24 * 1024 * 1024LL;
            const qint64 down = (i == 0) ? a.downBytes / 10 : (i * 53 % 13 + 2) * 160 * 1024 * 1024LL;
            list.push_back(
                Json{{"record_at", today - i * kDay}, {"u", up}, {"d", down}, {"server_rate", "1.00"}});
        }
        return ok(list);
    }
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
    auto findTicket = [this, &a](qint64 id) -> Ticket* {
        for (Ticket& t : tickets_)
            if (t.id == id && t.accountId == a.id) return &t;
        return nullptr;
    };
    if (path == QLatin1String("/user/ticket/fetch")) {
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
        if (textOf(body, "subject").trimmed().isEmpty() || textOf(body, "message").trimmed().isEmpty())
            return fail(422, "The subject and the message are required");
        Ticket t;
        t.id = nextId_++;
        t.accountId = a.id;
        t.subject = textOf(body, "subject").trimmed();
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
        if (t->status == 1) return fail(400, "The ticket is closed");
        if (textOf(body, "message").trimmed().isEmpty()) return fail(422, "The message is required");
        t->messages.push_back({textOf(body, "message"), true});
        t->replyStatus = 1;
        return ok(true);
    }
    if (path == QLatin1String("/user/ticket/close")) {
        if (!post) return fail(405, "Method not allowed");
        Ticket* t = findTicket(intOf(body, "id").value_or(0));
        if (!t) return fail(400, "The ticket does not exist");
        t->status = 1;
        return ok(true);
    }
    if (path == QLatin1String("/user/notice/fetch")) {
        return HttpResponse::json(200, dump(Json{{"data", notices_}, {"total", notices_.size()}}));
    }
    return fail(404, "Not found");
}

QByteArray Service::profileYaml(const Account& account) const {
    Q_UNUSED(account);
    QByteArray names;
    QByteArray proxies;
    for (const auto& node : nodes_) {
        const bool isSocks = node->kind() == Forwarder::Kind::socks5;
        const QByteArray name = node->name().toUtf8();
        proxies += "  - {name: \"" + name + "\", type: " + (isSocks ? "socks5" : "http") +
                   ", server: 127.0.0.1, port: " + QByteArray::number(node->serverPort()) + "}\n";
        names += (names.isEmpty() ? "" : ", ") + QByteArray("\"") + name + "\"";
    }
    const QByteArray probe = originOf(-1).toLatin1() + "/generate_204";
    return "# The account's subscription from the stand-in service.\n"
           "mode: rule\nlog-level: info\n"
           "proxies:\n" +
           proxies +
           "proxy-groups:\n"
           "  - {name: \"Proxy\", type: select, proxies: [\"Auto\", " +
           names +
           ", DIRECT]}\n"
           "  - {name: \"Auto\", type: url-test, proxies: [" +
           names + "], url: \"" + probe +
           "\", interval: 300}\n"
           // The service's own selection groups, the ones a custom node of developer mode joins.
           "  - {name: \"🌐 全局线路·总开关\", type: select, proxies: [\"Auto\", " +
           names +
           ", DIRECT]}\n"
           "  - {name: \"🏦 AI·金融·住宅\", type: select, proxies: [" +
           names +
           "]}\n"
           "  - {name: \"🛠 全部节点·手动\", type: select, proxies: [" +
           names +
           "]}\n"
           "rules:\n"
           "  - DOMAIN-SUFFIX,local,DIRECT\n"
           "  - MATCH,Proxy\n";
}

HttpResponse Service::subscription(const HttpRequest& request) {
    const QString token = request.query.queryItemValue(QStringLiteral("token"));
    Account* account = nullptr;
    for (auto& a : accounts_)
        if (!token.isEmpty() && a->subscribeToken == token) account = a.get();
    if (!account) return fail(403, "The subscription token is not valid");
    if (!planActive(*account)) return fail(403, "The subscription has expired or the account has no plan");
    if (subscriptionMode_ == QLatin1String("empty"))
        return HttpResponse::text(200, {}, "text/yaml; charset=utf-8");
    if (subscriptionMode_ == QLatin1String("invalid"))
        return HttpResponse::text(200, "proxies: this is not a list\nproxy-groups: 7\n",
                                  "text/yaml; charset=utf-8");
    HttpResponse r = HttpResponse::text(200, profileYaml(*account), "text/yaml; charset=utf-8");
    r.setHeader("Content-Disposition", "attachment; filename*=UTF-8''Zentorra");
    return r;
}

HttpResponse Service::updateFile(const HttpRequest& request) {
    const QString name = QStringLiteral("/downloads/quorvel-setup-%1.exe").arg(options_.latestVersion);
    if (request.path != name) return fail(404, "Not found");
    const QByteArray etag = "\"" + updateSha256_.left(16).toLatin1() + "\"";
    const qint64 size = updateBytes_.size();
    const QByteArray range = request.header("range");
    const QByteArray ifRange = request.header("if-range");
    static const QRegularExpression form(QStringLiteral("^bytes=(\\d+)-$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(range));
    HttpResponse r;
    r.setHeader("Content-Type", "application/octet-stream");
    r.setHeader("ETag", etag);
    r.setHeader("Accept-Ranges", "bytes");
    if (m.hasMatch() && (ifRange.isEmpty() || ifRange == etag)) {
        const qint64 from = m.captured(1).toLongLong();
        if (from >= size) {
            r.status = 416;
            r.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return r;
        }
        r.status = 206;
        r.setHeader("Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                         QByteArray::number(size - 1) + '/' + QByteArray::number(size));
        r.body = servedUpdateBytes().mid(from);
        return r;
    }
    r.status = 200;
    r.body = servedUpdateBytes();
    if (downloadCutAfter_ >= 0) {
        r.cutBodyAfter = downloadCutAfter_;
        downloadCutAfter_ = -1;
    }
    return r;
}

QByteArray Service::servedUpdateBytes() const {
    QByteArray bytes = updateBytes_;
    if (downloadCorruptAt_ >= 0 && downloadCorruptAt_ < bytes.size())
        bytes[downloadCorruptAt_] = char(bytes[downloadCorruptAt_] ^ 0x01);
    return bytes;
}

Json Service::manifest() const {
    Json m{{"app_config", {{"seq", 1}}},
           {"platforms",
            {{"windows",
              {{"latest_version", options_.latestVersion.toStdString()},
               {"download_url",
                (originOf(0) + QStringLiteral("/downloads/quorvel-setup-%1.exe").arg(options_.latestVersion))
                    .toStdString()},
               {"sha256", updateSha256_.toStdString()},
               {"changelog", "- Sign-in over the stand-in service\n- Faster subscription import"}}}}}};
    for (auto it = manifestOverride_.begin(); it != manifestOverride_.end(); ++it) {
        if (it.value().is_null()) {
            m.erase(it.key());
        } else {
            m[it.key()] = it.value();
        }
    }
    return m;
}

HttpResponse Service::handleControl(const HttpRequest& request) {
    HttpResponse response;
    const QString& path = request.path;
    const bool post = request.method == "POST";
    try {
        if (path == QLatin1String("/control/state")) {
            Json accounts = Json::array();
            for (const auto& a : accounts_)
                accounts.push_back(
                    Json{{"email", a->email.toStdString()},
                         {"plan_id", a->planId ? Json(*a->planId) : Json(nullptr)},
                         {"expired_at", a->expiresAt ? Json(*a->expiresAt) : Json(nullptr)},
                         {"u", a->upBytes},
                         {"d", a->downBytes},
                         {"sessions", std::count_if(sessions_.begin(), sessions_.end(),
                                                    [&](const auto& s) { return s.second == a->id; })}});
            response = HttpResponse::json(200, dump(Json{{"faults", faultsJson()}, {"accounts", accounts}}));
        } else if (path == QLatin1String("/control/nodes")) {
            Json nodes = Json::array();
            for (const auto& node : nodes_)
                nodes.push_back(Json{{"name", node->name().toStdString()},
                                     {"type", node->kind() == Forwarder::Kind::socks5 ? "socks5" : "http"},
                                     {"port", node->serverPort()},
                                     {"up", node->upBytes()},
                                     {"down", node->downBytes()}});
            response = HttpResponse::json(200, dump(Json{{"nodes", nodes}}));
        } else if (path == QLatin1String("/control/faults") && post) {
            const Json body = Json::parse(request.body.toStdString());
            applyFaults(body);
            response = HttpResponse::json(200, dump(faultsJson()));
        } else if (path == QLatin1String("/control/requests") && request.method == "DELETE") {
            log_.clear();
            response = HttpResponse::json(200, "{}");
        } else if (path == QLatin1String("/control/requests")) {
            const qint64 since = request.query.queryItemValue(QStringLiteral("since")).toLongLong();
            Json list = Json::array();
            for (const Json& e : log_)
                if (e.at("seq").get<qint64>() > since) list.push_back(e);
            response = HttpResponse::json(200, dump(Json{{"requests", list}}));
        } else if (path == QLatin1String("/control/mail")) {
            const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
            const auto it = mailCodes_.find(email.trimmed().toLower());
            response = it == mailCodes_.end()
                           ? fail(404, "No code was sent to that address")
                           : HttpResponse::json(200, dump(Json{{"email", email.toStdString()},
                                                               {"code", it->second.toStdString()}}));
        } else if (path == QLatin1String("/control/web-login-code") && post) {
            const Json body =
                request.body.isEmpty() ? Json::object() : Json::parse(request.body.toStdString());
            Account* account =
                body.contains("email") ? accountByEmail(textOf(body, "email")) : accounts_.front().get();
            if (!account) throw std::invalid_argument("no such account");
            const QString code = randomHex(16);
            webLoginCodes_[code] = account->id;
            webLoginExpiry_[code] = nowSeconds() + 60;
            response = HttpResponse::json(200, dump(Json{{"code", code.toStdString()}, {"expires_in", 60}}));
        } else if (path == QLatin1String("/control/revoke-sessions") && post) {
            sessions_.clear();
            response = HttpResponse::json(200, "{}");
        } else if (path == QLatin1String("/control/manifest") && post) {
            const Json body = Json::parse(request.body.toStdString());
            if (!body.is_object()) throw std::invalid_argument("the manifest override must be an object");
            for (auto it = body.begin(); it != body.end(); ++it)
                manifestOverride_[it.key()] = it.value();
            response = HttpResponse::json(200, dump(manifest()));
        } else if (path == QLatin1String("/control/pay") && post) {
            const QString tradeNo = textOf(Json::parse(request.body.toStdString()), "trade_no");
            bool found = false;
            for (auto& a : accounts_)
                for (Order& o : a->orders)
                    if (o.tradeNo == tradeNo && o.status == 0) {
                        completeOrder(*a, o);
                        found = true;
                    }
            response = found ? HttpResponse::json(200, "{}") : fail(404, "No unpaid order with that number");
        } else if (path == QLatin1String("/control/notice") && post) {
            // A notice published now, listed first as the service lists the newest.
            Json notice = Json::parse(request.body.toStdString());
            if (!notice.is_object() || !notice.contains("id"))
                throw std::invalid_argument("a notice is an object with an id");
            if (!notice.contains("created_at")) notice["created_at"] = nowSeconds();
            for (const char* key : {"title", "content"})
                if (!notice.contains(key)) notice[key] = "";
            if (!notice.contains("tags")) notice["tags"] = Json::array();
            notices_.insert(notices_.begin(), notice);
            response = HttpResponse::json(200, dump(notice));
        } else if (path == QLatin1String("/control/reset") && post) {
            reset();
            response = HttpResponse::json(200, "{}");
        } else {
            response = fail(404, "Not found");
        }
    } catch (const std::exception& e) {
        response = HttpResponse::json(400, dump(Json{{"message", e.what()}}));
    }
    return response;
}

} // namespace standin
