#pragma once

// The service's transport: one request tried over the panel origins of zentorraHosts() in fail-over order (a
// reply below 500 is returned, a transport failure moves on — for a request that changes something only when
// the first origin could not be reached at all — and when every origin failed the last failure is raised),
// the extra authority of the environment, the time-outs, the size caps and the reply's decoding. Endpoint
// groups (zentorra_api_*.cpp, and the classes of later groups) build their requests on it and read the
// envelope with the zentorra_reply helpers.

#include "models/error.h"
#include "models/outcome.h"
#include "zentorra/client/zentorra_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace qv {

enum class ZentorraNetErrorKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    certificate,
    cancelled,
    badStatus,
    connectionError,
    other,
};

// A decoded reply: its status and body. A body declared as JSON is decoded (an empty one is null); any
// other body is kept as text (isJson false, body a JSON string).
struct ZentorraReply {
    int status = 0;
    Json body;
    bool isJson = false;
};

// A transport failure of the API client. A reply of 500 or above (kind badStatus) keeps the reply.
class ZentorraNetError : public AppError {
public:
    ZentorraNetError(ZentorraNetErrorKind kind, const QString& description,
                     std::optional<ZentorraReply> reply = std::nullopt);
    ZentorraNetErrorKind kind() const { return kind_; }
    const std::optional<ZentorraReply>& reply() const { return reply_; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    static ErrorKind errorKindOf(ZentorraNetErrorKind kind);

    ZentorraNetErrorKind kind_;
    std::optional<ZentorraReply> reply_;
};

// The localised one-line reason of any failure; logs it (redacted) at warning level first.
QString zentorraNetErrorReason(std::exception_ptr error);
QString zentorraNetErrorReason(const std::exception& error);

// What the client is built from; the defaults are the client's own.
struct ZentorraApiSettings {
    // The origins of each call, read once at its start.
    std::function<QStringList()> hosts; // default: zentorraHosts
    qint64 connectTimeoutMs = 8'000;
    qint64 receiveTimeoutMs = 20'000;
    // Trusted besides the system's authorities (default: the file QUORVEL_ZENTORRA_CA_FILE names).
    std::optional<QList<QSslCertificate>> extraCaCertificates;
    // One line per host tried by a subscription download: host, success, detail (default: the run's fetch
    // log, zentorra_fetch_log.h).
    std::function<void(const QString& host, bool ok, const QString& detail)> fetchLog;
};

// How one request goes: its method and JSON body, extra headers, whether it may be repeated on the next
// origin once it may have reached the service, and whether a refusal (401/403) tries the next origin.
struct ZentorraRequest {
    QByteArray method = "GET";
    std::optional<Json> data;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool idempotent = true;
    bool retryOn401 = false;

    // A POST of body without a token.
    static ZentorraRequest post(Json body, bool idempotent);
    // A read by the signed-in user; a refusal tries the next origin unless told otherwise.
    static ZentorraRequest signedInRead(const QString& token, bool tryNextOnRefusal = true);
    // A change by the signed-in user: never repeated once it may have reached the service.
    static ZentorraRequest signedInChange(const QString& token, Json body);
};

// A reply as it came from one host: status, content type and body, not decoded.
struct ZentorraRawReply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

class ZentorraTransport {
public:
    explicit ZentorraTransport(ZentorraApiSettings settings);
    ~ZentorraTransport();
    ZentorraTransport(const ZentorraTransport&) = delete;
    ZentorraTransport& operator=(const ZentorraTransport&) = delete;

    const ZentorraApiSettings& settings() const { return settings_; }

    // One API request (path below "/api/v1"), tried over the origins in turn; the reply or the last failure.
    QCoro::Task<ZentorraReply> request(QString path, ZentorraRequest options);
    // One GET of url on its own host, without fail-over, with headers and a size cap; any status is a reply.
    QCoro::Task<ZentorraRawReply> fetch(QUrl url, QList<std::pair<QByteArray, QByteArray>> headers,
                                        qint64 maxBytes);

private:
    QCoro::Task<ZentorraReply> send(QString url, const ZentorraRequest& options);

    ZentorraApiSettings settings_;
    std::unique_ptr<QNetworkAccessManager> http_;
};

// Reading the service's envelope ({"data": ..., "message": ...}) and turning failures into texts.
namespace zentorra_reply {
// The reply's envelope: an object, null counting as one without keys; anything else is unexpected.
Json envelopeOf(const ZentorraReply& reply);
// "data" when present and not null.
const Json* dataOf(const Json& envelope);
// A "data" of true: how the service says a change went through.
bool dataIsTrue(const Json* data);
QString textOf(const Json& value);
std::optional<QString> messageOf(const Json& envelope);
std::optional<QString> textAt(const Json& object, const char* key);
// The "data" list of a reading operation; empty for any other shape.
template <typename R> QList<R> listOf(const ZentorraReply& reply, R (*read)(const Json&)) {
    const Json envelope = envelopeOf(reply);
    QList<R> out;
    if (const Json* data = dataOf(envelope); data && data->is_array())
        for (const Json& element : *data)
            if (element.is_object()) out << read(element);
    return out;
}

// The "data" list of a reading operation that says what went wrong: a reply other than 200 is a refusal
// (with the service's message), a "data" that is no list a format failure.
QString refusalText(const ZentorraReply& reply, const Json& envelope);
template <typename R> Outcome<QList<R>> listOutcome(const ZentorraReply& reply, R (*read)(const Json&)) {
    const Json envelope = envelopeOf(reply);
    if (reply.status != 200) return Failure{ErrorKind::refused, refusalText(reply, envelope)};
    const Json* data = dataOf(envelope);
    if (!data || !data->is_array())
        return Failure{ErrorKind::format, QStringLiteral("the service sent no list")};
    QList<R> out;
    for (const Json& element : *data)
        if (element.is_object()) out << read(element);
    return out;
}
// A failed read as a screen shows it: a transport failure keeps its kind and reads as its localised reason
// (logged first), another AppError as it is, anything else as an internal failure.
Failure readFailure(std::exception_ptr error);
// A signed-in read of a "data" list that says what went wrong.
template <typename R>
QCoro::Task<Outcome<QList<R>>> readList(ZentorraTransport& transport, QString path, QString token,
                                        R (*read)(const Json&)) {
    std::exception_ptr failure;
    try {
        auto trying = transport.request(path, ZentorraRequest::signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        co_return listOutcome<R>(reply, read);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return readFailure(failure);
}

// A change sent to path whose reply says it went through (200 with a "data" of true); any failure is false,
// a network one logged.
QCoro::Task<bool> changeWentThrough(ZentorraTransport& transport, QString path, ZentorraRequest options);

bool isNetError(std::exception_ptr error);
// A quiet endpoint answers a failure with its empty value; a network failure still goes to the log.
void logNetFailure(std::exception_ptr error);
// The text of a failed operation that reports texts: the network reason, or other(description).
QString failureText(std::exception_ptr error, const std::function<QString(const QString&)>& other);
QString networkText(std::exception_ptr error);
// A failed operation as its outcome's failure: the error's kind (an AppError's own, else internal) with
// failureText's words, or with networkText's whatever the error.
ErrorKind failureKind(std::exception_ptr error);
Failure failureOf(std::exception_ptr error, const std::function<QString(const QString&)>& other);
Failure networkFailure(std::exception_ptr error);
// The service's refusal: its message, else fallback.
Failure refusalOf(const Json& envelope, const QString& fallback);
// A failure that is no network failure, to the log (redacted) under the operation's name.
void logOther(const char* operation, std::exception_ptr error);
} // namespace zentorra_reply

} // namespace qv
