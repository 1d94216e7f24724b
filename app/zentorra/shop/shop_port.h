#pragma once

// What the shop's screens reach of the service: the plans, the balance, the orders and their payment, and the
// placement of an order with its recovery. The port signs its requests with the session's token itself.

#include "models/error.h"
#include "models/outcome.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/session/session_access.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace qv {

// What one attempt at an order came to short of a refusal that stands (which is the outcome's failure, with
// the text of why, as the service or the client wrote it).
struct ZentorraOrderPlacement {
    enum class Kind {
        placed,              // tradeNo is the order to pay
        needsReplaceConfirm, // the account's active plan would be replaced: text is the service's question
        pendingOrder, // an older order waits for payment: pending is the first of them, text the refusal
    };
    Kind kind = Kind::placed;
    QString tradeNo;
    QString text;
    std::optional<ZentorraOrder> pending;
    bool operator==(const ZentorraOrderPlacement&) const = default;
};

// What the user answered so far while placing one order. Each recovery happens at most once, so a placement
// ends after three attempts at the most.
struct ZentorraOrderRecovery {
    bool replaceConfirmed = false; // the next attempt replaces the active plan
    bool oldCancelled = false;     // the older unpaid order was cancelled
};

class ShopPort {
public:
    virtual ~ShopPort() = default;

    // A failed read of a list is its outcome's failure, with its kind and a text to show; the balance is none
    // when unknown.
    virtual QCoro::Task<Outcome<QList<ZentorraPlan>>> loadPlans() = 0;
    virtual QCoro::Task<std::optional<qint64>> fetchBalanceCents() = 0;
    virtual QCoro::Task<Outcome<QList<ZentorraOrder>>> loadOrders() = 0;
    // One request for an order, as the service answers it: the placed order's number.
    virtual QCoro::Task<Outcome<QString>> createOrder(qint64 planId, QString period, bool confirmReplace) = 0;
    virtual QCoro::Task<bool> cancelOrder(QString tradeNo) = 0;
    virtual QCoro::Task<QList<ZentorraPayMethod>> fetchPaymentMethods() = 0;
    virtual QCoro::Task<Outcome<ZentorraCheckout>> checkout(QString tradeNo, qint64 methodId) = 0;
    virtual QCoro::Task<std::optional<int>> checkOrder(QString tradeNo) = 0;
    // Opens a payment address outside the client, with the desktop's handler for its scheme; false when
    // nothing could open it.
    virtual QCoro::Task<bool> openPaymentAddress(QUrl url) = 0;

    // One attempt at an order of the plan for the period, its refusal read with what the user answered so
    // far: the service's two refusals the client recovers from (an active plan, an older unpaid order) come
    // back as such, every other refusal with its text unchanged. For an unpaid order it reads the orders.
    QCoro::Task<Outcome<ZentorraOrderPlacement>> placeOrder(ZentorraPlan plan, ZentorraPlanPeriod period,
                                                            ZentorraOrderRecovery recovery = {});
};

// The port over the service client and the session.
class ClientShopPort final : public ShopPort {
public:
    // opener opens a payment address (the desktop's opener in the client).
    ClientShopPort(ZentorraAccess access, std::function<QCoro::Task<bool>(QUrl)> opener);

    QCoro::Task<Outcome<QList<ZentorraPlan>>> loadPlans() override;
    QCoro::Task<std::optional<qint64>> fetchBalanceCents() override;
    QCoro::Task<Outcome<QList<ZentorraOrder>>> loadOrders() override;
    QCoro::Task<Outcome<QString>> createOrder(qint64 planId, QString period, bool confirmReplace) override;
    QCoro::Task<bool> cancelOrder(QString tradeNo) override;
    QCoro::Task<QList<ZentorraPayMethod>> fetchPaymentMethods() override;
    QCoro::Task<Outcome<ZentorraCheckout>> checkout(QString tradeNo, qint64 methodId) override;
    QCoro::Task<std::optional<int>> checkOrder(QString tradeNo) override;
    QCoro::Task<bool> openPaymentAddress(QUrl url) override;

private:
    ZentorraAccess access_;
    std::function<QCoro::Task<bool>(QUrl)> opener_;
};

} // namespace qv
