#include "support/free_port.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

namespace qvtest {

namespace {

// Below this lie the well-known ports of other services (and the client's own default mixed port).
constexpr int kFreePortFloor = 10000;
// The helper service's fixed port, which its tests bind.
constexpr int kHelperServicePort = 47893;

bool bindableOnLoopback(quint16 port) {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

} // namespace

std::pair<int, int> ephemeralPortRange() {
    constexpr std::pair<int, int> linuxDefault{32768, 60999};
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!file.open(QIODevice::ReadOnly)) return linuxDefault;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool lowOk = false, highOk = false;
    const int low = fields.value(0).toInt(&lowOk);
    const int high = fields.value(1).toInt(&highOk);
    if (!lowOk || !highOk || low < 1 || high > 65535 || low > high) return linuxDefault;
    return {low, high};
}

quint16 freePort() {
    static std::mutex lock;
    static std::set<quint16> given;
    const auto [low, high] = ephemeralPortRange();
    // The spans outside the range; when the range leaves none above the floor, any unprivileged port.
    std::vector<std::pair<int, int>> spans;
    if (low > kFreePortFloor) spans.emplace_back(kFreePortFloor, low - 1);
    if (high < 65535) spans.emplace_back(std::max(high + 1, kFreePortFloor), 65535);
    if (spans.empty()) spans.emplace_back(1024, 65535);
    int size = 0;
    for (const auto& [from, to] : spans)
        size += to - from + 1;
    const std::lock_guard<std::mutex> held(lock);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int pick = QRandomGenerator::global()->bounded(size);
        quint16 port = 0;
        for (const auto& [from, to] : spans) {
            if (pick <= to - from) {
                port = static_cast<quint16>(from + pick);
                break;
            }
            pick -= to - from + 1;
        }
        if (port == kHelperServicePort || given.count(port) || !bindableOnLoopback(port)) continue;
        given.insert(port);
        return port;
    }
    ADD_FAILURE() << "no free port outside the ephemeral range " << low << "-" << high;
    return 0;
}

} // namespace qvtest
