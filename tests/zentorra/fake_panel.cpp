/*
 * Answers HTTP requests on a loopback port with whatever a test's handler returns. Each accepted
 * socket gathers bytes until one whole request is in; the request is recorded first and handed to
 * the handler second, so a handler already finds it in requests(). The work runs from Qt signals,
 * so the thread's event loop must turn before a panel can answer.
 */
#include "fake_panel.h"

#include "support/free_port.h"

#include <QTcpSocket>

namespace zttest {

FakePanel::FakePanel(Handler handler) : handler_(std::move(handler)) {
    // Port 0 lets the system pick a free port, so several panels can run side by side.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
}

FakePanel::~FakePanel() = default;

QString FakePanel::origin() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(server_.serverPort());
}

QList<QByteArray> FakePanel::paths() const {
    QList<QByteArray> out;
    for (const PanelRequest& r : requests_)
        out << r.path();
    return out;
}

void FakePanel::serve(QTcpSocket* socket) {
    socket->setParent(this);
    // TCP may deliver a request in pieces, so the bytes outlive a single readyRead; the lambda's
    // copy of the pointer keeps them.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        PanelRequest request;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.insert(name, value);
            if (name == "content-length") length = value.toLongLong();
        }
        // The 4 is the blank line's length: a head of 80 bytes with a Content-Length of 20 needs
        // 104 bytes.
        if (buffer->size() < end + 4 + length) return;
        request.body = buffer->mid(end + 4, length);
        buffer->clear();
        requests_ << request;
        const PanelAnswer answer = handler_ ? handler_(request) : PanelAnswer{};
        if (answer.silent) return;
        if (answer.drop) {
            socket->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        if (!answer.contentType.isEmpty()) out += "Content-Type: " + answer.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += answer.body;
        socket->write(out);
        // Closes only after the pending bytes are written, unlike abort() above, which discards
        // them.
        socket->disconnectFromHost();
    });
}

QString refusedOrigin() {
    return QStringLiteral("http://127.0.0.1:") + QString::number(qvtest::freePort());
}

} // namespace zttest
