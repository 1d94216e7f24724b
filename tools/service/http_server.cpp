/*
 * Parses requests out of each connection's byte stream, calls the handler for each and writes its
 * reply, with the faults the reply asks for. The listener turns a descriptor into a plain or TLS
 * socket and gives it a Connection, or holds it back while hung. Within a Connection control runs
 * from readSome() through parseOne() to answer(), and the busy flag keeps the next request waiting
 * until the reply is written. Sockets belong to the listener and a Connection to its socket, so
 * nothing needs to be freed by hand.
 */
#include "http_server.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <utility>

namespace standin {
namespace {

// 8 MiB, or 8388608 bytes. The announced length is checked against it before the body is waited
// for.
constexpr qint64 kMaxBody = 8 * 1024 * 1024;

QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // The phrase is for human readers and clients go by the number, so a status not listed, such
    // as the 431 below, still makes a valid reply.
    default:
        return "Status";
    }
}

// One accepted connection: reads a request, hands it to the handler, writes the reply, and reads the next
// one only after that (so a delayed reply keeps its place).
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, const HttpListener& listener, HttpHandler handler)
        : QObject(socket), socket_(socket), listener_(listener), listenerName_(listener.name()),
          tls_(listener.isTls()), handler_(std::move(handler)) {
        connect(socket_, &QTcpSocket::readyRead, this, [this] { readSome(); });
        // Bytes that came in during a hang have already had their readyRead, so the end of the
        // hang has to trigger the read.
        connect(&listener, &HttpListener::hangEnded, this, [this] { readSome(); });
        connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A close by the peer is followed by disconnected, which already deletes the socket.
            if (error != QAbstractSocket::RemoteHostClosedError) closeLater();
        });
    }

private:
    // The TLS backend must not lose its socket inside one of its own signals: abort from the event loop.
    void closeLater() {
        QPointer<QTcpSocket> socket(socket_);
        QTimer::singleShot(0, socket_, [socket] {
            if (!socket) return;
            socket->abort();
            socket->deleteLater();
        });
    }

    // Bytes that arrive while a reply is due stay in the socket, and answer() arranges the next
    // read. The loop takes several requests sent in one go, one after the other.
    void readSome() {
        if (busy_ || listener_.isHung()) return;
        buffer_ += socket_->readAll();
        while (!busy_ && parseOne()) {
        }
    }

    // True when a whole request was taken from the buffer and answered (or is being answered).
    bool parseOne() {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            // Applies while the end of the head has not been found; up to the limit, false just
            // means waiting for more.
            if (buffer_.size() > kMaxHead) fail(431);
            return false;
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
            fail(400);
            return false;
        }
        HttpRequest request;
        request.method = first[0];
        request.target = first[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line without a colon or without a name is skipped and does not spoil the request.
            // A repeated name keeps its last value.
            if (colon <= 0) continue;
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
        // Starts as true so that a request without Content-Length counts as having an empty body.
        bool lengthOk = true;
        const qint64 length = request.headers.contains("content-length")
                                  ? request.headers.value("content-length").toLongLong(&lengthOk)
                                  : 0;
        if (!lengthOk || length < 0 || length > kMaxBody) {
            fail(lengthOk ? 413 : 400);
            return false;
        }
        // Nothing is taken out until the body is complete, and the head is parsed again on the
        // next read. With the head ending at 100 and a length of 10, 114 bytes are needed.
        if (buffer_.size() - (end + 4) < length) return false;
        request.body = buffer_.mid(end + 4, length);
        // A following request, if already received, now stands at the front of the buffer.
        buffer_.remove(0, end + 4 + length);

        // The host is a filler that makes the target a full URL, so QUrl can split path from
        // query: /a?x=1 gives the path /a and x=1.
        const QUrl url(QString::fromLatin1("http://host") + QString::fromLatin1(request.target));
        request.path = url.path();
        request.query = QUrlQuery(url);
        request.listener = listenerName_;
        request.localAddress = socket_->localAddress();
        request.localPort = socket_->localPort();
        request.tls = tls_;
        // HTTP/1.1 keeps the connection unless told to close, and 1.0 closes it unless told to
        // keep it.
        keepAlive_ = first[2] == "HTTP/1.1" ? request.header("connection").toLower() != "close"
                                            : request.header("connection").toLower() == "keep-alive";
        const bool head = request.method == "HEAD";

        // Set before the handler runs, so that a read triggered meanwhile, or during the delay,
        // does not start another request.
        busy_ = true;
        HttpResponse response = handler_(request);
        if (response.delayMs > 0) {
            QPointer<Connection> self(this);
            QTimer::singleShot(response.delayMs, this,
                               [self, response = std::move(response), head]() mutable {
                                   if (self) self->answer(std::move(response), head);
                               });
        } else {
            answer(std::move(response), head);
        }
        // For a delayed reply the flag is still set, which stops the loop in readSome(); after an
        // immediate one on a kept connection the loop goes on.
        return true;
    }

    void answer(HttpResponse response, bool head) {
        // The client may have gone during the delay; its socket is then on its way to deletion.
        if (socket_->state() != QAbstractSocket::ConnectedState) return;
        if (response.dropConnection) {
            closeLater();
            return;
        }
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
            hasLength = hasLength || name.toLower() == "content-length";
        }
        // The length is that of the whole body, also for HEAD and for a cut reply: 1000 bytes cut
        // after 300 are announced as 1000. A length the handler set itself is left alone.
        if (!hasLength) out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        const bool cut = response.cutBodyAfter.has_value();
        out += (keepAlive_ && !cut) ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        if (!head)
            out += cut ? response.body.left(std::max<qint64>(0, *response.cutBodyAfter)) : response.body;
        // On the closing paths below the busy flag stays set, so nothing more is parsed from a
        // connection that is ending.
        socket_->write(out);
        if (cut) {
            // Closing after the short body (rather than aborting, which would drop what is still queued)
            // leaves the client with fewer bytes than the head announced: a broken transfer.
            socket_->disconnectFromHost();
            return;
        }
        if (!keepAlive_) {
            socket_->disconnectFromHost();
            return;
        }
        busy_ = false;
        // Through the event loop and not by a direct call, which would nest one answer() inside
        // another for each waiting request.
        if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { readSome(); });
    }

    // After a malformed head the start of the next request is unknown, so the flag is set for good
    // and the connection closes once the reply is out.
    void fail(int status) {
        busy_ = true;
        socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    const HttpListener& listener_; // the socket's parent
    QString listenerName_;
    bool tls_;
    HttpHandler handler_;
    QByteArray buffer_;
    // True from the moment a request is taken until its reply is written.
    bool busy_ = false;
    // Belongs to the current request: parseOne() sets it and answer(), perhaps much later, reads
    // it.
    bool keepAlive_ = true;
};

} // namespace

HttpResponse HttpResponse::json(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", "application/json");
    return r;
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& type) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.setHeader("Content-Type", type);
    return r;
}

// Replaces the value under a name that differs only in case and keeps the first spelling. A header
// meant to appear twice has to be appended to the list directly.
void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    headers.append({name, value});
}

HttpListener::HttpListener(QString name, std::optional<QSslConfiguration> tls, HttpHandler handler,
                           QObject* parent)
    : QTcpServer(parent), name_(std::move(name)), tls_(std::move(tls)), handler_(std::move(handler)) {}

void HttpListener::dropConnections() {
    // Sockets held during a hang are children of the listener too and are cut as well. The abort
    // waits for the event loop, as in closeLater(), since a handler may be what calls this.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(0, socket, [guarded] {
            if (!guarded) return;
            guarded->abort();
            guarded->deleteLater();
        });
    }
}

void HttpListener::setHung(bool hung) {
    if (hung == hung_) return;
    // The flag must change before the sockets are served and the signal goes out, because
    // readSome() returns at once while it is set.
    hung_ = hung;
    if (hung_) return;
    const QList<QPointer<QTcpSocket>> held = std::exchange(held_, {});
    // A client that gave up during the hang has left a null pointer.
    for (const QPointer<QTcpSocket>& socket : held)
        if (socket) serve(socket);
    // Comes after serving, so the connections just made hear it too and read what had already
    // arrived for them.
    emit hangEnded();
}

void HttpListener::incomingConnection(qintptr descriptor) {
    QTcpSocket* socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (hung_) {
        // No Connection exists yet to delete the socket when the client leaves.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        held_.append(socket);
        return;
    }
    serve(socket);
}

void HttpListener::serve(QTcpSocket* socket) {
    // Made before the handshake starts, so its error handler is in place if the handshake fails.
    new Connection(socket, *this, handler_);
    // The cast succeeds just for sockets made with a TLS configuration, so tls_ holds a value
    // here.
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        tls->setSslConfiguration(*tls_);
        tls->startServerEncryption();
    }
}

} // namespace standin
