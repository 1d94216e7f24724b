#pragma once

// The connection's actions of one run, built once (by the global state; a test builds its own over its
// container) and handed to one another as the interfaces of what each asks of the others: the start's wait,
// the restart requests and the core's action at the bottom, then the transport, the apply over it and the
// supervision over both, and SetupAction, which starts the connection, over them all. No step calls up: a
// restart a step needs is asked for through RestartRequests, which SetupAction listens to. What lies outside
// the connection (the ports, the core manager) is handed, where it is built, the interfaces of what it asks
// of them likewise.

#include "base/state.h"
#include "providers/setup/config_apply_action.h"
#include "providers/setup/core_action.h"
#include "providers/setup/restart_requests.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/setup_services.h"
#include "providers/setup/start_requests.h"
#include "providers/setup/supervision_action.h"
#include "providers/setup/transport_action.h"

namespace qv {

class SetupActions final {
public:
    // state, services and setup outlive the actions.
    SetupActions(StateContainer& state, ActionServices& services, SetupServices& setup);
    SetupActions(const SetupActions&) = delete;
    SetupActions& operator=(const SetupActions&) = delete;

    SetupContext context;
    SetupSession session;
    StartRequests requests;
    RestartRequests restarts;
    CoreAction core;
    TransportAction transport;
    ConfigApplyAction apply;
    SupervisionAction supervision;
    SetupAction setup;
};

} // namespace qv
