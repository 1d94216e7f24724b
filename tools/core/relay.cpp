/*
 * Couples two connected sockets so that bytes read from one are written to the other, with no
 * buffer of its own. Data moves in pump(), which runs when a source has data and also when a
 * destination has drained, so a full destination pauses reading and later resumes it. When one
 * socket disconnects, sideEnded() passes on its remaining bytes and closes the other. The end is
 * announced once, after both sockets are unconnected.
 */
#include "relay.h"

namespace core {

Relay::Relay(QTcpSocket* client, QTcpSocket* upstream, QObject* parent)
    : QObject(parent), client_(client), upstream_(upstream) {
    client_->setParent(this);
    upstream_->setParent(this);
    // With 32 KB unread a socket stops taking data from the network, so TCP itself slows the
    // sender.
    for (QTcpSocket* s : {client_, upstream_})
        s->setReadBufferSize(kHighWater);
}

Relay::~Relay() {
    // The sockets are children and go only in the base destructor; cutting their signals here
    // keeps the lambdas off a half-destroyed relay.
    for (QTcpSocket* s : {client_, upstream_})
        disconnect(s, nullptr, this, nullptr);
}

void Relay::start(const QByteArray& toUpstream, const QByteArray& toClient) {
    connect(client_, &QTcpSocket::readyRead, this, [this] { pump(client_, upstream_, true); });
    connect(upstream_, &QTcpSocket::readyRead, this, [this] { pump(upstream_, client_, false); });
    connect(upstream_, &QTcpSocket::bytesWritten, this, [this] { pump(client_, upstream_, true); });
    connect(client_, &QTcpSocket::bytesWritten, this, [this] { pump(upstream_, client_, false); });
    connect(client_, &QTcpSocket::disconnected, this, [this] { sideEnded(client_); });
    connect(upstream_, &QTcpSocket::disconnected, this, [this] { sideEnded(upstream_); });
    if (!toUpstream.isEmpty()) {
        upstream_->write(toUpstream);
        emit transferred(toUpstream.size(), 0);
    }
    if (!toClient.isEmpty()) client_->write(toClient); // the handshake's answer, not traffic
    // Bytes that arrived before the connects above raise no new readyRead, so both directions are
    // pumped once by hand.
    pump(client_, upstream_, true);
    pump(upstream_, client_, false);
    // A socket that dropped before the connects will not emit disconnected again.
    if (client_->state() != QAbstractSocket::ConnectedState) sideEnded(client_);
    if (upstream_->state() != QAbstractSocket::ConnectedState) sideEnded(upstream_);
}

void Relay::pump(QTcpSocket* from, QTcpSocket* to, bool upward) {
    if (done_) return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater) {
        // Reads only what still fits: with 20 KB waiting in the destination, at most 12 KB.
        const QByteArray chunk = from->read(kHighWater - to->bytesToWrite());
        if (chunk.isEmpty()) break;
        if (to->state() == QAbstractSocket::ConnectedState) to->write(chunk);
        emit transferred(upward ? chunk.size() : 0, upward ? 0 : chunk.size());
    }
}

void Relay::sideEnded(QTcpSocket* side) {
    if (done_) return;
    QTcpSocket* other = side == client_ ? upstream_ : client_;
    // What the ended side still had buffered goes out before the other side is closed.
    while (side->bytesAvailable() > 0 && other->state() == QAbstractSocket::ConnectedState) {
        const QByteArray chunk = side->read(64 * 1024);
        if (chunk.isEmpty()) break;
        other->write(chunk);
        emit transferred(side == client_ ? chunk.size() : 0, side == client_ ? 0 : chunk.size());
    }
    // disconnectFromHost() writes pending bytes first; the later disconnected signal leads back
    // here and to checkDone().
    if (other->state() != QAbstractSocket::UnconnectedState) other->disconnectFromHost();
    checkDone();
}

void Relay::checkDone() {
    if (done_) return;
    if (client_->state() == QAbstractSocket::UnconnectedState &&
        upstream_->state() == QAbstractSocket::UnconnectedState) {
        // Set before the signal, so a slot that calls close() returns at once.
        done_ = true;
        emit finished();
    }
}

void Relay::close(bool abort) {
    if (done_) return;
    for (QTcpSocket* s : {client_, upstream_}) {
        if (abort) {
            s->abort();
        } else if (s->state() != QAbstractSocket::UnconnectedState) {
            s->disconnectFromHost();
        }
    }
    // abort() can emit disconnected inside the loop and so finish the relay already; done_ then
    // makes this call do nothing.
    checkDone();
}

} // namespace core
