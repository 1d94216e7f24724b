/*
 * Fetches one URL per get() call and reports the body or an error text through done. For a request
 * that was sent, the outcome is decided in the finished handler, which also runs after an abort.
 */
#include "downloader.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

namespace core {

Downloader::Downloader(QObject* parent) : QObject(parent) {
    // Without this the application-wide proxy setting would apply.
    nam_.setProxy(QNetworkProxy::NoProxy);
}

void Downloader::get(const QString& address, std::function<void(Result)> done) {
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        // On this path done runs before get() returns; on the other it runs from the reply's
        // finished signal.
        done({{}, {}, QStringLiteral("unsupported URL: %1").arg(address)});
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QuorvelCore"));
    QNetworkReply* reply = nam_.get(request);
    // abort() ends in finished with a cancel error, so this flag is what tells an oversize body
    // from other failures, and it is tested first.
    auto oversize = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, oversize](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the received count is checked as well.
        if (received > kMaxBytes || total > kMaxBytes) {
            *oversize = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, oversize, done = std::move(done)] {
        reply->deleteLater();
        Result result;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*oversize) {
            result.error = QStringLiteral("download larger than %1 bytes").arg(kMaxBytes);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.error = reply->errorString();
        } else if (status < 200 || status > 299) {
            result.error = QStringLiteral("unexpected status %1").arg(status);
        } else {
            result.body = reply->readAll();
            result.subscriptionInfo = reply->rawHeader("subscription-userinfo");
        }
        done(std::move(result));
    });
}

} // namespace core
