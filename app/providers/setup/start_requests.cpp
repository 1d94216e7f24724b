/*
 * Turns a start wish into a wait held in startWaitProvider, which ends by the connection coming
 * up, a stop, a failure, a refusal or its timer. request opens the wait and schedules the timer,
 * and the reporting methods and waitEnded move it on only while it is still pending, so the first
 * end wins. The timers live on the clock of the setup services, so the destructor cancels those
 * left.
 */
#include "providers/setup/start_requests.h"

#include "providers/setup/setup_services.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"

namespace qv {

const NotifierProvider<StartWaitState> startWaitProvider{"startWaitProvider", Lifetime::wholeRun};

StartRequests::StartRequests(StateContainer& state, SetupServices& setup,
                             std::function<void(const QString& text)> tell)
    : state_(state), setup_(setup), tell_(std::move(tell)) {}

StartRequests::~StartRequests() {
    *alive_ = false;
    for (const Clock::TimerId id : waits_)
        clock().cancel(id);
}

Clock& StartRequests::clock() const {
    return setup_.clockRef();
}

// Both are tested, because the connection may be up before the listener has set the wait to idle.
bool StartRequests::pending() const {
    return state_.read(startWaitProvider) == StartWait::pending && !state_.read(isStartProvider);
}

void StartRequests::request(bool start) {
    // Subscribes at the first wish and keeps that one subscription for later ones.
    if (!started_.active())
        started_ = state_.listen(isStartProvider, [this](bool started) {
            if (started && state_.read(startWaitProvider) == StartWait::pending)
                state_.notifier(startWaitProvider).setValue(StartWait::idle);
        });
    state_.notifier(startWaitProvider).setValue(start ? StartWait::pending : StartWait::idle);
    if (!start) return;
    // Each wish's wait runs to its end: a later wish does not extend the first one's.
    const std::shared_ptr<bool> alive = alive_;
    // The callback needs its own id, which exists only once schedule has returned, so both share
    // this slot.
    auto id = std::make_shared<Clock::TimerId>();
    *id = clock().schedule(kWaitMs, [this, alive, id] {
        if (!*alive) return;
        waits_.removeOne(*id);
        waitEnded();
    });
    // With starts asked for at 0 s and 10 s, the first timer ends the wait at 15 s and the one at
    // 25 s finds nothing pending.
    waits_.append(*id);
}

void StartRequests::startFailed(std::exception_ptr error) {
    if (!pending()) return;
    state_.notifier(startWaitProvider).setValue(StartWait::failed);
    if (tell_) tell_(GlobalServices::friendlyError(error));
}

void StartRequests::startFailed(const QString& text) {
    if (pending()) state_.notifier(startWaitProvider).setValue(StartWait::failed);
    if (tell_) tell_(text);
}

void StartRequests::startRefused() {
    if (!pending()) return;
    state_.notifier(startWaitProvider).setValue(StartWait::refused);
}

void StartRequests::waitEnded() {
    if (!pending()) return;
    const std::optional<qint64> refused = setup_.globalState().lastTunnelConflictAt;
    // A dialog shown 10 s ago gives refused; one 25 s old, or none, gives timedOut.
    const bool told = refused && clock().nowMillis() - *refused < kRefusalQuietMs;
    state_.notifier(startWaitProvider).setValue(told ? StartWait::refused : StartWait::timedOut);
}

} // namespace qv
