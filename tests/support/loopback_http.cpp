#include "support/loopback_http.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace qvtest {

LoopbackHttp::LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LoopbackHttp::~LoopbackHttp() {
    server_.close();
}

QString LoopbackHttp::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

QList<QByteArray> LoopbackHttp::methods() const {
    QList<QByteArray> out;
    for (const auto& r : requests_)
        out.append(r.method);
    return out;
}

void LoopbackHttp::serve(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    if (socket->property("answered").toBool()) return;
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    HttpRequestSeen request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - end - 4 < length) return;
    request.body = buffer.mid(end + 4, length);
    socket->setProperty("answered", true);
    requests_.append(request);

    const HttpAnswer answer = handler_(request);
    if (answer.silent) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    const qint64 declared = answer.declaredLength >= 0 ? answer.declaredLength : answer.body.size();
    out += "Content-Length: " + QByteArray::number(declared) + "\r\nConnection: close\r\n\r\n" + answer.body;
    socket->write(out);
    socket->disconnectFromHost();
}

} // namespace qvtest
