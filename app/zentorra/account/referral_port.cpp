/*
 * Answers the referral page by passing each call to access_, which supplies the API client and the
 * session's token to a lambda. The lambda builds a short-lived ZentorraReferral over the client's
 * transport and returns its task. Reads and the code creation name the value to give when no
 * request can be made, while withdrawals and transfers go through requestOutcome, whose failure
 * comes as an outcome.
 */
#include "zentorra/account/referral_port.h"

#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <utility>

namespace qv {

ClientReferralPort::ClientReferralPort(ZentorraAccess access) : access_(std::move(access)) {}

// The referral group is made per call over the client's transport, which the call holds; without a session
// the reads give none and the changes fail for want of one.
QCoro::Task<std::optional<ZentorraInviteData>> ClientReferralPort::fetchInviteData() {
    return access_.request<std::optional<ZentorraInviteData>>(
        [](ZentorraApi& api, const QString& token) {
            return ZentorraReferral(api.transport()).fetchInviteData(token);
        },
        std::nullopt);
}

QCoro::Task<bool> ClientReferralPort::generateInviteCode() {
    return access_.request<bool>(
        [](ZentorraApi& api, const QString& token) {
            // A false result covers both a missing session and a refused or failed creation.
            return ZentorraReferral(api.transport()).generateInviteCode(token);
        },
        false);
}

QCoro::Task<std::optional<qint64>> ClientReferralPort::fetchCommissionBalanceCents() {
    return access_.request<std::optional<qint64>>(
        [](ZentorraApi& api, const QString& token) {
            return ZentorraReferral(api.transport()).fetchCommissionBalanceCents(token);
        },
        std::nullopt);
}

QCoro::Task<std::optional<ZentorraCommConfig>> ClientReferralPort::fetchCommConfig() {
    return access_.request<std::optional<ZentorraCommConfig>>(
        [](ZentorraApi& api, const QString& token) {
            return ZentorraReferral(api.transport()).fetchCommConfig(token);
        },
        std::nullopt);
}

QCoro::Task<Outcome<void>> ClientReferralPort::withdraw(QString account, QString method) {
    // account and method are captured by value: this function returns its task before the request
    // is done, and its parameters go with it.
    return access_.requestOutcome<void>([account, method](ZentorraApi& api, const QString& token) {
        return ZentorraReferral(api.transport()).withdraw(token, account, method);
    });
}

QCoro::Task<Outcome<void>> ClientReferralPort::transferCommission(qint64 amountCents) {
    return access_.requestOutcome<void>([amountCents](ZentorraApi& api, const QString& token) {
        return ZentorraReferral(api.transport()).transferCommission(token, amountCents);
    });
}

QString ClientReferralPort::inviteBase() const {
    // Read anew on each call and not stored in the port.
    return zentorraInviteBase();
}

} // namespace qv
