#pragma once

// What the service's tests over the stand-in service share: serving it as the client's origins, the API
// client with short time-outs, and the demo account's sign-in.

#include "base/state.h"
#include "support/run_task.h"
#include "support/stand_in_service.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_auth.h"

#include <memory>

namespace qvtest {

// Starts the service and makes its origins the client's; false (the reason in its error()) when it did not
// come up.
[[nodiscard]] inline bool serveStandIn(StandInService& service) {
    if (!service.start()) return false;
    service.applyClientEnv();
    qv::reloadZentorraBuiltInOrigins();
    return true;
}

// Ends a suite's service: its environment goes with it, and the built-in origins are read again.
inline void endStandIn(StandInService*& service) {
    delete service;
    service = nullptr;
    qv::reloadZentorraBuiltInOrigins();
}

// The state's API client, with time-outs short enough that a test's faults end soon.
inline void useStandInApi(qv::StateContainer& state) {
    qv::ZentorraApiSettings settings;
    settings.connectTimeoutMs = 3'000;
    settings.receiveTimeoutMs = 5'000;
    state.notifier(qv::zentorraApiProvider).setValue(std::make_shared<qv::ZentorraApi>(settings));
}

// Reads the stored session, then signs the service's demo account in; whether the sign-in went through.
[[nodiscard]] inline bool signInToStandIn(qv::StateContainer& state, StandInService& service) {
    auto& auth = state.notifier(qv::zentorraAuthProvider);
    run(auth.restored());
    return run(auth.login(service.email(), service.password()));
}

} // namespace qvtest
