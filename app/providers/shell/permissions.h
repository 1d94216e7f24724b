#pragma once

// The permission re-checks made after start-up and whenever the application is resumed.

#include <QCoroTask>

namespace qv {

class StateContainer;

// Starts both checks without waiting for them.
void checkPermissions(StateContainer& state);
// Nothing to ask on this platform.
inline void checkLocationPermissions(StateContainer&) {}
// Stores whether battery optimisation is off for the client (this platform has no such query: no) and clears
// the check's busy flag, also when the query fails; a failure then reaches the caller.
QCoro::Task<void> checkBatteryOptimizationDisable(StateContainer& state);

} // namespace qv
