/*
 * Serves one local socket that holds at most one peer at a time, and reports what happens on it as
 * generation-tagged frames. A new socket is accepted, refused or parked in pending_, depending on
 * its process credentials and the shared trust record, which is read under trustLock_. Parked
 * sockets move on through recheckPending or the timer in waitForTrust. An accepted socket feeds
 * reader_ until peerGone clears the slot and offers it to the parked ones.
 */
#include "packages/kelm_api_worker.h"

#include "models/error.h"

#include <QFile>
#include <QTimer>

#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qv {

KelmApiWorker::KelmApiWorker(QMutex& trustLock, const KelmPeerTrust& trust)
    : trustLock_(trustLock), trust_(trust) {}

void KelmApiWorker::emitFrame(pipe::FrameType type, const QByteArray& payload) {
    QByteArray f;
    f.reserve(payload.size() + 1);
    f.append(char(type));
    f.append(payload);
    emit frame(generation_, f);
}

void KelmApiWorker::restart(const QString& pipeName, quint64 generation) {
    stop();
    generation_ = generation;
    const QString path = pipe::pipeNameToLocalPath(pipeName);
    if (path.isEmpty()) {
        emit streamError(generation_, QStringLiteral("not a core pipe name: %1").arg(pipeName));
        return;
    }
    QString error;
    if (!pipe::ensurePipeRunDir(pipeName, &error)) {
        emit streamError(generation_, error);
        return;
    }
    // Stored before listening, while path_ is stored only on success: after a failed listen the
    // next stop still removes the run directory.
    pipeName_ = pipeName;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path); // a socket file left by an earlier run
    if (!server_->listen(path)) {
        emit streamError(generation_,
                         QStringLiteral("cannot listen on %1: %2").arg(path, server_->errorString()));
        delete server_;
        server_ = nullptr;
        return;
    }
    path_ = path;
    connect(server_, &QLocalServer::newConnection, this, &KelmApiWorker::onNewConnection);
    emitFrame(pipe::FrameType::ready);
}

void KelmApiWorker::stop() {
    for (QLocalSocket* s : std::exchange(pending_, {})) {
        s->abort();
        s->deleteLater();
    }
    if (peer_) {
        // Without this, abort would reach peerGone through the disconnected signal and send a
        // disconnected frame in the middle of the stop.
        disconnect(peer_, nullptr, this, nullptr);
        peer_->abort();
        peer_->deleteLater();
        peer_ = nullptr;
    }
    connected_ = false;
    reader_ = {};
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (!path_.isEmpty()) QLocalServer::removeServer(std::exchange(path_, QString()));
    if (!pipeName_.isEmpty()) pipe::removePipeRunDir(std::exchange(pipeName_, QString()));
}

void KelmApiWorker::send(const QByteArray& message) {
    if (!peer_ || peer_->state() != QLocalSocket::ConnectedState)
        throw AppError(ErrorKind::internal, "IPC not connected");
    peer_->write(pipe::encodeFrame(pipe::FrameType::data, message));
}

KelmApiWorker::Credentials KelmApiWorker::peerCredentials(QLocalSocket* socket) {
    Credentials c;
#ifdef Q_OS_LINUX
    ucred cred{};
    socklen_t length = sizeof cred;
    // If the call fails, or on another platform, both fields stay -1 and trusted rejects the peer.
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
        c.pid = cred.pid;
        c.uid = cred.uid;
    }
#else
    Q_UNUSED(socket);
#endif
    return c;
}

bool KelmApiWorker::trusted(const Credentials& c) const {
    if (c.pid <= 0) return false;
    QMutexLocker lock(&trustLock_);
    // A corePid of 0 names no core. The uid below is tested before its cast, which would turn -1
    // into 4294967295.
    if (trust_.corePid > 0 && c.pid == trust_.corePid) return true;
    return trust_.serviceUid && c.uid >= 0 && uint(c.uid) == *trust_.serviceUid;
}

void KelmApiWorker::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const Credentials c = peerCredentials(socket);
        const bool trustedNow = trusted(c);
        // Say process 100 is held, trusted by its id alone, and corePid changes to 200. A
        // connection from 200 then makes next true, 100 is dropped and, with nothing pending, 200
        // is accepted. A held peer that is still trusted keeps its place and the newcomer waits.
        const bool next = trustedNow || coreStarting();
        // A core the client has stopped may still be held when the next one connects: its end of the pipe
        // closes with its process, but that close can be read after the new connection.
        if (peer_ && next && !trusted(peerCredentials_)) peerGone();
        if (peer_ && !next) {
            refuse(socket, QStringLiteral("a core is already connected"));
        } else if (!peer_ && trustedNow) {
            accept(socket);
        } else {
            pending_.append(socket); // named by the client, or taken when the held peer goes
            waitForTrust(socket);
        }
    }
}

void KelmApiWorker::waitForTrust(QLocalSocket* socket) {
    // The socket is the timer's context, so deleting it cancels the wait. One accepted or stopped
    // meanwhile is no longer in pending_ and is left alone.
    QTimer::singleShot(kTrustWaitMs, socket, [this, socket] {
        if (!pending_.contains(socket)) return;
        if (coreStarting()) {
            waitForTrust(socket);
            return;
        }
        pending_.removeOne(socket);
        refuse(socket, peer_ ? QStringLiteral("a core is already connected")
                             : QStringLiteral("not the core this client started"));
    });
}

bool KelmApiWorker::coreStarting() const {
    QMutexLocker lock(&trustLock_);
    return trust_.coreStarting;
}

void KelmApiWorker::recheckPending() {
    // Walks a copy because accepting changes pending_. peer_ is tested for each socket, as the
    // first one accepted fills the only slot.
    for (QLocalSocket* socket : QList<QLocalSocket*>(pending_)) {
        if (peer_ || !trusted(peerCredentials(socket))) continue;
        pending_.removeOne(socket);
        accept(socket);
    }
}

void KelmApiWorker::accept(QLocalSocket* socket) {
    peer_ = socket;
    peerCredentials_ = peerCredentials(socket);
    reader_ = {};
    connect(peer_, &QLocalSocket::readyRead, this, &KelmApiWorker::readPeer);
    connect(peer_, &QLocalSocket::disconnected, this, &KelmApiWorker::peerGone);
    connected_ = true;
    emitFrame(pipe::FrameType::connected);
    // Data that came while the socket was parked raised readyRead with no slot connected, so it is
    // read here. A peer that has already left gives no further disconnected signal either, hence
    // the state check; peer_ is tested first because readPeer may have cleared it.
    if (peer_->bytesAvailable() > 0) readPeer();
    if (peer_ && peer_->state() != QLocalSocket::ConnectedState) peerGone();
}

void KelmApiWorker::refuse(QLocalSocket* socket, const QString& reason) {
    const Credentials c = peerCredentials(socket);
    emitFrame(pipe::FrameType::error, QStringLiteral("refused a peer on the core pipe (pid %1, uid %2): %3")
                                          .arg(c.pid)
                                          .arg(c.uid)
                                          .arg(reason)
                                          .toUtf8());
    socket->abort();
    socket->deleteLater();
}

void KelmApiWorker::readPeer() {
    if (!peer_) return;
    reader_.feed(peer_->readAll());
    while (auto f = reader_.next()) {
        if (f->type == quint8(pipe::FrameType::data)) emitFrame(pipe::FrameType::data, f->payload);
    }
    // Checked after the loop, so frames decoded before the broken one are still delivered. The
    // abort can clear peer_ through peerGone, so peer_ must not be used after it.
    if (reader_.broken()) {
        emitFrame(pipe::FrameType::error, "malformed frame from the core; dropping the connection");
        peer_->abort();
    }
}

void KelmApiWorker::peerGone() {
    if (!peer_) return;
    // The slot is emptied before recheckPending, which accepts only while peer_ is null. The
    // socket is deleted later because this can run inside its own signal.
    disconnect(peer_, nullptr, this, nullptr);
    peer_->deleteLater();
    peer_ = nullptr;
    connected_ = false;
    emitFrame(pipe::FrameType::disconnected);
    recheckPending();
}

} // namespace qv
