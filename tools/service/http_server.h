#pragma once

// A small HTTP/1.1 server over plain or TLS listeners: one request at a time per connection, keep-alive,
// bodies by Content-Length, and replies that may be delayed or cut off (the service's fault switches).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace standin {

// The longest request or response head either reader accepts.
inline constexpr qsizetype kMaxHead = 64 * 1024;

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QString path;      // decoded path
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    QString listener; // the listener's name ("https0", "http", "control", ...)
    QHostAddress localAddress;
    quint16 localPort = 0;
    bool tls = false;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponse {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Faults: wait this long before answering; close the connection without any answer; send only this many
    // bytes of the body (the head announces the whole length) and then drop the connection.
    int delayMs = 0;
    bool dropConnection = false;
    std::optional<qint64> cutBodyAfter;

    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& type = "text/plain; charset=utf-8");
    void setHeader(const QByteArray& name, const QByteArray& value);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    // tls: the server configuration, or none for plain HTTP.
    HttpListener(QString name, std::optional<QSslConfiguration> tls, HttpHandler handler,
                 QObject* parent = nullptr);

    const QString& name() const { return name_; }
    bool isTls() const { return tls_.has_value(); }
    // Cuts every connection accepted so far (a listener that stops listening keeps them otherwise).
    void dropConnections();
    // A hung server: connections are accepted, but nothing is read from them (no TLS handshake, no
    // request) until the hang ends; then they go on as if the server had only been slow.
    void setHung(bool hung);
    bool isHung() const { return hung_; }

signals:
    void hangEnded();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);

    QString name_;
    std::optional<QSslConfiguration> tls_;
    HttpHandler handler_;
    bool hung_ = false;
    QList<QPointer<QTcpSocket>> held_; // accepted while hung, not served yet
};

} // namespace standin
