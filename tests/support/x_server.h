#pragma once

// Xvfb on a display number of its own (the server picks it), optionally of another size and with a window
// manager (openbox) on it, and xdotool to press keys on it; for the tests of real X11 grabs and of what a
// window manager changes. A test runs one of its cases again on the display with `runCaseOn`.

#include "support/test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qvtest {

class XServer {
public:
    struct Options {
        QString screen = QStringLiteral("640x480");
        bool windowManager = false;
    };
    XServer() : XServer(Options{}) {}
    explicit XServer(const Options& options) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() ||
            (options.windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())) {
            why_ = QStringLiteral("Xvfb, xdotool or openbox is not installed");
            return;
        }
        // The server picks a display number no other server holds and writes it once it takes connections:
        // a number chosen here from the free socket files could be taken by a test starting beside this one.
        // By default it resets when its last client leaves and refuses whoever connects meanwhile: a probe
        // that ends before the window manager has connected would make it refuse the window manager.
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), options.screen + QStringLiteral("x24"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray written;
        qvtest::waitUntil(
            [&] {
                written += process_.readAllStandardOutput();
                return written.contains('\n') || process_.state() == QProcess::NotRunning;
            },
            10000);
        bool numbered = false;
        const int number = written.trimmed().toInt(&numbered);
        if (!numbered || process_.state() != QProcess::Running) {
            why_ = process_.state() == QProcess::Running
                       ? QStringLiteral("Xvfb gave no display number within 10 s")
                       : QStringLiteral("Xvfb did not start") + endedWith(process_);
            stop(process_);
            return;
        }
        display_ = QStringLiteral(":%1").arg(number);
        if (options.windowManager && !startWindowManager()) display_.clear();
    }
    ~XServer() {
        stop(windowManager_);
        stop(process_);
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

    // Runs the case `filter` of this test program again on this display (Qt's X11 platform), env added to
    // the environment; its exit code, and its output in output. -1 when it did not end within timeoutMs.
    int runCaseOn(const QString& filter, const QProcessEnvironment& added, QString* output,
                  int timeoutMs = 240'000) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : added.keys())
            env.insert(key, added.value(key));
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // libxkbcommon-x11 reads its keymap names with strndup past their end, which strict string checks
        // stop; the X libraries have no frame pointers, so only a full unwind reaches what the leak
        // suppressions name.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral(":fast_unwind_on_malloc=0"));
        // The child runs this one case, whichever share of the cases this process runs.
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
        const bool finished = child.waitForFinished(timeoutMs);
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        if (output) *output = QString::fromUtf8(child.readAll());
        return finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

private:
    // openbox on the display, once it has taken the screen (its check window is there).
    bool startWindowManager() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("HOME"), home_.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        windowManager_.setProcessEnvironment(env);
        windowManager_.setProcessChannelMode(QProcess::MergedChannels);
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        const bool running =
            windowManager_.waitForStarted(10000) &&
            qvtest::waitUntil(
                [&] {
                    QProcess probe;
                    probe.setProcessEnvironment(env);
                    // The desktops' count is a property the window manager sets on
                    // the screen once it runs.
                    probe.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
                    probe.waitForFinished(5000);
                    return windowManager_.state() != QProcess::Running ||
                           (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0);
                },
                10000) &&
            windowManager_.state() == QProcess::Running;
        if (!running) {
            why_ =
                windowManager_.state() == QProcess::Running
                    ? QStringLiteral("openbox did not take the screen of %1 within 10 s").arg(display_)
                    : QStringLiteral("openbox did not start on %1").arg(display_) + endedWith(windowManager_);
        }
        return running;
    }
    // How a process that ended did: its exit code and what it printed.
    static QString endedWith(QProcess& p) {
        if (p.state() != QProcess::NotRunning) return {};
        const QString printed = QString::fromLocal8Bit(p.readAllStandardOutput() +
                                                       (p.processChannelMode() == QProcess::MergedChannels
                                                            ? QByteArray()
                                                            : p.readAllStandardError()))
                                    .trimmed();
        return (p.exitStatus() == QProcess::CrashExit
                    ? QStringLiteral(": it was killed by a signal")
                    : QStringLiteral(": it ended with exit code %1").arg(p.exitCode())) +
               (printed.isEmpty() ? QStringLiteral(", printing nothing")
                                  : QStringLiteral(", printing:\n") + printed);
    }
    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) p.kill();
        p.waitForFinished(5000);
    }

    QTemporaryDir home_;
    QProcess windowManager_;
    QProcess process_;
    QString display_;
    QString why_;
};

} // namespace qvtest
