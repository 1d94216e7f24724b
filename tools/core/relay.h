#pragma once

// Moves bytes both ways between an accepted client and the destination it asked for, counting them, with
// bounded buffering: a side is read only while the other side has room to write.

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

namespace core {

class Relay : public QObject {
    Q_OBJECT
public:
    // What a connection holds in the core per direction: small enough that hundreds of relays stay within
    // tens of MB, large enough that one relay keeps up with its upstream.
    static constexpr qint64 kHighWater = 32 * 1024;

    // Takes both sockets over; they must be connected.
    Relay(QTcpSocket* client, QTcpSocket* upstream, QObject* parent = nullptr);
    ~Relay() override;

    // Sends what was already read past the handshake, then relays until either side ends.
    void start(const QByteArray& toUpstream, const QByteArray& toClient);
    // Ends the relay: gracefully (pending bytes are written first) or at once.
    void close(bool abort);

signals:
    void transferred(qint64 up, qint64 down);
    void finished();

private:
    void pump(QTcpSocket* from, QTcpSocket* to, bool upward);
    void sideEnded(QTcpSocket* side);
    void checkDone();

    QTcpSocket* client_;
    QTcpSocket* upstream_;
    bool done_ = false;
};

} // namespace core
