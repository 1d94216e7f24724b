#include "corelink/request_helper.h"

#include "base/clock.h"
#include "corelink/request.h"
#include "corelink/system_service_control.h"

#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace qv {

namespace {
bool is2xx(int status) {
    return status >= 200 && status < 300;
}
const QByteArray kHelperReplyWord = QByteArrayLiteral("reply");

// Equal texts compared without an early exit.
bool sameHelperProof(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= char(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray freshHelperNonce() {
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex();
}
} // namespace

std::optional<QString> sessionIdFromStartReply(int status, const QString& body) {
    const QString text = body.trimmed();
    if (!is2xx(status) || !text.startsWith(QLatin1String("ok:"))) return std::nullopt;
    return text.mid(3);
}

bool pingReplyOk(int status, const QString& body) {
    return is2xx(status) && body.trimmed() == QLatin1String("ok");
}

bool stopReplyOk(int status, const QString& body) {
    return is2xx(status) && body.isEmpty();
}

QByteArray helperProof(const QByteArray& token, const QByteArray& challenge, const QByteArray& method,
                       const QByteArray& target, const QByteArray& body) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, token);
    for (const QByteArray* part : {&challenge, &method, &target}) {
        mac.addData(*part);
        mac.addData("\n", 1);
    }
    mac.addData(body);
    return mac.result().toHex();
}

QByteArray helperReplyProof(const QByteArray& token, const QByteArray& nonce, int status,
                            const QByteArray& body) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, token);
    const QByteArray statusText = QByteArray::number(status);
    for (const QByteArray* part : {&kHelperReplyWord, &nonce, &statusText}) {
        mac.addData(*part);
        mac.addData("\n", 1);
    }
    mac.addData(body);
    return mac.result().toHex();
}

namespace {
// The helper's challenges are 64 lower-case hexadecimal characters; nothing else is answered with a proof.
bool isChallenge(const QByteArray& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}
} // namespace

HelperRequest::HelperRequest(HelperEndpoint endpoint)
    : endpoint_(std::move(endpoint)), network_(std::make_unique<QNetworkAccessManager>()) {
    // The helper is on the loopback address; no proxy may stand in between.
    network_->setProxy(QNetworkProxy::NoProxy);
}

HelperRequest::~HelperRequest() = default;

QCoro::Task<HelperRequest::Reply> HelperRequest::send(QString route, QByteArray json, QByteArray auth,
                                                      QByteArray token, int timeoutMs) {
    QNetworkRequest request(QUrl(endpoint_.baseUrl + route));
    const QByteArray nonce = freshHelperNonce();
    request.setRawHeader(kHelperNonceHeader, nonce);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!endpoint_.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, endpoint_.userAgent);
    if (!auth.isEmpty()) request.setRawHeader(kHelperAuthHeader, auth);
    request.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply> reply(network_->post(request, json));
    auto finishing = replyFinished(reply.get());
    co_await std::move(finishing);
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Codes below 100 are failures of the connection itself (refused, reset, timed out), whatever arrived.
    const int error = reply->error();
    if (out.status == 0 || (error > 0 && error < 100)) co_return Reply{};
    const QByteArray body = reply->readAll();
    out.body = QString::fromUtf8(body);
    out.challenge = reply->rawHeader(kHelperChallengeHeader);
    out.proven = !token.isEmpty() && sameHelperProof(reply->rawHeader(kHelperProofHeader),
                                                     helperReplyProof(token, nonce, out.status, body));
    // Only the helper's own refusal for want of room is waited out: whatever else holds the port and says
    // busy is no helper, and the user is not told that the helper is busy.
    out.busy = out.status == 503 && out.proven;
    co_return out;
}

QCoro::Task<HelperRequest::Reply> HelperRequest::post(QString route, QByteArray json, bool askAgainWhenBusy) {
    constexpr qint64 kFirstPauseMs = 100;
    constexpr qint64 kLongestPauseMs = 1000;
    Clock& clock = Clock::instance();
    const qint64 since = clock.monotonicMillis();
    qint64 pause = kFirstPauseMs;
    for (;;) {
        QCoro::Task<Reply> asking = attempt(route, json);
        Reply reply = co_await asking;
        if (!reply.busy) {
            lastCallBusy_ = false;
            co_return reply.proven ? reply : Reply{};
        }
        // The last question goes after the window has passed, so that a challenge handed out just before the
        // call has expired by then.
        if (!askAgainWhenBusy || clock.monotonicMillis() - since > endpoint_.busyWindowMs) {
            lastCallBusy_ = true;
            co_return Reply{};
        }
        co_await sleepFor(pause, clock);
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

QCoro::Task<HelperRequest::Reply> HelperRequest::attempt(QString route, QByteArray json) {
    // The token never goes on the wire, so whatever listens on the port learns nothing it could use: the
    // helper refuses the first request with a fresh challenge, and the repeat carries a proof under the
    // token. Whatever answers must prove in turn that it holds the token: a reply without that proof is no
    // reply, so a program that took the port is taken for a helper that does not run.
    QElapsedTimer clock;
    clock.start();
    const QByteArray token = readHelperToken(endpoint_.tokenPath).toLatin1();
    if (token.isEmpty()) co_return Reply{};
    QCoro::Task<Reply> asking = send(route, json, {}, token, endpoint_.timeoutMs);
    const Reply first = co_await asking;
    if (first.status != 401 || !isChallenge(first.challenge)) co_return first;
    const qint64 left = endpoint_.timeoutMs - clock.elapsed();
    if (left <= 0) co_return Reply{};
    const QByteArray path = QUrl(endpoint_.baseUrl + route).path(QUrl::FullyEncoded).toLatin1();
    const QByteArray auth = first.challenge + ':' + helperProof(token, first.challenge, "POST", path, json);
    QCoro::Task<Reply> answering = send(route, json, auth, token, int(left));
    const Reply answer = co_await answering;
    co_return answer;
}

QCoro::Task<bool> HelperRequest::startCoreByHelper(QString pipeName) {
    const nlohmann::json body{{"path", endpoint_.corePath.toStdString()}, {"arg", pipeName.toStdString()}};
    const Reply reply = co_await post(QStringLiteral("/start"), QByteArray::fromStdString(body.dump()));
    const auto id = sessionIdFromStartReply(reply.status, reply.body);
    if (!id) co_return false;
    sessionId_ = *id;
    co_return !id->isEmpty();
}

QCoro::Task<bool> HelperRequest::pingHelper() {
    const nlohmann::json body{{"core_sha256", endpoint_.expectedDigest.toStdString()}};
    const Reply reply = co_await post(QStringLiteral("/ping"), QByteArray::fromStdString(body.dump()));
    co_return pingReplyOk(reply.status, reply.body);
}

QCoro::Task<bool> HelperRequest::stopCoreByHelper() {
    if (!sessionId_ || sessionId_->isEmpty()) co_return true;
    const nlohmann::json body{{"session_id", sessionId_->toStdString()}};
    // Asked once: the core has been told over the pipe to end already, and a stop at the program's exit must
    // not wait out a busy helper, which ends this core before its next start anyway.
    const Reply reply = co_await post(QStringLiteral("/stop"), QByteArray::fromStdString(body.dump()), false);
    co_return stopReplyOk(reply.status, reply.body);
}

} // namespace qv
