#include "providers/setup/start_requests.h"

#include "base/throttle.h"
#include "enum/enum.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"

namespace qv {

const NotifierProvider<StartWaitState> startWaitProvider{"startWaitProvider", Lifetime::wholeRun};

namespace {

// The debounced call runs on its own; its failure is logged and, for a start, ends the start's wait.
QCoro::Task<void> runStatusChange(QCoro::Task<void> changing,
                                  std::function<void(std::exception_ptr)> failed) {
    try {
        co_await std::move(changing);
    } catch (...) {
        commonPrint().log(QStringLiteral("updateStatus failed: ") + errorText(std::current_exception()),
                          LogLevel::warning);
        if (failed) failed(std::current_exception());
    }
}

} // namespace

StartRequests::StartRequests(StateContainer& state, StartSteps& steps, Clock* clock, Debouncer* debouncer)
    : state_(state), steps_(steps), clock_(clock), debouncer_(debouncer) {
    started_ = state_.listen(isStartProvider, [this](bool started) {
        if (started && state_.read(startWaitProvider) == StartWait::pending)
            state_.notifier(startWaitProvider).setValue(StartWait::idle);
    });
}

StartRequests::~StartRequests() {
    *alive_ = false;
    for (const Clock::TimerId id : waits_)
        clock().cancel(id);
}

Clock& StartRequests::clock() const {
    return clock_ ? *clock_ : Clock::instance();
}

void StartRequests::request(bool start) {
    state_.notifier(startWaitProvider).setValue(start ? StartWait::pending : StartWait::idle);
    if (start) steps_.ensureTransport();
    const bool isInit = !state_.read(initProvider);
    const std::shared_ptr<bool> alive = alive_;
    Debouncer& debounce = debouncer_ ? *debouncer_ : debouncer();
    debounce.call(
        FunctionTag::updateStatus,
        [this, alive, start, isInit] {
            if (!*alive) return;
            std::function<void(std::exception_ptr)> failed;
            if (start)
                failed = [this, alive](std::exception_ptr error) {
                    if (*alive) startFailed(error);
                };
            auto running = runStatusChange(steps_.changeStatus(start, isInit), std::move(failed));
        },
        kQuietMs);
    if (!start) return;
    // Each wish's wait runs to its end: a later wish does not extend the first one's.
    auto id = std::make_shared<Clock::TimerId>();
    *id = clock().schedule(kWaitMs, [this, alive, id] {
        if (!*alive) return;
        waits_.removeOne(*id);
        waitEnded();
    });
    waits_.append(*id);
}

void StartRequests::startFailed(std::exception_ptr error) {
    startFailed(GlobalServices::friendlyError(error));
}

bool StartRequests::startFailed(const QString& text) {
    if (state_.read(startWaitProvider) != StartWait::pending || state_.read(isStartProvider)) return false;
    state_.notifier(startWaitProvider).setValue(StartWait::failed);
    steps_.tellStartFailure(text);
    return true;
}

void StartRequests::startRefused() {
    if (state_.read(startWaitProvider) != StartWait::pending || state_.read(isStartProvider)) return;
    state_.notifier(startWaitProvider).setValue(StartWait::refused);
}

void StartRequests::waitEnded() {
    if (state_.read(startWaitProvider) != StartWait::pending || state_.read(isStartProvider)) return;
    const std::optional<qint64> refused = steps_.lastRefusalAt();
    const bool told = refused && clock().nowMillis() - *refused < kRefusalQuietMs;
    state_.notifier(startWaitProvider).setValue(told ? StartWait::refused : StartWait::timedOut);
}

} // namespace qv
