#include "zentorra/shop/shop_port.h"

#include "l10n/app_localizations.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/shop/zentorra_shop.h"

#include <QStringView>

#include <exception>
#include <utility>

namespace qv {

namespace {

// The service's refusal for an account whose plan is active: its question, at the start of the message.
bool carriesActivePlanMarker(const QString& message) {
    qsizetype i = 0;
    while (i < message.size() && message.at(i).isSpace())
        ++i;
    return QStringView(message).mid(i).startsWith(u"你当前有生效中的订阅");
}

// The service's refusal while an older order is unpaid or being activated, in its two scripts and English.
bool carriesPendingMarker(const QString& message) {
    return message.contains(u"未付款或开通中") || message.contains(u"未付款或開通中") ||
           message.toLower().contains(u"unpaid or pending order");
}

} // namespace

QCoro::Task<Outcome<ZentorraOrderPlacement>>
ShopPort::placeOrder(ZentorraPlan plan, ZentorraPlanPeriod period, ZentorraOrderRecovery recovery) {
    using Kind = ZentorraOrderPlacement::Kind;
    auto placing = createOrder(plan.id, period.key, recovery.replaceConfirmed);
    const Outcome<QString> created = co_await std::move(placing);
    if (created.ok()) co_return ZentorraOrderPlacement{Kind::placed, created.value(), {}, std::nullopt};
    // A refusal without words reads as the order's failure; the want of a session has its kind's.
    Failure refusal = created.failure();
    if (refusal.text.isEmpty() && refusal.kind != ErrorKind::signedOut)
        refusal.text = currentAppLocalizations().ztOrderFailed();
    const QString message = refusal.text;
    if (!recovery.replaceConfirmed && carriesActivePlanMarker(message))
        co_return ZentorraOrderPlacement{Kind::needsReplaceConfirm, {}, message, std::nullopt};
    // Once the older order was cancelled, any refusal stands, another unpaid one too.
    if (recovery.oldCancelled || !carriesPendingMarker(message)) co_return refusal;

    // Unreadable orders hold no unpaid order: the order failed.
    auto listing = loadOrders();
    const Outcome<QList<ZentorraOrder>> orders = co_await std::move(listing);
    bool activating = false;
    for (const ZentorraOrder& o : orders.valueOr({})) {
        if (o.status == 0) co_return ZentorraOrderPlacement{Kind::pendingOrder, {}, message, o};
        activating = activating || o.status == 1;
    }
    const AppLocalizations& l = currentAppLocalizations();
    co_return Failure{ErrorKind::refused, activating ? l.ztOrderActivatingWait() : l.ztOrderFailed()};
}

ClientShopPort::ClientShopPort(ZentorraAccess access, std::function<QCoro::Task<bool>(QUrl)> opener)
    : access_(std::move(access)), opener_(std::move(opener)) {}

// Each call holds the client of its start for its whole wait: a test may seed another one meanwhile.
// Without a session the reads give nothing and the lists fail.
QCoro::Task<Outcome<QList<ZentorraPlan>>> ClientShopPort::loadPlans() {
    return access_.requestOutcome<QList<ZentorraPlan>>([](ZentorraApi& api, const QString& token) {
        return ZentorraShop(api.transport()).loadPlans(token);
    });
}

QCoro::Task<std::optional<qint64>> ClientShopPort::fetchBalanceCents() {
    return access_.request<std::optional<qint64>>(
        [](ZentorraApi& api, const QString& token) { return api.fetchBalanceCents(token); }, std::nullopt);
}

QCoro::Task<Outcome<QList<ZentorraOrder>>> ClientShopPort::loadOrders() {
    return access_.requestOutcome<QList<ZentorraOrder>>([](ZentorraApi& api, const QString& token) {
        return ZentorraShop(api.transport()).loadOrders(token);
    });
}

QCoro::Task<Outcome<QString>> ClientShopPort::createOrder(qint64 planId, QString period,
                                                          bool confirmReplace) {
    return access_.requestOutcome<QString>(
        [planId, period, confirmReplace](ZentorraApi& api, const QString& token) {
            return ZentorraShop(api.transport()).createOrder(token, planId, period, confirmReplace);
        });
}

QCoro::Task<bool> ClientShopPort::cancelOrder(QString tradeNo) {
    return access_.request<bool>(
        [tradeNo](ZentorraApi& api, const QString& token) {
            return ZentorraShop(api.transport()).cancelOrder(token, tradeNo);
        },
        false);
}

QCoro::Task<QList<ZentorraPayMethod>> ClientShopPort::fetchPaymentMethods() {
    return access_.request<QList<ZentorraPayMethod>>(
        [](ZentorraApi& api, const QString& token) {
            return ZentorraShop(api.transport()).fetchPaymentMethods(token);
        },
        {});
}

QCoro::Task<Outcome<ZentorraCheckout>> ClientShopPort::checkout(QString tradeNo, qint64 methodId) {
    return access_.requestOutcome<ZentorraCheckout>(
        [tradeNo, methodId](ZentorraApi& api, const QString& token) {
            return ZentorraShop(api.transport()).checkout(token, tradeNo, methodId);
        });
}

QCoro::Task<std::optional<int>> ClientShopPort::checkOrder(QString tradeNo) {
    return access_.request<std::optional<int>>(
        [tradeNo](ZentorraApi& api, const QString& token) {
            return ZentorraShop(api.transport()).checkOrder(token, tradeNo);
        },
        std::nullopt);
}

QCoro::Task<bool> ClientShopPort::openPaymentAddress(QUrl url) {
    if (!opener_) co_return false;
    auto opening = opener_(std::move(url));
    co_return co_await std::move(opening);
}

} // namespace qv
