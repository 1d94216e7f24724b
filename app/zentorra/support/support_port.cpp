#include "zentorra/support/support_port.h"

#include "l10n/app_localizations.h"
#include "models/error.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <memory>
#include <utility>

namespace qv {

ClientSupportPort::ClientSupportPort(ZentorraAccess access, std::function<QCoro::Task<bool>(QUrl)> opener)
    : access_(std::move(access)), opener_(std::move(opener)) {}

// Each call holds the client of its start for its whole wait. Without a session the lists raise and the
// other calls fail.
QCoro::Task<QList<ZentorraTicket>> ClientSupportPort::loadTickets() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) throw AppError(ErrorKind::refused, currentAppLocalizations().ztNotSignedIn());
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraSupport(api->transport()).loadTickets(*token);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<ZentorraTicket>> ClientSupportPort::fetchTicketDetail(qint64 ticketId) {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return std::nullopt;
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraSupport(api->transport()).fetchTicketDetail(*token, ticketId);
    co_return co_await std::move(asking);
}

QCoro::Task<ZentorraActionResult> ClientSupportPort::replyTicket(qint64 ticketId, QString text) {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return ZentorraActionResult{currentAppLocalizations().ztNotSignedIn(), false};
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto replying = ZentorraSupport(api->transport()).replyTicket(*token, ticketId, std::move(text));
    co_return co_await std::move(replying);
}

QCoro::Task<bool> ClientSupportPort::closeTicket(qint64 ticketId) {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) co_return false;
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto closing = ZentorraSupport(api->transport()).closeTicket(*token, ticketId);
    co_return co_await std::move(closing);
}

QCoro::Task<QList<ZentorraNotice>> ClientSupportPort::loadNotices() {
    const std::optional<QString> token = access_.signedInToken();
    if (!token) throw AppError(ErrorKind::refused, currentAppLocalizations().ztNotSignedIn());
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto asking = ZentorraSupport(api->transport()).loadNotices(*token);
    co_return co_await std::move(asking);
}

QCoro::Task<ZentorraFeedbackResult>
ClientSupportPort::submitFeedback(QString text, std::function<void(int, int)> onRetry, QString subject) {
    const std::optional<QString> token = access_.signedInToken();
    if (!token)
        co_return ZentorraFeedbackResult{false, currentAppLocalizations().ztSignInBeforeFeedback(), false};
    const std::shared_ptr<ZentorraApi> api = access_.api();
    auto sending = ZentorraSupport(api->transport())
                       .submitFeedback(*token, std::move(text), std::move(onRetry), std::move(subject));
    co_return co_await std::move(sending);
}

QCoro::Task<bool> ClientSupportPort::openExternalUrl(QUrl url) {
    if (!opener_) co_return false;
    auto opening = opener_(std::move(url));
    co_return co_await std::move(opening);
}

QStringList ClientSupportPort::csHosts() const {
    return zentorraCsHosts();
}

QList<QSslCertificate> ClientSupportPort::extraAuthoritiesFor(const QUrl& url) const {
    return zentorraExtraAuthoritiesFor(url);
}

QUrl ClientSupportPort::telegramUrl() const {
    return QUrl(zentorraTelegramUrl());
}

QUrl ClientSupportPort::officialSiteUrl() const {
    return QUrl(zentorraOfficialSiteUrl());
}

} // namespace qv
