#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for fault cases that a real server will not produce on demand: any
// status, a body cut short, an authentication challenge, silence. One request per connection.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace qvtest {

struct HttpRequestSeen {
    QByteArray method;
    QByteArray path;                      // as sent, percent-encoded
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

struct HttpAnswer {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 declaredLength = -1; // a Content-Length above the body's size cuts the body short
    bool silent = false;        // take the request and never answer
};

class LoopbackHttp : public QObject {
public:
    using Handler = std::function<HttpAnswer(const HttpRequestSeen&)>;
    explicit LoopbackHttp(Handler handler);
    ~LoopbackHttp() override;

    QString url() const; // "http://127.0.0.1:<port>"
    const QList<HttpRequestSeen>& requests() const { return requests_; }
    QList<QByteArray> methods() const;

private:
    void serve(QTcpSocket* socket);
    Handler handler_;
    QTcpServer server_;
    QList<HttpRequestSeen> requests_;
};

} // namespace qvtest
