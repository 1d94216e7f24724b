#pragma once

// Derived connection and profile state: whether the connection runs, whether the operating system's proxy
// must be set, the core options the running core must carry, the current profile and what an apply of a
// profile depends on. Computed values only: each recomputes from the part of its inputs that it watches
// and wakes its watchers only with a value that differs.

#include "base/state.h"
#include "models/core_messages.h"
#include "models/state_family.h"
#include "models/view_state.h"
#include "models/work_records.h"

namespace qv {

// The connection runs (the run-time clock is set) and carries traffic: TUN granted, else the user's
// system-proxy choice.
extern const Computed<bool> isStartProvider;
// The current Wi-Fi is among the excluded names.
extern const Computed<bool> suspendProvider;
extern const Computed<ProxyState> proxyStateProvider;
// The payload of the core's updateConfig action.
extern const Computed<UpdateParams> updateParamsProvider;
extern const Computed<std::optional<Profile>> currentProfileProvider;
extern const ComputedFamily<std::optional<ProfileId>, std::optional<Profile>> profileProvider;
// What an apply of the profile depends on; the stored rules, groups and script are read once per
// computation (a later change of them does not recompute it: invalidate it).
extern const AsyncComputedFamily<std::optional<ProfileId>, SetupState> setupStateProvider;

// The UpdateParams a patch and a route mode give.
UpdateParams updateParamsFor(const PatchClashConfig& patch, RouteMode routeMode);

} // namespace qv
