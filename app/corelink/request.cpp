/*
 * Runs HTTP GETs as coroutines and builds the downloads and the exit-address race on them. Each
 * transfer passes through httpGet, which aborts the reply for a limit, a bad redirect or a cancel,
 * notes the reason in shared state and turns it into an HttpError once the reply has finished. The
 * subscription download tries its routes in sequence, while the exit-address check starts all
 * services together and lets them settle one race. Copies of a CancelToken share one state, so
 * cancelling one copy aborts the transfers still listening on it. Helper calls are only forwarded.
 */
#include "corelink/request.h"

#include "base/clock.h"
#include "base/completion.h"
#include "base/redact.h"
#include "base/work_in_flight.h"
#include "corelink/http.h"
#include "corelink/request_helper.h"
#include "l10n/app_localizations.h"
#include "models/error.h"
#include "models/print.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

#include <typeinfo>

namespace qv {

// ---- Cancellation --------------------------------------------------------------------------------------

struct CancelToken::State {
    bool cancelled = false;
    // Ids start at 1, which leaves 0 free to mean that no listener was stored.
    quint64 nextId = 1;
    std::vector<std::pair<quint64, std::function<void()>>> listeners;
};

CancelToken::CancelToken() : s_(std::make_shared<State>()) {}

// Runs each listener at most once; a second cancel does nothing. The local copy of the state keeps
// it alive if a listener destroys this token. The list is moved out first, so a listener may call
// removeListener without disturbing the loop, and one added meanwhile runs at once because the
// flag is already set.
void CancelToken::cancel() {
    if (s_->cancelled) return;
    auto keep = s_;
    keep->cancelled = true;
    auto listeners = std::exchange(keep->listeners, {});
    for (auto& l : listeners)
        l.second();
}

bool CancelToken::isCancelled() const {
    return s_->cancelled;
}

// After a cancel, fn runs inside this call and the result is 0, an id that removeListener finds
// nowhere.
quint64 CancelToken::onCancel(std::function<void()> fn) const {
    if (s_->cancelled) {
        fn();
        return 0;
    }
    const quint64 id = s_->nextId++;
    s_->listeners.emplace_back(id, std::move(fn));
    return id;
}

void CancelToken::removeListener(quint64 id) const {
    std::erase_if(s_->listeners, [id](const auto& l) { return l.first == id; });
}

// ---- One GET -------------------------------------------------------------------------------------------

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString errorName(QNetworkReply::NetworkError error) {
    // valueToKey gives null for a value without an enumerator, hence the general name.
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError");
}

namespace {

// Sorts only what httpGet has not already explained by its own flags or by a bad status. Errors
// not listed here, such as those about content, become unknown, which getFileResponseForUrl
// reports with the general network text.
HttpError::Kind kindOf(QNetworkReply::NetworkError error) {
    using E = QNetworkReply;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::SslHandshakeFailedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
    case E::UnknownNetworkError:
        return HttpError::Kind::connection;
    case E::TimeoutError:
    case E::ProxyTimeoutError:
    case E::OperationCanceledError: // the transfer timeout aborts so
        return HttpError::Kind::timeout;
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
    case E::ProtocolUnknownError:
        return HttpError::Kind::badUrl;
    default:
        return HttpError::Kind::unknown;
    }
}

// Shared by the signal handlers, the timers and the waiting coroutine of one GET. The flags record
// who called abort(), since the reply itself reports the same OperationCanceledError for each of
// them.
struct GetState {
    bool headers = false;
    bool connectTimeout = false;
    bool totalTimeout = false;
    bool tooLarge = false;
    bool badRedirect = false;
    bool cancelled = false;
    QByteArray body;
};

} // namespace

// A reply that has already finished returns without suspending. Otherwise the queued connection
// delays the wake-up until the finished signal has unwound. The reply is also the receiver of that
// queued call, so it must stay alive until then.
QCoro::Task<void> replyFinished(QNetworkReply* reply) {
    if (reply->isFinished()) co_return;
    const WorkInFlight waiting;
    Completion<> done;
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(); }, Qt::QueuedConnection);
    co_await done;
}

// The manager must outlive this coroutine, because it owns the reply. A maxBytes of 0 or less
// means no size cap.
QCoro::Task<HttpReply> httpGet(QNetworkAccessManager& manager, QNetworkRequest request, RequestLimits limits,
                               CancelToken token) {
    if (!isWebUrl(request.url()))
        throw HttpError(HttpError::Kind::badUrl, QStringLiteral("UnsupportedUrlError"),
                        QStringLiteral("Only http and https links can be downloaded"));
    if (token.isCancelled())
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("CancelledError"),
                        QStringLiteral("cancelled"));
    // Under this policy Qt holds each redirect until redirectAllowed is emitted, which lets the
    // handler below check the scheme of every hop before it is requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // Limits silence, not the whole transfer: the count starts again whenever bytes move. Slow but
    // steady downloads are ended by totalTimer instead.
    request.setTransferTimeout(int(limits.receiveMs));

    QNetworkReply* reply = manager.get(request);
    auto state = std::make_shared<GetState>();
    const qint64 maxBytes = limits.maxBytes;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state](const QUrl& to) {
        if (isWebUrl(to)) {
            emit reply->redirectAllowed();
        } else {
            state->badRedirect = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state] { state->headers = true; });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBytes] {
        state->headers = true;
        state->body += reply->readAll();
        // The size is compared after the chunk is added. With a cap of 1000 bytes, a body of
        // exactly 1000 passes and the 1001st byte aborts. The flag also keeps the final read below
        // from collecting more.
        if (maxBytes > 0 && state->body.size() > maxBytes) {
            state->tooLarge = true;
            state->body.clear();
            reply->abort();
        }
    });

    Timer connectTimer;
    connectTimer.start(limits.connectMs, [reply, state] {
        // Once the headers are there, this limit no longer applies and the silence and total
        // limits take over.
        if (state->headers || reply->isFinished()) return;
        state->connectTimeout = true;
        reply->abort();
    });
    Timer totalTimer;
    totalTimer.start(limits.totalMs, [reply, state] {
        if (reply->isFinished()) return;
        state->totalTimeout = true;
        reply->abort();
    });
    // A cancel that arrives after the reply has finished is ignored here, so the finished result
    // stands.
    const quint64 cancelId = token.onCancel([reply, state] {
        if (reply->isFinished()) return;
        state->cancelled = true;
        reply->abort();
    });

    auto finishing = replyFinished(reply);
    co_await std::move(finishing);
    // The timers and the cancel listener hold the bare reply pointer. They must be gone before the
    // reply is deleted, or a later cancel of the same token would reach a dead object.
    connectTimer.stop();
    totalTimer.stop();
    token.removeListener(cancelId);
    // Picks up bytes that no readyRead has delivered; an aborted reply is closed and has nothing
    // to read.
    if (!state->tooLarge && reply->isOpen()) state->body += reply->readAll();

    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.headers = reply->rawHeaderPairs();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();

    // Our own reasons come before the reply's error: an abort shows up there as
    // OperationCanceledError, which kindOf would report as a timeout even for a cancel or an
    // oversized body.
    if (state->cancelled)
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("CancelledError"),
                        QStringLiteral("cancelled"));
    if (state->connectTimeout || state->totalTimeout)
        throw HttpError(HttpError::Kind::timeout, QStringLiteral("TimeoutError"),
                        state->connectTimeout ? QStringLiteral("Connection timed out")
                                              : QStringLiteral("The download timed out"));
    if (state->tooLarge)
        throw HttpError(HttpError::Kind::tooLarge, QStringLiteral("TooLargeError"),
                        QStringLiteral("The response is larger than %1 bytes").arg(maxBytes));
    if (state->badRedirect)
        throw HttpError(HttpError::Kind::badUrl, QStringLiteral("UnsupportedUrlError"),
                        QStringLiteral("A redirect left http and https"));
    // Status 0 means that no HTTP answer came, which is left to the error check below. A 404, for
    // example, becomes badResponse named ContentNotFoundError with status 404.
    if (out.status != 0 && (out.status < 200 || out.status > 299))
        throw HttpError(HttpError::Kind::badResponse, errorName(error),
                        QStringLiteral("Bad response: HTTP %1").arg(out.status), out.status);
    // Reached with a 2xx status too: if the connection drops in the middle of a 200 body, the
    // partial body is discarded and the error thrown.
    if (error != QNetworkReply::NoError)
        throw HttpError(kindOf(error), errorName(error), errorText, out.status);
    out.body = std::move(state->body);
    co_return out;
}

// ---- Request -------------------------------------------------------------------------------------------

namespace {

enum class Route { direct, system, core };

QString routeName(Route r) {
    switch (r) {
    case Route::direct:
        return QStringLiteral("direct");
    case Route::system:
        return QStringLiteral("system");
    case Route::core:
        return QStringLiteral("core");
    }
    return {};
}

class EnvironmentProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return {environmentProxyFor(query.url())};
    }
};

void setHeader(QNetworkRequest& request, const QByteArray& name, const QByteArray& value) {
    request.setRawHeader(name, value);
}

QString typeNameOf(const std::exception& e) {
    // The reference is polymorphic, so this names the thrown type rather than std::exception; the
    // spelling depends on the compiler.
    return QString::fromLatin1(typeid(e).name());
}

} // namespace

Request::Request()
    : general_(std::make_unique<QNetworkAccessManager>()),
      coreAware_(std::make_unique<QNetworkAccessManager>()) {}

Request::~Request() = default;

// Never deleted, so its network managers are not torn down among the static objects at exit. They
// belong to the thread that makes the first call.
Request& Request::instance() {
    static Request* request = new Request;
    return *request;
}

// The order gives no preference, since checkIp asks all of them together. Each reader must match
// its service's answer; one that throws counts as a failure of that service.
QList<ExitAddressService> Request::defaultExitAddressServices() {
    return {
        {QStringLiteral("https://ipwho.is/"), IpInfo::fromIpCountryCodeJson},
        {QStringLiteral("https://api.ip.sb/geoip"), IpInfo::fromIpCountryCodeJson},
        {QStringLiteral("https://ipapi.co/json/"), IpInfo::fromIpCountryCodeJson},
        {QStringLiteral("https://api.myip.com"), IpInfo::fromIpCcJson},
        {QStringLiteral("http://ip-api.com/json"), IpInfo::fromQueryCountryCodeJson},
        {QStringLiteral("https://ipinfo.io/json"), IpInfo::fromIpCountryJson},
        {QStringLiteral("https://api.country.is/"), IpInfo::fromIpCountryJson},
    };
}

QCoro::Task<FileResponse> Request::getFileResponseForUrl(QString url) {
    const QUrl target(url.trimmed());
    if (!isWebUrl(target))
        throw HttpError(HttpError::Kind::badUrl, QStringLiteral("UnsupportedUrlError"),
                        QStringLiteral("Only http and https links can be downloaded"));
    const HeaderList device = deviceHeaders_ ? deviceHeaders_(url) : HeaderList{};

    // Gathers one entry per unsuccessful route for the log, such as "direct:TimeoutError" or
    // "system:empty".
    QStringList attempts;
    std::exception_ptr lastError;
    std::optional<HttpError> lastHttp;
    static constexpr Route kRoutes[] = {Route::direct, Route::system, Route::core};
    for (const Route route : kRoutes) {
        // A fresh manager per route keeps proxy settings and open connections from carrying over.
        // The core route sets no proxy here and so follows the application-wide proxy settings.
        // The manager takes ownership of the factory.
        QNetworkAccessManager client;
        if (route == Route::direct) client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        if (route == Route::system) client.setProxyFactory(new EnvironmentProxyFactory);
        QNetworkRequest request(target);
        setHeader(request, "User-Agent", kSubscriptionUserAgent);
        setHeader(request, "Cache-Control", "no-cache");
        // Set after the fixed headers, so a device header of the same name replaces the fixed
        // value.
        for (const auto& [name, value] : device)
            setHeader(request, name, value);
        if (tls_) tls_(request);
        try {
            auto getting = httpGet(client, request, limits_);
            HttpReply reply = co_await std::move(getting);
            // An empty body moves on to the next route but leaves the last error alone. If direct
            // gives 403 and the other two come back empty, the 403 is what gets thrown.
            if (reply.body.isEmpty()) {
                attempts.append(routeName(route) + QStringLiteral(":empty"));
                continue;
            }
            QString line = QStringLiteral("subscribe fetched via %1 (%2 bytes)")
                               .arg(routeName(route))
                               .arg(reply.body.size());
            if (!attempts.isEmpty()) line += QStringLiteral(" after ") + attempts.join(QLatin1Char(','));
            commonPrint().log(line);
            co_return FileResponse{std::move(reply.body), std::move(reply.headers)};
        } catch (const HttpError& e) {
            attempts.append(routeName(route) + QLatin1Char(':') + e.typeName());
            lastError = std::current_exception();
            lastHttp = e;
            // The other routes would bring the same file again; a refusal (a bad status) may differ by route.
            if (e.kind() == HttpError::Kind::tooLarge) break;
        } catch (const std::exception& e) {
            attempts.append(routeName(route) + QLatin1Char(':') + typeNameOf(e));
            lastError = std::current_exception();
            // Clears an earlier route's transfer error, so that the failure reported belongs to
            // the last route that threw.
            lastHttp.reset();
        }
    }
    const bool tooLarge = lastHttp && lastHttp->kind() == HttpError::Kind::tooLarge;
    commonPrint().log((tooLarge ? QStringLiteral("subscribe fetch stopped at the size cap: ")
                                : QStringLiteral("subscribe fetch failed on all routes: ")) +
                          attempts.join(QStringLiteral(" | ")),
                      LogLevel::error);
    const AppLocalizations& l10n = currentAppLocalizations();
    QString last = l10n.unknownNetworkError();
    if (lastError) {
        try {
            std::rethrow_exception(lastError);
        } catch (const std::exception& e) {
            last = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    // Qt's error texts can contain the requested URL, so the text is redacted before it is logged.
    commonPrint().log(redactSecrets(QStringLiteral("getFileResponseForUrl error ") + last));
    if (!lastHttp || lastHttp->kind() == HttpError::Kind::unknown)
        throw AppError(ErrorKind::network, l10n.unknownNetworkError());
    throw *lastHttp;
}

// Makes a single attempt, and an empty body is a valid result. The address is checked by httpGet,
// and without an agent Qt's default User-Agent is sent.
QCoro::Task<TextResponse> Request::getTextResponseForUrl(QString url) {
    QNetworkRequest request{QUrl(url.trimmed())};
    const QString agent = ua_ ? ua_() : QString();
    if (!agent.isEmpty()) setHeader(request, "User-Agent", agent.toUtf8());
    if (tls_) tls_(request);
    auto getting = httpGet(*coreAware_, request, limits_);
    HttpReply reply = co_await std::move(getting);
    co_return TextResponse{reply.status, QString::fromUtf8(reply.body), std::move(reply.headers)};
}

// The race of one checkIp call, shared by its attempts. The first call of end() settles it and
// later ones are ignored. With seven services, six failures leave it open; the seventh settles it
// with no address.
struct Request::Attempt {
    int failures = 0;
    int services = 0;
    bool ended = false;
    Completion<Outcome<std::optional<IpInfo>>> done;

    void end(Outcome<std::optional<IpInfo>> result) {
        if (ended) return;
        // Set before completing, so whatever runs from complete() already finds the race decided.
        ended = true;
        done.complete(std::move(result));
    }
    void failed() {
        ++failures;
        if (!ended && failures == services) end(std::optional<IpInfo>());
    }
};

// Nobody awaits this task, so its outcome reaches the caller only through race, and race and token
// are taken by value to outlive the starting loop. The Request must live until the attempts have
// ended.
QCoro::Task<void> Request::runAttempt(std::shared_ptr<Attempt> race, int index, CancelToken token) {
    const ExitAddressService service = services_.value(index);
    QNetworkRequest request{QUrl(service.url)};
    setHeader(request, "User-Agent", kGeneralUserAgent);
    setHeader(request, "Accept", "application/json");
    RequestLimits limits;
    limits.connectMs = limits.receiveMs = limits.totalMs = kCheckIpTimeoutMs;
    limits.maxBytes = 1024 * 1024;
    try {
        auto getting = httpGet(*general_, request, limits, token);
        const HttpReply reply = co_await std::move(getting);
        // httpGet lets every 2xx through, but only a 200 with a body counts as an answer here.
        // Malformed JSON throws and lands in the last handler as a failure.
        if (reply.status == 200 && !reply.body.isEmpty()) {
            const Json json = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
            if (!json.is_object()) throw AppError(ErrorKind::format, "the answer is not a JSON object");
            race->end(std::optional<IpInfo>(service.parse(json)));
            co_return;
        }
        commonPrint().log(QStringLiteral("checkIp data empty"));
        race->failed();
    } catch (const HttpError& e) {
        if (e.kind() == HttpError::Kind::cancelled) {
            // Counted directly, since failed() on the last open service would settle the race as
            // "no address" instead of "cancelled". For losers cancelled after a win, end() does
            // nothing.
            ++race->failures;
            race->end(Failure{ErrorKind::internal, QStringLiteral("cancelled")});
        } else {
            commonPrint().log(QStringLiteral("checkIp error ") + e.message(), LogLevel::warning);
            race->failed();
        }
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("checkIp error ") + QString::fromUtf8(e.what()), LogLevel::warning);
        race->failed();
    }
}

QCoro::Task<Outcome<std::optional<IpInfo>>> Request::checkIp(CancelToken token) {
    auto race = std::make_shared<Attempt>();
    // Must be set before the attempts start: one that fails at once already compares its count
    // with this number.
    race->services = int(services_.size());
    if (race->services == 0) co_return std::optional<IpInfo>();
    for (int i = 0; i < race->services; ++i)
        runAttempt(race, i, token); // runs on by itself; the token ends it
    const Outcome<std::optional<IpInfo>> result = co_await race->done;
    // This cancels the caller's token as well, because copies share one state. After a check the
    // token is used up, even when an address was found, and the next check needs a new one.
    token.cancel();
    co_return result;
}

QCoro::Task<bool> Request::startCoreByHelper(QString pipeName) {
    if (!helper_) co_return false;
    auto starting = helper_->startCoreByHelper(std::move(pipeName));
    co_return co_await std::move(starting);
}

QCoro::Task<bool> Request::pingHelper() {
    if (!helper_) co_return false;
    auto pinging = helper_->pingHelper();
    co_return co_await std::move(pinging);
}

// False without a helper, whereas a helper that has no session to stop answers true.
QCoro::Task<bool> Request::stopCoreByHelper() {
    if (!helper_) co_return false;
    auto stopping = helper_->stopCoreByHelper();
    co_return co_await std::move(stopping);
}

std::optional<QString> Request::helperSessionId() const {
    return helper_ ? helper_->sessionId() : std::nullopt;
}

} // namespace qv
