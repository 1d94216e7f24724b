#include "zentorra/account/referral_port.h"

#include "l10n/app_localizations.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <memory>
#include <utility>

namespace qv {

ClientReferralPort::ClientReferralPort(ZentorraAccess access) : access_(std::move(access)) {}

// The referral group is made per call over the client's transport, which the call holds; without a session
// the reads give none and the changes fail.
QCoro::Task<std::optional<ZentorraInviteData>> ClientReferralPort::fetchInviteData() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return std::nullopt;
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraReferral(api->transport()).fetchInviteData(*token);
    co_return co_await std::move(asking);
}

QCoro::Task<bool> ClientReferralPort::generateInviteCode() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return false;
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto making = ZentorraReferral(api->transport()).generateInviteCode(*token);
    co_return co_await std::move(making);
}

QCoro::Task<std::optional<qint64>> ClientReferralPort::fetchCommissionBalanceCents() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return std::nullopt;
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraReferral(api->transport()).fetchCommissionBalanceCents(*token);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<ZentorraCommConfig>> ClientReferralPort::fetchCommConfig() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return std::nullopt;
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraReferral(api->transport()).fetchCommConfig(*token);
    co_return co_await std::move(asking);
}

QCoro::Task<ZentorraActionResult> ClientReferralPort::withdraw(QString account, QString method) {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return ZentorraActionResult{currentAppLocalizations().ztNotSignedIn(), false};
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraReferral(api->transport()).withdraw(*token, std::move(account), std::move(method));
    co_return co_await std::move(asking);
}

QCoro::Task<ZentorraActionResult> ClientReferralPort::transferCommission(qint64 amountCents) {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return ZentorraActionResult{currentAppLocalizations().ztNotSignedIn(), false};
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraReferral(api->transport()).transferCommission(*token, amountCents);
    co_return co_await std::move(asking);
}

QString ClientReferralPort::inviteBase() const {
    return zentorraInviteBase();
}

} // namespace qv
