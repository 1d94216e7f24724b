#pragma once

// The account's proxy nodes: real SOCKS5 and HTTP proxies on 127.0.0.1 that connect to whatever the client
// asks for and relay both ways, so that a core using the service's subscription moves real traffic. Each
// counts what it relayed, so that a test can tell which node carried it.

#include <QString>
#include <QTcpServer>

#include <functional>

namespace standin {

class Forwarder : public QTcpServer {
    Q_OBJECT
public:
    enum class Kind { socks5, http };
    // traffic(up, down) is called with the bytes relayed since the last call.
    Forwarder(Kind kind, QString name, std::function<void(qint64, qint64)> traffic,
              QObject* parent = nullptr);
    Kind kind() const { return kind_; }
    const QString& name() const { return name_; }
    qint64 upBytes() const { return up_; }
    qint64 downBytes() const { return down_; }
    void resetCounts() { up_ = down_ = 0; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Kind kind_;
    QString name_;
    std::function<void(qint64, qint64)> traffic_;
    qint64 up_ = 0;
    qint64 down_ = 0;
};

} // namespace standin
