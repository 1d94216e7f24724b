#pragma once

// A blocking HTTP client for the service's tests: trusts the service's CA (or nothing), never follows a
// redirect, and reads the whole reply.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace servicetest {

using Json = nlohmann::ordered_json;

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const;
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

class Client {
public:
    // caFile empty: only the system's authorities.
    explicit Client(const QString& caFile);
    Reply send(const QByteArray& method, const QUrl& url, const Json& body = nullptr,
               const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    Reply get(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
        return send("GET", url, nullptr, headers);
    }
    Reply post(const QUrl& url, const Json& body,
               const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
        return send("POST", url, body, headers);
    }

private:
    QNetworkAccessManager http_;
    QString caFile_;
};

} // namespace servicetest
