/*
 * Binds the detection page's port to the real services: probes over HTTP, the platform's local
 * diagnosis and the system proxy.
 */
#include "zentorra/diagnostics/zentorra_detection_port.h"

#include "models/print.h"
#include "packages/proxy.h"

#include <exception>

namespace qv {

std::shared_ptr<DetectionProbes> ClientDetectionPort::makeProbes(int mixedPort) {
    return std::make_shared<DetectionService>(mixedPort);
}

QCoro::Task<LocalDiagnosis> ClientDetectionPort::diagnose(bool isStart, int mixedPort, bool tunEnabled) {
    // Held in this coroutine's frame, because diagnoseLocal works on a reference to it until it
    // ends.
    const std::unique_ptr<LocalNetworkProbes> probes = makePlatformLocalProbes(makeDiagnosisRunner());
    auto diagnosing = diagnoseLocal(isStart, mixedPort, tunEnabled, *probes);
    co_return co_await std::move(diagnosing);
}

QCoro::Task<void> ClientDetectionPort::resetOwnSystemProxy(int port, QStringList bypass) {
    try {
        // The stop is awaited before the start, so the two cannot overlap. If it throws, the start
        // is skipped.
        auto stopping = packages::Proxy::instance().stopProxy();
        co_await std::move(stopping);
        auto starting = packages::Proxy::instance().startProxy(port, bypass);
        co_await std::move(starting);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("system proxy reset failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
}

} // namespace qv
