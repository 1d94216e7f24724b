// QuorvelProxyGuard <client pid> <port> [<schema> <key> <value>]...
//
// The client starts it when it points the desktop's proxy at its mixed port, with the settings as they were
// before (GVariant texts, the mode last). When the client ends without having cleared the proxy (it was
// killed or crashed; a client that clears it ends the guard first), and the desktop still points at that
// port, those settings are written back, so that the desktop is not left on a port where nothing listens.
#include "process_wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace {

const QString kGuardSchema = QStringLiteral("org.gnome.system.proxy");

QString gsettingsGet(const QString& schema, const QString& key) {
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
    if (!p.waitForFinished(5000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool gsettingsSet(const QString& schema, const QString& key, const QString& value) {
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The desktop's proxy is still the one the client set: manual, at the loopback address and the port.
bool stillPointsAt(int port) {
    const QString http = kGuardSchema + QStringLiteral(".http");
    return gsettingsGet(kGuardSchema, QStringLiteral("mode")) == QLatin1String("'manual'") &&
           gsettingsGet(http, QStringLiteral("host")) == QLatin1String("'127.0.0.1'") &&
           gsettingsGet(http, QStringLiteral("port")) == QString::number(port);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool pidOk = false;
    bool portOk = false;
    const qint64 pid = args.value(0).toLongLong(&pidOk);
    const int port = args.value(1).toInt(&portOk);
    if (!pidOk || pid <= 0 || !portOk || port <= 0 || (args.size() - 2) % 3 != 0) {
        std::fputs("usage: QuorvelProxyGuard <client pid> <port> [<schema> <key> <value>]...\n", stderr);
        return 2;
    }
    if (!qvguard::waitForProcessEnd(pid)) {
        std::fputs("proxy guard: the client's process cannot be watched\n", stderr);
        return 1;
    }
    // Cleared by the client, or changed by someone else since: not ours to touch.
    if (!stillPointsAt(port)) return 0;
    bool restored = true;
    for (qsizetype i = 2; i + 2 < args.size(); i += 3)
        restored = gsettingsSet(args[i], args[i + 1], args[i + 2]) && restored;
    std::fprintf(stderr, "proxy guard: the client ended with the system proxy set; %s\n",
                 restored ? "put the earlier settings back" : "some settings could not be put back");
    return restored ? 0 : 1;
}
