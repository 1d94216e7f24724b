#pragma once

// What the support screens reach of the service: the tickets and their conversations, the notices, the
// feedback filed as a ticket, the customer-service pages and what their certificates may chain to, the
// service's support links, and the default browser for addresses off those pages. The port signs its
// requests with the session's token itself.

#include "models/outcome.h"
#include "zentorra/client/zentorra_records.h"
#include "zentorra/session/session_access.h"
#include "zentorra/support/zentorra_support.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace qv {

class SupportPort {
public:
    virtual ~SupportPort() = default;

    // A failed read of the two lists is its outcome's failure, with its kind and a text to show.
    virtual QCoro::Task<Outcome<QList<ZentorraTicket>>> loadTickets() = 0;
    virtual QCoro::Task<std::optional<ZentorraTicket>> fetchTicketDetail(qint64 ticketId) = 0;
    virtual QCoro::Task<Outcome<void>> replyTicket(qint64 ticketId, QString text) = 0;
    virtual QCoro::Task<bool> closeTicket(qint64 ticketId) = 0;
    virtual QCoro::Task<Outcome<QList<ZentorraNotice>>> loadNotices() = 0;
    // Tried again by itself while the service cannot have seen it; onRetry hears each further attempt.
    virtual QCoro::Task<Outcome<ZentorraFeedbackDelivery>>
    submitFeedback(QString text, std::function<void(int attempt, int of)> onRetry, QString subject) = 0;
    // Opens an address in the default browser: false when nothing could open it.
    virtual QCoro::Task<bool> openExternalUrl(QUrl url) = 0;
    // The customer-service pages in the order to try them: the remote configuration's, then the built-in
    // ones not already listed.
    virtual QStringList csHosts() const = 0;
    // The authorities a page at url may chain to besides the system's.
    virtual QList<QSslCertificate> extraAuthoritiesFor(const QUrl& url) const = 0;
    // The Telegram support channel and the official site: the remote configuration's, else the built-in.
    virtual QUrl telegramUrl() const = 0;
    virtual QUrl officialSiteUrl() const = 0;
    // The client's version as the customer-service pages are told it: the package's "version+build", the
    // plain version without a build; empty while unknown.
    virtual QString appVersion() const = 0;
    // The seen marker of the notices (the highest id the user has seen), kept across runs: the stored one,
    // else firstSeen, stored now. None when nothing is remembered (no preference store).
    virtual std::optional<qint64> seenNotice(qint64 firstSeen) = 0;
    // Raises the stored marker to id; it never goes down.
    virtual void raiseSeenNotice(qint64 id) = 0;
};

inline constexpr char kZentorraNoticeSeenKey[] = "zentorra_notice_seen_id";

// The port over the service client and the session.
class ClientSupportPort final : public SupportPort {
public:
    // opener opens an address in the default browser (the desktop's opener in the client).
    ClientSupportPort(ZentorraAccess access, std::function<QCoro::Task<bool>(QUrl)> opener);

    QCoro::Task<Outcome<QList<ZentorraTicket>>> loadTickets() override;
    QCoro::Task<std::optional<ZentorraTicket>> fetchTicketDetail(qint64 ticketId) override;
    QCoro::Task<Outcome<void>> replyTicket(qint64 ticketId, QString text) override;
    QCoro::Task<bool> closeTicket(qint64 ticketId) override;
    QCoro::Task<Outcome<QList<ZentorraNotice>>> loadNotices() override;
    QCoro::Task<Outcome<ZentorraFeedbackDelivery>>
    submitFeedback(QString text, std::function<void(int, int)> onRetry, QString subject) override;
    QCoro::Task<bool> openExternalUrl(QUrl url) override;
    QStringList csHosts() const override;
    QList<QSslCertificate> extraAuthoritiesFor(const QUrl& url) const override;
    QUrl telegramUrl() const override;
    QUrl officialSiteUrl() const override;
    QString appVersion() const override;
    std::optional<qint64> seenNotice(qint64 firstSeen) override;
    void raiseSeenNotice(qint64 id) override;

private:
    ZentorraAccess access_;
    std::function<QCoro::Task<bool>(QUrl)> opener_;
};

} // namespace qv
