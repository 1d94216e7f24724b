/*
 * Carries the support screens' calls to the service through the session. Each ticket, notice and
 * feedback call gives access_ a small function, which receives the API client and the token and
 * starts the request on a ZentorraSupport made on the spot. The links, hosts and extra authorities
 * come straight from the configuration functions and need no session. The seen marker of the
 * notices lives in the preference store, where seenNotice and raiseSeenNotice share one key.
 */
#include "zentorra/support/support_port.h"
#include "storage/preferences_store.h"

#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"

#include <utility>

namespace qv {

ClientSupportPort::ClientSupportPort(ZentorraAccess access, std::function<QCoro::Task<bool>(QUrl)> opener)
    : access_(std::move(access)), opener_(std::move(opener)) {}

// Each call holds the client of its start for its whole wait. Without a session nothing is sent: the lists
// and the changes fail, the reads give none.
QCoro::Task<Outcome<QList<ZentorraTicket>>> ClientSupportPort::loadTickets() {
    return access_.requestOutcome<QList<ZentorraTicket>>([](ZentorraApi& api, const QString& token) {
        return ZentorraSupport(api.transport()).loadTickets(token);
    });
}

QCoro::Task<std::optional<ZentorraTicket>> ClientSupportPort::fetchTicketDetail(qint64 ticketId) {
    return access_.request<std::optional<ZentorraTicket>>(
        [ticketId](ZentorraApi& api, const QString& token) {
            return ZentorraSupport(api.transport()).fetchTicketDetail(token, ticketId);
        },
        std::nullopt);
}

QCoro::Task<Outcome<void>> ClientSupportPort::replyTicket(qint64 ticketId, QString text) {
    // The arguments are captured by value: this function is no coroutine and returns the task at
    // once, so references to its parameters would dangle.
    return access_.requestOutcome<void>([ticketId, text](ZentorraApi& api, const QString& token) {
        return ZentorraSupport(api.transport()).replyTicket(token, ticketId, text);
    });
}

QCoro::Task<bool> ClientSupportPort::closeTicket(qint64 ticketId) {
    return access_.request<bool>(
        [ticketId](ZentorraApi& api, const QString& token) {
            return ZentorraSupport(api.transport()).closeTicket(token, ticketId);
        },
        false);
}

QCoro::Task<Outcome<QList<ZentorraNotice>>> ClientSupportPort::loadNotices() {
    return access_.requestOutcome<QList<ZentorraNotice>>([](ZentorraApi& api, const QString& token) {
        return ZentorraSupport(api.transport()).loadNotices(token);
    });
}

QCoro::Task<Outcome<ZentorraFeedbackDelivery>>
ClientSupportPort::submitFeedback(QString text, std::function<void(int, int)> onRetry, QString subject) {
    return access_.requestOutcome<ZentorraFeedbackDelivery>(
        [text, onRetry, subject](ZentorraApi& api, const QString& token) {
            return ZentorraSupport(api.transport()).submitFeedback(token, text, onRetry, subject);
        });
}

QCoro::Task<bool> ClientSupportPort::openExternalUrl(QUrl url) {
    // Calling an empty std::function throws, so a port without an opener answers false instead.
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

QString ClientSupportPort::appVersion() const {
    const std::optional<QString> v = access_.packageVersion ? access_.packageVersion() : std::nullopt;
    if (!v) return {};
    // A package without a build ends in a bare plus: "1.2.0+" becomes "1.2.0", while "1.2.0+45"
    // stays as it is.
    return v->endsWith(QLatin1Char('+')) ? v->chopped(1) : *v;
}

std::optional<qint64> ClientSupportPort::seenNotice(qint64 firstSeen) {
    PreferencesStore* store = access_.store ? access_.store() : nullptr;
    if (!store) return std::nullopt;
    const QString key = QString::fromLatin1(kZentorraNoticeSeenKey);
    // A stored marker wins over firstSeen. With nothing stored, firstSeen 12 is written and
    // returned; a later call with 15 still gives 12, and only raiseSeenNotice moves it.
    if (const std::optional<qint64> seen = store->getInt(key)) return seen;
    store->setInt(key, firstSeen);
    return firstSeen;
}

void ClientSupportPort::raiseSeenNotice(qint64 id) {
    PreferencesStore* store = access_.store ? access_.store() : nullptr;
    if (!store) return;
    const QString key = QString::fromLatin1(kZentorraNoticeSeenKey);
    // A missing marker counts as 0. With 12 stored, id 9 changes nothing and id 15 is written.
    if (store->getInt(key).value_or(0) < id) store->setInt(key, id);
}

} // namespace qv
