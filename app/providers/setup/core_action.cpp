#include "providers/setup/core_action.h"

#include "core/core_controller.h"
#include "models/print.h"
#include "providers/setup/config_apply_action.h"
#include "providers/setup/setup_action.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"

#include <stdexcept>

namespace qv {

const NotifierProvider<CoreAction> coreActionProvider{"coreActionProvider", Lifetime::wholeRun};

SetupServices& CoreAction::setup() const {
    const auto& held = ref().read(setupServicesProvider);
    if (!held) throw std::logic_error("the core actions have no services");
    return *held;
}

CorePort& CoreAction::core() const {
    if (CorePort* own = services().core) return *own;
    return CoreController::instance();
}

void CoreAction::setStatus(CoreStatus status) {
    container().notifier(coreStatusProvider).setValue(status);
}

QCoro::Task<void> CoreAction::connectCore() {
    const MountGuard guard = mountGuard();
    setStatus(CoreStatus::connecting);
    auto preloading = core().preload();
    co_await sleepFor(kMinConnectingMs, setup().clockRef());
    const QString answer = co_await std::move(preloading);
    if (!guard) co_return;
    if (answer.isEmpty()) {
        setStatus(CoreStatus::connected);
        co_return;
    }
    setStatus(CoreStatus::disconnected);
    if (GlobalServices* global = services().global) global->showNotifier(answer);
}

QCoro::Task<void> CoreAction::initCore() {
    const MountGuard guard = mountGuard();
    auto asking = core().isInit();
    const bool initialised = co_await std::move(asking);
    if (!guard) co_return;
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

QCoro::Task<bool> CoreAction::tryStartCore() {
    if (core().isCompleted()) co_return false;
    auto restarting = restartCore(true);
    co_await std::move(restarting);
    co_return true;
}

QCoro::Task<void> CoreAction::restartCore(bool startConnection) {
    std::optional<Completion<std::exception_ptr>> shared = pendingRestart_;
    if (!shared) {
        shared.emplace();
        pendingRestart_ = *shared;
        auto running = runRestart(startConnection, *shared); // runs on by itself
    }
    const Completion<std::exception_ptr> done = *shared;
    const std::exception_ptr error = co_await done;
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> CoreAction::runRestart(bool startConnection, Completion<std::exception_ptr> done) {
    const MountGuard guard = mountGuard();
    std::exception_ptr error;
    try {
        auto restarting = _restartCore(startConnection);
        co_await std::move(restarting);
    } catch (...) {
        error = std::current_exception();
    }
    if (guard && pendingRestart_ && pendingRestart_->sameAs(done)) pendingRestart_.reset();
    done.complete(error);
}

void CoreAction::cancelRestart() {
    ++restartEpoch_;
    pendingRestart_.reset();
}

QCoro::Task<void> CoreAction::_restartCore(bool startConnection) {
    const MountGuard guard = mountGuard();
    const quint64 epoch = restartEpoch_;
    const auto goesOn = [&] { return guard && epoch == restartEpoch_; };
    StateContainer& c = container();
    const bool wasUp = c.read(coreStatusProvider) != CoreStatus::disconnected;
    setStatus(CoreStatus::disconnected);
    auto stopping = core().shutdown(wasUp);
    co_await std::move(stopping);
    if (!goesOn()) co_return;
    auto connecting = connectCore();
    co_await std::move(connecting);
    if (!goesOn()) co_return;
    auto initialising = initCore();
    co_await std::move(initialising);
    if (!goesOn()) co_return;
    if (!startConnection && !c.read(isStartProvider)) {
        auto applying = c.notifier(configApplyActionProvider).applyProfile(true);
        co_await std::move(applying);
        co_return;
    }
    auto starting = c.notifier(setupActionProvider).updateStatus(true, true);
    co_await std::move(starting);
}

} // namespace qv
