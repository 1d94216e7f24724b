#pragma once

// The latency test of the detection page: the round trip of one request on a connection that is already
// open (a CONNECT tunnel through the mixed port with TLS on it, three HEAD passes, the first discarded), and
// plain timed GETs after a warm-up when that cannot be had.

#include "zentorra/diagnostics/zentorra_detection.h"

#include <QCoroTask>
#include <QList>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAbstractSocket;

namespace qv {

struct LatencyResult {
    QString name;
    std::optional<int> ms; // none: no answer
    bool operator==(const LatencyResult&) const = default;
};

struct LatencyTarget {
    QString name;
    QString url;
};

// The five domestic sites (names in the current language) and the four international ones.
QList<LatencyTarget> domesticLatencyTargets();
QList<LatencyTarget> internationalLatencyTargets();

// The HEAD round trip of an https URL through 127.0.0.1:mixedPort, best of passes 2 and 3; none on any
// failure.
QCoro::Task<std::optional<int>>
zentorraWarmRtt(int mixedPort, QString url,
                QSslConfiguration tls = QSslConfiguration::defaultConfiguration());
// Sends CONNECT host:port on an open socket; true when the proxy answered 200 within 8 s.
QCoro::Task<bool> zentorraConnectTunnel(QAbstractSocket& socket, QString host, int port);

// Pings each target on 2 workers; the results in the targets' order. Stops taking targets once `alive`
// says no.
QCoro::Task<QList<LatencyResult>> pingBounded(std::shared_ptr<DetectionProbes> probes,
                                              QList<LatencyTarget> targets, std::function<bool()> alive = {});

} // namespace qv
