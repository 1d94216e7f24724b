/*
 * Runs the permission checks and stores the battery-optimisation answer in its provider.
 * checkPermissions does not wait for the result, so its coroutine catches standard exceptions
 * itself and logs them as a warning.
 */
#include "providers/shell/permissions.h"

#include "base/retry.h"
#include "base/state.h"
#include "models/print.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_device.h"

#include <exception>

namespace qv {

namespace {

QCoro::Task<bool> queryBatteryOptimizationDisabled() {
    co_return false;
}

struct BusyFlagClear {
    StateContainer& state;
    ~BusyFlagClear() { state.notifier(loadingProvider(LoadingTag::batteryOptimization)).stop(); }
};

} // namespace

QCoro::Task<void> checkBatteryOptimizationDisable(StateContainer& state) {
    // Declared first so that its destructor runs on each way out of the coroutine, a throw from
    // the awaited query included.
    const BusyFlagClear clear{state};
    auto asking = retry([](bool disabled) { return !disabled; }, queryBatteryOptimizationDisabled, 1, 500);
    const bool disabled = co_await std::move(asking);
    state.notifier(batteryOptimizationDisableProvider).setValue(disabled);
}

void checkPermissions(StateContainer& state) {
    checkLocationPermissions(state);
    // The container is a parameter and not a capture: parameters are kept in the coroutine's
    // frame, while the closure is destroyed at the end of this statement. The container itself
    // must outlive the check.
    [](StateContainer& s) -> QCoro::Task<void> {
        try {
            auto checking = checkBatteryOptimizationDisable(s);
            co_await std::move(checking);
        } catch (const std::exception& e) {
            commonPrint().log(QStringLiteral("battery optimisation check failed: ") +
                                  QString::fromUtf8(e.what()),
                              LogLevel::warning);
        }
    }(state);
}

} // namespace qv
