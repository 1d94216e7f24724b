#pragma once

// The support group: the account's daily traffic log, support tickets with their conversations, the
// service's notices, and the feedback form's ticket, which tries again by itself while the service could
// not have seen it. Like every endpoint group it never raises: reads give none or an empty list on failure
// (an empty answer and a failure look alike), changes an outcome whose failure has its kind and the text to
// show.

#include "models/json_fwd.h"
#include "models/outcome.h"
#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

class ZentorraTransport;

// One day of "/user/stat/getTrafficLog".
struct ZentorraTrafficLog {
    qint64 recordedAt = 0; // seconds since the epoch of the day
    qint64 uploadBytes = 0;
    qint64 downloadBytes = 0;

    static ZentorraTrafficLog fromJson(const Json& data);
    bool operator==(const ZentorraTrafficLog&) const = default;
};

struct ZentorraTicketMessage {
    QString message;
    bool fromMe = false;
    qint64 sentAt = 0;

    static ZentorraTicketMessage fromJson(const Json& data);
    bool operator==(const ZentorraTicketMessage&) const = default;
};

// A ticket of the list, or one ticket with its conversation.
struct ZentorraTicket {
    qint64 id = 0;
    QString subject;
    int status = 0;
    int replyStatus = 0;
    qint64 openedAt = 0;
    QList<ZentorraTicketMessage> messages;

    static ZentorraTicket fromJson(const Json& data);
    bool operator==(const ZentorraTicket&) const = default;
};

// One announcement of "/user/notice/fetch"; its content is HTML.
struct ZentorraNotice {
    qint64 id = 0;
    QString title;
    QString content;
    std::optional<qint64> createdAt;
    QStringList tags;

    static ZentorraNotice fromJson(const Json& data);
    bool operator==(const ZentorraNotice&) const = default;
};

// Feedback the service did not refuse: filed, or sent without an answer in time, so that it may have been.
enum class ZentorraFeedbackDelivery { filed, maybeFiled };

// The group's operations over the API's transport. The transport (the API client) must outlive each
// operation; this object may go once an operation has started.
class ZentorraSupport {
public:
    static constexpr int kFeedbackAttempts = 3;
    static constexpr qint64 kFeedbackRetryDelayMs = 3'000;

    explicit ZentorraSupport(ZentorraTransport& transport) : transport_(&transport) {}

    QCoro::Task<QList<ZentorraTrafficLog>> fetchTrafficLog(QString token);
    QCoro::Task<QList<ZentorraTicket>> fetchTickets(QString token);
    QCoro::Task<std::optional<ZentorraTicket>> fetchTicketDetail(QString token, qint64 ticketId);
    QCoro::Task<Outcome<void>> replyTicket(QString token, qint64 ticketId, QString text);
    QCoro::Task<bool> closeTicket(QString token, qint64 ticketId);
    QCoro::Task<QList<ZentorraNotice>> fetchNotices(QString token);
    // The same three lists for a screen that tells a failure from an empty list: a failed read is the
    // outcome's failure, with its kind and a text to show.
    QCoro::Task<Outcome<QList<ZentorraTrafficLog>>> loadTrafficLog(QString token);
    QCoro::Task<Outcome<QList<ZentorraTicket>>> loadTickets(QString token);
    QCoro::Task<Outcome<QList<ZentorraNotice>>> loadNotices(QString token);
    // Files text as a ticket. A request that cannot have reached the service is tried again after 3 s, up to
    // three attempts in all; onRetry(attempt, 3) is told before each new attempt.
    QCoro::Task<Outcome<ZentorraFeedbackDelivery>>
    submitFeedback(QString token, QString text, std::function<void(int attempt, int of)> onRetry,
                   QString subject);

private:
    ZentorraTransport* transport_;
};

} // namespace qv
