#pragma once

// The shop's endpoint group over the API's transport: plans, orders and payment. The reading operations give
// an empty value on failure (the load* ones its failure, for a screen that tells a failure from an empty
// list), the changing ones an outcome whose failure has its kind and the text to show. The transport (the API
// client) must outlive each operation; this object may go once an operation has started.

#include "zentorra/client/zentorra_records.h"
#include "zentorra/client/zentorra_transport.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

class ZentorraShop {
public:
    explicit ZentorraShop(ZentorraTransport& transport) : transport_(&transport) {}

    QCoro::Task<QList<ZentorraPlan>> fetchPlans(QString token);
    // The placed order's number.
    QCoro::Task<Outcome<QString>> createOrder(QString token, qint64 planId, QString period,
                                              bool confirmReplace);
    QCoro::Task<Outcome<ZentorraCheckout>> checkout(QString token, QString tradeNo, qint64 methodId);
    QCoro::Task<std::optional<int>> checkOrder(QString token, QString tradeNo);
    QCoro::Task<bool> cancelOrder(QString token, QString tradeNo);
    QCoro::Task<QList<ZentorraOrder>> fetchOrders(QString token);
    QCoro::Task<QList<ZentorraPayMethod>> fetchPaymentMethods(QString token);
    // The plans and the orders for a screen that tells a failure from an empty list: a failed read is the
    // outcome's failure, with its kind and a text to show (zentorra_reply::readList).
    QCoro::Task<Outcome<QList<ZentorraPlan>>> loadPlans(QString token);
    QCoro::Task<Outcome<QList<ZentorraOrder>>> loadOrders(QString token);

private:
    // The "data" list of a reading call; empty on any failure.
    template <typename R>
    QCoro::Task<QList<R>> fetchList(QString path, QString token, R (*read)(const Json&));

    ZentorraTransport* transport_;
};

} // namespace qv
