#include "delay_tester.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <memory>

namespace core {

void DelayTester::measure(const QString& host, quint16 port, int timeoutMs, std::function<void(int)> done) {
    if (host.isEmpty() || port == 0) {
        done(kFailed);
        return;
    }
    auto* socket = new QTcpSocket(this);
    auto* timer = new QTimer(socket);
    auto clock = std::make_shared<QElapsedTimer>();
    auto finish = std::make_shared<std::function<void(int)>>(std::move(done));
    auto settle = [socket, finish](int value) {
        if (!*finish) return;
        auto callback = std::move(*finish);
        *finish = nullptr;
        socket->abort();
        socket->deleteLater();
        callback(value);
    };
    connect(socket, &QTcpSocket::connected, socket, [clock, settle] {
        const double ms = std::ceil(double(clock->nsecsElapsed()) / 1e6);
        settle(std::max(1, int(ms)));
    });
    connect(socket, &QTcpSocket::errorOccurred, socket,
            [settle](QAbstractSocket::SocketError) { settle(kFailed); });
    connect(timer, &QTimer::timeout, socket, [settle] { settle(kFailed); });
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may end the test before its limit
    timer->start(std::max(1, timeoutMs));
    clock->start();
    socket->connectToHost(host, port);
}

} // namespace core
