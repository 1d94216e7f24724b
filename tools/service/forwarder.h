#pragma once

// The account's proxy nodes: real SOCKS5 and HTTP proxies on 127.0.0.1 that connect to whatever the client
// asks for and relay both ways, so that a core using the service's subscription moves real traffic.

#include <QTcpServer>

#include <functional>

namespace standin {

class Forwarder : public QTcpServer {
    Q_OBJECT
public:
    enum class Kind { socks5, http };
    // traffic(up, down) is called with the bytes relayed since the last call.
    Forwarder(Kind kind, std::function<void(qint64, qint64)> traffic, QObject* parent = nullptr);
    Kind kind() const { return kind_; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Kind kind_;
    std::function<void(qint64, qint64)> traffic_;
};

} // namespace standin
