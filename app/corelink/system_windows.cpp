#include "corelink/system_windows.h"

#include "base/clock.h"

namespace qv {

Windows::Windows(ServiceControl& control, HelperRequest& helper, QString helperPath, SystemLogSink log,
                 ServiceWaitTiming timing)
    : control_(control), helper_(helper), helperPath_(std::move(helperPath)), log_(std::move(log)),
      timing_(timing) {}

QCoro::Task<WindowsHelperServiceStatus> Windows::checkService() {
    const ServiceQueryResult query = co_await control_.query();
    if (query.exitCode != 0) co_return WindowsHelperServiceStatus::none;
    if (!query.output.contains(QLatin1String("RUNNING"))) co_return WindowsHelperServiceStatus::presence;
    // Awaited as a statement of its own: GCC 12 mis-handles co_await inside a short-circuit condition.
    const bool answers = co_await helper_.pingHelper();
    co_return answers ? WindowsHelperServiceStatus::running : WindowsHelperServiceStatus::presence;
}

void Windows::logStart(const ElevatedStart& start) {
    logTo(log_, LogLevel::warning,
          QStringLiteral("windows runas: %1 resultCode:%2").arg(start.description).arg(start.resultCode));
    for (const QString& warning : start.warnings)
        logTo(log_, LogLevel::warning, QStringLiteral("helper install: ") + warning);
}

bool Windows::helperBusy() const {
    return helper_.lastCallBusy();
}

QCoro::Task<bool> Windows::registerService() {
    const WindowsHelperServiceStatus before = co_await checkService();
    if (before == WindowsHelperServiceStatus::running) co_return true;
    // A helper that stays busy runs: installing it again would end it, and the cores of its other callers.
    if (helperBusy()) co_return false;

    const ElevatedStart start =
        co_await control_.install(helperPath_, before == WindowsHelperServiceStatus::presence);
    logStart(start);

    // The wait runs even when the start was refused, as a declined prompt gives no other signal.
    co_await sleepFor(timing_.settleMs);
    WindowsHelperServiceStatus status = WindowsHelperServiceStatus::none;
    for (int i = 0; i < timing_.attempts; ++i) {
        if (i > 0) co_await sleepFor(timing_.intervalMs);
        status = co_await checkService();
        if (status == WindowsHelperServiceStatus::running) break;
    }
    co_return start.accepted() && status == WindowsHelperServiceStatus::running;
}

QCoro::Task<bool> Windows::runas(QString program, QStringList arguments) {
    auto starting = control_.runas(std::move(program), std::move(arguments));
    const ElevatedStart start = co_await std::move(starting);
    logStart(start);
    co_return start.accepted();
}

} // namespace qv
