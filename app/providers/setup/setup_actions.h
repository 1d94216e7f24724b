#pragma once

// The connection's actions of one run, built once (by the global state; a test builds its own over its
// container) and handed to one another as the interfaces of what each asks of the others: the start's wait
// and the core's action at the bottom, then the transport, the apply over it and the supervision over both,
// and SetupAction, which starts the connection, over them all. What lies outside the connection (the ports,
// the core manager) is handed, where it is built, the interfaces of what it asks of them likewise.

#include "base/state.h"
#include "providers/setup/config_apply_action.h"
#include "providers/setup/core_action.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/setup_services.h"
#include "providers/setup/start_requests.h"
#include "providers/setup/supervision_action.h"
#include "providers/setup/transport_action.h"

namespace qv {

class SetupActions final : private SetupRestartSteps {
public:
    // state, services and setup outlive the actions.
    SetupActions(StateContainer& state, ActionServices& services, SetupServices& setup);
    SetupActions(const SetupActions&) = delete;
    SetupActions& operator=(const SetupActions&) = delete;

    SetupContext context;
    SetupSession session;
    StartRequests requests;
    CoreAction core;
    TransportAction transport;
    ConfigApplyAction apply;
    SupervisionAction supervision;
    SetupAction setup;

private:
    // The restarts the transport and the supervision ask for, handed on to SetupAction, which is built after
    // them.
    QCoro::Task<void> restartConnection(bool start) override;
};

} // namespace qv
