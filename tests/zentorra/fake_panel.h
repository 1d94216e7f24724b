#pragma once

// A loopback stand-in for one panel origin of the service, for the fault cases a real server does not give on
// demand: any status, any body, silence, a dropped connection. One request per connection.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <functional>

namespace zttest {

using Json = nlohmann::ordered_json;

struct PanelRequest {
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
    QByteArray path() const { return target.split('?').first(); }
};

struct PanelAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool silent = false; // take the request and never answer
    bool drop = false;   // close the connection without answering

    static PanelAnswer json(int status, const Json& body) {
        return PanelAnswer{status, "application/json", QByteArray::fromStdString(body.dump())};
    }
    // {"data": data} with status 200.
    static PanelAnswer data(const Json& data) { return json(200, Json{{"data", data}}); }
};

class FakePanel : public QObject {
public:
    using Handler = std::function<PanelAnswer(const PanelRequest&)>;
    explicit FakePanel(Handler handler);
    ~FakePanel() override;

    QString origin() const; // "http://127.0.0.1:<port>"
    QString host() const { return QStringLiteral("127.0.0.1"); }
    const QList<PanelRequest>& requests() const { return requests_; }
    QList<QByteArray> paths() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    void serve(QTcpSocket* socket);
    Handler handler_;
    QTcpServer server_;
    QList<PanelRequest> requests_;
};

// An origin on a loopback port nobody listens on: connections are refused at once.
QString refusedOrigin();

} // namespace zttest
