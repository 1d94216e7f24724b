/*
 * Hands a list of arguments from one process to another over a local socket. forward() connects,
 * writes a JSON array of strings as one line and blocks for the reply; in the listening process
 * accept() gathers that line, checks it, answers and emits argumentsReceived(). A newline can end
 * the message because compact JSON escapes line breaks inside strings.
 */
#include "corelink/instance_channel.h"

#include "models/print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace qv {

namespace {

constexpr qint64 kMaxMessage = 64 * 1024;
constexpr int kPeerTimeoutMs = 3000;

} // namespace

QString InstanceChannel::socketPath(const QString& homeDir) {
    const QString dir = QDir(homeDir).filePath(QStringLiteral(".instance"));
    QDir().mkpath(dir);
    // Set on each call, so a directory that already existed gets the same permissions.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir(dir).filePath(QStringLiteral("client"));
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
    if (server_) server_->close();
}

bool InstanceChannel::listen(QString* error) {
    if (server_) return true;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left on disk would make listen() fail with the address in use.
    QLocalServer::removeServer(path_);
    if (!server->listen(path_)) {
        if (error) *error = server->errorString();
        delete server;
        return false;
    }
    // Set only after success, so a failed listen() can be tried again.
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        // A peer that says nothing useful in time is dropped.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, &QLocalSocket::abort);
        // The time runs from the accept and is not renewed by arriving data, so a peer that sends
        // slowly is cut off after 3000 ms as well.
        deadline->start(kPeerTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in several reads, so the unfinished part is kept on the socket
            // between calls.
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            if (buffer.size() > kMaxMessage) {
                socket->abort();
                return;
            }
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                socket->setProperty("buffer", buffer);
                return;
            }
            const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(end));
            QStringList arguments;
            // Broken JSON gives a null document, which is not an array and ends in abort(). An
            // empty array is valid and is passed on as an empty list.
            bool valid = doc.isArray();
            for (const QJsonValue& v : doc.array()) {
                valid = valid && v.isString();
                arguments.append(v.toString());
            }
            if (!valid) {
                socket->abort();
                return;
            }
            // The receipt goes out before the signal, so slow slots do not use up the sender's
            // waiting time. disconnectFromServer() still sends pending bytes before it closes.
            socket->write("ok\n");
            socket->disconnectFromServer();
            commonPrint().log(
                QStringLiteral("a second start handed over %1 arguments").arg(arguments.size()));
            emit argumentsReceived(arguments);
        });
    }
}

bool InstanceChannel::forward(const QString& socketPath, const QStringList& arguments, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QJsonArray array;
    for (const QString& a : arguments)
        array.append(a);
    const QByteArray message = QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n';
    // The receiver would abort on a longer message, so it is refused before anything is written.
    if (message.size() > kMaxMessage) return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) break;
        answer += socket.readAll();
    }
    // A time-out or an aborted connection leaves the answer incomplete, which counts as not
    // delivered.
    return answer.startsWith("ok\n");
}

} // namespace qv
