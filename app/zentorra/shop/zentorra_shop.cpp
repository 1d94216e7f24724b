// The shop's endpoint group: plans, orders and payment.
#include "zentorra/shop/zentorra_shop.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"

namespace qv {

using namespace zentorra_reply;

// Uses the same path and the same period filter as loadPlans, so a change to the filter belongs in
// both. Like the other operations here it reads transport_ only before its first wait: a QCoro
// task starts running at the call, so ClientShopPort may build the ZentorraShop as a temporary
// that is gone by the time the reply comes.
QCoro::Task<QList<ZentorraPlan>> ZentorraShop::fetchPlans(QString token) {
    try {
        const ZentorraRequest o = ZentorraRequest::signedInRead(token);
        auto trying = transport_->request(QStringLiteral("/user/plan/fetch"), o);
        const ZentorraReply reply = co_await std::move(trying);
        QList<ZentorraPlan> plans;
        // A plan without periods is left out: an order is placed with a plan's id and a period's
        // key, so there would be nothing to order it by.
        for (const ZentorraPlan& plan : listOf<ZentorraPlan>(reply, &ZentorraPlan::fromJson))
            if (!plan.periods.isEmpty()) plans << plan;
        co_return plans;
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return QList<ZentorraPlan>{};
}

// A failed read is passed on untouched. An empty list in a successful outcome therefore means that
// no plan with a period came back.
QCoro::Task<Outcome<QList<ZentorraPlan>>> ZentorraShop::loadPlans(QString token) {
    auto reading = readList<ZentorraPlan>(*transport_, QStringLiteral("/user/plan/fetch"), std::move(token),
                                          &ZentorraPlan::fromJson);
    const Outcome<QList<ZentorraPlan>> all = co_await std::move(reading);
    if (!all.ok()) co_return all.failure();
    QList<ZentorraPlan> plans;
    for (const ZentorraPlan& plan : all.value())
        if (!plan.periods.isEmpty()) plans << plan;
    co_return plans;
}

// Not a coroutine: it hands on the task of readList, which gets the transport itself and needs
// nothing of this object.
QCoro::Task<Outcome<QList<ZentorraOrder>>> ZentorraShop::loadOrders(QString token) {
    return readList<ZentorraOrder>(*transport_, QStringLiteral("/user/order/fetch"), std::move(token),
                                   &ZentorraOrder::fromJson);
}

QCoro::Task<Outcome<QString>> ZentorraShop::createOrder(QString token, qint64 planId, QString period,
                                                        bool confirmReplace) {
    // Each path through the try block returns, so the code after the catch is reached only with an
    // exception held here.
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["plan_id"] = planId;
        body["period"] = period.toStdString();
        // The key is left out rather than sent as 0. ShopPort::placeOrder first asks without it,
        // and sends it once the user has agreed to replace the active plan.
        if (confirmReplace) body["confirm_replace"] = 1;
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport_->request(QStringLiteral("/user/order/save"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // The number is accepted in two shapes: as the data itself, or as the trade_no of a data
        // object. Data of another type leaves tradeNo unset.
        if (const Json* data = dataOf(envelope); reply.status == 200 && data) {
            std::optional<QString> tradeNo;
            if (data->is_string())
                tradeNo = textOf(*data);
            else if (data->is_object())
                tradeNo = textAt(*data, "trade_no");
            // An empty number counts as none and falls through to the refusal, so a successful
            // outcome always holds a number that can be paid, checked or cancelled.
            if (tradeNo && !tradeNo->isEmpty()) co_return *tradeNo;
        }
        // placeOrder searches the text of this failure for the service's markers, so rewording it
        // here would break the recovery.
        co_return refusalOf(envelope, currentAppLocalizations().ztOrderFailedRetry());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureOf(failure,
                        [](const QString& d) { return currentAppLocalizations().ztOrderFailedWith(d); });
}

QCoro::Task<Outcome<ZentorraCheckout>> ZentorraShop::checkout(QString token, QString tradeNo,
                                                              qint64 methodId) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["trade_no"] = tradeNo.toStdString();
        body["method"] = methodId;
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport_->request(QStringLiteral("/user/order/checkout"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // Built ahead of the checks because it serves two cases: a status other than 200, and a
        // 200 whose data fits none of the shapes below.
        const Failure refused = refusalOf(envelope, currentAppLocalizations().ztPaymentStartFailed());
        if (reply.status != 200) co_return refused;
        const Json* data = dataOf(envelope);
        if (dataIsTrue(data)) co_return ZentorraCheckout::balance();
        if (data && data->is_string() && !data->get<std::string>().empty()) {
            // For plain text the type stands beside data in the envelope, and only a numeric 0
            // means a QR code. Type 0 gives qrcode; type 1, a type that is not a number, or none
            // at all gives url.
            const auto type = envelope.find("type");
            const bool qr = type != envelope.end() && type->is_number() && type->get<double>() == 0.0;
            co_return qr ? ZentorraCheckout::qrcode(textOf(*data)) : ZentorraCheckout::url(textOf(*data));
        }
        if (data && data->is_object()) {
            // The next name is tried only when the one before gave no value. An empty text also
            // ends the search, and the answer is then the refusal.
            std::optional<QString> value = textAt(*data, "data");
            if (!value) value = textAt(*data, "url");
            if (!value) value = textAt(*data, "qr_code");
            if (value && !value->isEmpty()) {
                const auto type = data->find("type");
                // Here the type stands inside data and a missing one counts as 0, so the default
                // is a QR code, the reverse of the plain text case above.
                const qint64 kind = type == data->end() ? 0 : zentorra::_i(*type);
                co_return kind == 0 ? ZentorraCheckout::qrcode(*value) : ZentorraCheckout::url(*value);
            }
        }
        co_return refused;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureOf(
        failure, [](const QString& d) { return currentAppLocalizations().ztPaymentStartFailedWith(d); });
}

// None comes only from an exception; a reply whose envelope has no data reads as 0. A caller that
// polls can thus tell a failed request from an answer.
QCoro::Task<std::optional<int>> ZentorraShop::checkOrder(QString token, QString tradeNo) {
    try {
        const ZentorraRequest o = ZentorraRequest::signedInRead(token);
        auto trying = transport_->request(QStringLiteral("/user/order/check?trade_no=") + tradeNo, o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const auto data = envelope.find("data");
        co_return int(data == envelope.end() ? 0 : zentorra::_i(*data));
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// The result is a bare bool, so the reason of a refusal does not reach the caller as it does from
// createOrder and checkout.
QCoro::Task<bool> ZentorraShop::cancelOrder(QString token, QString tradeNo) {
    Json body = Json::object();
    body["trade_no"] = tradeNo.toStdString();
    auto cancelling = changeWentThrough(*transport_, QStringLiteral("/user/order/cancel"),
                                        ZentorraRequest::signedInChange(token, std::move(body)));
    co_return co_await std::move(cancelling);
}

// The template's body is in this source file, so it can be used only from here, by the two
// functions below; a use from another source file would not link.
template <typename R>
QCoro::Task<QList<R>> ZentorraShop::fetchList(QString path, QString token, R (*read)(const Json&)) {
    try {
        auto trying = transport_->request(path, ZentorraRequest::signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        co_return listOf<R>(reply, read);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return QList<R>{};
}

QCoro::Task<QList<ZentorraOrder>> ZentorraShop::fetchOrders(QString token) {
    return fetchList<ZentorraOrder>(QStringLiteral("/user/order/fetch"), token, &ZentorraOrder::fromJson);
}

QCoro::Task<QList<ZentorraPayMethod>> ZentorraShop::fetchPaymentMethods(QString token) {
    return fetchList<ZentorraPayMethod>(QStringLiteral("/user/order/getPaymentMethod"), token,
                                        &ZentorraPayMethod::fromJson);
}

} // namespace qv
