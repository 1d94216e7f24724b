// The service's answers: the API under /api/v1 (its groups under /user/ in service_user_routes.cpp), the
// pages and downloads on every origin.

#include "pages.h"
#include "service.h"
#include "service_api.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <stdexcept>

namespace standin {
namespace {

// The digits stay text, so leading zeros survive: a code such as 004217 keeps its six places.
QString randomDigits(int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return out;
}

// An unknown period gives 0 days, which would make a plan end at the moment it starts. Orders made
// by userShopRoute() hold only periods that priceOf() found, and each period in plans() has an
// entry here, so a new one must be added in both places.
qint64 periodDays(const QString& period) {
    static const std::map<QString, qint64> days = {
        {"month_price", 30},     {"quarter_price", 90},      {"half_year_price", 180}, {"year_price", 365},
        {"two_year_price", 730}, {"three_year_price", 1095}, {"onetime_price", 365}};
    const auto it = days.find(period);
    return it == days.end() ? 0 : it->second;
}

// A loopback callback of the client: plain http on 127.0.0.1 or localhost with a port. Anything else could
// hand the session token to a stranger.
bool loopbackCallback(const QUrl& url) {
    // QUrl reports port -1 when the address names none, so the port has to be written out.
    return url.isValid() && url.scheme() == QLatin1String("http") && url.port() > 0 &&
           url.userInfo().isEmpty() &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

} // namespace

// Wraps route() with the simulated faults. Hosts are counted from 0 and the first failingHosts of
// them fail: with 2, hosts 0 and 1 fail and host 2 answers. A negative index is outside the count
// and does not fail. Failed or not, each reply then takes the delay and is logged.
HttpResponse Service::handleApi(const HttpRequest& request, int hostIndex) {
    HttpResponse response;
    const bool failing = hostIndex >= 0 && hostIndex < options_.failingHosts;
    // Any mode other than "502" drops the connection, so an unknown word acts as a drop.
    if (failing && options_.failMode != QLatin1String("502")) {
        response.dropConnection = true;
    } else if (failing) {
        response = fail(502, "Bad gateway");
    } else {
        // Catching here turns an exception into a 500 that still reaches the delay and the log
        // below.
        try {
            response = route(request, hostIndex);
        } catch (const std::exception& e) {
            response =
                HttpResponse::json(500, dump(Json{{"message", std::string("Server error: ") + e.what()}}));
        }
    }
    // The larger delay wins and the two are not added: 200 ms in the reply and 500 ms in the
    // options give 500 ms.
    response.delayMs = std::max(response.delayMs, options_.slowMs);
    logRequest(request, response, hostIndex);
    return response;
}

// Matches the path from top to bottom, with exact names and prefixes mixed, so an exact path must
// come before a prefix that covers it.
HttpResponse Service::route(const HttpRequest& request, int hostIndex) {
    const QString& path = request.path;
    // mid(7) cuts off "/api/v1" and keeps the slash after it, so routeApi() sees paths such as
    // "/passport/auth/login".
    if (path.startsWith(QLatin1String("/api/v1/"))) return routeApi(request, path.mid(7), hostIndex);
    if (path == QLatin1String("/api/v2/passport/auth/google")) {
        const QUrl redirect(request.query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded));
        if (!loopbackCallback(redirect))
            return HttpResponse::text(400,
                                      "The redirect address must be a loopback http address with a port.\n");
        // Starting from the given address keeps the query items it already has; the new ones are
        // added after them.
        QUrl target = redirect;
        QUrlQuery query(target);
        // A session is issued only in the "ok" mode, for the first account, so accounts_ must not
        // be empty. In other modes the browser is still sent back, but without auth_data, which
        // lets the client meet a sign-in that gave nothing.
        if (webSignInMode_ == QLatin1String("ok"))
            query.addQueryItem(QStringLiteral("auth_data"), issueSession(*accounts_.front()));
        // The state goes back as it came, so the client can match this answer to the request it
        // started; an empty one is left out.
        const QString state = request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        if (!state.isEmpty()) query.addQueryItem(QStringLiteral("state"), state);
        target.setQuery(query);
        HttpResponse r = HttpResponse::text(302, "Signed in; returning to the app.\n");
        r.setHeader("Location", target.toEncoded());
        // The Location may carry a session token, so the redirect must not be kept in a cache.
        r.setHeader("Cache-Control", "no-store");
        return r;
    }
    if (path == QLatin1String("/ob/captcha.html")) {
        // Each load of the page makes a new token and records it. Registration and sendEmailVerify
        // take it out of the set again, so one load pays for one request; a cached page would
        // repeat a used token, hence no-store.
        const QString token = randomHex(24);
        captchaTokens_.insert(token);
        const bool dark = request.query.queryItemValue(QStringLiteral("t")) == QLatin1String("dark");
        HttpResponse r = HttpResponse::text(200, captchaPage(token, dark), "text/html; charset=utf-8");
        r.setHeader("Cache-Control", "no-store");
        return r;
    }
    // Opening the page is itself the payment: an unpaid order is completed by the visit. Trade
    // numbers are searched over all accounts because the browser brings no session.
    if (path.startsWith(QLatin1String("/pay/"))) {
        const QString tradeNo = path.mid(5);
        for (auto& account : accounts_) {
            for (Order& order : account->orders) {
                if (order.tradeNo != tradeNo) continue;
                // completeOrder() changes the order through the reference, so the next line
                // already reads status 3 and the first visit shows it as paid. A cancelled order,
                // status 2, is left alone and shown as not paid.
                if (order.status == 0) completeOrder(*account, order);
                return HttpResponse::text(200, paymentPage(order.tradeNo, order.status == 3),
                                          "text/html; charset=utf-8");
            }
        }
        return HttpResponse::text(404, paymentPage(QStringLiteral("unknown"), false),
                                  "text/html; charset=utf-8");
    }
    // This must come before the "/downloads/" prefix below, where updateFile() would answer the
    // name with a 404.
    if (path == QLatin1String("/downloads/version.json")) {
        HttpResponse r = HttpResponse::json(200, dump(manifest()));
        r.setHeader("Cache-Control", "no-cache");
        return r;
    }
    if (path.startsWith(QLatin1String("/downloads/"))) return updateFile(request);
    // The profile's "Auto" group probes this path, see profileYaml().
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

// Expects the path without "/api/v1". The body is read once and leniently, so a missing field
// arrives as empty text and is turned down by the endpoint's own check with its own message. Paths
// under /user/ are handed to routeUser() only after the session is found.
HttpResponse Service::routeApi(const HttpRequest& request, const QString& path, int hostIndex) {
    const bool post = request.method == "POST";
    const Json body = bodyOf(request);
    if (path == QLatin1String("/passport/auth/login")) {
        if (!post) return fail(405, "Method not allowed");
        Account* account = accountByEmail(textOf(body, "email"));
        // An unknown address and a wrong password share one reply. The null test must come first,
        // as the password is read through the pointer.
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
        // remove() uses the token up, so the plain checks of address and password come first: a
        // short password does not cost a token, while a failure after this point needs a new one.
        // With captcha off, the token is not looked at.
        if (options_.captcha && !captchaTokens_.remove(textOf(body, "turnstile_token")))
            return fail(400, "Security check failed, please try again");
        if (accountByEmail(email)) return fail(400, "This email is already registered");
        if (options_.emailVerify) {
            // The key is lower-cased as in sendEmailVerify, so the case of the address may differ
            // between the two requests. A matching code is erased and cannot serve again.
            const auto it = mailCodes_.find(email.toLower());
            if (it == mailCodes_.end() || it->second != textOf(body, "email_code").trimmed())
                return fail(400, "Incorrect email verification code");
            mailCodes_.erase(it);
        }
        const QString invite = textOf(body, "invite_code").trimmed();
        // An invite code is optional, but one that is given must belong to some account.
        if (!invite.isEmpty()) {
            bool known = false;
            for (const auto& a : accounts_)
                known = known || a->inviteCodes.contains(invite);
            if (!known) return fail(400, "The invite code does not exist");
        }
        // The reply has the same fields as a login, so a new user is signed in without a second
        // request.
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
        // A second request for the same address overwrites the first code, so only the newest one
        // works.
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
        // The id is copied out first because erasing the entry makes the iterator invalid.
        const qint64 accountId = it->second;
        const bool fresh = webLoginExpiry_[code] > nowSeconds();
        // Both maps lose the code before its age is judged, so a late code is used up as well and
        // no expiry entry is left behind.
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
        // The two flags come from the options that registration enforces, so the client asks for a
        // mail code or a captcha exactly when they will be checked.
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

// The record sent by /user/getSubscribe. Fields that hang on a plan are null when the account has
// none. The uuid is the MD5 of the address as stored, so it stays the same from call to call
// without being kept anywhere.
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

// Settles an order and gives the account its plan. The balance checkout, the /pay/ page and
// /control/pay all end here, and each checks for status 0 first, because a second run would extend
// the plan again. Status 3 is set even when the plan is unknown; the account then stays as it was.
void Service::completeOrder(Account& account, Order& order) {
    const PlanDef* plan = planById(order.planId);
    order.status = 3;
    if (!plan) return;
    // Renewing the running plan adds to its end, and anything else starts now. With 10 days left
    // on plan 1, another month_price ends 40 days from now, while moving to plan 2 ends in 30. The
    // last test guards the dereference, since an active plan may have no end date.
    const qint64 from = planActive(account) && account.planId == plan->id && account.expiresAt
                            ? *account.expiresAt
                            : nowSeconds();
    // Usage goes back to zero for a new or lapsed plan and is kept on an early renewal. This has
    // to run before planId and expiresAt are overwritten, or the old plan could no longer be
    // compared.
    if (account.planId != plan->id || !planActive(account)) {
        account.upBytes = 0;
        account.downBytes = 0;
    }
    account.planId = plan->id;
    account.expiresAt = from + periodDays(order.period) * kDay;
    // The allowance is set and not added: plan 1 gives 100 times kGiB, whatever was there before.
    account.transferBytes = plan->trafficGb * kGiB;
}

// Writes the YAML profile by joining text. Entries and quoted names are collected in one pass, so
// each name in a group has its proxy. Names go between double quotes unescaped, so they must hold
// no quote or backslash.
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
    // "Auto" measures the nodes by fetching a path that route() answers with an empty 204.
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

// Access goes by the subscribe token in the query, not by a session, so a link works without
// signing in until /user/resetSecurity replaces the token.
HttpResponse Service::subscription(const HttpRequest& request) {
    const QString token = request.query.queryItemValue(QStringLiteral("token"));
    Account* account = nullptr;
    for (auto& a : accounts_)
        if (!token.isEmpty() && a->subscribeToken == token) account = a.get();
    if (!account) return fail(403, "The subscription token is not valid");
    if (!planActive(*account)) return fail(403, "The subscription has expired or the account has no plan");
    // The faulty replies come after the access checks, so only an account with an active plan
    // meets them. The "invalid" text is readable YAML whose values have the wrong types, which
    // tests more than the parser.
    if (subscriptionMode_ == QLatin1String("empty"))
        return HttpResponse::text(200, {}, "text/yaml; charset=utf-8");
    if (subscriptionMode_ == QLatin1String("invalid"))
        return HttpResponse::text(200, "proxies: this is not a list\nproxy-groups: 7\n",
                                  "text/yaml; charset=utf-8");
    HttpResponse r = HttpResponse::text(200, profileYaml(*account), "text/yaml; charset=utf-8");
    r.setHeader("Content-Disposition", "attachment; filename*=UTF-8''Zentorra");
    return r;
}

// Serves the one file named after latestVersion, whole or from an offset. Only the open form
// "bytes=N-" is honoured; other ranges, such as "bytes=0-99", get the full file with a 200.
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
    // If-Range names the version the client holds a part of. When it differs from the ETag, the
    // whole file is sent, so that new bytes are not joined to an old part.
    if (m.hasMatch() && (ifRange.isEmpty() || ifRange == etag)) {
        const qint64 from = m.captured(1).toLongLong();
        // Offsets count from 0, so the last valid one is size - 1. For a file of 1000 bytes, 400
        // gives "bytes 400-999/1000" with 600 bytes, and 1000 gives a 416.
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
    // The cut serves one full download and then switches itself off; -1 means none. Resumed
    // downloads do not pass here, so a client can fetch the rest after a cut.
    if (downloadCutAfter_ >= 0) {
        r.cutBodyAfter = downloadCutAfter_;
        downloadCutAfter_ = -1;
    }
    return r;
}

// Flips the lowest bit of one byte, for example 0x41 to 0x40, in a copy. The length and
// updateSha256_ stay as they were, so the damage shows only to a client that compares the digest.
// An offset outside the file changes nothing.
QByteArray Service::servedUpdateBytes() const {
    QByteArray bytes = updateBytes_;
    if (downloadCorruptAt_ >= 0 && downloadCorruptAt_ < bytes.size())
        bytes[downloadCorruptAt_] = char(bytes[downloadCorruptAt_] ^ 0x01);
    return bytes;
}

Json Service::manifest() const {
    // The doubled braces matter: a list of pairs that start with a string becomes an object, while
    // a single {"seq", 1} in that place would become an array.
    Json m{{"app_config", {{"seq", 1}}},
           {"platforms",
            {{"windows",
              {{"latest_version", options_.latestVersion.toStdString()},
               {"download_url",
                (originOf(0) + QStringLiteral("/downloads/quorvel-setup-%1.exe").arg(options_.latestVersion))
                    .toStdString()},
               {"sha256", updateSha256_.toStdString()},
               {"changelog", "- Sign-in over the stand-in service\n- Faster subscription import"}}}}}};
    // Overrides replace whole top-level fields and do not merge into them: one for "platforms"
    // must bring the complete block. A null removes the field, so {"app_config": null} yields a
    // manifest without it.
    for (auto it = manifestOverride_.begin(); it != manifestOverride_.end(); ++it) {
        if (it.value().is_null()) {
            m.erase(it.key());
        } else {
            m[it.key()] = it.value();
        }
    }
    return m;
}

} // namespace standin
