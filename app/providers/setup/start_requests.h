#pragma once

// A start or stop the user asks for (the connect button's tap), in the order the connection needs: a start
// turns TUN on at once when neither TUN nor the system proxy is chosen, then one updateStatus runs 300 ms
// after the last wish (taps in between lead to one call with the last wish), flagged as the first start
// while the application is still being set up. Each start wish waits 15 s for the connection to come up;
// one that has not, and was not stopped meanwhile, ends the wait as timedOut, or as refused within 20 s of
// the dialog that another program's tunnel must go first (which already told the user why). Every other end
// of a start ends the wait at once: the start refused with that dialog as refused, one that fails on its way
// (the status change, a core restart it set off, such as the one after the helper service's elevated start,
// or the core's listener that did not open the mixed port) as failed, and the user is told the friendly text
// of that failure (for the listener, the port's) instead of a time-out later. The wait is a state value
// (startWaitProvider) that the view follows.

#include "base/clock.h"
#include "base/state.h"

#include <QCoroTask>

#include <exception>
#include <optional>

namespace qv {

class Debouncer;

enum class StartWait {
    idle,     // no start asked for, or it came up, or a stop was asked for since
    pending,  // a start was asked for and has not come up
    timedOut, // the last pending start did not come up in time: the user is told
    refused,  // refused with the dialog that another program's tunnel must go first (or timed out shortly
              // after it): nothing more is told
    failed,   // the pending start failed on its way: the user was told its friendly text
};

class StartWaitState : public AutoDisposeNotifierMixin<StartWait> {
public:
    StartWait build() override { return StartWait::idle; }
};
extern const NotifierProvider<StartWaitState> startWaitProvider;

// What the requests run, in the connection's own terms.
class StartSteps {
public:
    virtual ~StartSteps() = default;
    // Turns on the transport a start needs, at the wish itself.
    virtual void ensureTransport() = 0;
    virtual QCoro::Task<void> changeStatus(bool start, bool isInit) = 0;
    // When a start was last refused with the tunnel-conflict dialog (milliseconds since the epoch).
    virtual std::optional<qint64> lastRefusalAt() const = 0;
    // Tells the user why the pending start failed (a notifier).
    virtual void tellStartFailure(const QString& text) { Q_UNUSED(text); }
};

class StartRequests {
public:
    static constexpr qint64 kQuietMs = 300, kWaitMs = 15000, kRefusalQuietMs = 20000;

    // steps outlives the requests. Clock and debouncer: none, the process-wide ones.
    StartRequests(StateContainer& state, StartSteps& steps, Clock* clock = nullptr,
                  Debouncer* debouncer = nullptr);
    ~StartRequests();
    StartRequests(const StartRequests&) = delete;
    StartRequests& operator=(const StartRequests&) = delete;

    void request(bool start);
    // A failure on a start's way: ends a pending wait as failed and tells its friendly text; nothing while no
    // start is pending (a stop was asked for since, or the wait already ended).
    void startFailed(std::exception_ptr error);
    // The same with the text to tell; false when no start was pending (nothing told).
    bool startFailed(const QString& text);
    // The start was refused with the dialog that another program's tunnel must go first: ends a pending wait
    // as refused.
    void startRefused();

private:
    Clock& clock() const;
    void waitEnded();

    StateContainer& state_;
    StartSteps& steps_;
    Clock* clock_;
    Debouncer* debouncer_;
    Subscription started_;
    QList<Clock::TimerId> waits_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
