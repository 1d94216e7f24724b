#include "support/stand_in_service.h"

#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qvtest {

StandInService::StandInService(QStringList args) : args_(std::move(args)) {}

StandInService::~StandInService() {
    stop();
    for (auto it = savedEnv_.begin(); it != savedEnv_.end(); ++it) {
        if (it.value()) {
            qputenv(it.key().toLocal8Bit().constData(), *it.value());
        } else {
            qunsetenv(it.key().toLocal8Bit().constData());
        }
    }
}

bool StandInService::start(int timeoutMs) {
    const QString program = QDir(binDir()).filePath(QStringLiteral("quorvel_stand_in_service"));
    process_.setProgram(program);
    process_.setArguments(QStringList{QStringLiteral("--watch-stdin")} + args_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program, process_.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    while (clock.elapsed() < timeoutMs) {
        if (!process_.canReadLine() &&
            !process_.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        while (process_.canReadLine()) {
            line = process_.readLine().trimmed();
            if (!line.startsWith("READY ")) continue;
            ready_ = Json::parse(line.mid(6).toStdString(), nullptr, false);
            if (ready_.is_object()) return true;
            error_ = QStringLiteral("unreadable READY line: %1").arg(QString::fromUtf8(line));
            return false;
        }
    }
    error_ = QStringLiteral("no READY line from the service (exit code %1)").arg(process_.exitCode());
    stop();
    return false;
}

void StandInService::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool StandInService::running() const {
    return process_.state() == QProcess::Running;
}

static QString text(const nlohmann::ordered_json& j, const char* key) {
    return j.contains(key) && j.at(key).is_string() ? QString::fromStdString(j.at(key).get<std::string>())
                                                    : QString();
}

QStringList StandInService::origins() const {
    return text(ready_, "origins").split(u',', Qt::SkipEmptyParts);
}
QString StandInService::httpOrigin() const {
    return text(ready_, "http_origin");
}
QString StandInService::caFile() const {
    return text(ready_, "ca_file");
}
QString StandInService::email() const {
    return ready_.contains("demo") ? text(ready_.at("demo"), "email") : QString();
}
QString StandInService::password() const {
    return ready_.contains("demo") ? text(ready_.at("demo"), "password") : QString();
}
quint16 StandInService::controlPort() const {
    return ready_.value("control_port", quint16(0));
}

QMap<QString, QString> StandInService::clientEnv() const {
    QMap<QString, QString> out;
    if (!ready_.contains("client_env")) return out;
    for (auto it = ready_.at("client_env").begin(); it != ready_.at("client_env").end(); ++it)
        out.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    return out;
}

void StandInService::applyClientEnv() {
    const QMap<QString, QString> env = clientEnv();
    for (auto it = env.begin(); it != env.end(); ++it) {
        const QByteArray name = it.key().toLocal8Bit();
        if (!savedEnv_.contains(it.key()))
            savedEnv_.insert(it.key(), qEnvironmentVariableIsSet(name.constData())
                                           ? std::optional<QByteArray>(qgetenv(name.constData()))
                                           : std::nullopt);
        qputenv(name.constData(), it.value().toLocal8Bit());
    }
}

StandInService::Json StandInService::control(const QByteArray& method, const QString& path,
                                             const Json& body) {
    lastStatus_ = 0;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), controlPort());
    if (!socket.waitForConnected(5000)) {
        ADD_FAILURE() << "the service's control port does not answer: " << socket.errorString().toStdString();
        return nullptr;
    }
    const QByteArray payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    socket.write(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                 (payload.isEmpty() ? QByteArray() : "Content-Type: application/json\r\n") +
                 "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload);
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype end = reply.indexOf("\r\n\r\n");
    lastStatus_ = reply.mid(9, 3).toInt();
    if (end < 0) {
        ADD_FAILURE() << method.toStdString() << ' ' << path.toStdString()
                      << ": no answer on the control port";
        return nullptr;
    }
    const Json answer = Json::parse(reply.mid(end + 4).toStdString(), nullptr, false);
    return answer.is_discarded() ? Json() : answer;
}

StandInService::Json StandInService::setFaults(const Json& faults) {
    Json answer = control("POST", QStringLiteral("/control/faults"), faults);
    if (lastStatus_ != 200)
        ADD_FAILURE() << "the service refused the switches " << faults.dump() << ": " << answer.dump();
    return answer;
}

StandInService::Json StandInService::requests(qint64 since) {
    const Json answer = control("GET", QStringLiteral("/control/requests?since=%1").arg(since));
    return answer.is_object() && answer.contains("requests") ? answer.at("requests") : Json::array();
}

void StandInService::clearRequests() {
    control("DELETE", QStringLiteral("/control/requests"));
}

QString StandInService::mailCode(const QString& email) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), email);
    const Json answer = control("GET", QStringLiteral("/control/mail?") + query.toString(QUrl::FullyEncoded));
    return lastStatus_ == 200 && answer.is_object() ? text(answer, "code") : QString();
}

QString StandInService::webLoginCode(const QString& email) {
    const Json body = email.isEmpty() ? Json::object() : Json{{"email", email.toStdString()}};
    const Json answer = control("POST", QStringLiteral("/control/web-login-code"), body);
    return answer.is_object() ? text(answer, "code") : QString();
}

} // namespace qvtest
