#pragma once

// The referral group: the commission settings, the commission balance, invite codes and their figures, and
// moving the commission out (a withdrawal, which the service files as a ticket) or to the account balance.
// Like every endpoint group it never raises: reads give none on failure, changes an outcome whose failure has
// its kind and the text to show.

#include "models/json_fwd.h"
#include "models/outcome.h"
#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class ZentorraTransport;

// The "data" object of "/user/comm/config".
struct ZentorraCommConfig {
    QStringList withdrawMethods;
    bool withdrawClosed = false;
    std::optional<qint64> minWithdrawCents; // none: no minimum
    std::optional<double> feePercent;       // the withdrawal fee

    // The rate left after the withdrawal fee, rounded half away from zero; none without a fee or a rate.
    std::optional<qint64> settlePercent(qint64 ratePercent) const;

    static ZentorraCommConfig fromJson(const Json& data);
    bool operator==(const ZentorraCommConfig&) const = default;
};

// The "data" object of "/user/invite/fetch": the codes and the "stat" figures.
struct ZentorraInviteData {
    QStringList codes;
    qint64 invitedCount = 0;
    qint64 availableCents = 0; // may be withdrawn or transferred
    qint64 secondStat = 0;     // carried, not shown
    qint64 pendingCents = 0;   // not yet settled
    qint64 ratePercent = 0;

    std::optional<QString> firstCode() const;
    // A copy with the available commission replaced (the account's own balance); none changes nothing.
    ZentorraInviteData withAvailable(std::optional<qint64> cents) const;

    static ZentorraInviteData fromJson(const Json& data);
    bool operator==(const ZentorraInviteData&) const = default;
};

// The group's operations over the API's transport. The transport (the API client) must outlive each
// operation; this object may go once an operation has started.
class ZentorraReferral {
public:
    explicit ZentorraReferral(ZentorraTransport& transport) : transport_(&transport) {}

    QCoro::Task<std::optional<ZentorraCommConfig>> fetchCommConfig(QString token);
    QCoro::Task<std::optional<qint64>> fetchCommissionBalanceCents(QString token);
    QCoro::Task<bool> generateInviteCode(QString token);
    QCoro::Task<std::optional<ZentorraInviteData>> fetchInviteData(QString token);
    QCoro::Task<Outcome<void>> withdraw(QString token, QString account, QString method);
    QCoro::Task<Outcome<void>> transferCommission(QString token, qint64 amountCents);

private:
    ZentorraTransport* transport_;
};

} // namespace qv
