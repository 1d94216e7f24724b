#pragma once

// Bringing the core link up, initialising the core and restarting it when the connection needs it, one
// restart at a time; the restart answers once the core is ready, and the connection goes on from there. The
// core's status for the dashboard is coreStatusProvider.

#include "base/completion.h"
#include "enum/enum.h"
#include "providers/setup/setup_services.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace qv {

// What a restart of the core answers the one that asked for it. A ready restart is held by its asker while
// that goes on with the new core (the connection's start after it); until the hold goes, the restart counts
// as under way, and one asked for meanwhile waits for its end and has nothing to do.
class CoreRestart {
public:
    CoreRestart() = default;
    CoreRestart(CoreRestart&& other) noexcept : held_(std::exchange(other.held_, std::nullopt)) {}
    CoreRestart& operator=(CoreRestart&& other) noexcept;
    CoreRestart(const CoreRestart&) = delete;
    CoreRestart& operator=(const CoreRestart&) = delete;
    ~CoreRestart() { end(); }

    // The core was restarted for this asker and is up: it goes on with it. False when it was ended on its way
    // (cancelRestart) or the asker joined a restart under way.
    bool ready() const { return held_.has_value(); }

private:
    friend class CoreAction;
    explicit CoreRestart(Completion<std::exception_ptr> held) : held_(std::move(held)) {}
    void end();

    std::optional<Completion<std::exception_ptr>> held_;
};

// What the connection asks of the core's action: a restart, and its end where it stands.
class SetupCoreSteps {
public:
    virtual QCoro::Task<CoreRestart> restartCore() = 0;
    virtual void cancelRestart() = 0;

protected:
    ~SetupCoreSteps() = default;
};

class CoreAction : public SetupPart, public SetupCoreSteps {
public:
    explicit CoreAction(const SetupContext& context) : SetupPart(context) {}

    // The shortest time the connecting status is shown.
    static constexpr qint64 kMinConnectingMs = 300;

    // Starts the core and its link; a failure to start is shown and leaves the status disconnected.
    QCoro::Task<void> connectCore();
    // Initialises the core once; an initialised core has its groups reloaded instead.
    QCoro::Task<void> initCore();
    // Shuts the core down, brings the link up and initialises the core; it starts and applies nothing. A
    // restart asked for while one is under way (held included) waits for its end and answers not ready; the
    // restart's error reaches every caller.
    QCoro::Task<CoreRestart> restartCore() override;
    bool restartPending() const { return pendingRestart_ && !pendingRestart_->isCompleted(); }
    // Ends the restart in progress where it stands: it answers not ready, and the callers waiting for it
    // return. The next restart is a new one.
    void cancelRestart() override;

private:
    void setStatus(CoreStatus status);
    // The restart's steps; false when it was ended on its way.
    QCoro::Task<bool> runRestart();

    // The restart in progress: completed with its error (null on success) when it ends.
    std::optional<Completion<std::exception_ptr>> pendingRestart_;
    // Bumped by cancelRestart; a restart that sees it change stops.
    quint64 restartEpoch_ = 0;
};

} // namespace qv
