/*
 * Times one outbound dial from its start to a ready socket, then throws the socket away.
 */
#include "delay_tester.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <memory>

namespace core {

void DelayTester::measure(const Carrier& carrier, const QString& host, quint16 port, int timeoutMs,
                          std::function<void(int)> done) {
    if (host.isEmpty() || port == 0) {
        // Deferred so that done does not run before measure() has returned.
        QTimer::singleShot(0, this, [done] { done(kFailed); });
        return;
    }
    // The callback has to delete the dial, whose pointer exists only once new has returned; hence
    // the shared slot, which reads null if the dial is already gone.
    auto self = std::make_shared<QPointer<OutboundDial>>();
    QElapsedTimer clock;
    clock.start();
    *self = new OutboundDial(
        carrier, host, port, timeoutMs,
        [self, clock, done](QTcpSocket* socket, const QString&) {
            int value = kFailed;
            if (socket) {
                // Rounded up: 12.1 ms gives 13.
                value = std::max(1, int(std::ceil(double(clock.nsecsElapsed()) / 1e6)));
                socket->abort();
                socket->deleteLater();
            }
            if (*self) (*self)->deleteLater();
            done(value);
        },
        this);
}

} // namespace core
