#pragma once

// The far end of a connection: the destination itself (DIRECT), or a SOCKS5 or HTTP proxy asked for it. A
// dial ends with a socket whose handshake is done, or with the reason it failed.

#include "profile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <string>

namespace core {

// Where a connection's chain ends, as the dial needs it.
struct Carrier {
    enum class Kind { direct, socks5, http, refused };
    Kind kind = Kind::direct;
    std::string name; // the proxy (or group) at the end of the chain
    std::string type; // as reported ("Socks5", "Http", "Vmess", "Relay", ...)
    QString server;
    quint16 port = 0;
    QByteArray username;
    QByteArray password;
    QString refusal; // refused: why this core does not carry it
};

// The carrier for a proxy of the configuration: socks5 and http are carried, every other type is refused.
Carrier carrierOf(const ProxyDef& proxy);
// A carrier that refuses, for what ends a chain without being a proxy (a Relay group, say).
Carrier refusedCarrier(const std::string& name, const std::string& type);

class OutboundDial : public QObject {
public:
    // The longest reply head an upstream may send before the relay starts.
    static constexpr qsizetype kMaxReplyHead = 16 * 1024;

    // socket: connected and past the handshake, owned by the callee (null on failure); whatever the upstream
    // sent after its reply stays unread in it. error: why it failed.
    using Done = std::function<void(QTcpSocket* socket, const QString& error)>;

    // Dials at once; done is called exactly once, unless the dial is cancelled or destroyed first. done must
    // not destroy the dial itself (deleteLater it).
    OutboundDial(const Carrier& carrier, const QString& host, quint16 port, int timeoutMs, Done done,
                 QObject* parent = nullptr);
    ~OutboundDial() override;
    // Abandons the dial: done is not called.
    void cancel();

private:
    enum class Stage { connecting, socksMethod, socksAuth, socksReply, httpReply };
    void connected();
    void readable();
    bool socksMethod();
    bool socksAuth();
    bool socksReply();
    bool httpReply();
    void sendSocksRequest();
    void succeed();
    void fail(const QString& error);

    Carrier carrier_;
    QString host_;
    quint16 port_;
    Done done_;
    QTcpSocket* socket_;
    QTimer timer_;
    Stage stage_ = Stage::connecting;
};

} // namespace core
