#pragma once

// The run-time state that screens show and actions consult: one small notifier per item, none of it saved,
// in the headers of its domain (app_state_shell.h, app_state_connection.h, app_state_proxies.h,
// app_state_activity.h, app_state_device.h, app_state_busy.h, app_state_selection.h). Every source starts
// from its seed (below, from the start-up's AppState) or its own initial value, and lives for the whole run
// unless its header says otherwise.

#include "base/state.h"
#include "models/app_state.h"

namespace qv {

// The 22 seeds of the seeded sources, in their order, each from its field of state.
QList<StateSeed> buildAppStateOverrides(const AppState& state);

} // namespace qv
