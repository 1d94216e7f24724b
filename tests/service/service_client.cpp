/*
 * Sends one HTTP request and blocks the caller until the whole answer is in. Every send builds its
 * own request and TLS settings, runs a local event loop until the network reply finishes, and
 * copies status, error, body and headers into a plain Reply that outlives the network object.
 */
#include "service_client.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace servicetest {

QByteArray Reply::header(const QByteArray& name) const {
    // Field names compare without case, the first match wins, and a missing field gives an empty
    // array.
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

Client::Client(const QString& caFile) : caFile_(caFile) {}

Reply Client::send(const QByteArray& method, const QUrl& url, const Json& body,
                   const QList<std::pair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(15000);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the default authorities instead of adding to them, so a server whose chain
    // ends elsewhere fails the handshake.
    tls.setCaCertificates(caFile_.isEmpty() ? QList<QSslCertificate>{} : QSslCertificate::fromPath(caFile_));
    request.setSslConfiguration(tls);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QByteArray payload;
    if (!body.is_null()) {
        payload = QByteArray::fromStdString(body.dump());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply* reply = http_.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that is already finished would not signal again, and the loop would never quit.
    if (!reply->isFinished()) loop.exec();
    Reply out;
    // With no HTTP answer the attribute is invalid and toInt gives 0, which tests read as "no
    // status".
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return out;
}

} // namespace servicetest
