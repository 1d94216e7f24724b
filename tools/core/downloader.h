#pragma once

// Downloads of provider payloads and geo data files: http and https only, bounded in size and time, never
// through a proxy.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

namespace core {

class Downloader : public QObject {
public:
    struct Result {
        QByteArray body;
        QByteArray subscriptionInfo; // the "subscription-userinfo" header
        QString error;               // empty on success
    };

    static constexpr int kTimeoutMs = 60'000;
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

    explicit Downloader(QObject* parent = nullptr);
    void get(const QString& url, std::function<void(Result)> done);

private:
    QNetworkAccessManager nam_;
};

} // namespace core
