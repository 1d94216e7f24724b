/*
 * Speaks to the service's HTTP API over a list of origins and fetches the subscription from the
 * same origins. A call builds its path, body and headers and goes through _try, which asks one
 * origin after another by way of send; there exchange does the transfer and decode makes the reply
 * out of the raw bytes. The helpers for the envelope then pick out "data" and "message". Failures
 * travel up as exceptions, and most public methods turn them into an empty value or a text for the
 * user. The calls share one network manager and the settings but no session, so the token is
 * passed in each time.
 */
#include "zentorra/zentorra_api.h"

#include "common/clock.h"
#include "common/print.h"
#include "common/redact.h"
#include "common/request.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "zentorra/zentorra_device_id.h"
#include "zentorra/zentorra_hosts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <cstdlib>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace qv {

const NotifierProvider<ZentorraApiHolder> zentorraApiProvider{"zentorraApiProvider", Lifetime::wholeRun};

// The description must be fit for a log line, as it comes back through what(). Of the throws here
// only the bad status in decode passes a reply along, which lets authFailure show the service's
// own message.
ZentorraNetError::ZentorraNetError(ZentorraNetErrorKind kind, const QString& description,
                                   std::optional<ZentorraReply> reply)
    : std::runtime_error(description.toStdString()), kind_(kind), reply_(std::move(reply)) {}

namespace {

// Replies and subscriptions larger than this are not the service's.
constexpr qint64 kMaxApiReplyBytes = 16 * 1024 * 1024;
constexpr qint64 kMaxSubscriptionBytes = 32 * 1024 * 1024;

// A status of 0 means that no HTTP status came with the reply; decode treats it like a server
// failure.
struct RawReply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// The times are in milliseconds and are narrowed to int for QTimer, so they must not exceed
// 2'147'483'647. receiveMs is restarted whenever something arrives, so it does not bound the
// length of the whole transfer.
struct ExchangeLimits {
    qint64 connectMs = 0;
    qint64 receiveMs = 0;
    qint64 maxBytes = 0;
};

// The kind picks the user's text in zentorraNetErrorReason and also steers _try when a change has
// failed, so moving a code to another kind alters both.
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
    // Qt numbers its errors in groups: connection errors from 1, proxy errors from 101, content
    // errors from 201 (ContentAccessDenied), protocol and server errors above. A 404 is
    // ContentNotFoundError, 203, and passes; ProxyTimeoutError, 104, does not. The upper range
    // includes errors without any HTTP status, so exchange asks for a status as well.
    return error >= QNetworkReply::ContentAccessDenied;
}

// The coroutine may resume from inside the reply's own finished signal, where deleting the reply
// at once would pull it from under Qt. deleteLater leaves that to the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// One request on http: connectMs until the request is out, then receiveMs of silence at most, and a size cap.
// Throws ZentorraNetError for every transport failure; any status is a RawReply.
QCoro::Task<RawReply> exchange(QNetworkAccessManager& http, QNetworkRequest request, QByteArray method,
                               std::optional<QByteArray> body, ExchangeLimits limits) {
    // This address ends up in exception texts and logs, so the query is cut off: it can hold a
    // secret, such as the code of exchangeWebLoginCode.
    const QString target = request.url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    QNetworkReply* raw =
        body ? http.sendCustomRequest(request, method, *body) : http.sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);

    // Kept off the coroutine frame: a timer may end the request from inside its own signal.
    enum class Stop { none, connect, receive, tooLarge };
    struct State {
        Stop stop = Stop::none;
        bool certificateRejected = false;
        QByteArray data;
    };
    auto st = std::make_shared<State>();
    // The timers are children of the reply and go when it goes. The handlers below use the reply
    // as their context, so none of them can run with a dangling timer.
    auto* connectTimer = new QTimer(raw);
    auto* receiveTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    const qint64 receiveMs = limits.receiveMs;
    const qint64 maxBytes = limits.maxBytes;
    // Hands over from the connect timer to the receive timer, once: whichever signal comes first
    // does it, and later calls return at the inactive timer. With connectMs 5000 and receiveMs
    // 10000, a request that is out after 2 s must bring something by 12 s; data at 8 s moves that
    // to 18 s.
    auto connected = [connectTimer, receiveTimer, receiveMs] {
        if (!connectTimer->isActive()) return;
        connectTimer->stop();
        receiveTimer->start(int(receiveMs));
    };
    // The stop reason is set before abort, because abort emits finished and the waiting coroutine
    // may read the reason before abort returns. The other two handlers that abort keep the same
    // order.
    QObject::connect(connectTimer, &QTimer::timeout, raw, [st, raw] {
        st->stop = Stop::connect;
        raw->abort();
    });
    QObject::connect(receiveTimer, &QTimer::timeout, raw, [st, raw] {
        st->stop = Stop::receive;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::requestSent, raw, connected);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [connected, receiveTimer, receiveMs] {
        connected();
        receiveTimer->start(int(receiveMs));
    });
    // The body is drained as it arrives, so an oversized reply is cut off during the transfer
    // instead of being collected whole. A body of exactly maxBytes passes this check.
    QObject::connect(raw, &QNetworkReply::readyRead, raw,
                     [st, raw, connected, receiveTimer, receiveMs, maxBytes] {
                         connected();
                         receiveTimer->start(int(receiveMs));
                         st->data += raw->readAll();
                         if (st->data.size() > maxBytes) {
                             st->stop = Stop::tooLarge;
                             raw->abort();
                         }
                     });
    // The handler only takes note. It does not call ignoreSslErrors, so Qt still fails the
    // handshake, and the flag makes the failure count as a certificate problem whatever error code
    // the reply ends with.
    QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                     [st](const QList<QSslError>&) { st->certificateRejected = true; });
    connectTimer->start(int(limits.connectMs));

    // A reply that has finished already will not emit finished again, and waiting for it would
    // never end.
    if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
    connectTimer->stop();
    receiveTimer->stop();
    // Picks up bytes that no readyRead handler has taken. After a stop the reply was aborted and
    // its data is not wanted.
    if (st->stop == Stop::none) st->data += raw->readAll();

    const QString where = QString::fromLatin1(method) + QLatin1Char(' ') + target + QStringLiteral(": ");
    // Our own stop reason comes before the reply's error: after abort Qt reports
    // OperationCanceledError, which kindOf would pass off as a cancel by the user.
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
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const QNetworkReply::NetworkError error = raw->error();
    // A 404 comes with an error of the upper range and a status, and is returned as a reply. A
    // refused connection has no status, and a 200 whose connection broke off midway has a
    // connection error; both are thrown.
    if (error == QNetworkReply::NoError || (status > 0 && isStatusLevel(error)))
        co_return RawReply{status, raw->header(QNetworkRequest::ContentTypeHeader).toString().toUtf8(),
                           std::move(st->data)};
    const ZentorraNetErrorKind kind =
        st->certificateRejected ? ZentorraNetErrorKind::certificate : kindOf(error);
    throw ZentorraNetError(kind, where + raw->errorString());
}

// Parameters after the semicolon do not count: "application/json; charset=utf-8" is JSON, and so
// is "application/problem+json" by its suffix. An empty type splits into one empty part, so
// first() is valid, and the answer is false.
bool declaresJson(const QByteArray& contentType) {
    const QByteArray media = contentType.split(';').first().trimmed().toLower();
    return media == "application/json" || media == "text/json" || media.endsWith("+json");
}

// The decoded reply; a status of 500 or above, or none, is a bad-status failure that keeps it.
ZentorraReply decode(const RawReply& raw, const QString& where) {
    ZentorraReply reply;
    reply.status = raw.status;
    const bool failed = raw.status >= 500 || raw.status <= 0;
    bool asText = !declaresJson(raw.contentType);
    if (!asText) {
        reply.isJson = true;
        if (!raw.body.isEmpty()) {
            // The last argument turns exceptions off; a body that does not parse comes back as a
            // discarded value, which has to be checked before any other use.
            reply.body = Json::parse(raw.body.begin(), raw.body.end(), nullptr, false);
            if (reply.body.is_discarded()) {
                // A 200 with broken JSON is an error of its own. A 502 whose page is wrongly
                // labelled as JSON falls back to text instead, so that the caller learns of the
                // bad status and not of the parse failure.
                if (!failed)
                    throw ZentorraNetError(ZentorraNetErrorKind::other,
                                           where + QStringLiteral("reply is not JSON"));
                asText = true;
            }
        }
    }
    if (asText) {
        reply.isJson = false;
        // The way through QString replaces invalid UTF-8, which Json would otherwise refuse with
        // an exception when the value is dumped.
        reply.body = QString::fromUtf8(raw.body).toStdString();
    }
    if (failed)
        throw ZentorraNetError(ZentorraNetErrorKind::badStatus,
                               where + QStringLiteral("status ") + QString::number(raw.status), reply);
    return reply;
}

// A string comes back without quotes, any other value as its JSON text: "abc" gives abc, 42 gives
// 42 and true gives true.
QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The reply's envelope: an object, null counting as one without keys; anything else is unexpected.
Json envelopeOf(const ZentorraReply& reply) {
    if (reply.isJson && reply.body.is_null()) return Json::object();
    if (reply.isJson && reply.body.is_object()) return reply.body;
    throw std::runtime_error("unexpected reply from the service");
}

// "data" when present and not null.
const Json* dataOf(const Json& envelope) {
    // The result points into envelope, so the caller must keep the envelope in a local for as long
    // as it uses the data; passing a temporary would leave the pointer dangling.
    const auto it = envelope.find("data");
    if (it == envelope.end() || it->is_null()) return nullptr;
    return &*it;
}

// A "data" of true: how the service says a change went through.
bool dataIsTrue(const Json* data) {
    return data && data->is_boolean() && data->get<bool>();
}

// A missing or null message gives nullopt, and the callers' value_or then supplies their own text.
// An empty string is a message like any other here.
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

// An exception_ptr can only be examined by throwing it again. It must not be null, as rethrowing a
// null pointer is undefined.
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
    // Called for its side effect: zentorraNetErrorReason writes the redacted log line, and the
    // text it returns is dropped.
    if (isNetError(error)) zentorraNetErrorReason(error);
}

// The text of a failed operation that reports texts: the network reason, or other(description).
QString failureText(std::exception_ptr error, const std::function<QString(const QString&)>& other) {
    if (isNetError(error)) return currentAppLocalizations().ztNetworkErrorWith(zentorraNetErrorReason(error));
    return other(errorText(error));
}

// Words any failure as a network error, whatever its type: one that is no ZentorraNetError gets
// the "unreachable" reason. Use failureText where the two must read differently.
QString networkText(std::exception_ptr error) {
    return currentAppLocalizations().ztNetworkErrorWith(zentorraNetErrorReason(error));
}

// The token becomes the header's whole value; no scheme word is put in front of it.
QByteArray authorization(const QString& token) {
    return token.toUtf8();
}

void logOther(const char* operation, std::exception_ptr error) {
    commonPrint().log(QStringLiteral("zentorra ") + QString::fromLatin1(operation) + QStringLiteral(": ") +
                          redactSecrets(errorText(error)),
                      LogLevel::warning);
}

} // namespace

namespace {

// A failed sign-in: the service's own words when a failed reply carries them, else the network reason or
// the fallback with the failure's description.
ZentorraAuthResult authFailure(std::exception_ptr failure, const QString& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const ZentorraNetError& e) {
        // Only a status of 500 or above, or none, gets here with a reply, since lower ones are
        // returned as replies and read by _postAuth. A 503 with the message " Try later " shows
        // "Try later"; a message of blanks falls through to the network reason.
        if (e.reply() && e.reply()->body.is_object())
            if (const auto message = messageOf(e.reply()->body); message && !message->trimmed().isEmpty())
                return ZentorraAuthResult::error(message->trimmed());
        return ZentorraAuthResult::error(networkText(failure));
    } catch (...) {
        logOther("sign-in", failure);
        return ZentorraAuthResult::error(fallback + QStringLiteral(": ") + errorText(failure));
    }
}

QString typeNameOf(const std::exception& e) {
#if defined(__GNUG__)
    int status = 0;
    // The demangled name is allocated with malloc, so it is released with free, after QString has
    // copied it. On failure it is null, which free accepts, and the raw name is used.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out =
        status == 0 && name ? QString::fromLatin1(name) : QString::fromLatin1(typeid(e).name());
    std::free(name);
    return out;
#else
    return QString::fromLatin1(typeid(e).name());
#endif
}

} // namespace

// Logs first and then chooses the text, so each call leaves one warning in the log. Call it once
// per failure.
QString zentorraNetErrorReason(const std::exception& error) {
    commonPrint().log(QStringLiteral("net error: ") + redactSecrets(QString::fromUtf8(error.what())),
                      LogLevel::warning);
    const auto* net = dynamic_cast<const ZentorraNetError*>(&error);
    const AppLocalizations& l = currentAppLocalizations();
    if (!net) return l.ztNetErrUnreachable();
    // There is no default case, so a compiler can warn when a new kind is left out; the return
    // after the switch covers values outside the enumeration.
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

ZentorraApi::ZentorraApi() : ZentorraApi(ZentorraApiSettings{}) {}

ZentorraApi::ZentorraApi(ZentorraApiSettings settings)
    : settings_(std::move(settings)), http_(std::make_unique<QNetworkAccessManager>()) {
    // The hosts are kept as a function and asked anew by each operation, so a changed list takes
    // effect from the next call on.
    if (!settings_.hosts) settings_.hosts = zentorraHosts;
    if (!settings_.extraCaCertificates) settings_.extraCaCertificates = zentorraExtraCaCertificates();
    // Redirects stay on the origin, so that the token never follows one elsewhere.
    http_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// Defined where QNetworkAccessManager is a complete type, which the deletion of http_ needs.
ZentorraApi::~ZentorraApi() = default;

namespace {

// No session of its own: the token goes with each call, and cookies are neither kept nor sent.
void prepare(QNetworkRequest& request, const ZentorraApiSettings& settings) {
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Balances and order states must be current, so a cache neither answers a request nor stores a
    // reply.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The extra authority of the environment vouches for the environment's origins only.
    if (settings.extraCaCertificates && !settings.extraCaCertificates->isEmpty() &&
        isZentorraEnvironmentHost(request.url().host())) {
        // Starts from the default configuration, so the usual authorities stay valid and the extra
        // ones are added for this request alone.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(*settings.extraCaCertificates);
        request.setSslConfiguration(ssl);
    }
}

} // namespace

// options is held by reference across the suspension, so the caller's object must live until the
// task is done; _try keeps its own copy in its frame.
QCoro::Task<ZentorraReply> ZentorraApi::send(QString url, const TryOptions& options) {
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
    const RawReply raw = co_await std::move(exchanging);
    co_return decode(raw,
                     QString::fromLatin1(options.method) + QLatin1Char(' ') + url + QStringLiteral(": "));
}

// Asks the origins in order and returns the first reply that is not passed over as a refusal; a
// 422 counts as an answer and ends the walk, while a 500 is thrown by decode and counts as a
// failure. With A timing out on connect and B answering 200, the caller sees only B's reply.
QCoro::Task<ZentorraReply> ZentorraApi::_try(QString path, TryOptions options) {
    const QStringList origins = settings_.hosts();
    std::exception_ptr lastFailure;
    std::optional<ZentorraReply> lastRefused;
    for (const QString& origin : origins) {
        try {
            auto sending = send(origin + QStringLiteral("/api/v1") + path, options);
            ZentorraReply reply = co_await std::move(sending);
            // With retryOn401 set, a refusal by one origin is not final: the next one is asked,
            // and the refusal is kept in case nothing better comes.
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
            // Errors other than network ones, such as a reply that cannot be handled, leave open
            // how far the request got, so a change is not repeated after them.
            lastFailure = std::current_exception();
            if (!options.idempotent) throw;
        }
    }
    // A failure takes precedence over a refusal, whatever their order: after a 401 from A and a
    // refused connection at B, the caller gets B's exception and not the 401.
    if (lastFailure) std::rethrow_exception(lastFailure);
    if (lastRefused) co_return ZentorraReply(*lastRefused);
    // Reached only with an empty list of origins, as each pass of the loop returns, throws or sets
    // one of the two variables.
    throw std::runtime_error(currentAppLocalizations().ztAllEndpointsUnreachable().toStdString());
}

// With tryNextOnRefusal false, a 401 or 403 from the first origin that answers goes straight back
// to the caller as a reply.
ZentorraApi::TryOptions ZentorraApi::signedInRead(const QString& token, bool tryNextOnRefusal) {
    TryOptions o;
    o.headers = {{"Authorization", authorization(token)}};
    o.retryOn401 = tryNextOnRefusal;
    return o;
}

// Marked as not idempotent, so that after a receive time-out _try gives up instead of, say,
// placing the same order again at the next origin.
ZentorraApi::TryOptions ZentorraApi::signedInChange(const QString& token, Json body) {
    TryOptions o;
    o.method = "POST";
    o.data = std::move(body);
    o.headers = {{"Authorization", authorization(token)}};
    o.idempotent = false;
    return o;
}

// ---- Sign-in and sign-up --------------------------------------------------------------------------------

QCoro::Task<ZentorraAuthResult> ZentorraApi::_postAuth(QString path, QString email, QString password,
                                                       Json extra, bool idempotent, QString fallback) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["email"] = email.trimmed().toStdString();
        // The e-mail address is trimmed but the password is not, because blanks may be part of it.
        body["password"] = password.toStdString();
        // The extra keys are written last, so one named "email" or "password" would replace the
        // value set above.
        if (extra.is_object())
            for (const auto& [key, value] : extra.items())
                body[key] = value;
        TryOptions o;
        o.method = "POST";
        o.data = std::move(body);
        o.idempotent = idempotent;
        auto trying = _try(path, o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); reply.status == 200 && data) {
            if (!data->is_object()) throw std::runtime_error("unexpected reply from the service");
            // "auth_data" comes first and "token" steps in when it is missing or null:
            // {"auth_data": null, "token": "t"} signs in with t.
            std::optional<QString> token = textAt(*data, "auth_data");
            if (!token) token = textAt(*data, "token");
            if (token && !token->isEmpty()) co_return ZentorraAuthResult::success(*token);
            co_return ZentorraAuthResult::error(currentAppLocalizations().ztEmptyResponseRetry());
        }
        // Also the way out for a 4xx, which arrives as a normal reply: its message is shown if
        // there is one, else the fallback of the calling method.
        co_return ZentorraAuthResult::error(messageOf(envelope).value_or(fallback));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return authFailure(failure, fallback);
}

QCoro::Task<ZentorraAuthResult> ZentorraApi::login(QString email, QString password) {
    // A POST, yet passed as idempotent, so _try goes on to the next origin after a failure of any
    // kind, a receive time-out included.
    auto posting = _postAuth(QStringLiteral("/passport/auth/login"), email, password, Json::object(), true,
                             currentAppLocalizations().ztWrongEmailOrPassword());
    co_return co_await std::move(posting);
}

QCoro::Task<ZentorraAuthResult> ZentorraApi::register_(QString email, QString password, QString inviteCode,
                                                       QString emailCode,
                                                       std::optional<QString> captchaToken) {
    // Optional fields are left out when empty, so the service sees no key rather than an empty
    // string. The call is not idempotent, since a second try could run into the account that the
    // first one created.
    Json extra = Json::object();
    if (!inviteCode.trimmed().isEmpty()) extra["invite_code"] = inviteCode.trimmed().toStdString();
    if (!emailCode.trimmed().isEmpty()) extra["email_code"] = emailCode.trimmed().toStdString();
    if (captchaToken && !captchaToken->isEmpty()) extra["turnstile_token"] = captchaToken->toStdString();
    auto posting = _postAuth(QStringLiteral("/passport/auth/register"), email, password, std::move(extra),
                             false, currentAppLocalizations().ztSignUpFailed());
    co_return co_await std::move(posting);
}

QCoro::Task<bool> ZentorraApi::sendEmailVerify(QString email, std::optional<QString> captchaToken) {
    try {
        Json body = Json::object();
        body["email"] = email.trimmed().toStdString();
        if (captchaToken && !captchaToken->isEmpty()) body["turnstile_token"] = captchaToken->toStdString();
        TryOptions o;
        o.method = "POST";
        o.data = std::move(body);
        // A request that may have arrived is not sent again, as that could mean a second mail.
        o.idempotent = false;
        auto trying = _try(QStringLiteral("/passport/comm/sendEmailVerify"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const Json* data = dataOf(envelope);
        co_return reply.status == 200 && dataIsTrue(data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return false;
}

QCoro::Task<ZentorraAuthResult> ZentorraApi::exchangeWebLoginCode(QString code) {
    std::exception_ptr failure;
    try {
        TryOptions o;
        o.idempotent = false;
        // The code is percent-encoded so that its characters cannot break up the query: "a+b&c"
        // becomes "a%2Bb%26c".
        const QString path = QStringLiteral("/passport/auth/token2Login?verify=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(code));
        auto trying = _try(path, o);
        const ZentorraReply reply = co_await std::move(trying);
        // More lenient than envelopeOf: a reply of any other shape becomes an empty object and so
        // ends in the "expired" text instead of an exception.
        const Json envelope = reply.isJson && reply.body.is_object() ? reply.body : Json::object();
        if (const Json* data = dataOf(envelope); reply.status == 200 && data && data->is_object()) {
            std::optional<QString> token = textAt(*data, "auth_data");
            if (!token) token = textAt(*data, "token");
            if (token && !token->isEmpty()) co_return ZentorraAuthResult::success(*token);
        }
        co_return ZentorraAuthResult::error(currentAppLocalizations().ztWebLoginExpired());
    } catch (...) {
        failure = std::current_exception();
    }
    if (isNetError(failure)) co_return ZentorraAuthResult::error(networkText(failure));
    logOther("web sign-in", failure);
    co_return ZentorraAuthResult::error(currentAppLocalizations().ztWebLoginExpired());
}

QCoro::Task<ZentorraClientConfig> ZentorraApi::getClientConfig() {
    try {
        auto trying = _try(QStringLiteral("/guest/comm/config"), TryOptions{});
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // The status is not examined; a "data" object is enough. Everything else, failures
        // included, yields a default configuration, so the caller cannot tell that the fetch
        // failed.
        if (const Json* data = dataOf(envelope); data && data->is_object())
            co_return ZentorraClientConfig::fromJson(*data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return ZentorraClientConfig{};
}

// ---- The account ----------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ZentorraApi::getSubscribeUrl(QString token) {
    auto bundling = getSubscribeBundle(token);
    const ZentorraSubscribeBundle bundle = co_await std::move(bundling);
    co_return bundle.subscribeUrl;
}

// Has no try block, unlike the reads that answer with an empty value: network failures and
// unexpected replies reach the caller, also through getSubscribeUrl. The status goes into the
// bundle, so a refusal can be told from an account without a subscription.
QCoro::Task<ZentorraSubscribeBundle> ZentorraApi::getSubscribeBundle(QString token) {
    const TryOptions o = signedInRead(token);
    auto trying = _try(QStringLiteral("/user/getSubscribe"), o);
    const ZentorraReply reply = co_await std::move(trying);
    const Json envelope = envelopeOf(reply);
    ZentorraSubscribeBundle bundle;
    bundle.status = reply.status;
    if (const Json* data = dataOf(envelope)) {
        // An object carries both the user and the address; a plain string is the address itself,
        // and the user then stays unset.
        if (data->is_object()) {
            bundle.user = ZentorraUser::fromJson(*data);
            bundle.subscribeUrl = textAt(*data, "subscribe_url");
        } else if (data->is_string()) {
            bundle.subscribeUrl = textOf(*data);
        }
    }
    co_return bundle;
}

QCoro::Task<std::optional<qint64>> ZentorraApi::fetchBalanceCents(QString token) {
    try {
        const TryOptions o = signedInRead(token);
        auto trying = _try(QStringLiteral("/user/info"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); data && data->is_object()) {
            const auto balance = data->find("balance");
            // A missing "balance" counts as 0, whereas nullopt means that the balance could not be
            // learned. Callers should not treat the two alike.
            co_return balance == data->end() ? 0 : zentorra::_i(*balance);
        }
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- Plans, orders and payment ---------------------------------------------------------------------------

namespace {

// The "data" list of a reading operation; empty for any other shape or failure.
template <typename R> QList<R> listOf(const ZentorraReply& reply, R (*read)(const Json&)) {
    // envelopeOf can throw here, and both fetchPlans and fetchList catch it. Elements that are no
    // objects are skipped: a list of one object, null and 3 yields one entry.
    const Json envelope = envelopeOf(reply);
    QList<R> out;
    if (const Json* data = dataOf(envelope); data && data->is_array())
        for (const Json& element : *data)
            if (element.is_object()) out << read(element);
    return out;
}

} // namespace

QCoro::Task<QList<ZentorraPlan>> ZentorraApi::fetchPlans(QString token) {
    try {
        const TryOptions o = signedInRead(token);
        auto trying = _try(QStringLiteral("/user/plan/fetch"), o);
        const ZentorraReply reply = co_await std::move(trying);
        QList<ZentorraPlan> plans;
        // A plan without periods is dropped, since createOrder needs a period to order it.
        for (const ZentorraPlan& plan : listOf<ZentorraPlan>(reply, &ZentorraPlan::fromJson))
            if (!plan.periods.isEmpty()) plans << plan;
        co_return plans;
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return QList<ZentorraPlan>{};
}

QCoro::Task<ZentorraOrderResult> ZentorraApi::createOrder(QString token, qint64 planId, QString period,
                                                          bool confirmReplace) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["plan_id"] = planId;
        body["period"] = period.toStdString();
        if (confirmReplace) body["confirm_replace"] = 1;
        const TryOptions o = signedInChange(token, std::move(body));
        auto trying = _try(QStringLiteral("/user/order/save"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); reply.status == 200 && data) {
            // The order number is either "data" itself or its "trade_no". Without one the order
            // counts as failed even at status 200, because checkout could not name it. Each result
            // has exactly one of its two fields set, the error or the number.
            std::optional<QString> tradeNo;
            if (data->is_string())
                tradeNo = textOf(*data);
            else if (data->is_object())
                tradeNo = textAt(*data, "trade_no");
            if (tradeNo && !tradeNo->isEmpty()) co_return ZentorraOrderResult{std::nullopt, *tradeNo};
        }
        co_return ZentorraOrderResult{
            messageOf(envelope).value_or(currentAppLocalizations().ztOrderFailedRetry()), std::nullopt};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ZentorraOrderResult{
        failureText(failure, [](const QString& d) { return currentAppLocalizations().ztOrderFailedWith(d); }),
        std::nullopt};
}

QCoro::Task<ZentorraCheckoutResult> ZentorraApi::checkout(QString token, QString tradeNo, qint64 methodId) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["trade_no"] = tradeNo.toStdString();
        body["method"] = methodId;
        const TryOptions o = signedInChange(token, std::move(body));
        auto trying = _try(QStringLiteral("/user/order/checkout"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const QString fallback =
            messageOf(envelope).value_or(currentAppLocalizations().ztPaymentStartFailed());
        if (reply.status != 200) co_return ZentorraCheckoutResult::error(fallback);
        const Json* data = dataOf(envelope);
        // A "data" of true means that the balance covered the order, so there is no page or code
        // to show.
        if (dataIsTrue(data)) co_return ZentorraCheckoutResult::balance();
        if (data && data->is_string() && !data->get<std::string>().empty()) {
            const auto type = envelope.find("type");
            // For a string the type stands beside "data" in the envelope, and only a number equal
            // to 0 makes it a QR code: {"data": "abc", "type": 0} gives a code, while {"data":
            // "abc"} or a type of 1 gives a URL.
            const bool qr = type != envelope.end() && type->is_number() && type->get<double>() == 0.0;
            co_return qr ? ZentorraCheckoutResult::qrcode(textOf(*data))
                         : ZentorraCheckoutResult::url(textOf(*data));
        }
        if (data && data->is_object()) {
            // In the nested form the first of the three keys that is present and not null wins,
            // and the type is read from the inner object. Here a missing type counts as 0, a QR
            // code, unlike in the string form above.
            std::optional<QString> value = textAt(*data, "data");
            if (!value) value = textAt(*data, "url");
            if (!value) value = textAt(*data, "qr_code");
            if (value && !value->isEmpty()) {
                const auto type = data->find("type");
                const qint64 kind = type == data->end() ? 0 : zentorra::_i(*type);
                co_return kind == 0 ? ZentorraCheckoutResult::qrcode(*value)
                                    : ZentorraCheckoutResult::url(*value);
            }
        }
        co_return ZentorraCheckoutResult::error(fallback);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ZentorraCheckoutResult::error(failureText(
        failure, [](const QString& d) { return currentAppLocalizations().ztPaymentStartFailedWith(d); }));
}

QCoro::Task<std::optional<int>> ZentorraApi::checkOrder(QString token, QString tradeNo) {
    try {
        const TryOptions o = signedInRead(token);
        auto trying = _try(QStringLiteral("/user/order/check?trade_no=") + tradeNo, o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const auto data = envelope.find("data");
        // Without a "data" key the state is 0; nullopt is kept for a check that failed, so a
        // caller that polls can tell "no answer" from a state.
        co_return int(data == envelope.end() ? 0 : zentorra::_i(*data));
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// False means "not confirmed" rather than "not cancelled": after a receive time-out the service
// may have carried out the cancellation all the same.
QCoro::Task<bool> ZentorraApi::cancelOrder(QString token, QString tradeNo) {
    try {
        Json body = Json::object();
        body["trade_no"] = tradeNo.toStdString();
        const TryOptions o = signedInChange(token, std::move(body));
        auto trying = _try(QStringLiteral("/user/order/cancel"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const Json* data = dataOf(envelope);
        co_return reply.status == 200 && dataIsTrue(data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return false;
}

// The body is visible in this translation unit only, so a call with a new element type from
// another source would compile but not link. Failures end in an empty list, which looks the same
// as an account without entries.
template <typename R>
QCoro::Task<QList<R>> ZentorraApi::fetchList(QString path, QString token, R (*read)(const Json&)) {
    try {
        auto trying = _try(path, signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        co_return listOf<R>(reply, read);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return QList<R>{};
}

// Not a coroutine itself: it passes on the task of fetchList, which takes path and token by value,
// so the temporaries made here may go before the task ends.
QCoro::Task<QList<ZentorraOrder>> ZentorraApi::fetchOrders(QString token) {
    return fetchList<ZentorraOrder>(QStringLiteral("/user/order/fetch"), token, &ZentorraOrder::fromJson);
}

QCoro::Task<QList<ZentorraPayMethod>> ZentorraApi::fetchPaymentMethods(QString token) {
    return fetchList<ZentorraPayMethod>(QStringLiteral("/user/order/getPaymentMethod"), token,
                                        &ZentorraPayMethod::fromJson);
}

QCoro::Task<ZentorraActionResult> ZentorraApi::applyTrial(QString token) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["source"] = "android_app";
        body["goal"] = currentAppLocalizations().ztOneTapTrialInApp().toStdString();
        const TryOptions o = signedInChange(token, std::move(body));
        auto trying = _try(QStringLiteral("/user/trial/apply"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); reply.status == 200 && data) {
            // The success text is taken from inside "data", the refusal text below from the
            // envelope. A "data" that is no object, such as true, still counts as success and gets
            // the standard text.
            const std::optional<QString> message = data->is_object() ? messageOf(*data) : std::nullopt;
            co_return ZentorraActionResult{message.value_or(currentAppLocalizations().ztFreeTrialActivated()),
                                           true};
        }
        co_return ZentorraActionResult{
            messageOf(envelope).value_or(currentAppLocalizations().ztActivateFailedRetry()), false};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ZentorraActionResult{
        failureText(failure,
                    [](const QString& d) { return currentAppLocalizations().ztActivateFailedWith(d); }),
        false};
}

QCoro::Task<std::optional<ZentorraTrialStatus>> ZentorraApi::getTrialStatus(QString token) {
    try {
        // A refusal is not tried elsewhere; its reply normally has no "data" object, and the
        // result is then nullopt.
        const TryOptions o = signedInRead(token, false);
        auto trying = _try(QStringLiteral("/user/trial/status"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); data && data->is_object())
            co_return ZentorraTrialStatus::fromJson(*data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<ZentorraActionResult> ZentorraApi::resetSecurity(QString token) {
    std::exception_ptr failure;
    try {
        const TryOptions o = signedInRead(token, false);
        auto trying = _try(QStringLiteral("/user/resetSecurity"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // Any "data" other than null counts as success, and its content is not passed on; a caller
        // that needs the subscribe URL afterwards asks getSubscribeUrl.
        if (reply.status == 200 && dataOf(envelope))
            co_return ZentorraActionResult{currentAppLocalizations().ztSubscriptionResetFetching(), true};
        co_return ZentorraActionResult{
            messageOf(envelope).value_or(currentAppLocalizations().ztResetFailed()), false};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ZentorraActionResult{networkText(failure), false};
}

// The new password comes before the old one, and both are QString, so swapped arguments would
// compile unnoticed. Success needs a "data" of true, not merely a status of 200.
QCoro::Task<ZentorraActionResult> ZentorraApi::changePassword(QString token, QString newPassword,
                                                              QString oldPassword) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["old_password"] = oldPassword.toStdString();
        body["new_password"] = newPassword.toStdString();
        const TryOptions o = signedInChange(token, std::move(body));
        auto trying = _try(QStringLiteral("/user/changePassword"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const Json* data = dataOf(envelope);
        if (reply.status == 200 && dataIsTrue(data))
            co_return ZentorraActionResult{currentAppLocalizations().ztPasswordChanged(), true};
        co_return ZentorraActionResult{
            messageOf(envelope).value_or(currentAppLocalizations().ztChangeFailedCheckOldPassword()), false};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ZentorraActionResult{networkText(failure), false};
}

// ---- The subscription -----------------------------------------------------------------------------------

QCoro::Task<std::optional<ZentorraSubscription>> ZentorraApi::fetchSubscribeBytes(QString subscribeUrl) {
    // An address that does not parse is the caller's mistake and is thrown before any request.
    // Failures of single origins, in contrast, are logged below and end in nullopt.
    const QUrl parsed(subscribeUrl.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) throw std::invalid_argument("the subscribe URL does not parse");
    const QStringList origins = settings_.hosts();
    // Collected before the loop, because the device headers are decided against the hosts of all
    // origins and not only the one being asked.
    QStringList trustedHosts;
    for (const QString& origin : origins)
        trustedHosts << QUrl(origin).host();

    for (const QString& origin : origins) {
        const QUrl originUrl(origin);
        const QString host = originUrl.host();
        // Path and query stay those of the given address while scheme and host are replaced by the
        // origin's, so the same subscription is asked for at each origin.
        QUrl url = parsed;
        // Built-in origins are bare https hosts; an origin of the environment may name its own scheme and
        // port.
        url.setScheme(originUrl.scheme().isEmpty() ? QStringLiteral("https") : originUrl.scheme());
        url.setHost(host);
        if (originUrl.port() != -1) url.setPort(originUrl.port());
        QUrlQuery query(url.query(QUrl::FullyEncoded));
        // An older time stamp goes first, or "_t" would pile up: "/s/abc?x=1&_t=5" is requested as
        // "/s/abc?x=1&_t=<now>" and reported as served from "/s/abc?x=1".
        query.removeAllQueryItems(QStringLiteral("_t"));
        QUrl served = url;
        // The served address has no time stamp, so it stays the same from one fetch to the next. A
        // null string removes the question mark too.
        served.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
        // The milliseconds make each address new, so a cache on the way has no stored copy for it.
        query.addQueryItem(QStringLiteral("_t"), QString::number(Clock::instance().nowMillis()));
        url.setQuery(query.query(QUrl::FullyEncoded));
        const QString requestUrl = url.toString(QUrl::FullyEncoded);

        try {
            QNetworkRequest request{url};
            prepare(request, settings_);
            request.setRawHeader("User-Agent", Request::kSubscriptionUserAgent);
            request.setRawHeader("Cache-Control", "no-cache");
            request.setRawHeader("Pragma", "no-cache");
            auto heading = zentorraDeviceHeadersFor(requestUrl, trustedHosts);
            const QList<std::pair<QByteArray, QByteArray>> device = co_await std::move(heading);
            for (const auto& [name, value] : device)
                request.setRawHeader(name, value);
            const ExchangeLimits limits{settings_.connectTimeoutMs, settings_.receiveTimeoutMs,
                                        kMaxSubscriptionBytes};
            auto exchanging = exchange(*http_, request, "GET", std::nullopt, limits);
            const RawReply raw = co_await std::move(exchanging);
            // Thrown only to reach the handler below, which logs it and lets the loop go on to the
            // next origin. Unlike in _try, a 4xx is a failure here, because its body is no
            // subscription.
            if (raw.status != 200)
                throw ZentorraNetError(ZentorraNetErrorKind::badStatus,
                                       QStringLiteral("GET ") + redactSecrets(served.toString()) +
                                           QStringLiteral(": status ") + QString::number(raw.status));
            // A 200 without content must not pass as a subscription, so the next origin is asked.
            if (raw.body.isEmpty()) {
                if (settings_.fetchLog) settings_.fetchLog(host, false, QStringLiteral("空内容"));
                continue;
            }
            if (settings_.fetchLog)
                settings_.fetchLog(host, true, QString::number(raw.body.size()) + QLatin1Char('B'));
            co_return ZentorraSubscription{raw.body, served.toString(QUrl::FullyEncoded)};
        } catch (const ZentorraNetError& e) {
            // This handler has to stand before the one for std::exception, which is a base of
            // ZentorraNetError and would take it first. The call also writes the general log line.
            const QString reason = zentorraNetErrorReason(e);
            if (settings_.fetchLog) settings_.fetchLog(host, false, reason);
        } catch (const std::exception& e) {
            // The fetch log gets the type's name and not the message, which may quote an address.
            if (settings_.fetchLog) settings_.fetchLog(host, false, typeNameOf(e));
        }
    }
    // No origin delivered, or the list was empty; the reasons are in the logs only.
    co_return std::nullopt;
}

} // namespace qv
