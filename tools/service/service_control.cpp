// The control port: what tests and scripts/run.sh read of the service and the switches they turn.

#include "service.h"
#include "service_api.h"

#include <algorithm>
#include <stdexcept>

namespace standin {

// Tries the paths in order and answers with the first match. Branches that test the method fall
// through to the 404 when it differs, so a GET of /control/faults is "Not found" and not a 405.
// Anything thrown on the way becomes a 400 with the exception's text.
HttpResponse Service::handleControl(const HttpRequest& request) {
    HttpResponse response;
    const QString& path = request.path;
    const bool post = request.method == "POST";
    try {
        if (path == QLatin1String("/control/state")) {
            Json accounts = Json::array();
            // The session count is made by comparing each session's account id with this account,
            // so one that signed in twice shows 2.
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
            // This parse throws on malformed text, unlike bodyOf(), so a mistyped switch is
            // reported as a 400 and not taken for an empty body. The reply shows the faults as
            // they stand after the change.
            const Json body = Json::parse(request.body.toStdString());
            applyFaults(body);
            response = HttpResponse::json(200, dump(faultsJson()));
        } else if (path == QLatin1String("/control/requests") && request.method == "DELETE") {
            // This branch must stay ahead of the listing below, which has the same path and
            // accepts whatever method is left.
            log_.clear();
            response = HttpResponse::json(200, "{}");
        } else if (path == QLatin1String("/control/requests")) {
            // A missing or unreadable number counts as 0. The comparison is strict, so a caller
            // passes the last seq it has seen: since=12 returns entries from 13 on.
            const qint64 since = request.query.queryItemValue(QStringLiteral("since")).toLongLong();
            Json list = Json::array();
            for (const Json& e : log_)
                if (e.at("seq").get<qint64>() > since) list.push_back(e);
            response = HttpResponse::json(200, dump(Json{{"requests", list}}));
        } else if (path == QLatin1String("/control/mail")) {
            const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
            // sendEmailVerify stores codes under the lower-case address, so the lookup has to
            // lower it too. Reading leaves the code in place; registration is what uses it up.
            const auto it = mailCodes_.find(email.trimmed().toLower());
            response = it == mailCodes_.end()
                           ? fail(404, "No code was sent to that address")
                           : HttpResponse::json(200, dump(Json{{"email", email.toStdString()},
                                                               {"code", it->second.toStdString()}}));
        } else if (path == QLatin1String("/control/web-login-code") && post) {
            const Json body =
                request.body.isEmpty() ? Json::object() : Json::parse(request.body.toStdString());
            // Without an email the first account is taken, which relies on accounts_ having at
            // least one entry.
            Account* account =
                body.contains("email") ? accountByEmail(textOf(body, "email")) : accounts_.front().get();
            if (!account) throw std::invalid_argument("no such account");
            const QString code = randomHex(16);
            // The code and its end time live in two maps under the same key. Write both here, as
            // token2Login reads both and erases both.
            webLoginCodes_[code] = account->id;
            webLoginExpiry_[code] = nowSeconds() + 60;
            response = HttpResponse::json(200, dump(Json{{"code", code.toStdString()}, {"expires_in", 60}}));
        } else if (path == QLatin1String("/control/revoke-sessions") && post) {
            // Clears the sessions of all accounts at once, so /control/state then counts 0 for
            // each.
            sessions_.clear();
            response = HttpResponse::json(200, "{}");
        } else if (path == QLatin1String("/control/manifest") && post) {
            const Json body = Json::parse(request.body.toStdString());
            if (!body.is_object()) throw std::invalid_argument("the manifest override must be an object");
            // Overrides add up over calls: a key sent again replaces its earlier value, and the
            // others stay. A null is stored as well, since manifest() takes it as the order to
            // leave that field out.
            for (auto it = body.begin(); it != body.end(); ++it)
                manifestOverride_[it.key()] = it.value();
            response = HttpResponse::json(200, dump(manifest()));
        } else if (path == QLatin1String("/control/pay") && post) {
            const QString tradeNo = textOf(Json::parse(request.body.toStdString()), "trade_no");
            bool found = false;
            // The caller names no account, so the orders of all accounts are searched. Only status
            // 0 matches, and completeOrder() moves it to 3, so paying the same order twice gives a
            // 404 the second time.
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
            // Only the id is required; the other fields get defaults, so a posted {"id": 7} is
            // listed with the present time, empty texts and no tags.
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
