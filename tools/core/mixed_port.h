#pragma once

// The mixed port: one listener on 127.0.0.1 that speaks HTTP proxy (plain requests and CONNECT) and SOCKS5
// (CONNECT), routes every connection by the rules, and carries the allowed ones to where their chain ends.

#include "outbound.h"
#include "rules.h"
#include "tracker.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace core {

class CoreLog;

struct Route {
    std::vector<std::string> chains;
    std::string rule;
    std::string rulePayload;
    bool reject = false;
    bool proxied = false;
    Carrier carrier; // where the chain ends
    QString error;   // set when the chain cannot be followed (groups that select each other)
};

class MixedPort : public QObject {
public:
    using Router = std::function<Route(const ConnMeta&)>;
    using Opened = std::function<void(const std::string& id)>;

    static constexpr int kHandshakeTimeoutMs = 30'000;
    static constexpr int kDialTimeoutMs = 10'000;

    MixedPort(Router router, ConnectionTracker& tracker, CoreLog& log, Opened opened,
              QObject* parent = nullptr);

    // Listens on 127.0.0.1:port (0 closes the port); true when listening (or closed for 0).
    bool listen(quint16 port, QString* error);
    void stop();
    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.isListening() ? server_.serverPort() : 0; }

private:
    friend class InboundSession;
    Router router_;
    ConnectionTracker& tracker_;
    CoreLog& log_;
    Opened opened_;
    QTcpServer server_;
};

// One accepted client until its destination is connected (then a Relay takes the sockets over).
class InboundSession : public QObject {
public:
    InboundSession(QTcpSocket* client, MixedPort& port);

private:
    enum class Stage { detect, socksGreeting, socksRequest, httpHead, dialing };
    void onReadable();
    void process();
    bool socksGreeting();
    bool socksRequest();
    bool httpHead();
    void dial(const QString& host, quint16 port, const std::string& inType, QByteArray toUpstream);
    void dialed(QTcpSocket* upstream);
    void failDial(const QString& reason);
    void reply(const QByteArray& bytes, bool thenClose);
    void finish();

    QTcpSocket* client_;
    OutboundDial* outbound_ = nullptr;
    MixedPort& port_;
    Stage stage_ = Stage::detect;
    QByteArray buffer_;
    QByteArray toUpstream_;
    QString host_;
    quint16 destPort_ = 0;
    ConnMeta meta_;
    Route route_;
    bool socks_ = false;
    QTimer timer_;
};

} // namespace core
