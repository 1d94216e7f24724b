/*
 * Starts, pings and stops the core by posting JSON over HTTP to a helper process. Each of the
 * three calls goes through post(), which runs send() once without a proof and, when the helper
 * answers 401 with a challenge, once more with an HMAC computed by helperProof(). The status and
 * body that come back are judged by small functions that need no network. A start that succeeds
 * stores the session id that stopCoreByHelper() sends later, so a stop without a stored id
 * contacts nobody and reports success.
 */
#include "common/request_helper.h"

#include "common/system_service_control.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv {

namespace {
bool is2xx(int status) {
    return status >= 200 && status < 300;
}
} // namespace

// The id is whatever follows "ok:" in the trimmed body: "ok:abc" gives "abc". A bare "ok:" gives
// an empty id, not nullopt, and startCoreByHelper() treats the two differently.
std::optional<QString> sessionIdFromStartReply(int status, const QString& body) {
    const QString text = body.trimmed();
    if (!is2xx(status) || !text.startsWith(QLatin1String("ok:"))) return std::nullopt;
    return text.mid(3);
}

bool pingReplyOk(int status, const QString& body) {
    return is2xx(status) && body.trimmed() == QLatin1String("ok");
}

// The body is not trimmed here, so even a lone line break counts as a failed stop.
bool stopReplyOk(int status, const QString& body) {
    return is2xx(status) && body.isEmpty();
}

QByteArray helperProof(const QByteArray& token, const QByteArray& challenge, const QByteArray& method,
                       const QByteArray& target, const QByteArray& body) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, token);
    // Challenge, method and target each end in a line feed, which marks where one field stops and
    // the next begins; the body comes last and needs none. The helper must hash the same bytes in
    // the same order for the proofs to match.
    for (const QByteArray* part : {&challenge, &method, &target}) {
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

// The parameters are taken by value because the coroutine suspends while the reply is pending, and
// references to the caller's temporaries could dangle by then.
QCoro::Task<HelperRequest::Reply> HelperRequest::send(QString route, QByteArray json, QByteArray auth,
                                                      int timeoutMs) {
    QNetworkRequest request(QUrl(endpoint_.baseUrl + route));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!endpoint_.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, endpoint_.userAgent);
    if (!auth.isEmpty()) request.setRawHeader(kHelperAuthHeader, auth);
    request.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply> reply(network_->post(request, json));
    co_await reply.get();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Codes below 100 are failures of the connection itself (refused, reset, timed out), whatever arrived.
    const int error = reply->error();
    // HTTP refusals have error codes above 200 in Qt, so a 401 passes this check and keeps its
    // body and challenge for post(). After a connection failure a partly received body is dropped.
    if (out.status == 0 || (error > 0 && error < 100)) co_return Reply{};
    out.body = QString::fromUtf8(reply->readAll());
    out.challenge = reply->rawHeader(kHelperChallengeHeader);
    co_return out;
}

QCoro::Task<HelperRequest::Reply> HelperRequest::post(QString route, QByteArray json) {
    // The token never goes on the wire, so whatever listens on the port learns nothing it could use: the
    // helper refuses the first request with a fresh challenge, and the repeat carries a proof under the
    // token.
    QElapsedTimer clock;
    // One time budget covers both requests: with a limit of 2000 ms and 300 ms spent on the first,
    // the repeat gets 1700 ms.
    clock.start();
    QCoro::Task<Reply> asking = send(route, json, {}, endpoint_.timeoutMs);
    const Reply first = co_await asking;
    if (first.status != 401 || !isChallenge(first.challenge)) co_return first;
    const QString token = readHelperToken(endpoint_.tokenPath);
    const qint64 left = endpoint_.timeoutMs - clock.elapsed();
    // Without a token or time left, the caller gets the 401 itself, which none of the reply checks
    // accepts.
    if (token.isEmpty() || left <= 0) co_return first;
    // The proof covers only the encoded path, without scheme, host or port: "/ping" for a base URL
    // that has no path of its own.
    const QByteArray path = QUrl(endpoint_.baseUrl + route).path(QUrl::FullyEncoded).toLatin1();
    const QByteArray auth =
        first.challenge + ':' + helperProof(token.toLatin1(), first.challenge, "POST", path, json);
    QCoro::Task<Reply> answering = send(route, json, auth, int(left));
    // There is no third attempt; a second 401 goes back to the caller as it is.
    co_return co_await answering;
}

QCoro::Task<bool> HelperRequest::startCoreByHelper(QString pipeName) {
    const nlohmann::json body{{"path", endpoint_.corePath.toStdString()}, {"arg", pipeName.toStdString()}};
    const Reply reply = co_await post(QStringLiteral("/start"), QByteArray::fromStdString(body.dump()));
    const auto id = sessionIdFromStartReply(reply.status, reply.body);
    // A refused start returns before the assignment, so an id stored earlier stays in place.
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
    const Reply reply = co_await post(QStringLiteral("/stop"), QByteArray::fromStdString(body.dump()));
    co_return stopReplyOk(reply.status, reply.body);
}

} // namespace qv
