#pragma once

// The wait of a start the user asks for (the connect button's tap). Each start wish waits 15 s for the
// connection to come up; one that has not, and was not stopped meanwhile, ends the wait as timedOut, or as
// refused within 20 s of the dialog that another program's tunnel must go first (which already told the user
// why). Every other end of a start ends the wait at once: the start refused with that dialog as refused, one
// that fails on its way (the status change, a core restart it set off, such as the one after the helper
// service's elevated start, or the core's listener that did not open the mixed port) as failed, and the user
// is told the friendly text of that failure (for the listener, the port's) instead of a time-out later. The
// wait is a state value (startWaitProvider) that the view follows; the connection's steps end it, and it
// calls none of them.

#include "base/clock.h"
#include "base/state.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace qv {

struct SetupServices;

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

class StartRequests {
public:
    static constexpr qint64 kWaitMs = 15000, kRefusalQuietMs = 20000;

    // state and setup (its clock, the last refusal) outlive the requests; tell tells the user a failure.
    StartRequests(StateContainer& state, SetupServices& setup, std::function<void(const QString& text)> tell);
    ~StartRequests();
    StartRequests(const StartRequests&) = delete;
    StartRequests& operator=(const StartRequests&) = delete;

    // A wish to start (its wait begins) or to stop (a pending wait ends).
    void request(bool start);
    // A failure on a start's way: ends a pending wait as failed and tells its friendly text; nothing while no
    // start is pending (a stop was asked for since, or the wait already ended).
    void startFailed(std::exception_ptr error);
    // A start that failed for the reason in text, in the user's words: ends a pending wait as failed; the
    // text is told in any case (alone where no start the user asked for waits: the tray's, the one at
    // launch, a restart's).
    void startFailed(const QString& text);
    // The start was refused with the dialog that another program's tunnel must go first: ends a pending wait
    // as refused.
    void startRefused();

private:
    Clock& clock() const;
    bool pending() const;
    void waitEnded();

    StateContainer& state_;
    SetupServices& setup_;
    std::function<void(const QString& text)> tell_;
    Subscription started_;
    QList<Clock::TimerId> waits_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
