#pragma once

// Bringing the core link up, initialising the core and restarting it when the connection needs it, one
// restart at a time. The core's status for the dashboard is coreStatusProvider.

#include "base/completion.h"
#include "enum/enum.h"
#include "providers/setup/setup_services.h"
#include "providers/state/action_services.h"

#include <QCoroTask>

#include <exception>
#include <optional>

namespace qv {

struct SetupServices;
class CorePort;

class CoreAction : public ActionNotifier, public SetupCoreSteps {
public:
    // The shortest time the connecting status is shown.
    static constexpr qint64 kMinConnectingMs = 300;

    // Starts the core and its link; a failure to start is shown and leaves the status disconnected.
    QCoro::Task<void> connectCore();
    // Initialises the core once; an initialised core has its groups reloaded instead.
    QCoro::Task<void> initCore();
    // False when the link is up (nothing done), true when a restart was made.
    QCoro::Task<bool> tryStartCore() override;
    // Restarts the core and applies the configuration again; with startConnection the connection is started
    // in any case. A restart asked for while one runs shares it (the first request's flag decides); its
    // error reaches every caller.
    QCoro::Task<void> restartCore(bool startConnection = false) override;
    bool restartPending() const { return pendingRestart_.has_value(); }
    // Ends the restart in progress where it stands: it starts and applies nothing more, and its callers
    // return. The next restart is a new one.
    void cancelRestart() override;

private:
    SetupServices& setup() const;
    // The services' core, else the process-wide core controller.
    CorePort& core() const;
    void setStatus(CoreStatus status);
    QCoro::Task<void> _restartCore(bool startConnection);
    QCoro::Task<void> runRestart(bool startConnection, Completion<std::exception_ptr> done);

    // The restart in progress: completed with its error (null on success).
    std::optional<Completion<std::exception_ptr>> pendingRestart_;
    // Bumped by cancelRestart; a restart that sees it change stops.
    quint64 restartEpoch_ = 0;
};
extern const NotifierProvider<CoreAction> coreActionProvider;

} // namespace qv
