#pragma once

// Supervising a running connection: the 1 s tick (traffic, run time and the checks), the 45 s keepalive
// through the mixed port, and the checks that TUN and the system proxy really carry traffic with the
// fall-back and restarts they lead to. SupervisionAction is a notifier without state of its own
// in the container; its timers run while a connection does.

#include "base/clock.h"
#include "providers/setup/setup_services.h"

#include <QCoroTask>

#include <memory>

namespace qv {

class RestartRequests;
class SetupTransportSteps;
class StartRequests;

// What the start asks of the supervision: the listener with the session's timers, the session's end (with
// the listener, or without the core) and its pause while the core restarts under it.
class SetupSupervisionSteps {
public:
    virtual QCoro::Task<void> handleStart() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual void endSession() = 0;
    virtual void pauseSession() = 0;

protected:
    ~SetupSupervisionSteps() = default;
};

class SupervisionAction : public SetupPart, public SetupSupervisionSteps {
public:
    // What it is handed outlives the action.
    SupervisionAction(const SetupContext& context, SetupSession& session, StartRequests& requests,
                      SetupTransportSteps& transport, RestartRequests& restarts)
        : SetupPart(context), session_(session), requests_(requests), transport_(transport),
          restarts_(restarts) {}

    static constexpr qint64 kTickMs = 1'000;
    static constexpr int kBackgroundTickEvery = 5;
    static constexpr int kFastCheckTicks = 60;
    static constexpr int kFastCheckPeriod = 3;
    static constexpr int kSlowCheckPeriod = 30;
    static constexpr qint64 kGraceMs = 20'000;
    static constexpr int kTunFailuresToAct = 5;
    static constexpr int kProxyFailuresToAct = 3;
    static constexpr qint64 kKeepaliveMs = 45'000;
    static constexpr int kKeepaliveFailuresToWarn = 3;
    static constexpr qint64 kProbeTimeoutMs = 8'000;

    // Marks the session started, starts the core's listener (unless suspended), the tick and the keepalive.
    // A listener that does not start ends the start as a stop (listenerFailed).
    QCoro::Task<void> handleStart() override;
    // Ends the session and stops the core's listener.
    QCoro::Task<void> stop() override;
    // Ends the session without the core: its timers and flags.
    void endSession() override;
    // One request through the mixed port; true when it went through.
    QCoro::Task<bool> probeThroughProxy(int mixedPort);
    // Stops the tick and the keepalive.
    void stopTimers();
    // The session stops counting while the core restarts under it (its flags stay): no start time, grace or
    // run time, and no tick.
    void pauseSession() override;
    bool tickRunning() const { return tickTimer_ != nullptr; }
    bool keepaliveRunning() const { return keepaliveTimer_ != nullptr; }

private:
    // The mixed port did not open: the connection is stopped again and the start fails with a text that
    // names the port, and the program holding it where the machine's tools name one.
    QCoro::Task<void> listenerFailed();
    void startKeepalive();
    QCoro::Task<void> keepaliveTick();
    QCoro::Task<void> verifyTunConnected();
    QCoro::Task<void> verifySystemProxyConnected();
    // One tick of the 1 s timer.
    void tick();
    // The run time of the connection so far (none while stopped) and a sample of the core's traffic, at the
    // start and at each tick.
    void updateRunTime();
    QCoro::Task<void> updateTraffic();

    SetupSession& session_;
    StartRequests& requests_;
    SetupTransportSteps& transport_;
    RestartRequests& restarts_;
    std::unique_ptr<Timer> tickTimer_;
    std::unique_ptr<Timer> keepaliveTimer_;
};

} // namespace qv
