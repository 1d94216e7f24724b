#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qv {

// The helper's challenge to a caller, and the caller's answer: the challenge, ":" and helperProof.
inline constexpr char kHelperChallengeHeader[] = "X-Helper-Challenge";
inline constexpr char kHelperAuthHeader[] = "X-Helper-Auth";
// The client's nonce for a request, and the helper's proof over it in the reply (helperReplyProof).
inline constexpr char kHelperNonceHeader[] = "X-Helper-Nonce";
inline constexpr char kHelperProofHeader[] = "X-Helper-Proof";

struct HelperEndpoint {
    QString baseUrl = QStringLiteral("http://127.0.0.1:47893");
    QString corePath;       // the core executable the helper is asked to start
    QString expectedDigest; // the client's expected core digest, sent with the ping
    QString tokenPath;      // the caller token file written at install
    QString userAgent;
    int timeoutMs = 2000;
    // How long a call asks again while the helper answers busy (503: an account's challenges all given out,
    // or its connections all in use): the helper's challenge lifetime, by which each challenge that filled
    // the account's room has been used or has expired. The last question goes once it has passed.
    int busyWindowMs = 10000;
};

// How a reply of the helper is judged. A start gives the session id (possibly empty) when the trimmed text
// begins with "ok:"; a ping succeeds on exactly "ok" after trimming; a stop only on an empty body.
std::optional<QString> sessionIdFromStartReply(int status, const QString& body);
bool pingReplyOk(int status, const QString& body);
bool stopReplyOk(int status, const QString& body);

// HMAC-SHA256 under the caller token of the challenge, the method, the request target and the body, each but
// the last followed by a line feed; lower-case hexadecimal. It proves the token without revealing it.
QByteArray helperProof(const QByteArray& token, const QByteArray& challenge, const QByteArray& method,
                       const QByteArray& target, const QByteArray& body);

// The helper's proof of itself for one reply: HMAC-SHA256 under the caller token of "reply", the client's
// nonce, the status and the body, each but the last followed by a line feed; lower-case hexadecimal.
QByteArray helperReplyProof(const QByteArray& token, const QByteArray& nonce, int status,
                            const QByteArray& body);

// The three calls to the helper service's loopback interface. Every failure (refused connection, time limit,
// a status outside 2xx, any other text) is a false result, never an error and never a log line. A reply
// counts only when it carries the helper's proof over the nonce of its request: a program of another account
// that took the port cannot pass for the helper, and the helper then counts as not running; a busy answer
// too counts only with that proof. A start or ping answered busy is asked again after a short pause,
// doubling up to a second, until a question after the endpoint's busy window; a call still answered busy then
// fails, and lastCallBusy() tells that it was for want of room.
class HelperRequest {
public:
    explicit HelperRequest(HelperEndpoint endpoint);
    ~HelperRequest();

    QCoro::Task<bool> startCoreByHelper(QString pipeName);
    QCoro::Task<bool> pingHelper();
    QCoro::Task<bool> stopCoreByHelper();

    // The id of the last core the helper started; not cleared by a stop.
    const std::optional<QString>& sessionId() const { return sessionId_; }
    // Whether the last call failed because the helper stayed busy through the busy window.
    bool lastCallBusy() const { return lastCallBusy_; }
    const HelperEndpoint& endpoint() const { return endpoint_; }

private:
    struct Reply {
        int status = 0; // 0 when no HTTP reply came
        QString body;
        QByteArray challenge;
        bool proven = false; // the reply carries the helper's proof under the token
        bool busy = false;   // the helper had no room for the request: ask again
    };
    QCoro::Task<Reply> post(QString route, QByteArray json, bool askAgainWhenBusy = true);
    QCoro::Task<Reply> attempt(QString route, QByteArray json);
    QCoro::Task<Reply> send(QString route, QByteArray json, QByteArray auth, QByteArray token, int timeoutMs);

    HelperEndpoint endpoint_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<QString> sessionId_;
    bool lastCallBusy_ = false;
};

} // namespace qv
