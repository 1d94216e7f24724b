/*
 * Describes where a connection's chain ends and opens a socket to it, running the SOCKS5 or HTTP
 * CONNECT handshake where a proxy stands in between. A small state machine drives the dial: the
 * connect signal sends the first request, and each arriving reply is taken by the handler of the
 * current stage, which either waits for more bytes, moves on, or ends the dial. Both endings go
 * through one pair of methods that stop the timer, detach the socket's signals and take the
 * callback out before calling it, so it runs at most once. Replies are consumed to their exact
 * length, since bytes after them belong to the relay.
 */
#include "outbound.h"

#include <QHostAddress>
#include <QtEndian>

#include <iterator>
#include <utility>

namespace core {
namespace {

// The table is indexed by the reply code itself, 0 to 8, so the order of the texts matters: code 5
// gives "connection refused". A code past its end is shown as a number.
QString socksReplyText(quint8 code) {
    static const char* const texts[] = {
        "succeeded",           "general failure",       "connection not allowed by ruleset",
        "network unreachable", "host unreachable",      "connection refused",
        "TTL expired",         "command not supported", "address type not supported"};
    return code < std::size(texts) ? QString::fromLatin1(texts[code])
                                   : QStringLiteral("reply code %1").arg(code);
}

// An IPv6 literal needs brackets to keep its colons apart from the port's: "::1" and 443 give
// "[::1]:443", while a name or an IPv4 address is left as it is.
QString authority(const QString& host, quint16 port) {
    const bool v6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    return (v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

} // namespace

Carrier carrierOf(const ProxyDef& proxy) {
    Carrier c;
    c.name = proxy.name;
    c.type = proxyTypeName(proxy.type);
    c.server = QString::fromStdString(proxy.server);
    // Tested before the cast, which would wrap: 70000 would become port 4464. A port out of range
    // turns into 0, which the check further down refuses for a proxy that has to be reached.
    c.port = proxy.port > 0 && proxy.port <= 65535 ? quint16(proxy.port) : 0;
    c.username = QByteArray::fromStdString(proxy.username);
    c.password = QByteArray::fromStdString(proxy.password);
    if (proxy.type == "direct") {
        c.kind = Carrier::Kind::direct;
    } else if (proxy.type == "socks5") {
        c.kind = Carrier::Kind::socks5;
    } else if (proxy.type == "http") {
        c.kind = Carrier::Kind::http;
        if (proxy.tls) {
            c.kind = Carrier::Kind::refused;
            c.refusal = QStringLiteral("TLS to the proxy is not carried by this core");
        }
    } else {
        c.kind = Carrier::Kind::refused;
        c.refusal = QStringLiteral("not carried by this core");
    }
    // Runs after the kind is settled, because a direct carrier needs no server and must not be
    // refused for lacking one.
    if ((c.kind == Carrier::Kind::socks5 || c.kind == Carrier::Kind::http) &&
        (c.server.isEmpty() || !c.port)) {
        c.kind = Carrier::Kind::refused;
        c.refusal = QStringLiteral("no server to connect to");
    }
    return c;
}

Carrier refusedCarrier(const std::string& name, const std::string& type) {
    Carrier c;
    c.kind = Carrier::Kind::refused;
    c.name = name;
    c.type = type;
    c.refusal = QStringLiteral("not carried by this core");
    return c;
}

OutboundDial::OutboundDial(const Carrier& carrier, const QString& host, quint16 port, int timeoutMs,
                           Done done, QObject* parent)
    : QObject(parent), carrier_(carrier), host_(host), port_(port), done_(std::move(done)),
      socket_(new QTcpSocket(this)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer); // a coarse timer may end a delay test before its limit
    // The one timer spans the connect and the handshake together, so a proxy that accepts and then
    // stays silent also ends as a timeout.
    connect(&timer_, &QTimer::timeout, this, [this] { fail(QStringLiteral("timeout")); });
    connect(socket_, &QTcpSocket::connected, this, [this] { connected(); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { readable(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close in the middle of the handshake gets its own text, as the socket's generic one
        // would not say that the proxy's reply was cut off. While still connecting, the socket's
        // own error is the better reason.
        if (error == QAbstractSocket::RemoteHostClosedError && stage_ != Stage::connecting) {
            fail(QStringLiteral("the proxy closed the connection before its reply was complete"));
        } else {
            fail(socket_->errorString());
        }
    });
    // No connection is tried and the timer is not started. The dial is the context of the delayed
    // call, so destroying it first also drops the call.
    if (carrier_.kind == Carrier::Kind::refused) {
        // Reported from the event loop, so that the caller is never called back inside its own call.
        QTimer::singleShot(0, this, [this] { fail(carrier_.refusal); });
        return;
    }
    // Nothing an upstream sends before the relay is kept beyond one reply head.
    socket_->setReadBufferSize(kMaxReplyHead + 1);
    // A limit of zero or less becomes 1 ms, so the dial still ends through the timer.
    timer_.start(std::max(1, timeoutMs));
    if (carrier_.kind == Carrier::Kind::direct) {
        socket_->connectToHost(host_, port_);
    } else {
        socket_->connectToHost(carrier_.server, carrier_.port);
    }
}

OutboundDial::~OutboundDial() {
    // The socket is a child and is deleted by QObject's destructor, after this class's own members
    // are gone; once disconnected, its signals cannot reach them. After a success the pointer is
    // null and the socket belongs to the callee.
    if (socket_) disconnect(socket_, nullptr, this, nullptr);
}

void OutboundDial::cancel() {
    // Cleared first, so that the shared failure path stops the timer and aborts the socket without
    // reporting. A socket already handed over is not touched.
    done_ = nullptr;
    fail(QString());
}

void OutboundDial::connected() {
    switch (carrier_.kind) {
    case Carrier::Kind::direct:
        // With no proxy to talk to, being connected is the whole handshake.
        succeed();
        return;
    case Carrier::Kind::socks5:
        stage_ = Stage::socksMethod;
        // Offers one method, 0 (no authentication), or two, 0 and 2 (user name and password), when
        // there is a user name. The lengths are given because the bytes include a zero, at which a
        // plain C string would end.
        socket_->write(carrier_.username.isEmpty() ? QByteArray("\x05\x01\x00", 3)
                                                   : QByteArray("\x05\x02\x00\x02", 4));
        return;
    case Carrier::Kind::http: {
        stage_ = Stage::httpReply;
        // An HTTP proxy gets the name as written and resolves it itself.
        const QByteArray target = authority(host_, port_).toUtf8();
        QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (!carrier_.username.isEmpty())
            request += "Proxy-Authorization: Basic " +
                       (carrier_.username + ':' + carrier_.password).toBase64() + "\r\n";
        socket_->write(request + "\r\n");
        return;
    }
    case Carrier::Kind::refused:
        return;
    }
}

void OutboundDial::readable() {
    // Loops because one readyRead may cover several replies, and bytes already buffered need not
    // raise the signal again. The socket is tested each round, as a handler that succeeds gives it
    // away.
    while (socket_ && socket_->bytesAvailable() > 0) {
        bool progressed = false;
        switch (stage_) {
        case Stage::connecting:
            return;
        case Stage::socksMethod:
            progressed = socksMethod();
            break;
        case Stage::socksAuth:
            progressed = socksAuth();
            break;
        case Stage::socksReply:
            progressed = socksReply();
            break;
        case Stage::httpReply:
            progressed = httpReply();
            break;
        }
        // Either the reply is still incomplete, and the next readyRead resumes at the same stage,
        // or the dial has ended.
        if (!progressed) return;
    }
}

bool OutboundDial::socksMethod() {
    // The reply is two bytes, version and chosen method; nothing is read until both are there, so
    // a split reply is not half consumed.
    if (socket_->bytesAvailable() < 2) return false;
    const QByteArray reply = socket_->read(2);
    if (quint8(reply[0]) != 0x05) {
        fail(QStringLiteral("not a SOCKS5 reply (version %1)").arg(quint8(reply[0])));
        return false;
    }
    const quint8 method = quint8(reply[1]);
    if (method == 0x00) {
        sendSocksRequest();
        return socket_ != nullptr;
    }
    // Method 2 is acceptable just when it was offered, that is, when a user name is set.
    if (method != 0x02 || carrier_.username.isEmpty()) {
        fail(QStringLiteral("the proxy accepts none of the offered authentication methods"));
        return false;
    }
    // Each length travels in a single byte; 300 would be sent as 44 and the proxy would misread
    // the rest.
    if (carrier_.username.size() > 255 || carrier_.password.size() > 255) {
        fail(QStringLiteral("user name or password longer than 255 bytes"));
        return false;
    }
    stage_ = Stage::socksAuth;
    QByteArray auth;
    auth.append(char(0x01)).append(char(carrier_.username.size())).append(carrier_.username);
    auth.append(char(carrier_.password.size())).append(carrier_.password);
    socket_->write(auth);
    return true;
}

bool OutboundDial::socksAuth() {
    if (socket_->bytesAvailable() < 2) return false;
    const QByteArray reply = socket_->read(2);
    if (quint8(reply[0]) != 0x01) {
        fail(QStringLiteral("not a SOCKS5 authentication reply (version %1)").arg(quint8(reply[0])));
        return false;
    }
    // Zero is the one status that means success.
    if (reply[1] != 0x00) {
        fail(QStringLiteral("authentication failed"));
        return false;
    }
    sendSocksRequest();
    return socket_ != nullptr;
}

void OutboundDial::sendSocksRequest() {
    QByteArray request("\x05\x01\x00", 3);
    const QHostAddress literal(host_);
    if (literal.protocol() == QAbstractSocket::IPv4Protocol) {
        char v4[4];
        qToBigEndian(literal.toIPv4Address(), v4);
        request.append(char(0x01)).append(v4, 4);
    } else if (literal.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR a = literal.toIPv6Address();
        request.append(char(0x04)).append(reinterpret_cast<const char*>(a.c), 16);
    } else {
        // Not an address literal, so the name itself is sent and the proxy resolves it. Its length
        // must fit one byte and counts UTF-8 bytes, not characters.
        const QByteArray name = host_.toUtf8();
        if (name.isEmpty() || name.size() > 255) {
            fail(QStringLiteral("host name too long for SOCKS5"));
            return;
        }
        request.append(char(0x03)).append(char(name.size())).append(name);
    }
    char p[2];
    qToBigEndian(port_, p);
    request.append(p, 2);
    stage_ = Stage::socksReply;
    socket_->write(request);
}

bool OutboundDial::socksReply() {
    if (socket_->bytesAvailable() < 5) return false;
    // Peeked, not read: the total length depends on the address type in the fourth byte and, for a
    // name, on the length in the fifth. Nothing is consumed until the whole reply has arrived.
    const QByteArray head = socket_->peek(5);
    if (quint8(head[0]) != 0x05) {
        fail(QStringLiteral("not a SOCKS5 reply (version %1)").arg(quint8(head[0])));
        return false;
    }
    if (head[1] != 0x00) {
        fail(QStringLiteral("the proxy refused: %1").arg(socksReplyText(quint8(head[1]))));
        return false;
    }
    // Four fixed bytes, the address, then two for the port. An IPv4 address makes 10, and a name
    // of 11 bytes makes 4 + 1 + 11 + 2 = 18.
    qsizetype length = 0;
    switch (quint8(head[3])) {
    case 0x01:
        length = 4 + 4 + 2;
        break;
    case 0x04:
        length = 4 + 16 + 2;
        break;
    case 0x03:
        length = 4 + 1 + quint8(head[4]) + 2; // at most 262: the reply cannot ask for more
        break;
    default:
        fail(QStringLiteral("SOCKS5 reply with address type %1").arg(quint8(head[3])));
        return false;
    }
    if (socket_->bytesAvailable() < length) return false;
    // The bound address is of no use here, but it must be removed so that the next byte in the
    // socket is the destination's first.
    socket_->read(length);
    succeed();
    return false;
}

bool OutboundDial::httpReply() {
    // Peeks one byte beyond the limit, matching the socket's read buffer. That extra byte is what
    // shows a head to be too long; with a buffer of just the limit, an endless head would look
    // merely incomplete until the timeout.
    const QByteArray seen = socket_->peek(kMaxReplyHead + 1);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    // The limit counts the blank line too: with 16384 allowed, a head whose end marker starts at
    // 16380 passes and one at 16381 fails.
    if (end < 0 || end + 4 > kMaxReplyHead) {
        if (seen.size() > kMaxReplyHead || end >= 0)
            fail(QStringLiteral("the proxy's reply head is longer than %1 bytes").arg(kMaxReplyHead));
        return false;
    }
    const QByteArray status = seen.left(seen.indexOf("\r\n"));
    const QList<QByteArray> words = status.split(' ');
    if (words.size() < 2 || !words[0].startsWith("HTTP/1.")) {
        fail(QStringLiteral("not an HTTP reply"));
        return false;
    }
    bool ok = false;
    const int code = words[1].toInt(&ok);
    // Any 2xx opens the tunnel. Otherwise the error shows the status line after the version, so
    // "HTTP/1.1 407 Denied" is reported as "407 Denied".
    if (!ok || code < 200 || code > 299) {
        fail(QStringLiteral("the proxy answered %1")
                 .arg(QString::fromLatin1(status.mid(words[0].size() + 1))));
        return false;
    }
    socket_->read(end + 4);
    succeed();
    return false;
}

void OutboundDial::succeed() {
    timer_.stop();
    // Given up before the callback runs, so that nothing later in this object, the destructor
    // included, can touch a socket that is now the callee's. Losing its parent keeps it alive when
    // the dial is deleted.
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    disconnect(socket, nullptr, this, nullptr);
    socket->setParent(nullptr);
    // Lifts the handshake's cap on buffered bytes, which is not meant for the relay.
    socket->setReadBufferSize(0);
    if (auto done = std::exchange(done_, nullptr)) done(socket, QString());
}

void OutboundDial::fail(const QString& error) {
    timer_.stop();
    if (socket_) {
        // Detached before the abort, so that no signal it raises leads back into this object.
        disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
    }
    // Taken out before the call: a second failure, or a cancel from inside the callback, finds
    // nothing left to call.
    if (auto done = std::exchange(done_, nullptr)) done(nullptr, error);
}

} // namespace core
