/*
 * Reads the support endpoints' JSON into records and sends ticket replies, closings and feedback.
 * The fetch operations log an exception and give an empty list, none or false, while the load
 * operations go through readList and return an outcome. Replies and feedback turn both a refusal
 * and an exception into an outcome with a text to show. The record readers go through lenient
 * member lookups, so an absent field does not cost the whole record. Feedback alone loops,
 * resending only after failures that leave no doubt about a duplicate ticket.
 */
#include "zentorra/support/zentorra_support.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "zentorra/client/zentorra_transport.h"

#include <nlohmann/json.hpp>

namespace qv {

using namespace zentorra_reply;
using zentorra::_b;
using zentorra::_i;
using zentorra::_iOpt;
using zentorra::_text;

namespace {

// A non-object or a missing key gives a shared static null, so callers can test the type or
// convert without a check first; const operator[] on a missing key would be undefined. A found
// member is returned by reference into object and is valid only as long as that is.
const Json& supportMember(const Json& object, std::string_view key) {
    static const Json null;
    if (!object.is_object()) return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

qint64 supportInt(const Json& object, std::string_view key) {
    return _i(supportMember(object, key));
}

template <typename R>
QCoro::Task<QList<R>> supportList(ZentorraTransport& transport, QString path, QString token,
                                  R (*read)(const Json&)) {
    // The try covers the decoding as well as the request, so a malformed reply also ends as a
    // logged failure and an empty list.
    try {
        auto trying = transport.request(path, ZentorraRequest::signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        co_return listOf<R>(reply, read);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return QList<R>{};
}

// Failures the request cannot have survived on the service's side: it never got there whole.
bool feedbackMayRetry(ZentorraNetErrorKind kind) {
    // Kinds not listed are not resent, so a kind added later stays without retry until it is put
    // here on purpose.
    switch (kind) {
    case ZentorraNetErrorKind::connectTimeout:
    case ZentorraNetErrorKind::connectionError:
    case ZentorraNetErrorKind::sendTimeout:
    case ZentorraNetErrorKind::other:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- records -------------------------------------------------------------------------------------------

ZentorraTrafficLog ZentorraTrafficLog::fromJson(const Json& data) {
    // Filled by position: record time, upload, download. All three are qint64, so a changed field
    // order in the struct would swap values without a compile error.
    return {supportInt(data, "record_at"), supportInt(data, "u"), supportInt(data, "d")};
}

// Also filled by position, in the struct's order: text, own-message flag, time. A missing text
// becomes an empty string.
ZentorraTicketMessage ZentorraTicketMessage::fromJson(const Json& data) {
    return {_text(data, "message").value_or(QString()), _b(supportMember(data, "is_me")),
            supportInt(data, "created_at")};
}

ZentorraTicket ZentorraTicket::fromJson(const Json& data) {
    ZentorraTicket t;
    t.id = supportInt(data, "id");
    t.subject = _text(data, "subject").value_or(QString());
    t.status = int(supportInt(data, "status"));
    t.replyStatus = int(supportInt(data, "reply_status"));
    t.openedAt = supportInt(data, "created_at");
    // Here "message" is the conversation array, while inside each entry the same key holds the
    // text. Without an array the ticket simply has no messages, and entries that are not objects
    // are skipped.
    if (const Json& messages = supportMember(data, "message"); messages.is_array())
        for (const Json& m : messages)
            if (m.is_object()) t.messages << ZentorraTicketMessage::fromJson(m);
    return t;
}

ZentorraNotice ZentorraNotice::fromJson(const Json& data) {
    ZentorraNotice n;
    n.id = supportInt(data, "id");
    n.title = _text(data, "title").value_or(QString());
    n.content = _text(data, "content").value_or(QString());
    // Kept optional instead of falling back to 0, so that a missing date stays distinguishable;
    // the unread check tests for it.
    n.createdAt = _iOpt(data, "created_at");
    // Null tags are dropped; the others are taken as text, whatever their JSON type.
    if (const Json& tags = supportMember(data, "tags"); tags.is_array())
        for (const Json& tag : tags)
            if (!tag.is_null()) n.tags << textOf(tag);
    return n;
}

// ---- operations ----------------------------------------------------------------------------------------

QCoro::Task<QList<ZentorraTrafficLog>> ZentorraSupport::fetchTrafficLog(QString token) {
    return supportList<ZentorraTrafficLog>(*transport_, QStringLiteral("/user/stat/getTrafficLog"), token,
                                           &ZentorraTrafficLog::fromJson);
}

QCoro::Task<QList<ZentorraTicket>> ZentorraSupport::fetchTickets(QString token) {
    return supportList<ZentorraTicket>(*transport_, QStringLiteral("/user/ticket/fetch"), token,
                                       &ZentorraTicket::fromJson);
}

// Uses the list's endpoint with an id, such as "/user/ticket/fetch?id=42", and expects an object
// as data. An array, missing data or an exception all give none, and only the exception is logged.
QCoro::Task<std::optional<ZentorraTicket>> ZentorraSupport::fetchTicketDetail(QString token,
                                                                              qint64 ticketId) {
    ZentorraTransport& transport = *transport_;
    try {
        auto trying = transport.request(QStringLiteral("/user/ticket/fetch?id=") + QString::number(ticketId),
                                        ZentorraRequest::signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        // Kept in a local because data may point into it while the ticket is being read.
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); data && data->is_object())
            co_return ZentorraTicket::fromJson(*data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// Success needs both status 200 and data in the envelope; a 200 without data is a refusal, with
// the retry text as fallback. Exceptions, including those from decoding the reply, go to failureOf
// after the handler has ended.
QCoro::Task<Outcome<void>> ZentorraSupport::replyTicket(QString token, qint64 ticketId, QString text) {
    ZentorraTransport& transport = *transport_;
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["id"] = ticketId;
        // toStdString gives UTF-8, the encoding the JSON library expects in its strings.
        body["message"] = text.toStdString();
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport.request(QStringLiteral("/user/ticket/reply"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (reply.status == 200 && dataOf(envelope)) co_return Outcome<void>();
        co_return refusalOf(envelope, currentAppLocalizations().ztSendFailedRetryComma());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureOf(failure,
                        [](const QString& d) { return currentAppLocalizations().ztSendFailedWith(d); });
}

// False covers a refusal and a network failure alike; only an exception leaves a log entry.
QCoro::Task<bool> ZentorraSupport::closeTicket(QString token, qint64 ticketId) {
    ZentorraTransport& transport = *transport_;
    try {
        Json body = Json::object();
        body["id"] = ticketId;
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport.request(QStringLiteral("/user/ticket/close"), o);
        const ZentorraReply reply = co_await std::move(trying);
        co_return reply.status == 200; // whatever the body says
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return false;
}

QCoro::Task<QList<ZentorraNotice>> ZentorraSupport::fetchNotices(QString token) {
    return supportList<ZentorraNotice>(*transport_, QStringLiteral("/user/notice/fetch"), token,
                                       &ZentorraNotice::fromJson);
}

// Same path and reader as fetchTrafficLog; only the helper differs, so a change to the endpoint
// has to be made in both. The same holds for the ticket and notice pairs below.
QCoro::Task<Outcome<QList<ZentorraTrafficLog>>> ZentorraSupport::loadTrafficLog(QString token) {
    return readList<ZentorraTrafficLog>(*transport_, QStringLiteral("/user/stat/getTrafficLog"), token,
                                        &ZentorraTrafficLog::fromJson);
}

QCoro::Task<Outcome<QList<ZentorraTicket>>> ZentorraSupport::loadTickets(QString token) {
    return readList<ZentorraTicket>(*transport_, QStringLiteral("/user/ticket/fetch"), token,
                                    &ZentorraTicket::fromJson);
}

QCoro::Task<Outcome<QList<ZentorraNotice>>> ZentorraSupport::loadNotices(QString token) {
    return readList<ZentorraNotice>(*transport_, QStringLiteral("/user/notice/fetch"), token,
                                    &ZentorraNotice::fromJson);
}

QCoro::Task<Outcome<ZentorraFeedbackDelivery>>
ZentorraSupport::submitFeedback(QString token, QString text, std::function<void(int, int)> onRetry,
                                QString subject) {
    ZentorraTransport& transport = *transport_;
    // Built once for all attempts, so each one sends the same subject and text.
    Json body = Json::object();
    body["subject"] = subject.toStdString();
    body["level"] = 1;
    body["message"] = text.toStdString();
    // With three connect timeouts, attempt 1 fails, onRetry(2, 3) is called and 3 s pass, attempt
    // 2 fails, onRetry(3, 3) is called and 3 s pass, then attempt 3 fails and its network failure
    // is returned.
    for (int attempt = 1;; ++attempt) {
        // Declared inside the loop, so that no kind or exception of an earlier attempt is left
        // over.
        std::exception_ptr failure;
        std::optional<ZentorraNetErrorKind> netKind;
        try {
            // body is copied here, not moved as in replyTicket: a moved body would leave the next
            // attempt without its content.
            const ZentorraRequest o = ZentorraRequest::signedInChange(token, body);
            auto trying = transport.request(QStringLiteral("/user/ticket/save"), o);
            const ZentorraReply reply = co_await std::move(trying);
            const Json envelope = envelopeOf(reply);
            // An answer is never tried again.
            if (reply.status == 200 && dataOf(envelope)) co_return ZentorraFeedbackDelivery::filed;
            co_return refusalOf(envelope, currentAppLocalizations().ztSubmitFailedRetry());
        } catch (const ZentorraNetError& e) {
            failure = std::current_exception();
            netKind = e.kind();
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached only after an exception, as both kinds of answer return inside the try. One that
        // is not a network error, such as a failure while decoding, ends the loop, since the
        // request may already have been handled.
        if (!netKind)
            co_return failureOf(
                failure, [](const QString& d) { return currentAppLocalizations().ztSubmitFailedWith(d); });
        // Tested before the retry rule, which would turn this timeout into a plain failure and
        // invite the user to send again.
        if (*netKind == ZentorraNetErrorKind::receiveTimeout) {
            // It may have reached the service: a second ticket would be a duplicate.
            logNetFailure(failure);
            co_return ZentorraFeedbackDelivery::maybeFiled;
        }
        // A kind that may not be retried ends on its first occurrence; the others end once attempt
        // reaches 3.
        if (!feedbackMayRetry(*netKind) || attempt >= kFeedbackAttempts) co_return networkFailure(failure);
        if (onRetry) onRetry(attempt + 1, kFeedbackAttempts);
        // The wait stands outside the catch blocks because co_await is not allowed in a handler;
        // this is also why the exception is stored first.
        co_await sleepFor(kFeedbackRetryDelayMs);
    }
}

} // namespace qv
