#pragma once

// Starting and stopping the connection, and the session of the current connection that the other parts of
// the connection (providers/setup/setup_services.h) read and write. SetupAction is a notifier without state
// of its own in the container.

#include "enum/enum.h"
#include "providers/setup/setup_services.h"
#include "providers/setup/start_requests.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace qv {

// The state of one connection session: see the connection's operations for who sets what.
struct SetupSession {
    std::optional<qint64> startTime; // milliseconds since the epoch; none while stopped
    int tickCount = 0;
    int tunVerifyFailures = 0;
    int proxyVerifyFailures = 0;
    std::optional<qint64> sessionStartedAt; // milliseconds since the epoch; the checks' grace counts from it
    bool tunRecoveryDone = false;
    bool tunVerifyBusy = false;
    std::optional<Mode> pendingOldMode;
    bool tunSkippedThisSession = false;
    bool proxyTakenOverNoticeShown = false;
    bool otherProxyNoticeShown = false;
    // Told once a run: the desktop has no proxy settings, and where the core listens.
    bool desktopProxyUnsetNoticeShown = false;
    bool systemProxyAutoOffDone = false;
    bool fallbackEnabledSystemProxy = false;
    std::optional<bool> lastTunOk;
    std::optional<bool> lastSystemProxyOk;
    bool probeBusy = false;
    int keepaliveFailures = 0;
    bool tunFailedThisSession = false;
};

class SetupAction : public SetupPart, public SetupStatusSteps {
public:
    // A wish's quiet time: taps within it lead to one status change, with the last wish.
    static constexpr qint64 kQuietMs = 300;

    // Starts (start true) or stops the connection. Only the error of a core restart made on the way
    // reaches the caller.
    QCoro::Task<void> updateStatus(bool start, bool isInit = false) override;
    // Restarts the core and, once it is ready, brings the connection back: started when start or when it ran,
    // else the configuration applied. A restart asked for while one is under way shares it (the first
    // request's flag decides); the core's error reaches every caller.
    QCoro::Task<void> restartConnection(bool start) override;
    // Restarts the core and the connection after a crash, keeping the session flags.
    QCoro::Task<void> recoverAfterCoreCrash();
    // The user's wish to start or stop (the connect button's tap): a start's wait begins (StartRequests,
    // providers/setup/start_requests.h) and TUN is turned on at once when neither TUN nor the system proxy is
    // chosen; then one updateStatus runs kQuietMs after the last wish, flagged as the first start while the
    // application is still being set up.
    void requestStatus(bool start);
    // A failure on the way of a start the user asked for (StartRequests::startFailed).
    void startFailed(std::exception_ptr error) override;
    void startFailed(const QString& text) override;
    // Stops the timers, clears the session and stops the core's listener.
    QCoro::Task<void> handleStop() override;
    // Turns the connection off at once when the core is gone for good: the run time first (the system
    // proxy, the connect button and the tray follow it), then a core restart on its way and the requests
    // still waiting for the core end; nothing more is asked of the core.
    void stopWithoutCore();
    // The start-up's last step.
    QCoro::Task<void> initStatus();
    void tryCheckIp();
    // A start time is set and lies before now.
    bool isStart() const;
    std::optional<qint64> startTime() const { return session_.startTime; }

    // The session (the core manager sets pendingOldMode).
    SetupSession& session() { return session_; }
    const SetupSession& session() const { return session_; }

private:
    StartRequests& requests();
    // The status change a wish asked for, after the quiet time; its failure is logged and, for a start, ends
    // the start's wait.
    QCoro::Task<void> runWish(bool start, bool isInit);

    // The checks of a start with TUN wanted; false when a foreign tunnel refuses the start.
    QCoro::Task<bool> startAfterChecks();
    // handleStop without the core: the timers and the session's flags.
    void clearSession();
    // What every stop ends with: the traffic figures and the run time.
    void clearRunState();

    SetupSession session_;
    std::unique_ptr<StartRequests> startRequests_; // made at the first wish
};
extern const NotifierProvider<SetupAction> setupActionProvider;

} // namespace qv
