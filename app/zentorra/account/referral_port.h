#pragma once

// What the referral page reaches of the service: the invite figures and codes, the commission and its
// withdrawal or transfer, and the address the referral link is made from. The port signs its requests with
// the session's token itself.

#include "models/outcome.h"
#include "zentorra/account/zentorra_referral.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/session/session_access.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class ReferralPort {
public:
    virtual ~ReferralPort() = default;

    // Reads give none when unknown; a change that did not go through is its outcome's failure.
    virtual QCoro::Task<std::optional<ZentorraInviteData>> fetchInviteData() = 0;
    virtual QCoro::Task<bool> generateInviteCode() = 0;
    virtual QCoro::Task<std::optional<qint64>> fetchCommissionBalanceCents() = 0;
    virtual QCoro::Task<std::optional<ZentorraCommConfig>> fetchCommConfig() = 0;
    virtual QCoro::Task<Outcome<void>> withdraw(QString account, QString method) = 0;
    virtual QCoro::Task<Outcome<void>> transferCommission(qint64 amountCents) = 0;
    // The address the referral link is made from (the remote configuration's when it sent one).
    virtual QString inviteBase() const = 0;
};

// The port over the service client and the session.
class ClientReferralPort final : public ReferralPort {
public:
    explicit ClientReferralPort(ZentorraAccess access);

    QCoro::Task<std::optional<ZentorraInviteData>> fetchInviteData() override;
    QCoro::Task<bool> generateInviteCode() override;
    QCoro::Task<std::optional<qint64>> fetchCommissionBalanceCents() override;
    QCoro::Task<std::optional<ZentorraCommConfig>> fetchCommConfig() override;
    QCoro::Task<Outcome<void>> withdraw(QString account, QString method) override;
    QCoro::Task<Outcome<void>> transferCommission(qint64 amountCents) override;
    QString inviteBase() const override;

private:
    ZentorraAccess access_;
};

} // namespace qv
