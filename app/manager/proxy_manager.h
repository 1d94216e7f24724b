#pragma once

// Keeps the operating system's proxy in step with the client: while the connection runs and the user chose
// the system proxy, it points at the core's mixed port on the loopback address with the bypass list;
// otherwise it is cleared. Updates run strictly one after the other in the order the state changed, so the
// system sees a start and a following stop in that order. Failures are logged, never thrown.

#include "base/state.h"
#include "manager/system_proxy_control.h"
#include "models/view_dashboard.h"
#include "storage/lock.h"

#include <QCoroTask>
#include <QObject>

namespace qv {

class ProxyManager : public QObject {
public:
    // Sets or clears the system proxy at once from the current state.
    ProxyManager(StateContainer& state, SystemProxyControl& proxy, QObject* parent = nullptr);
    ~ProxyManager() override;

    // Ends when every update scheduled so far has finished.
    QCoro::Task<void> settled();

private:
    void schedule(ProxyState value);
    static QCoro::Task<void> update(SystemProxyControl& proxy, ProxyState value);

    SystemProxyControl& proxy_;
    AsyncLock chain_;
    Subscription subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
