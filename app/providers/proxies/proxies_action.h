#pragma once

// The proxy actions: the groups kept in step with the core, the user's choice of a member sent to the core,
// delay results, the update of one external provider, and the shown group and unfolded groups remembered in
// the current profile. ProxiesAction is a notifier without state of its own; what it asks of the core goes
// through the core port of the action services.

#include "base/throttle.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"
#include "providers/proxies/proxies_control.h"
#include "providers/setup/setup_services.h"
#include "providers/state/action_services.h"

#include <QCoroTask>

#include <memory>

namespace qv {

class CorePort;

// The proxy actions' own services; the core is ActionServices' core.
struct ProxiesServices {
    Debouncer* debouncer = nullptr; // none: qv::debouncer()
    Debouncer& debouncerRef() const { return debouncer ? *debouncer : qv::debouncer(); }
};

class ProxiesServicesHolder : public AutoDisposeNotifierMixin<std::shared_ptr<ProxiesServices>> {};
// Seeded by the global state; lives for the whole run.
extern const NotifierProvider<ProxiesServicesHolder> proxiesServicesProvider;

class ProxiesAction : public ActionNotifier, public ProxiesControl {
public:
    static constexpr int kGroupsAttempts = 3;
    static constexpr qint64 kGroupsRetryMs = 200;

    // Never throws: a failure is logged and leaves the groups empty.
    QCoro::Task<void> updateGroups();
    void updateGroupsDebounce();
    // The core's reply is not looked at; a failed request passes its error on.
    QCoro::Task<void> changeProxy(QString groupName, QString proxyName);
    void changeProxyDebounce(const QString& groupName, const QString& proxyName) override;
    void setDelay(const Delay& delay);
    // Empty on success, else the core's message.
    QCoro::Task<QString> updateProvider(ExternalProvider provider);
    void updateCurrentGroupName(const QString& groupName) override;
    void updateCurrentUnfoldSet(const OrderedSet<QString>& names) override;
    void updateCurrentSelectedMap(const QString& groupName, const QString& proxyName) override;

private:
    ProxiesServices& proxies() const;
    // ActionServices' core; throws without one.
    CorePort* corePort() const;
};
extern const NotifierProvider<ProxiesAction> proxiesActionProvider;

// SetupProxies (what the connection uses) over the container's ProxiesAction.
class ProxiesActionSetupProxies final : public SetupProxies {
public:
    explicit ProxiesActionSetupProxies(StateContainer& container) : container_(container) {}
    QCoro::Task<void> updateGroups() override;
    QCoro::Task<void> changeProxy(QString groupName, QString proxyName) override;
    void updateCurrentGroupName(QString groupName) override;

private:
    StateContainer& container_;
};

} // namespace qv
