/*
 * Turns changes of the proxy state into starts and stops of the system proxy, run one after the
 * other. The constructor and the listener give a state to schedule, which queues an update on
 * chain_ and returns without waiting. The update works on the state copied at that moment, not on
 * the latest one. Once the destructor clears alive_, updates still waiting do nothing.
 */
#include "manager/proxy_manager.h"

#include "models/print.h"
#include "providers/state/connection_state.h"

namespace qv {

ProxyManager::ProxyManager(StateContainer& state, SystemProxyControl& proxy, QObject* parent)
    : QObject(parent), proxy_(proxy) {
    subscription_ =
        state.listen(proxyStateProvider, [this](const ProxyState& previous, const ProxyState& next) {
            if (!(previous == next)) schedule(next);
        });
    schedule(state.read(proxyStateProvider));
}

ProxyManager::~ProxyManager() {
    *alive_ = false;
}

void ProxyManager::schedule(ProxyState value) {
    // The running task keeps itself alive; the chain orders it behind the earlier ones.
    auto op = [proxy = &proxy_, value, alive = alive_]() -> QCoro::Task<void> {
        if (!*alive) return []() -> QCoro::Task<void> { co_return; }();
        return update(*proxy, value);
    };
    // The task is a parameter because it then lives in the coroutine's frame, whereas captures
    // would die with this temporary lambda. Nobody awaits the result, so exceptions end here. An
    // update already running does not stop with the manager, so the SystemProxyControl has to
    // outlive it.
    [](QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
    }(chain_.run(std::move(op)));
}

QCoro::Task<void> ProxyManager::update(SystemProxyControl& proxy, ProxyState value) {
    try {
        std::optional<bool> ok;
        if (value.isStart && value.systemProxy) {
            auto starting = proxy.startProxy(int(value.port), QStringList(value.bassDomain));
            ok = co_await std::move(starting);
        } else {
            auto stopping = proxy.stopProxy();
            ok = co_await std::move(stopping);
        }
        // No answer (the native side said nothing) is not a failure to report.
        if (ok.has_value() && !*ok)
            commonPrint().log(QStringLiteral("update system proxy failed"), LogLevel::warning);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("update system proxy failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
}

QCoro::Task<void> ProxyManager::settled() {
    // An empty step queued behind the others ends after them.
    auto waiting = chain_.run([]() -> QCoro::Task<void> { co_return; });
    co_await std::move(waiting);
}

} // namespace qv
