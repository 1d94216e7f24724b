/*
 * Sends requests to the service over HTTP and turns failures into typed errors and user-facing
 * texts. request() walks the origins in order and calls send() for each; send() runs exchange()
 * and has decode() interpret the bytes. fetch() uses the same exchange() for a single address and
 * returns the reply undecoded. The error kind links the two halves: request() uses it to decide
 * whether a change may be tried on another origin, and the helpers in zentorra_reply use it to
 * pick the message. Those helpers also read the reply's envelope, so that endpoints share one
 * reading of "data" and "message".
 */
#include "zentorra/client/zentorra_transport.h"

#include "base/redact.h"
#include "corelink/request.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "models/utils.h"
#include "zentorra/client/zentorra_fetch_log.h"
#include "zentorra/client/zentorra_hosts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

namespace qv {

// The base class is built before kind_ and reply_ exist, so errorKindOf must work from its
// argument alone.
ZentorraNetError::ZentorraNetError(ZentorraNetErrorKind kind, const QString& description,
                                   std::optional<ZentorraReply> reply)
    : AppError(errorKindOf(kind), description), kind_(kind), reply_(std::move(reply)) {}

// Reduces the transport's fine-grained kind to the coarse one that generic error handling knows.
// Both stay available: a connectTimeout becomes ErrorKind::timeout here, while kind() still tells
// it from a receiveTimeout.
ErrorKind ZentorraNetError::errorKindOf(ZentorraNetErrorKind kind) {
    switch (kind) {
    case ZentorraNetErrorKind::connectTimeout:
    case ZentorraNetErrorKind::sendTimeout:
    case ZentorraNetErrorKind::receiveTimeout:
        return ErrorKind::timeout;
    case ZentorraNetErrorKind::certificate:
    case ZentorraNetErrorKind::badStatus:
    case ZentorraNetErrorKind::connectionError:
        return ErrorKind::network;
    case ZentorraNetErrorKind::cancelled:
        return ErrorKind::internal;
    case ZentorraNetErrorKind::other: // a reply that is not the service's: not JSON, or too large
        return ErrorKind::format;
    }
    // Reached only by a value that has no case above.
    return ErrorKind::network;
}

namespace {

// Replies larger than this are not the service's.
constexpr qint64 kMaxApiReplyBytes = 16 * 1024 * 1024;

// Both times are in milliseconds and are narrowed to int when the timers start, so they must fit
// one. maxBytes is inclusive: a body of exactly that size passes.
struct ExchangeLimits {
    qint64 connectMs = 0;
    qint64 receiveMs = 0;
    qint64 maxBytes = 0;
};

// The choice of kind has consequences beyond the message: after connectTimeout or connectionError,
// request() tries the next origin even for a change that must not be repeated; after the other
// kinds it gives up on such a change.
ZentorraNetErrorKind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::TimeoutError:
        return ZentorraNetErrorKind::connectTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return ZentorraNetErrorKind::certificate;
    case QNetworkReply::OperationCanceledError:
        return ZentorraNetErrorKind::cancelled;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return ZentorraNetErrorKind::connectionError;
    default:
        return ZentorraNetErrorKind::other;
    }
}

// An error that Qt reports for a reply that did arrive (4xx and the like): the status tells the caller.
bool isStatusLevel(QNetworkReply::NetworkError error) {
    // Relies on the numeric order of Qt's enum: connection and proxy errors come first, then
    // content, protocol and server errors. A 404 arrives as ContentNotFoundError and a 500 as
    // InternalServerError, both past this bound.
    return error >= QNetworkReply::ContentAccessDenied;
}

// exchange() can be resumed from within the reply's own finished signal, where deleting the sender
// at once would pull it from under Qt. deleteLater waits for the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// One request on http: connectMs until the request is out, then receiveMs of silence at most, and a size cap.
// Throws ZentorraNetError for every transport failure; any status is a ZentorraRawReply.
QCoro::Task<ZentorraRawReply> exchange(QNetworkAccessManager& http, QNetworkRequest request,
                                       QByteArray method, std::optional<QByteArray> body,
                                       ExchangeLimits limits) {
    // This address ends up in error descriptions, which get logged, so the query and any user
    // information are cut off first.
    const QString target = request.url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    QNetworkReply* raw =
        body ? http.sendCustomRequest(request, method, *body) : http.sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);

    // Kept off the coroutine frame: a timer may end the request from inside its own signal.
    enum class Stop { none, connect, receive, tooLarge };
    // Shared by the slots and the coroutine. The reply outlives the frame until its deferred
    // deletion, so a slot may still hold this after exchange() has ended.
    struct State {
        Stop stop = Stop::none;
        bool certificateRejected = false;
        QByteArray data;
    };
    auto st = std::make_shared<State>();
    // Both timers are children of the reply and go away with it, so they need no clean-up on any
    // path out of the function.
    auto* connectTimer = new QTimer(raw);
    auto* receiveTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    const qint64 receiveMs = limits.receiveMs;
    const qint64 maxBytes = limits.maxBytes;
    // Moves from the connect phase to the receive phase exactly once. Whichever signal comes first
    // finds the connect timer active and makes the switch; later calls return at the guard and
    // leave the receive timer alone.
    auto connected = [connectTimer, receiveTimer, receiveMs] {
        if (!connectTimer->isActive()) return;
        connectTimer->stop();
        receiveTimer->start(int(receiveMs));
    };
    QObject::connect(connectTimer, &QTimer::timeout, raw, [st, raw] {
        // The reason must be stored before abort(), because abort() emits finished and the code
        // after the wait reads it.
        st->stop = Stop::connect;
        raw->abort();
    });
    QObject::connect(receiveTimer, &QTimer::timeout, raw, [st, raw] {
        st->stop = Stop::receive;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::requestSent, raw, connected);
    // Headers prove that the request went out, even if requestSent was not seen. Restarting the
    // timer gives the body a full period of its own.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [connected, receiveTimer, receiveMs] {
        connected();
        receiveTimer->start(int(receiveMs));
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw,
                     [st, raw, connected, receiveTimer, receiveMs, maxBytes] {
                         connected();
                         // The limit is on silence, not on total time. With receiveMs at 10000,
                         // chunks arriving every 6 seconds can go on for minutes, while a gap of
                         // 10 seconds ends the request.
                         receiveTimer->start(int(receiveMs));
                         st->data += raw->readAll();
                         // Checked after each chunk, so an oversized download is cut off while it
                         // runs. With a cap of 16777216 bytes, the chunk that brings the total to
                         // 16777217 ends it.
                         if (st->data.size() > maxBytes) {
                             st->stop = Stop::tooLarge;
                             raw->abort();
                         }
                     });
    // Only takes note. Since ignoreSslErrors is not called, Qt fails the request itself, and the
    // flag later makes the failure count as a certificate problem whatever error code Qt reports.
    QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                     [st](const QList<QSslError>&) { st->certificateRejected = true; });
    // Without this a timer could still fire after the reply has ended and record a time-out for a
    // finished request.
    QObject::connect(raw, &QNetworkReply::finished, raw, [connectTimer, receiveTimer] {
        connectTimer->stop();
        receiveTimer->stop();
    });
    connectTimer->start(int(limits.connectMs));

    auto finishing = replyFinished(raw);
    co_await std::move(finishing);
    // Picks up bytes still unread when the reply finished. After an abort the reply is closed and
    // its data is not used, so reading is skipped.
    if (st->stop == Stop::none) st->data += raw->readAll();

    const QString where = QString::fromLatin1(method) + QLatin1Char(' ') + target + QStringLiteral(": ");
    // Our own reason goes before Qt's error: an aborted reply reports OperationCanceledError,
    // which kindOf() would turn into cancelled instead of a time-out or an oversized reply.
    switch (st->stop) {
    case Stop::connect:
        throw ZentorraNetError(ZentorraNetErrorKind::connectTimeout,
                               where + QStringLiteral("connect time-out"));
    case Stop::receive:
        throw ZentorraNetError(ZentorraNetErrorKind::receiveTimeout,
                               where + QStringLiteral("receive time-out"));
    case Stop::tooLarge:
        throw ZentorraNetError(ZentorraNetErrorKind::other, where + QStringLiteral("reply too large"));
    case Stop::none:
        break;
    }
    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP status at all; decode() counts it as a failure.
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const QNetworkReply::NetworkError error = raw->error();
    // Both conditions are needed. A 404 has a status and a content error, so it is returned as a
    // reply; an unsupported scheme also has a high error code but no status, so it is thrown
    // below.
    if (error == QNetworkReply::NoError || (status > 0 && isStatusLevel(error)))
        co_return ZentorraRawReply{
            status, raw->header(QNetworkRequest::ContentTypeHeader).toString().toUtf8(), std::move(st->data)};
    const ZentorraNetErrorKind kind =
        st->certificateRejected ? ZentorraNetErrorKind::certificate : kindOf(error);
    throw ZentorraNetError(kind, where + raw->errorString());
}

// Parameters and letter case do not matter: "Application/Problem+JSON; charset=utf-8" is reduced
// to "application/problem+json" and accepted, "text/html" is not. A missing content type is empty
// and counts as text.
bool declaresJson(const QByteArray& contentType) {
    const QByteArray media = contentType.split(';').first().trimmed().toLower();
    return media == "application/json" || media == "text/json" || media.endsWith("+json");
}

// The decoded reply; a status of 500 or above, or none, is a bad-status failure that keeps it.
ZentorraReply decode(const ZentorraRawReply& raw, const QString& where) {
    ZentorraReply reply;
    reply.status = raw.status;
    const bool failed = raw.status >= 500 || raw.status <= 0;
    bool asText = !declaresJson(raw.contentType);
    if (!asText) {
        reply.isJson = true;
        // An empty body is no parse error; reply.body simply keeps its initial value.
        if (!raw.body.isEmpty()) {
            // The last argument turns exceptions off, so malformed input yields a discarded value,
            // which is tested next.
            reply.body = Json::parse(raw.body.begin(), raw.body.end(), nullptr, false);
            if (reply.body.is_discarded()) {
                // A gateway may answer 502 with an HTML page labelled as JSON. That should surface
                // as a bad status with the page as text, so only replies below 500 are reported as
                // not being JSON.
                if (!failed)
                    throw ZentorraNetError(ZentorraNetErrorKind::other,
                                           where + QStringLiteral("reply is not JSON"));
                asText = true;
            }
        }
    }
    if (asText) {
        reply.isJson = false;
        // Decoding through QString replaces invalid bytes, so the JSON string holds valid UTF-8.
        reply.body = QString::fromUtf8(raw.body).toStdString();
    }
    if (failed)
        throw ZentorraNetError(ZentorraNetErrorKind::badStatus,
                               where + QStringLiteral("status ") + QString::number(raw.status), reply);
    return reply;
}

// No session of its own: the token goes with each call, and cookies are neither kept nor sent.
void prepare(QNetworkRequest& request, const ZentorraApiSettings& settings) {
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    trustZentorraAuthorities(request, settings.extraCaCertificates);
}

// The header value is the bare token. No scheme such as "Bearer" is added, so a prefix the service
// expects must already be in the token.
QByteArray authorization(const QString& token) {
    return token.toUtf8();
}

} // namespace

// Logs on each call besides choosing the text, so call it once per failure or the log repeats
// itself. Exceptions of other types get the "unreachable" text.
QString zentorraNetErrorReason(const std::exception& error) {
    commonPrint().log(QStringLiteral("net error: ") + redactSecrets(QString::fromUtf8(error.what())),
                      LogLevel::warning);
    const auto* net = dynamic_cast<const ZentorraNetError*>(&error);
    const AppLocalizations& l = currentAppLocalizations();
    if (!net) return l.ztNetErrUnreachable();
    switch (net->kind()) {
    case ZentorraNetErrorKind::connectTimeout:
    case ZentorraNetErrorKind::sendTimeout:
        return l.ztNetErrTimeout();
    case ZentorraNetErrorKind::receiveTimeout:
        return l.ztNetErrSlow();
    case ZentorraNetErrorKind::certificate:
        return l.ztNetErrCert();
    case ZentorraNetErrorKind::cancelled:
        return l.ztNetErrCancelled();
    case ZentorraNetErrorKind::badStatus:
        return l.ztNetErrServer();
    case ZentorraNetErrorKind::connectionError:
    case ZentorraNetErrorKind::other:
        return l.ztNetErrUnreachable();
    }
    return l.ztNetErrUnreachable();
}

// The pointer must not be null, since rethrowing a null exception_ptr is undefined. The same holds
// for the helpers below that take one.
QString zentorraNetErrorReason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return zentorraNetErrorReason(e);
    } catch (...) {
        commonPrint().log(QStringLiteral("net error: unknown error"), LogLevel::warning);
        return currentAppLocalizations().ztNetErrUnreachable();
    }
}

namespace zentorra_reply {

// Strings come out without quotes, where dump() would add them; other values appear as JSON, so 12
// gives "12".
QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The reply's envelope: an object, null counting as one without keys; anything else is unexpected.
Json envelopeOf(const ZentorraReply& reply) {
    if (reply.isJson && reply.body.is_null()) return Json::object();
    if (reply.isJson && reply.body.is_object()) return reply.body;
    // Thrown as a plain AppError, so a web page served with status 200 is not treated as a network
    // failure by isNetError().
    throw AppError(ErrorKind::format, "unexpected reply from the service");
}

// "data" when present and not null.
const Json* dataOf(const Json& envelope) {
    const auto it = envelope.find("data");
    if (it == envelope.end() || it->is_null()) return nullptr;
    // Points into the envelope, which must outlive the result; passing a temporary would leave it
    // dangling.
    return &*it;
}

// A "data" of true: how the service says a change went through.
bool dataIsTrue(const Json* data) {
    // Strict on type: 1 or "true" does not count.
    return data && data->is_boolean() && data->get<bool>();
}

std::optional<QString> messageOf(const Json& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    const auto it = envelope.find("message");
    if (it == envelope.end() || it->is_null()) return std::nullopt;
    return textOf(*it);
}

std::optional<QString> textAt(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return textOf(*it);
}

bool isNetError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZentorraNetError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A quiet endpoint answers a failure with its empty value; a network failure still goes to the log.
void logNetFailure(std::exception_ptr error) {
    // Called for its log entry; the text is dropped.
    if (isNetError(error)) zentorraNetErrorReason(error);
}

// The text of a failed operation that reports texts: the network reason, or other(description).
QString failureText(std::exception_ptr error, const std::function<QString(const QString&)>& other) {
    if (isNetError(error)) return currentAppLocalizations().ztNetworkErrorWith(zentorraNetErrorReason(error));
    return other(errorText(error));
}

// Folds every failure into false. The transport is held by reference and must live until the task
// ends.
QCoro::Task<bool> changeWentThrough(ZentorraTransport& transport, QString path, ZentorraRequest options) {
    try {
        auto trying = transport.request(std::move(path), std::move(options));
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // Only status 200 counts: a 201 with a "data" of true still gives false.
        co_return reply.status == 200 && dataIsTrue(dataOf(envelope));
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return false;
}

// A 422 without a message reads "HTTP 422".
QString refusalText(const ZentorraReply& reply, const Json& envelope) {
    return messageOf(envelope).value_or(QStringLiteral("HTTP ") + QString::number(reply.status));
}

// Network failures get the bare reason, without the wrapping text that networkText() adds. Others
// are rethrown so that currentFailure() runs while the exception is being handled.
Failure readFailure(std::exception_ptr error) {
    if (isNetError(error)) {
        ErrorKind kind = ErrorKind::network;
        try {
            std::rethrow_exception(error);
        } catch (const AppError& e) {
            kind = e.errorKind().value_or(ErrorKind::network);
        } catch (...) {
        }
        return {kind, zentorraNetErrorReason(error)};
    }
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return currentFailure();
    }
}

// Does not check the type: an error from outside the transport is worded as a network error too.
QString networkText(std::exception_ptr error) {
    return currentAppLocalizations().ztNetworkErrorWith(zentorraNetErrorReason(error));
}

ErrorKind failureKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.errorKind().value_or(ErrorKind::internal);
    } catch (...) {
        return ErrorKind::internal;
    }
}

Failure failureOf(std::exception_ptr error, const std::function<QString(const QString&)>& other) {
    return {failureKind(error), failureText(error, other)};
}

Failure networkFailure(std::exception_ptr error) {
    return {failureKind(error), networkText(error)};
}

Failure refusalOf(const Json& envelope, const QString& fallback) {
    return {ErrorKind::refused, messageOf(envelope).value_or(fallback)};
}

void logOther(const char* operation, std::exception_ptr error) {
    commonPrint().log(QStringLiteral("zentorra ") + QString::fromLatin1(operation) + QStringLiteral(": ") +
                          redactSecrets(errorText(error)),
                      LogLevel::warning);
}

} // namespace zentorra_reply

// Pass idempotent as true only if the service may safely receive the body twice, since request()
// then goes on to the next origin after any failure.
ZentorraRequest ZentorraRequest::post(Json body, bool idempotent) {
    ZentorraRequest o;
    o.method = "POST";
    o.data = std::move(body);
    o.idempotent = idempotent;
    return o;
}

// tryNextOnRefusal covers 403 as well as 401, despite the name of the field it sets.
ZentorraRequest ZentorraRequest::signedInRead(const QString& token, bool tryNextOnRefusal) {
    ZentorraRequest o;
    o.headers = {{"Authorization", authorization(token)}};
    o.retryOn401 = tryNextOnRefusal;
    return o;
}

ZentorraRequest ZentorraRequest::signedInChange(const QString& token, Json body) {
    ZentorraRequest o;
    o.method = "POST";
    o.data = std::move(body);
    o.headers = {{"Authorization", authorization(token)}};
    o.idempotent = false;
    return o;
}

ZentorraTransport::ZentorraTransport(ZentorraApiSettings settings)
    : settings_(std::move(settings)), http_(std::make_unique<QNetworkAccessManager>()) {
    // The function is stored, not its result, so each request sees the list as it is then. The
    // certificates below are obtained once, here.
    if (!settings_.hosts) settings_.hosts = zentorraHosts;
    if (!settings_.extraCaCertificates) settings_.extraCaCertificates = zentorraExtraCaCertificates();
    if (!settings_.fetchLog) settings_.fetchLog = zentorraRecordSubscriptionFetch;
    // Redirects stay on the origin, so that the token never follows one elsewhere.
    http_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

ZentorraTransport::~ZentorraTransport() = default;

// options is a reference held across the wait, so the caller must keep it alive; request() does so
// in its own frame.
QCoro::Task<ZentorraReply> ZentorraTransport::send(QString url, const ZentorraRequest& options) {
    QNetworkRequest request{QUrl(url)};
    prepare(request, settings_);
    for (const auto& [name, value] : options.headers)
        request.setRawHeader(name, value);
    std::optional<QByteArray> body;
    if (options.data) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        body = QByteArray::fromStdString(options.data->dump());
    }
    const ExchangeLimits limits{settings_.connectTimeoutMs, settings_.receiveTimeoutMs, kMaxApiReplyBytes};
    auto exchanging = exchange(*http_, request, options.method, body, limits);
    const ZentorraRawReply raw = co_await std::move(exchanging);
    co_return decode(raw,
                     QString::fromLatin1(options.method) + QLatin1Char(' ') + url + QStringLiteral(": "));
}

// With origins A, B and C and retryOn401 set, a time-out at A and a 401 at B lead to C, whose 200
// is returned. Any other status below 500, such as 404, ends the walk at once, because the service
// has answered.
QCoro::Task<ZentorraReply> ZentorraTransport::request(QString path, ZentorraRequest options) {
    // A copy, so a change of the host list during a wait does not disturb the loop.
    const QStringList origins = settings_.hosts();
    std::exception_ptr lastFailure;
    std::optional<ZentorraReply> lastRefused;
    for (const QString& origin : origins) {
        try {
            auto sending = send(origin + QStringLiteral("/api/v1") + path, options);
            ZentorraReply reply = co_await std::move(sending);
            if (options.retryOn401 && (reply.status == 401 || reply.status == 403)) {
                lastRefused = std::move(reply);
                continue;
            }
            co_return reply;
        } catch (const ZentorraNetError& e) {
            lastFailure = std::current_exception();
            // A change may already have reached the server unless the connection never came about.
            if (!options.idempotent && e.kind() != ZentorraNetErrorKind::connectTimeout &&
                e.kind() != ZentorraNetErrorKind::connectionError)
                throw;
        } catch (...) {
            lastFailure = std::current_exception();
            if (!options.idempotent) throw;
        }
    }
    // A failure outranks a refusal: if one origin timed out and another said 401, the caller gets
    // the time-out. The 401 or 403 reply is returned only when no origin failed.
    if (lastFailure) std::rethrow_exception(lastFailure);
    if (lastRefused) co_return ZentorraReply(*lastRefused);
    // Reached only with an empty origin list, since each pass of the loop returns, throws or
    // records an outcome.
    throw AppError(ErrorKind::network, currentAppLocalizations().ztAllEndpointsUnreachable());
}

// One attempt at one address, without fallback to other origins. The status is not judged, so a
// 500 comes back as an ordinary reply and the caller must check it.
QCoro::Task<ZentorraRawReply>
ZentorraTransport::fetch(QUrl url, QList<std::pair<QByteArray, QByteArray>> headers, qint64 maxBytes) {
    QNetworkRequest request{url};
    prepare(request, settings_);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    const ExchangeLimits limits{settings_.connectTimeoutMs, settings_.receiveTimeoutMs, maxBytes};
    auto exchanging = exchange(*http_, request, "GET", std::nullopt, limits);
    co_return co_await std::move(exchanging);
}

} // namespace qv
