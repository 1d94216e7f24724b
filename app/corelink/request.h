#pragma once

// The shared HTTP helper: the subscription download that tries three routes in turn (direct, the proxy the
// environment names, the core), a plain text download, the exit-address check that asks several public
// services at once, and the calls to the helper service. Downloads accept http and https only (redirects
// too), keep at most RequestLimits::maxBytes of body and give up after RequestLimits::totalMs.

#include "models/error.h"
#include "models/ip_info.h"
#include "models/json_fwd.h"
#include "models/outcome.h"
#include "models/profile_file.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkRequest;

namespace qv {

class HelperRequest;

// A failed transfer. The kind decides how a download failure is reported.
class HttpError : public AppError {
public:
    enum class Kind {
        badResponse, // a status outside 2xx
        timeout,     // a time limit passed
        cancelled,   // the caller cancelled
        connection,  // no connection, refused, host not found, TLS failure
        tooLarge,    // the body passed the size cap
        badUrl,      // not an http or https URL, or a redirect to one
        unknown,
    };
    HttpError(Kind kind, QString typeName, const QString& message, int status = 0)
        : AppError(errorKindOf(kind), message), kind_(kind), typeName_(std::move(typeName)), status_(status) {
    }
    Kind kind() const { return kind_; }
    // The name of the failure's type ("HostNotFoundError", "TimeoutError", ...), as attempt lists show it.
    const QString& typeName() const { return typeName_; }
    int status() const { return status_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    static ErrorKind errorKindOf(Kind kind) {
        switch (kind) {
        case Kind::timeout:
            return ErrorKind::timeout;
        case Kind::badResponse:
        case Kind::tooLarge: // a file over the cap is no network failure and no broken configuration
            return ErrorKind::refused;
        case Kind::connection:
        case Kind::unknown:
            return ErrorKind::network;
        case Kind::badUrl:
            return ErrorKind::format;
        case Kind::cancelled:
            return ErrorKind::internal;
        }
        return ErrorKind::network;
    }

    Kind kind_;
    QString typeName_;
    int status_;
};

struct RequestLimits {
    qint64 connectMs = 12'000; // until the response headers of a subscription route
    qint64 receiveMs = 25'000; // of silence while the body comes
    qint64 totalMs = 120'000;  // of one whole request
    qint64 maxBytes = 32 * 1024 * 1024;
};

struct TextResponse {
    int status = 0;
    QString body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// Cancels the requests made with it; copies share one state.
class CancelToken {
public:
    CancelToken();
    void cancel();
    bool isCancelled() const;
    // Runs fn on cancel (at once when already cancelled); the id removes it again.
    quint64 onCancel(std::function<void()> fn) const;
    void removeListener(quint64 id) const;
    // The same handle: copies of one token compare equal, whether cancelled or not.
    bool operator==(const CancelToken& other) const { return s_ == other.s_; }

private:
    struct State;
    std::shared_ptr<State> s_;
};

// One public exit-address lookup endpoint and the reader of its answer.
struct ExitAddressService {
    QString url;
    std::function<IpInfo(const Json&)> parse;
};

class Request {
public:
    static constexpr char kGeneralUserAgent[] =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
        "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
    static constexpr char kSubscriptionUserAgent[] = "zivur-edazo/2.0.0 Quorvel";
    static constexpr qint64 kCheckIpTimeoutMs = 10'000;

    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The process-wide helper, built on first use.
    static Request& instance();

    // The User-Agent of downloads on the user's behalf, read at each request (GlobalState's ua).
    void setUserAgentSource(std::function<QString()> ua) { ua_ = std::move(ua); }
    // Extra headers of a subscription request (the service's device header for its own links).
    using HeaderList = QList<std::pair<QByteArray, QByteArray>>;
    void setDeviceHeadersSource(std::function<HeaderList(const QString& url)> headers) {
        deviceHeaders_ = std::move(headers);
    }
    // Gives a download its TLS settings by its URL (the service's own authorities at its origins).
    void setTlsSource(std::function<void(QNetworkRequest&)> tls) { tls_ = std::move(tls); }
    void setExitAddressServices(QList<ExitAddressService> services) { services_ = std::move(services); }
    const QList<ExitAddressService>& exitAddressServices() const { return services_; }
    static QList<ExitAddressService> defaultExitAddressServices();
    void setLimits(RequestLimits limits) { limits_ = limits; }
    const RequestLimits& limits() const { return limits_; }
    void setHelper(std::shared_ptr<HelperRequest> helper) { helper_ = std::move(helper); }

    // Downloads a subscription over the routes direct, system and core, the first non-empty body winning. A
    // body over the size cap ends the download at once: the other routes would fetch the same file. Throws
    // the localised unknownNetworkError text when every route gave nothing or failed in an unknown way, and
    // the last transfer error otherwise (a bad status names it).
    QCoro::Task<FileResponse> getFileResponseForUrl(QString url);
    // A text download with the user's User-Agent; throws the transfer error.
    QCoro::Task<TextResponse> getTextResponseForUrl(QString url);
    // Asks every exit-address service at once; the first answer wins and the rest are cancelled. All
    // failing gives none; a cancelled token gives the internal failure "cancelled".
    QCoro::Task<Outcome<std::optional<IpInfo>>> checkIp(CancelToken token);

    QCoro::Task<bool> startCoreByHelper(QString pipeName);
    QCoro::Task<bool> pingHelper();
    QCoro::Task<bool> stopCoreByHelper();
    std::optional<QString> helperSessionId() const;

private:
    struct Attempt;
    QCoro::Task<void> runAttempt(std::shared_ptr<Attempt> race, int index, CancelToken token);

    std::unique_ptr<QNetworkAccessManager> general_;
    std::unique_ptr<QNetworkAccessManager> coreAware_;
    std::function<QString()> ua_;
    std::function<HeaderList(const QString&)> deviceHeaders_;
    std::function<void(QNetworkRequest&)> tls_;
    QList<ExitAddressService> services_ = defaultExitAddressServices();
    RequestLimits limits_;
    std::shared_ptr<HelperRequest> helper_;
};

// A reply as received: status, headers and body.
struct HttpReply {
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// One GET on manager within the limits (connectMs applies until the headers come); throws HttpError. Only
// http and https, also for redirects.
QCoro::Task<HttpReply> httpGet(QNetworkAccessManager& manager, QNetworkRequest request, RequestLimits limits,
                               CancelToken token = {});

// Returns once reply has finished, resumed from the event loop: QNetworkReply emits finished from inside
// abort(), and so from inside the time-out that aborts it, whose timer (a reply's own transfer time-out, or
// one that the reply owns) must outlive that signal. After this the waiter may delete the reply, its timers
// and its manager at once.
QCoro::Task<void> replyFinished(QNetworkReply* reply);

// An http or https address with a host.
bool isWebUrl(const QUrl& url);

// The network error's enumerator name ("ConnectionRefusedError"), as the error texts carry it.
QString errorName(QNetworkReply::NetworkError error);

} // namespace qv
