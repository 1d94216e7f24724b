/*
 * Accepts local connections that speak SOCKS5 or HTTP on one port and connects them onward along
 * the route that the router picks. An InboundSession collects bytes in buffer_ and steps through
 * its stages until dial() has a host, a port and the bytes to forward. If the dial succeeds, the
 * client socket passes to a Relay registered with the tracker and the session deletes itself.
 * Otherwise the client gets a refusal in its own protocol and finish() takes the session down.
 */
#include "mixed_port.h"

#include "core_log.h"

#include <QHostAddress>
#include <QUrl>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace core {
namespace {

// Limits what a session buffers before it dials, including body bytes that arrive together with an
// HTTP head.
constexpr qsizetype kMaxHead = 64 * 1024;

const QByteArray kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Carries no Content-Length, because the tunnel's own bytes follow the blank line directly.
const QByteArray kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

// Builds version, code, a reserved zero, address type, address and port. Refusals use the defaults
// and come to 10 bytes with an all-zero IPv4 address and port; an IPv6 address makes it 22.
QByteArray socksReply(quint8 code, const QHostAddress& bound = QHostAddress(QHostAddress::AnyIPv4),
                      quint16 port = 0) {
    QByteArray out;
    out.append(char(0x05)).append(char(code)).append(char(0x00));
    if (bound.protocol() == QAbstractSocket::IPv6Protocol) {
        out.append(char(0x04));
        const Q_IPV6ADDR a = bound.toIPv6Address();
        out.append(reinterpret_cast<const char*>(a.c), 16);
    } else {
        out.append(char(0x01));
        char v4[4];
        qToBigEndian(bound.toIPv4Address(), v4);
        out.append(v4, 4);
    }
    char p[2];
    qToBigEndian(port, p);
    out.append(p, 2);
    return out;
}

// These headers concern the client's hop to this proxy, so httpHead() leaves them out and writes a
// Connection header of its own.
bool isHopHeader(const QByteArray& name) {
    const QByteArray n = name.trimmed().toLower();
    return n == "proxy-connection" || n == "proxy-authorization" || n == "connection" || n == "keep-alive";
}

} // namespace

MixedPort::MixedPort(Router router, ConnectionTracker& tracker, CoreLog& log, Opened opened, QObject* parent)
    : QObject(parent), router_(std::move(router)), tracker_(tracker), log_(log), opened_(std::move(opened)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting sockets, so the queue is drained.
        // The session becomes a child of this port and deletes itself when done.
        while (QTcpSocket* socket = server_.nextPendingConnection())
            new InboundSession(socket, *this);
    });
}

bool MixedPort::listen(quint16 port, QString* error) {
    // Asking for the current port again keeps the listener. Any other value closes it first, so
    // after a failed switch nothing listens, and port 0 just turns listening off.
    if (server_.isListening() && server_.serverPort() == port) return true;
    server_.close();
    if (port == 0) return true;
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        if (error) *error = server_.errorString();
        return false;
    }
    return true;
}

void MixedPort::stop() {
    server_.close();
    // Reaches the sessions still in their handshake or dial. One that got through dialed() has
    // given its sockets to a Relay, which is not looked up here.
    for (InboundSession* session : findChildren<InboundSession*>(Qt::FindDirectChildrenOnly))
        session->deleteLater();
}

InboundSession::InboundSession(QTcpSocket* client, MixedPort& port)
    : QObject(&port), client_(client), port_(port) {
    // Taken over from the server, so the socket goes away with the session unless finish() or
    // dialed() passes it on first.
    client_->setParent(this);
    connect(client_, &QTcpSocket::readyRead, this, [this] { onReadable(); });
    connect(client_, &QTcpSocket::disconnected, this, [this] {
        // A client that hangs up during the dial does not end the session here; the dial's
        // callback does that later.
        if (stage_ != Stage::dialing) finish();
    });
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { finish(); });
    // Started once and not restarted by incoming bytes, so a client that trickles its request
    // still runs out of time.
    timer_.start(MixedPort::kHandshakeTimeoutMs);
    meta_.srcIp = client_->peerAddress();
    meta_.srcPort = client_->peerPort();
    meta_.inPort = client_->localPort();
    // Bytes that came in before readyRead was connected may raise no further signal, so they are
    // picked up now.
    if (client_->bytesAvailable() > 0) onReadable();
}

void InboundSession::onReadable() {
    if (!client_ || stage_ == Stage::dialing) return; // the rest waits for the relay
    buffer_.append(client_->readAll());
    if (buffer_.size() > kMaxHead) {
        // A SOCKS client gets no bytes here, just the close, as an HTTP answer would mean nothing
        // to it.
        reply(socks_ ? QByteArray() : kBadRequest, true);
        return;
    }
    process();
}

// Runs stages for as long as they make progress, since a client may send its SOCKS greeting and
// request in one go. A step returns false when it needs more bytes, has refused the client or has
// started the dial; in the first case the buffer is left untouched and the step starts over on the
// next read.
void InboundSession::process() {
    for (;;) {
        // Also guards the read of the first byte in the detect stage.
        if (buffer_.isEmpty() && stage_ != Stage::dialing) return;
        bool progressed = false;
        switch (stage_) {
        case Stage::detect:
            // An HTTP method starts with a letter, so a first byte of 5 can only mean SOCKS5.
            socks_ = quint8(buffer_.at(0)) == 0x05;
            stage_ = socks_ ? Stage::socksGreeting : Stage::httpHead;
            progressed = true;
            break;
        case Stage::socksGreeting:
            progressed = socksGreeting();
            break;
        case Stage::socksRequest:
            progressed = socksRequest();
            break;
        case Stage::httpHead:
            progressed = httpHead();
            break;
        case Stage::dialing:
            return;
        }
        if (!progressed) return;
    }
}

bool InboundSession::socksGreeting() {
    if (buffer_.size() < 2) return false;
    const int methods = quint8(buffer_.at(1));
    // The second byte counts the methods that follow: 05 02 00 02 is complete at 2 + 2 = 4 bytes
    // and offers method 00, no authentication.
    if (buffer_.size() < 2 + methods) return false;
    const bool noAuth = buffer_.mid(2, methods).contains(char(0x00));
    // Removes the greeting alone, as the request may already follow it in the buffer.
    buffer_.remove(0, 2 + methods);
    if (!noAuth) {
        reply(QByteArray("\x05\xff", 2), true);
        return false;
    }
    // The explicit length keeps the zero byte, which would otherwise end the text.
    client_->write(QByteArray("\x05\x00", 2));
    stage_ = Stage::socksRequest;
    return true;
}

bool InboundSession::socksRequest() {
    // The fifth byte is the name length when the address is a domain name, so it must be there
    // before the total can be worked out.
    if (buffer_.size() < 5) return false;
    const quint8 command = quint8(buffer_.at(1));
    const quint8 type = quint8(buffer_.at(3));
    qsizetype length = 0;
    if (type == 0x01) {
        length = 4 + 4 + 2;
    } else if (type == 0x04) {
        length = 4 + 16 + 2;
    } else if (type == 0x03) {
        // Fixed part, length byte, name and port: an 11-character name gives 4 + 1 + 11 + 2 = 18
        // bytes.
        length = 4 + 1 + quint8(buffer_.at(4)) + 2;
    } else {
        reply(socksReply(0x08), true);
        return false;
    }
    if (buffer_.size() < length) return false;
    QString host;
    if (type == 0x01) {
        host = QHostAddress(qFromBigEndian<quint32>(buffer_.constData() + 4)).toString();
    } else if (type == 0x04) {
        Q_IPV6ADDR a;
        memcpy(a.c, buffer_.constData() + 4, 16);
        host = QHostAddress(a).toString();
    } else {
        host = QString::fromUtf8(buffer_.mid(5, quint8(buffer_.at(4))));
    }
    const quint16 port = qFromBigEndian<quint16>(buffer_.constData() + length - 2);
    // Data the client sent without waiting for the reply; it goes upstream once the dial is
    // through.
    const QByteArray rest = buffer_.mid(length);
    buffer_.clear();
    if (command != 0x01) {
        reply(socksReply(0x07), true); // only CONNECT
        return false;
    }
    dial(host, port, "SOCKS5", rest);
    return false;
}

bool InboundSession::httpHead() {
    // Nothing is parsed until the blank line is in; until then the buffer stays whole and is
    // searched again on the next read.
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QByteArray head = buffer_.left(end);
    const QByteArray body = buffer_.mid(end + 4);
    buffer_.clear();
    // Splitting at the line feed leaves a carriage return on each line, which the trim takes off.
    QList<QByteArray> lines = head.split('\n');
    for (auto& l : lines)
        l = l.trimmed();
    const QList<QByteArray> request = lines.value(0).split(' ');
    if (request.size() != 3) {
        reply(kBadRequest, true);
        return false;
    }
    const QByteArray method = request[0];
    const QByteArray target = request[1];
    if (method == "CONNECT") {
        // The leading slashes make host:port parse as a URL authority, which also takes the
        // brackets off an IPv6 address. port() is -1 when the port is missing, so CONNECT must
        // name one.
        const QUrl url(QStringLiteral("//") + QString::fromUtf8(target));
        if (url.host().isEmpty() || url.port() <= 0) {
            reply(kBadRequest, true);
            return false;
        }
        // Whatever came in behind the head already belongs to the tunnel and is sent first.
        dial(url.host(), quint16(url.port()), "HTTPS", body);
        return false;
    }
    const QUrl url(QString::fromUtf8(target));
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        reply(kBadRequest, true);
        return false;
    }
    // Origin form towards the server, one request per connection, no proxy headers.
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty()) path = "/";
    if (url.hasQuery()) path += "?" + url.query(QUrl::FullyEncoded).toUtf8();
    // A request for the full URL of /a?b=1 on some host goes out as "GET /a?b=1 HTTP/1.1"; the
    // host itself is kept in the client's Host header, which is copied below.
    QByteArray forward = method + ' ' + path + ' ' + request[2] + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon or with an empty name are dropped too.
        if (colon <= 0 || isHopHeader(lines[i].left(colon))) continue;
        forward += lines[i] + "\r\n";
    }
    // No further head is parsed after the dial, so the server is asked to close after this one
    // response. A body that has only partly arrived starts here, and its remainder is still in the
    // client socket.
    forward += "Connection: close\r\n\r\n" + body;
    dial(url.host(), quint16(url.port(80)), "HTTP", forward);
    return false;
}

void InboundSession::dial(const QString& host, quint16 port, const std::string& inType,
                          QByteArray toUpstream) {
    // Set before anything else: from here on onReadable() leaves new bytes in the socket and
    // process() stops.
    stage_ = Stage::dialing;
    host_ = host;
    destPort_ = port;
    toUpstream_ = std::move(toUpstream);
    // Null when host is a name. The router thus sees either an address in dstIp with an empty
    // host, or a name in host with a null dstIp.
    const QHostAddress literal(host);
    meta_.dstIp = literal;
    meta_.host = literal.isNull() ? host.toStdString() : std::string();
    meta_.dstPort = port;
    meta_.inType = inType;
    route_ = port_.router_(meta_);
    const QString target = QStringLiteral("%1:%2").arg(host).arg(port);
    const QString source = QStringLiteral("%1:%2").arg(meta_.srcIp.toString()).arg(meta_.srcPort);
    // "using Policy[proxy]" when the policy is a group, as the route is told in the log.
    const std::string policy = route_.chains.empty() ? "DIRECT" : route_.chains.back();
    const std::string final = route_.chains.empty() ? "DIRECT" : route_.chains.front();
    // The front of the chain is the proxy finally used and the back is the policy that was
    // matched: chains of "B", "A" read "A[B]", and a single entry reads as its bare name.
    const QString via = QString::fromStdString(policy == final ? policy : policy + "[" + final + "]");
    const QString matched = route_.rule.empty() ? QString()
                                                : QStringLiteral(" match %1(%2)")
                                                      .arg(QString::fromStdString(route_.rule),
                                                           QString::fromStdString(route_.rulePayload));
    // The checks run from the rule's verdict to routing errors to the carrier itself, and each
    // refusal returns before a dial exists. SOCKS clients get code 2 for a rejection or a refused
    // proxy and 1 for a routing error; HTTP clients get 403 for a rejection and 502 otherwise.
    if (route_.reject) {
        port_.log_.info(
            QStringLiteral("[TCP] %1 --> %2%3 using %4 (rejected)").arg(source, target, matched, via));
        reply(socks_ ? socksReply(0x02) : kForbidden, true);
        return;
    }
    if (!route_.error.isEmpty()) {
        port_.log_.error(
            QStringLiteral("[TCP] %1 --> %2%3 error: %4").arg(source, target, matched, route_.error));
        reply(socks_ ? socksReply(0x01) : kBadGateway, true);
        return;
    }
    const Carrier& carrier = route_.carrier;
    if (carrier.kind == Carrier::Kind::refused) {
        // Never sent directly instead: the user asked for that proxy.
        port_.log_.warning(QStringLiteral("[TCP] %1 --> %2 using %3: proxy %4 of type %5 %6")
                               .arg(source, target, via, QString::fromStdString(carrier.name),
                                    QString::fromStdString(carrier.type), carrier.refusal));
        reply(socks_ ? socksReply(0x02) : kBadGateway, true);
        return;
    }
    port_.log_.info(QStringLiteral("[TCP] %1 --> %2%3 using %4").arg(source, target, matched, via));
    timer_.stop(); // the dial has a time limit of its own
    outbound_ = new OutboundDial(
        carrier, host, port, MixedPort::kDialTimeoutMs,
        [this](QTcpSocket* upstream, const QString& error) {
            if (upstream) {
                dialed(upstream);
            } else {
                failDial(error);
            }
        },
        this);
}

void InboundSession::failDial(const QString& reason) {
    if (!client_) return;
    const QString through = route_.carrier.kind == Carrier::Kind::direct
                                ? QString()
                                : QStringLiteral(" via %1").arg(QString::fromStdString(route_.carrier.name));
    port_.log_.warning(
        QStringLiteral("[TCP] dial %1:%2%3 error: %4").arg(host_).arg(destPort_).arg(through, reason));
    // Ends in finish(), which calls cancel() on the dial whose callback is still running.
    reply(socks_ ? socksReply(0x05) : kBadGateway, true);
}

void InboundSession::dialed(QTcpSocket* upstream) {
    timer_.stop();
    // From here on the client's signals are the relay's business and must not reach the session.
    disconnect(client_, nullptr, this, nullptr);
    // Through a proxy the destination is what was asked for; the address dialled is the proxy's.
    const QHostAddress remote = upstream->peerAddress();
    // A direct connection reports the address actually reached. Through a proxy it is the address
    // the client asked for, or empty text when it asked by name, as that name was not resolved
    // here.
    const bool direct = route_.carrier.kind == Carrier::Kind::direct;
    const std::string destination =
        direct ? remote.toString().toStdString()
               : (meta_.dstIp.isNull() ? std::string() : meta_.dstIp.toString().toStdString());
    Json metadata = Json::object();
    metadata["uid"] = 0;
    metadata["network"] = "tcp";
    metadata["sourceIP"] = meta_.srcIp.toString().toStdString();
    metadata["sourcePort"] = std::to_string(meta_.srcPort);
    metadata["destinationIP"] = destination;
    metadata["destinationPort"] = std::to_string(destPort_);
    metadata["host"] = meta_.host;
    metadata["dnsMode"] = "normal";
    metadata["process"] = "";
    metadata["processPath"] = "";
    metadata["remoteDestination"] = remote.toString().toStdString();
    metadata["sourceGeoIP"] = Json::array();
    metadata["destinationGeoIP"] = Json::array();
    metadata["destinationIPASN"] = "";
    metadata["sourceIPASN"] = "";
    metadata["specialRules"] = "";
    metadata["specialProxy"] = "";

    // Stays empty for a plain HTTP request, whose first answer has to come from the server itself.
    QByteArray toClient;
    if (socks_) {
        toClient = socksReply(0x00, upstream->localAddress(), upstream->localPort());
    } else if (meta_.inType == "HTTPS") {
        toClient = kEstablished;
    }
    auto* relay = new Relay(client_, upstream, &port_.tracker_);
    // The relay has the socket now; with the pointer cleared, no later call on this session can
    // write to it or close it.
    client_ = nullptr;
    ConnectionTracker::Info info{std::move(metadata), route_.chains, route_.rule, route_.rulePayload,
                                 route_.proxied};
    // Registered and announced before start(), so the connection has its id by the time the held
    // bytes are passed on.
    const std::string id = port_.tracker_.add(relay, std::move(info));
    if (port_.opened_) port_.opened_(id);
    relay->start(toUpstream_, toClient);
    deleteLater();
}

void InboundSession::reply(const QByteArray& bytes, bool thenClose) {
    timer_.stop();
    if (client_ && !bytes.isEmpty()) client_->write(bytes);
    if (thenClose) finish();
}

void InboundSession::finish() {
    timer_.stop();
    // Emptying the pointer first makes a repeated call skip this block.
    if (QTcpSocket* socket = std::exchange(client_, nullptr)) {
        // The socket outlives the session until what was written to it (a refusal, say) has gone out.
        disconnect(socket, nullptr, this, nullptr);
        socket->setParent(&port_);
        // An unconnected socket emits no further disconnected signal, so waiting for one would
        // leave it undeleted until the port goes.
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Limits the wait for a peer that does not read or close. The socket is the timer's
            // context, so nothing fires once it is deleted.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            socket->disconnectFromHost();
        }
    }
    // Needed when the session ends with a dial still held, so that its callback has no session to
    // come back to.
    if (OutboundDial* dial = std::exchange(outbound_, nullptr)) dial->cancel();
    deleteLater();
}

} // namespace core
