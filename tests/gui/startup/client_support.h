#pragma once

// What the whole-client tests share: files and ports of their home, the operating system's proxy as the
// client leaves it, and a fetch through the core's mixed port.

#include "manager/system_proxy_control.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

namespace clienttest {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The operating system's proxy as the client leaves it.
struct RecordingSystemProxy final : qv::SystemProxyControl {
    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList) override {
        started = port;
        co_return true;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override {
        started.reset();
        co_return true;
    }
    std::optional<int> started;
};

// One GET of a loopback page through the core's mixed port: the body, or the error.
inline QString fetchThrough(int mixedPort, const QUrl& url) {
    QNetworkAccessManager manager;
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort)));
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    qvtest::waitUntil([&] { return reply->isFinished(); }, 10000);
    const QString out = reply->error() == QNetworkReply::NoError
                            ? QString::fromUtf8(reply->readAll())
                            : QStringLiteral("error: ") + reply->errorString();
    reply->deleteLater();
    return out;
}

} // namespace clienttest
