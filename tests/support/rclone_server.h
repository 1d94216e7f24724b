#pragma once

// A real WebDAV server for the tests: `rclone serve webdav` over a folder, with basic authentication, on a
// free loopback port. Without rclone the tests that need it skip (QV_REQUIRE_RCLONE).

#include "support/test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace qvtest {

// `rclone serve webdav` over a temporary folder with basic authentication.
class RcloneServer {
public:
    RcloneServer(const QString& root, const QString& user, const QString& password) {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        if (exe.isEmpty()) {
            why_ = QStringLiteral("rclone is not installed");
            return;
        }
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(exe, {QStringLiteral("serve"), QStringLiteral("webdav"), root,
                             QStringLiteral("--addr"), QStringLiteral("127.0.0.1:0"),
                             QStringLiteral("--user"), user, QStringLiteral("--pass"), password,
                             QStringLiteral("--config"), QStringLiteral("/dev/null")});
        QByteArray output;
        static const QRegularExpression started(QStringLiteral("started on (http://127\\.0\\.0\\.1:\\d+)/"));
        qvtest::waitUntil(
            [&] {
                output += process_.readAll();
                const auto m = started.match(QString::fromUtf8(output));
                if (m.hasMatch()) url_ = m.captured(1);
                return !url_.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            15000);
        if (url_.isEmpty()) why_ = QStringLiteral("rclone did not start: ") + QString::fromUtf8(output);
    }
    ~RcloneServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& url() const { return url_; }
    const QString& whyNot() const { return why_; }

private:
    QProcess process_;
    QString url_;
    QString why_;
};

} // namespace qvtest

#define QV_REQUIRE_RCLONE(server)                                                                            \
    if ((server).url().isEmpty()) GTEST_FAIL() << (server).whyNot().toStdString()
