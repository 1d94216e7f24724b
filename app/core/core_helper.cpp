#include "core/core_helper.h"

#include "corelink/system.h"

#include <QFileInfo>

namespace qv {

QCoro::Task<bool> SystemHelperLink::checkIsAdmin() {
    return services_.system.checkIsAdmin();
}

QCoro::Task<bool> SystemHelperLink::startCoreByHelper(QString pipeName) {
    return services_.helper.startCoreByHelper(std::move(pipeName));
}

QCoro::Task<bool> SystemHelperLink::stopCoreByHelper() {
    return services_.helper.stopCoreByHelper();
}

bool SystemHelperLink::helperBusy() const {
    return services_.system.helperBusy();
}

std::optional<uint> SystemHelperLink::serviceUid() {
    // Here the helper runs as a background process recorded in its pid file; its account is the owner of its
    // process entry.
    const qint64 pid = runningHelperPid(services_.serviceControl.pidFilePath());
    if (pid <= 0) return std::nullopt;
    const QFileInfo entry(QStringLiteral("/proc/%1").arg(pid));
    if (!entry.exists()) return std::nullopt;
    return entry.ownerId();
}

} // namespace qv
