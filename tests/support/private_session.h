#pragma once

// A private D-Bus session whose dconf writes into the test's home; the tools this process starts use it.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <signal.h>

namespace qvtest {

class PrivateSession {
public:
    explicit PrivateSession(const QString& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND"})
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
            why_ = QStringLiteral("dbus-daemon or gsettings is not installed");
            return;
        }
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
        qunsetenv("GSETTINGS_BACKEND");
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--fork"),
                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        daemon.waitForFinished(10000);
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(QLatin1Char('\n'));
        pid_ = lines.value(1).trimmed().toLongLong();
        if (lines.value(0).isEmpty() || pid_ <= 0) {
            why_ = QStringLiteral("dbus-daemon did not start: ") +
                   QString::fromUtf8(daemon.readAllStandardError());
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", lines.value(0).trimmed().toUtf8());
        if (get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")).isEmpty())
            why_ = QStringLiteral("GNOME's proxy schema is not installed");
    }
    ~PrivateSession() {
        if (pid_ > 0) ::kill(pid_t(pid_), SIGTERM);
        for (const auto& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const QString& whyNot() const { return why_; }
    static QString get(const QString& schema, const QString& key) {
        QProcess p;
        p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static void set(const QString& schema, const QString& key, const QString& value) {
        QProcess::execute(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
    qint64 pid_ = 0;
    QString why_;
};

} // namespace qvtest
