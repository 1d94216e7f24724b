/*
 * Accepts proxy clients, reads from each the target it wants, connects there and copies bytes both
 * ways. A Session per client does this in stages: the handshake is gathered in a buffer until
 * complete, dial() opens the far side, and dialed() answers the client and sends on what had piled
 * up. From then on data passes through unparsed. The byte counts go through a callback to the
 * Forwarder, which adds them up and passes them on. Sessions hang off their client socket, so
 * deleting that socket ends everything belonging to it.
 */
#include "forwarder.h"

#include "http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

namespace standin {
namespace {

class Session : public QObject {
public:
    Session(QTcpSocket* client, Forwarder::Kind kind, std::function<void(qint64, qint64)> traffic)
        : QObject(client), client_(client), kind_(kind), traffic_(std::move(traffic)) {
        connect(client_, &QTcpSocket::readyRead, this, [this] { fromClient(); });
        connect(client_, &QTcpSocket::disconnected, this, [this] { end(); });
    }

private:
    // SOCKS5 passes through all four stages; HTTP has no separate greeting and goes from the first
    // straight to dialing.
    enum class Stage { greeting, request, dialing, relaying };

    void fromClient() {
        // A client may send data before the far side is connected; it waits in buffer_ until
        // dialed() sends it on.
        if (stage_ == Stage::dialing) {
            buffer_ += client_->readAll();
            return;
        }
        if (stage_ == Stage::relaying) {
            const QByteArray data = client_->readAll();
            upstream_->write(data);
            traffic_(data.size(), 0);
            return;
        }
        buffer_ += client_->readAll();
        // Checked before parsing and on everything buffered so far: beyond 65536 bytes the
        // connection ends without a reply.
        if (buffer_.size() > kMaxHead) return end();
        if (kind_ == Forwarder::Kind::socks5) {
            socks();
        } else {
            http();
        }
    }

    // Starts again from the front of the buffer on each read: every return for too few bytes
    // leaves the message in place until the rest arrives.
    void socks() {
        if (stage_ == Stage::greeting) {
            if (buffer_.size() < 2) return;
            const int methods = quint8(buffer_[1]);
            if (quint8(buffer_[0]) != 5) return end();
            // Version, count, then one byte per method: 05 01 00 offers one method and is complete
            // at 3 bytes.
            if (buffer_.size() < 2 + methods) return;
            const bool noAuth = buffer_.mid(2, methods).contains('\0');
            buffer_.remove(0, 2 + methods);
            // The zero byte is built by count, since a "\x00" literal would be taken as an empty
            // string. 0xff tells the client that none of its methods is accepted.
            client_->write(QByteArray("\x05") + (noAuth ? QByteArray(1, '\0') : QByteArray("\xff")));
            if (!noAuth) return end();
            // No return here: a client may send its request along with the greeting, and no
            // further readyRead would announce those bytes.
            stage_ = Stage::request;
        }
        // Four fixed bytes and the first of the address, which for a host name is its length.
        if (stage_ != Stage::request || buffer_.size() < 5) return;
        // Command 1 is CONNECT; the other commands are answered with 0x07, command not supported.
        if (quint8(buffer_[0]) != 5 || quint8(buffer_[1]) != 1) return socksFail(0x07);
        const quint8 type = quint8(buffer_[3]);
        QString host;
        qsizetype at = 4;
        if (type == 1) {
            if (buffer_.size() < 10) return;
            host = QHostAddress(qFromBigEndian<quint32>(buffer_.constData() + 4)).toString();
            at = 8;
        } else if (type == 4) {
            if (buffer_.size() < 22) return;
            host = QHostAddress(reinterpret_cast<const quint8*>(buffer_.constData() + 4)).toString();
            at = 20;
        } else if (type == 3) {
            // For example.com n is 11, so the request takes 5 + 11 + 2 = 18 bytes and the port
            // starts at 16. The name goes on unresolved; the upstream socket looks it up.
            const int n = quint8(buffer_[4]);
            if (buffer_.size() < 5 + n + 2) return;
            host = QString::fromLatin1(buffer_.mid(5, n));
            at = 5 + n;
        } else {
            return socksFail(0x08);
        }
        const quint16 port = qFromBigEndian<quint16>(buffer_.constData() + at);
        // What follows the request is already data for the target and stays in the buffer for
        // dialed().
        buffer_.remove(0, at + 2);
        dial(host, port);
    }

    void socksFail(quint8 code) {
        client_->write(QByteArray("\x05") + char(code) + QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
        client_->disconnectFromHost();
    }

    void http() {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) return;
        QList<QByteArray> lines = buffer_.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3) return httpFail("400 Bad Request");
        if (first[0] == "CONNECT") {
            const QByteArray target = first[1];
            // The last colon separates the port, so [::1]:443 gives the host ::1, once its
            // brackets are off, and port 443.
            const qsizetype colon = target.lastIndexOf(':');
            if (colon <= 0) return httpFail("400 Bad Request");
            buffer_.remove(0, end + 4);
            connectReply_ = true;
            QByteArray host = target.left(colon);
            if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
            return dial(QString::fromLatin1(host), quint16(target.mid(colon + 1).toUInt()));
        }
        // A plain request in absolute form: towards the server in origin form, one request per connection.
        const QUrl url(QString::fromLatin1(first[1]));
        if (url.scheme() != QLatin1String("http") || url.host().isEmpty()) return httpFail("400 Bad Request");
        QByteArray head = first[0] + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' ' +
                          first[2] + "\r\n";
        if (!head.startsWith(first[0] + " /")) head = first[0] + " /" + head.mid(first[0].size() + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray name = lines[i].left(lines[i].indexOf(':')).trimmed().toLower();
            // These headers concern the hop between client and proxy, and the server must not see
            // them.
            if (name.startsWith("proxy-") || name == "connection" || name == "keep-alive") continue;
            head += lines[i].trimmed() + "\r\n";
        }
        // Once relaying, a second request would go out unrewritten, so the server is asked to
        // close after its reply, and that closes the client too.
        head += "Connection: close\r\n\r\n";
        pending_ = head + buffer_.mid(end + 4);
        // The request now lives in pending_; left here it would be sent a second time, in its
        // first form.
        buffer_.clear();
        dial(url.host(), quint16(url.port(80)));
    }

    void httpFail(const QByteArray& status) {
        client_->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client_->disconnectFromHost();
    }

    void dial(const QString& host, quint16 port) {
        stage_ = Stage::dialing;
        upstream_ = new QTcpSocket(this);
        connect(upstream_, &QTcpSocket::connected, this, [this] { dialed(); });
        connect(upstream_, &QTcpSocket::readyRead, this, [this] {
            const QByteArray data = upstream_->readAll();
            client_->write(data);
            traffic_(0, data.size());
        });
        // A refusal can be sent while the client still waits for the outcome. After that the
        // stream belongs to the target, and the disconnected signal closes the client.
        connect(upstream_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (stage_ == Stage::dialing) {
                if (kind_ == Forwarder::Kind::socks5) return socksFail(0x05);
                return httpFail("502 Bad Gateway");
            }
        });
        connect(upstream_, &QTcpSocket::disconnected, this, [this] { client_->disconnectFromHost(); });
        upstream_->connectToHost(host, port);
    }

    void dialed() {
        stage_ = Stage::relaying;
        if (kind_ == Forwarder::Kind::socks5) {
            QByteArray reply("\x05\x00\x00\x01", 4);
            // An IPv6 local address gives 0 here, so the client is then told 0.0.0.0.
            const quint32 ip = upstream_->localAddress().toIPv4Address();
            const quint16 port = upstream_->localPort();
            // The empty QByteArray turns the sum into a byte string; chars alone would be added as
            // integers. Port 50000 is 0xC350 and goes out as C3 50.
            reply += char(ip >> 24) + QByteArray() + char(ip >> 16) + char(ip >> 8) + char(ip) +
                     char(port >> 8) + char(port);
            client_->write(reply);
        } else if (connectReply_) {
            client_->write("HTTP/1.1 200 Connection established\r\n\r\n");
        }
        if (!pending_.isEmpty()) {
            traffic_(pending_.size(), 0);
            upstream_->write(pending_);
            pending_.clear();
        }
        if (!buffer_.isEmpty()) {
            traffic_(buffer_.size(), 0);
            upstream_->write(buffer_);
            buffer_.clear();
        }
        if (client_->bytesAvailable() > 0) fromClient();
    }

    // Pending writes still go out before the sockets close. A client that is already unconnected
    // emits no further disconnected signal, so it is deleted here.
    void end() {
        if (upstream_) upstream_->disconnectFromHost();
        client_->disconnectFromHost();
        if (client_->state() == QAbstractSocket::UnconnectedState) client_->deleteLater();
    }

    QTcpSocket* client_;
    Forwarder::Kind kind_;
    std::function<void(qint64, qint64)> traffic_;
    Stage stage_ = Stage::greeting;
    QByteArray buffer_;
    QByteArray pending_;
    QTcpSocket* upstream_ = nullptr;
    bool connectReply_ = false;
};

} // namespace

Forwarder::Forwarder(Kind kind, QString name, std::function<void(qint64, qint64)> traffic, QObject* parent)
    : QTcpServer(parent), kind_(kind), name_(std::move(name)), traffic_(std::move(traffic)) {}

// Taking the descriptor here bypasses QTcpServer's queue of pending connections.
void Forwarder::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    new Session(socket, kind_, [this](qint64 up, qint64 down) {
        up_ += up;
        down_ += down;
        if (traffic_) traffic_(up, down);
    });
}

} // namespace standin
