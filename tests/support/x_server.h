#pragma once

// Xvfb on a display number of its own, and xdotool to press keys on it; for the tests of real X11 grabs.

#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace qvtest {

class XServer {
public:
    XServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            why_ = QStringLiteral("Xvfb or xdotool is not installed");
            return;
        }
        for (int n = 140 + int(QCoreApplication::applicationPid() % 200); n < 400; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            process_.start(QStringLiteral("Xvfb"), {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                                                    QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                                    QStringLiteral("tcp")});
            if (qvtest::waitUntil(
                    [&] {
                        return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                               process_.state() == QProcess::NotRunning;
                    },
                    10000) &&
                process_.state() == QProcess::Running)
                return;
            process_.kill();
            process_.waitForFinished();
        }
        why_ = QStringLiteral("Xvfb did not start");
        display_.clear();
    }
    ~XServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& display() const { return display_; }
    const QString& whyNot() const { return why_; }

    void press(const QString& keys) {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        ASSERT_TRUE(xdotool.waitForFinished(10000));
        ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    }

private:
    QProcess process_;
    QString display_;
    QString why_;
};

} // namespace qvtest
