#pragma once

// Starting and stopping the connection: the one place that runs a start, from the user's wish to the
// supervised connection, and every restart of the connection, also those its steps ask for (RestartRequests,
// providers/setup/restart_requests.h).

#include "providers/setup/restart_requests.h"
#include "providers/setup/setup_services.h"

#include <QCoroTask>

#include <optional>

namespace qv {

class SetupApplySteps;
class SetupCoreSteps;
class SetupSupervisionSteps;
class SetupTransportSteps;
class StartRequests;

// What the core manager asks of the start when the core died under a running connection: the connection
// brought back, or turned off when the core is gone for good.
class SetupCrashSteps {
public:
    virtual QCoro::Task<void> recoverAfterCoreCrash() = 0;
    virtual void stopWithoutCore() = 0;

protected:
    ~SetupCrashSteps() = default;
};

class SetupAction : public SetupPart, public SetupCrashSteps {
public:
    // A wish's quiet time: taps within it lead to one status change, with the last wish.
    static constexpr qint64 kQuietMs = 300;

    // What it is handed outlives the action; it listens to restarts from then on.
    SetupAction(const SetupContext& context, SetupSession& session, StartRequests& requests,
                RestartRequests& restarts, SetupCoreSteps& core, SetupTransportSteps& transport,
                SetupApplySteps& apply, SetupSupervisionSteps& supervision);

    // The user's wish to start or stop (the connect button's tap): a start's wait begins (StartRequests,
    // providers/setup/start_requests.h) and TUN is turned on at once when neither TUN nor the system proxy is
    // chosen; then one updateStatus runs kQuietMs after the last wish, flagged as the first start while the
    // application is still being set up.
    void requestStatus(bool start);
    // Starts (start true) or stops the connection, in this order: with TUN wanted the checks for another
    // program's tunnel and proxies, the core up (restarted when its link is down), the listener with the
    // supervision and then the configuration applied after the quiet time; a first start (isInit) applies
    // the configuration with the listener as its step. Only the error of a core restart made on the way
    // reaches the caller.
    QCoro::Task<void> updateStatus(bool start, bool isInit = false);
    // Restarts the core and, once it is ready, brings the connection back: started when start or when it ran,
    // else the configuration applied. A restart asked for while one is under way shares it (the first
    // request's flag decides); the core's error reaches every caller.
    QCoro::Task<void> restartConnection(bool start);
    // Restarts the core and the connection after a crash, keeping the session flags.
    QCoro::Task<void> recoverAfterCoreCrash() override;
    // Stops the timers, clears the session and stops the core's listener.
    QCoro::Task<void> handleStop();
    // Turns the connection off at once when the core is gone for good: the run time first (the system
    // proxy, the connect button and the tray follow it), then a core restart on its way and the requests
    // still waiting for the core end; nothing more is asked of the core.
    void stopWithoutCore() override;
    // The start-up's last step.
    QCoro::Task<void> initStatus();
    void tryCheckIp();
    // A start time is set and lies before now.
    bool isStart() const;
    std::optional<qint64> startTime() const { return session_.startTime; }

    // The session of the current connection.
    SetupSession& session() { return session_; }
    const SetupSession& session() const { return session_; }

private:
    // The status change a wish asked for, after the quiet time; its failure is logged and, for a start, ends
    // the start's wait.
    QCoro::Task<void> runWish(bool start, bool isInit);
    // The checks of a start with TUN wanted; false when a foreign tunnel refuses the start.
    QCoro::Task<bool> startAfterChecks();
    // A first start: the configuration applied with the listener's start as the step that runs while the
    // core loads it; a failure stops the start and ends its wait.
    QCoro::Task<void> applyAndListen();
    // What every stop ends with: the traffic figures and the run time.
    void clearRunState();
    // A restart a step asked for; its failure is logged under its reason and, after the helper service's
    // grant, ends the start's wait.
    QCoro::Task<void> runAskedRestart(RestartReason reason);

    SetupSession& session_;
    StartRequests& requests_;
    SetupCoreSteps& core_;
    SetupTransportSteps& transport_;
    SetupApplySteps& apply_;
    SetupSupervisionSteps& supervision_;
};

} // namespace qv
