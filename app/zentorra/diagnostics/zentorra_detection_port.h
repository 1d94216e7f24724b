#pragma once

// What the detection page reaches below the window: probes bound to a mixed port (one set per full run),
// the local network diagnosis, and the rewrite of the client's own system-proxy setting. The renderer and the
// page's tests seed their own; without a port the page runs nothing.

#include "zentorra/diagnostics/zentorra_detection.h"
#include "zentorra/diagnostics/zentorra_diagnosis.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace qv {

class DetectionPort {
public:
    virtual ~DetectionPort() = default;
    virtual std::shared_ptr<DetectionProbes> makeProbes(int mixedPort) = 0;
    virtual QCoro::Task<LocalDiagnosis> diagnose(bool isStart, int mixedPort, bool tunEnabled) = 0;
    // Switches the system proxy off and on again at the client's port and bypass list; failures are ignored.
    virtual QCoro::Task<void> resetOwnSystemProxy(int port, QStringList bypass) = 0;
};

// The real one: the public endpoints, the platform's tools and the system-proxy binding.
class ClientDetectionPort final : public DetectionPort {
public:
    std::shared_ptr<DetectionProbes> makeProbes(int mixedPort) override;
    QCoro::Task<LocalDiagnosis> diagnose(bool isStart, int mixedPort, bool tunEnabled) override;
    QCoro::Task<void> resetOwnSystemProxy(int port, QStringList bypass) override;
};

} // namespace qv
