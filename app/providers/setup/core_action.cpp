/*
 * Brings the core link up, initialises the core and restarts it, publishing each status change
 * through coreStatusProvider. A restart runs shutdown, connectCore and initCore in that order, and
 * callers who arrive meanwhile wait on one shared completion. Because the action may be gone after
 * a suspension, its coroutines keep their own copy of the alive flag.
 */
#include "providers/setup/core_action.h"

#include "core/core_port.h"
#include "models/print.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"

namespace qv {

void CoreAction::setStatus(CoreStatus status) {
    container().notifier(coreStatusProvider).setValue(status);
}

QCoro::Task<void> CoreAction::connectCore() {
    const std::shared_ptr<bool> alive = alive_;
    setStatus(CoreStatus::connecting);
    auto preloading = core().preload();
    // The preload is already under way, so the two waits overlap: a 100 ms preload shows
    // connecting for about 300 ms, a 500 ms one for about 500 ms.
    co_await sleepFor(kMinConnectingMs, setup().clockRef());
    const QString answer = co_await std::move(preloading);
    if (!*alive) co_return;
    if (answer.isEmpty()) {
        setStatus(CoreStatus::connected);
        co_return;
    }
    setStatus(CoreStatus::disconnected);
    if (GlobalServices* global = services().global) global->showNotifier(answer);
}

QCoro::Task<void> CoreAction::initCore() {
    const std::shared_ptr<bool> alive = alive_;
    auto asking = core().isInit();
    const bool initialised = co_await std::move(asking);
    if (!*alive) co_return;
    if (initialised) {
        if (SetupProxies* proxies = setup().proxies) {
            auto updating = proxies->updateGroups();
            co_await std::move(updating);
        }
        co_return;
    }
    SetupServices& s = setup();
    const int version = s.osVersion ? s.osVersion() : container().read(versionProvider);
    auto initialising = core().init(version);
    const bool done = co_await std::move(initialising);
    commonPrint().log(QStringLiteral("init result: ") +
                      (done ? QStringLiteral("true") : QStringLiteral("false")));
}

CoreRestart& CoreRestart::operator=(CoreRestart&& other) noexcept {
    if (this != &other) {
        // Ends the hold being replaced first, or those waiting on it would never resume.
        end();
        held_ = std::exchange(other.held_, std::nullopt);
    }
    return *this;
}

void CoreRestart::end() {
    if (!held_) return;
    held_->complete(nullptr);
    held_.reset();
}

QCoro::Task<CoreRestart> CoreAction::restartCore() {
    if (restartPending()) {
        // Copied, since cancelRestart may reset the member during the wait.
        const Completion<std::exception_ptr> underWay = *pendingRestart_;
        const std::exception_ptr error = co_await underWay;
        if (error) std::rethrow_exception(error);
        co_return CoreRestart();
    }
    Completion<std::exception_ptr> done;
    // Set before the first suspension, so that a second caller joins this restart.
    pendingRestart_ = done;
    bool ready = false;
    try {
        auto restarting = runRestart();
        ready = co_await std::move(restarting);
    } catch (...) {
        done.complete(std::current_exception());
        throw;
    }
    if (!ready) {
        done.complete(nullptr);
        co_return CoreRestart();
    }
    // Left uncompleted: the restart counts as pending until the returned hold is destroyed.
    co_return CoreRestart(done);
}

void CoreAction::cancelRestart() {
    ++restartEpoch_;
    // The ended restart completes its own copy, which wakes the callers that joined it.
    pendingRestart_.reset();
}

QCoro::Task<bool> CoreAction::runRestart() {
    const std::shared_ptr<bool> alive = alive_;
    const quint64 epoch = restartEpoch_;
    // With epoch 0 captured, one cancelRestart makes it 1 and the restart stops at its next check.
    const auto goesOn = [&] { return *alive && epoch == restartEpoch_; };
    // Read before the status is overwritten below, as shutdown needs the earlier state.
    const bool wasUp = container().read(coreStatusProvider) != CoreStatus::disconnected;
    setStatus(CoreStatus::disconnected);
    auto stopping = core().shutdown(wasUp);
    co_await std::move(stopping);
    if (!goesOn()) co_return false;
    auto connecting = connectCore();
    co_await std::move(connecting);
    if (!goesOn()) co_return false;
    auto initialising = initCore();
    co_await std::move(initialising);
    co_return goesOn();
}

} // namespace qv
