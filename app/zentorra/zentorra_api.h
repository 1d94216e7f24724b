#pragma once
// Layer: controller.

// The one client of the service's HTTP API. Every call goes through _try, which walks the panel origins of
// zentorraHosts() in order: a reply below 500 is returned, a transport failure moves on (for a request that
// changes something only when the first origin could not be reached at all), and when every origin failed
// the last failure is raised. The endpoint operations never raise to screens (except getSubscribeUrl and
// getSubscribeBundle): reading operations give an empty value on failure, changing ones a result with the
// text to show.

#include "common/state.h"
#include "zentorra/zentorra_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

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
class ZentorraNetError : public std::runtime_error {
public:
    ZentorraNetError(ZentorraNetErrorKind kind, const QString& description,
                     std::optional<ZentorraReply> reply = std::nullopt);
    ZentorraNetErrorKind kind() const { return kind_; }
    const std::optional<ZentorraReply>& reply() const { return reply_; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    ZentorraNetErrorKind kind_;
    std::optional<ZentorraReply> reply_;
};

// The localised one-line reason of any failure; logs it (redacted) at warning level first.
QString zentorraNetErrorReason(std::exception_ptr error);
QString zentorraNetErrorReason(const std::exception& error);

// A subscription downloaded over the service's hosts, and the URL that served it (without "_t").
struct ZentorraSubscription {
    QByteArray bytes;
    QString url;
};

// What the client is built from; the defaults are the client's own.
struct ZentorraApiSettings {
    // The origins of each call, read once at its start.
    std::function<QStringList()> hosts; // default: zentorraHosts
    qint64 connectTimeoutMs = 8'000;
    qint64 receiveTimeoutMs = 20'000;
    // Trusted besides the system's authorities (default: the file QUORVEL_ZENTORRA_CA_FILE names).
    std::optional<QList<QSslCertificate>> extraCaCertificates;
    // One line per host tried by a subscription download: host, success, detail.
    std::function<void(const QString& host, bool ok, const QString& detail)> fetchLog;
};

class ZentorraApi {
public:
    ZentorraApi();
    explicit ZentorraApi(ZentorraApiSettings settings);
    ~ZentorraApi();
    ZentorraApi(const ZentorraApi&) = delete;
    ZentorraApi& operator=(const ZentorraApi&) = delete;

    const ZentorraApiSettings& settings() const { return settings_; }

    // Sign-in and sign-up (no token needed).
    QCoro::Task<ZentorraAuthResult> login(QString email, QString password);
    QCoro::Task<ZentorraAuthResult> register_(QString email, QString password, QString inviteCode,
                                              QString emailCode, std::optional<QString> captchaToken);
    QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken);
    QCoro::Task<ZentorraAuthResult> exchangeWebLoginCode(QString code);
    QCoro::Task<ZentorraClientConfig> getClientConfig();

    // The account; these two raise their failures.
    QCoro::Task<std::optional<QString>> getSubscribeUrl(QString token);
    QCoro::Task<ZentorraSubscribeBundle> getSubscribeBundle(QString token);
    QCoro::Task<std::optional<qint64>> fetchBalanceCents(QString token);

    // Plans, orders and payment.
    QCoro::Task<QList<ZentorraPlan>> fetchPlans(QString token);
    QCoro::Task<ZentorraOrderResult> createOrder(QString token, qint64 planId, QString period,
                                                 bool confirmReplace);
    QCoro::Task<ZentorraCheckoutResult> checkout(QString token, QString tradeNo, qint64 methodId);
    QCoro::Task<std::optional<int>> checkOrder(QString token, QString tradeNo);
    QCoro::Task<bool> cancelOrder(QString token, QString tradeNo);
    QCoro::Task<QList<ZentorraOrder>> fetchOrders(QString token);
    QCoro::Task<QList<ZentorraPayMethod>> fetchPaymentMethods(QString token);
    QCoro::Task<ZentorraActionResult> applyTrial(QString token);
    QCoro::Task<std::optional<ZentorraTrialStatus>> getTrialStatus(QString token);
    QCoro::Task<ZentorraActionResult> resetSecurity(QString token);
    QCoro::Task<ZentorraActionResult> changePassword(QString token, QString newPassword, QString oldPassword);

    // The subscription over each panel host in turn; none when no host answered with content. Throws only
    // when the subscribe URL does not parse.
    QCoro::Task<std::optional<ZentorraSubscription>> fetchSubscribeBytes(QString subscribeUrl);

private:
    friend struct ZentorraApiProbe; // tests reach _try

    struct TryOptions {
        QByteArray method = "GET";
        std::optional<Json> data;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool idempotent = true;
        bool retryOn401 = false;
    };
    // One request, tried over the origins in turn; the reply or the last failure.
    QCoro::Task<ZentorraReply> _try(QString path, TryOptions options);
    QCoro::Task<ZentorraReply> send(QString url, const TryOptions& options);
    // A read by the signed-in user; a refusal (401/403) tries the next origin unless told otherwise.
    static TryOptions signedInRead(const QString& token, bool tryNextOnRefusal = true);
    // A change by the signed-in user: never repeated once it may have reached the service.
    static TryOptions signedInChange(const QString& token, Json body);
    // The "data" list of a reading call; empty on any failure.
    template <typename R>
    QCoro::Task<QList<R>> fetchList(QString path, QString token, R (*read)(const Json&));
    QCoro::Task<ZentorraAuthResult> _postAuth(QString path, QString email, QString password, Json extra,
                                              bool idempotent, QString fallback);

    ZentorraApiSettings settings_;
    std::unique_ptr<QNetworkAccessManager> http_;
};

// The process's one API client, built on first read; tests seed it with a client of their own.
class ZentorraApiHolder : public AutoDisposeNotifierMixin<std::shared_ptr<ZentorraApi>> {
public:
    std::shared_ptr<ZentorraApi> build() override { return std::make_shared<ZentorraApi>(); }
};
extern const NotifierProvider<ZentorraApiHolder> zentorraApiProvider;

} // namespace qv
