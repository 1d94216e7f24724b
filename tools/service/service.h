#pragma once

// The stand-in Zentorra service: accounts, sessions, plans, orders, the subscription with its proxy nodes,
// the update manifest and download, the captcha and browser sign-in pages, fault switches and a request
// log. Everything lives in memory for the life of the process.

#include "forwarder.h"
#include "freeze.h"
#include "http_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace standin {

using Json = nlohmann::ordered_json;

inline constexpr qint64 kGiB = 1024LL * 1024 * 1024;
inline constexpr qint64 kDay = 86'400;

inline qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Hex of `bytes` random bytes from the system's generator (tokens, passwords).
QString randomHex(int bytes);

struct Options {
    QString stateDir;         // empty: a private temporary directory, removed at exit
    int apiHosts = 3;         // HTTPS origins, on 127.0.0.1, 127.0.0.2, ... with one port
    QString plan = "active";  // the demo account's plan: active, expired or none
    int failingHosts = 0;     // the first N origins fail
    QString failMode = "502"; // how they fail: 502, refuse (nothing listens) or drop (connection cut)
    int slowMs = 0;           // every API reply waits this long
    bool captcha = true;      // sign-up and e-mail codes need a captcha token
    bool emailVerify = true;  // sign-up needs an e-mail code
    QString latestVersion = "99.0.0";
    QString password;       // the demo password; empty: random
    QString subscribeToken; // the demo account's subscription token; empty: random
};

struct Order {
    QString tradeNo;
    qint64 planId = 0;
    QString period;
    qint64 amountCents = 0;
    int status = 0; // 0 awaiting payment, 1 activating, 2 cancelled, 3 completed, 4 refunded
    qint64 createdAt = 0;
};

struct Ticket {
    qint64 id = 0;
    qint64 accountId = 0;
    QString subject;
    int level = 0;
    int status = 0;      // 0 open, 1 closed
    int replyStatus = 0; // 1: waits for support's reply
    qint64 createdAt = 0;
    std::vector<std::pair<QString, bool>> messages; // text, from the user
};

struct Account {
    qint64 id = 0;
    QString email;
    QString password;
    QString subscribeToken;
    std::optional<qint64> planId;
    std::optional<qint64> expiresAt;
    qint64 transferBytes = 0;
    qint64 upBytes = 0;
    qint64 downBytes = 0;
    qint64 balanceCents = 0;
    qint64 commissionCents = 0;
    bool trialUsed = false;
    QStringList inviteCodes;
    std::vector<Order> orders;
};

// One call under /user/: its request and path, whether it is a POST, its body, and the signed-in account.
struct UserCall {
    const HttpRequest& request;
    const QString& path;
    bool post;
    Json body;
    Account& account;
};

class Service : public QObject {
public:
    explicit Service(Options options, QObject* parent = nullptr);
    ~Service() override;

    // Opens every listener and the proxy nodes; throws std::runtime_error when one cannot be opened.
    void start();
    // The one line printed at start: ports, CA file, demo credentials, the client's environment.
    Json readyInfo() const;

private:
    HttpResponse handleApi(const HttpRequest& request, int hostIndex);
    HttpResponse route(const HttpRequest& request, int hostIndex);
    HttpResponse routeApi(const HttpRequest& request, const QString& path, int hostIndex);
    HttpResponse routeUser(const HttpRequest& request, const QString& path, Account& account);
    // The endpoint groups under /user/; none when the path is not the group's.
    std::optional<HttpResponse> userAccountRoute(const UserCall& call);
    std::optional<HttpResponse> userShopRoute(const UserCall& call);
    std::optional<HttpResponse> userReferralRoute(const UserCall& call);
    std::optional<HttpResponse> userStatisticsRoute(const UserCall& call);
    std::optional<HttpResponse> userSupportRoute(const UserCall& call);
    HttpResponse handleControl(const HttpRequest& request);
    HttpResponse subscription(const HttpRequest& request);
    HttpResponse updateFile(const HttpRequest& request);

    Account* accountByToken(const QByteArray& token);
    Account* accountByEmail(const QString& email);
    Account& addAccount(const QString& email, const QString& password);
    QString issueSession(const Account& account);
    Json userRecord(const Account& account, const QString& origin) const;
    QString subscribeUrl(const Account& account) const;
    QString originOf(int hostIndex) const;
    QStringList origins() const;
    void applyPlanState(Account& account, const QString& plan);
    void completeOrder(Account& account, Order& order);
    void applyFaults(const Json& faults);
    Json faultsJson() const;
    void reset();
    void logRequest(const HttpRequest& request, const HttpResponse& response, int hostIndex);
    void listenApiHosts();
    QByteArray profileYaml(const Account& account) const;
    Json manifest() const;
    // The update file as served now: with the corrupt-byte switch, one byte flipped.
    QByteArray servedUpdateBytes() const;

    Options options_;
    std::unique_ptr<QTemporaryDir> tempDir_;
    QString stateDir_;
    QString caFile_;
    std::vector<std::unique_ptr<HttpListener>> apiHosts_; // HTTPS, index = origin index
    std::unique_ptr<HttpListener> plainHost_;             // plain HTTP origin on 127.0.0.1
    std::unique_ptr<HttpListener> control_;
    std::vector<std::unique_ptr<Forwarder>> nodes_;
    quint16 apiPort_ = 0;
    QSslConfiguration tls_;

    std::vector<std::unique_ptr<Account>> accounts_;
    std::map<QString, qint64> sessions_;      // token -> account id
    std::map<QString, qint64> webLoginCodes_; // code -> account id (one use, 60 s)
    std::map<QString, qint64> webLoginExpiry_;
    std::map<QString, QString> mailCodes_; // e-mail -> last code sent
    QSet<QString> captchaTokens_;          // issued, not yet used
    std::vector<Ticket> tickets_;
    std::vector<Json> notices_;
    qint64 nextId_ = 1;
    qint64 nextTradeNo_ = 2026121700001;
    QString demoPassword_;
    Json manifestOverride_ = Json::object();
    QByteArray updateBytes_;
    QString updateSha256_;
    qint64 downloadCutAfter_ = -1;  // the next full download is cut after this many bytes
    qint64 downloadCorruptAt_ = -1; // every download serves this byte flipped
    bool hung_ = false;             // the origins accept connections and never answer
    QString subscriptionMode_ =
        QStringLiteral("ok");                      // ok, empty (200 without a body), invalid (refused YAML)
    QString webSignInMode_ = QStringLiteral("ok"); // ok, no_token (the callback carries no auth_data)
    qint64 logSeq_ = 1;

    std::deque<Json> log_;
    std::unique_ptr<QFile> logFile_;
    Freeze freeze_; // the origins and the nodes as if the process were stopped; ends before they go
};

} // namespace standin
