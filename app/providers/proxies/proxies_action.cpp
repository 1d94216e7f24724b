/*
 * Keeps the proxy groups in step with the core, sends the user's choice of a member to it, and
 * stores view choices in the current profile. A choice goes through changeProxyDebounce to
 * changeProxy and ends in a debounced updateGroups, which asks the core for the groups and
 * replaces groupsProvider. The coroutines take a mount guard before their first suspension and
 * test it before they touch the container again. Debounced callbacks hold the container and look
 * the notifier up anew. ProxiesActionSetupProxies passes the connection's calls on to the same
 * notifier.
 */
#include "providers/proxies/proxies_action.h"

#include "base/retry.h"
#include "core/core_port.h"
#include "database/storage_notifiers.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"

#include <stdexcept>

namespace qv {

const NotifierProvider<ProxiesServicesHolder> proxiesServicesProvider{"proxiesServicesProvider",
                                                                      Lifetime::wholeRun};
const NotifierProvider<ProxiesAction> proxiesActionProvider{"proxiesActionProvider", Lifetime::wholeRun};

// ---- ProxiesAction -------------------------------------------------------------------------------------

ProxiesServices& ProxiesAction::proxies() const {
    const auto& held = ref().read(proxiesServicesProvider);
    // A missing holder value is an error in the wiring, hence a logic_error and not a null result.
    if (!held) throw std::logic_error("the proxy actions have no services");
    return *held;
}

CorePort* ProxiesAction::corePort() const {
    CorePort* core = services().core;
    if (!core) throw std::logic_error("the proxy actions have no core");
    return core;
}

QCoro::Task<void> ProxiesAction::updateGroups() {
    commonPrint().log(QStringLiteral("updateGroups"));
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    std::exception_ptr failure;
    QList<Group> groups;
    try {
        // Inside the try, so that a missing core is logged like any other failure and does not
        // leave this method as an exception.
        CorePort* core = corePort();
        // Every attempt reads the inputs anew: a delay or a choice may have come in meanwhile.
        const auto attempt = [&c, core]() -> QCoro::Task<QList<Group>> {
            const std::optional<Profile> profile = c.read(currentProfileProvider);
            return core->getProxiesGroups(c.read(appSettingProvider).testUrl, c.read(delayDataSourceProvider),
                                          profile ? profile->selectedMap : OrderedMap<QString, QString>{},
                                          c.read(proxiesStyleSettingProvider).sortType);
        };
        // The predicate marks an empty list as a result worth asking for again; the constants
        // passed are 3 attempts and 200 ms.
        auto asking = retry([](const QList<Group>& result) { return result.isEmpty(); }, attempt,
                            kGroupsAttempts, kGroupsRetryMs);
        groups = co_await std::move(asking);
    } catch (...) {
        // Only kept here: the guard has to be tested before anything is logged or stored.
        failure = std::current_exception();
    }
    if (!guard) co_return;
    if (failure) {
        commonPrint().log(QStringLiteral("updateGroups error: ") + errorText(failure));
        groups.clear();
    }
    // Reached after a failure too, with an empty list, so groups from an earlier answer do not
    // stay on show.
    c.notifier(groupsProvider).setValue(std::move(groups));
}

void ProxiesAction::updateGroupsDebounce() {
    StateContainer* c = &container();
    const MountGuard guard = mountGuard();
    proxies().debouncerRef().call(FunctionTag::updateGroups, [c, guard] {
        if (!guard) return;
        // The task is not awaited and runs on by itself. That loses no error, since updateGroups
        // catches its own.
        c->notifier(proxiesActionProvider).updateGroups();
    });
}

// The names are taken by value: a reference parameter could dangle once the coroutine has
// suspended.
QCoro::Task<void> ProxiesAction::changeProxy(QString groupName, QString proxyName) {
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    CorePort* core = corePort();
    auto changing = core->changeProxy(ChangeProxyParams{groupName, proxyName});
    co_await std::move(changing);
    if (!guard) co_return;
    // Read after the core has taken the change, so the setting as it stands then decides between
    // closing the connections and resetting them.
    if (c.read(appSettingProvider).closeConnections) {
        auto closing = core->closeConnections();
        co_await std::move(closing);
    } else {
        auto resetting = core->resetConnections();
        co_await std::move(resetting);
    }
    if (!guard) co_return;
    // Reached only when both requests went through; a thrown error skips it.
    c.notifier(checkIpNumProvider).add();
}

void ProxiesAction::changeProxyDebounce(const QString& groupName, const QString& proxyName) {
    StateContainer* c = &container();
    const MountGuard guard = mountGuard();
    proxies().debouncerRef().call(FunctionTag::changeProxy, [c, guard, groupName, proxyName] {
        if (!guard) return;
        // This lambda captures nothing and takes what it needs as parameters, because parameters
        // are copied into the coroutine frame. Captures would be gone with the closure, which ends
        // when the debounced callback returns.
        const auto run = [](StateContainer* container, MountGuard alive, QString group,
                            QString proxy) -> QCoro::Task<void> {
            try {
                auto changing = container->notifier(proxiesActionProvider).changeProxy(group, proxy);
                co_await std::move(changing);
            } catch (const std::exception& e) {
                commonPrint().log(QStringLiteral("changeProxy error: ") + QString::fromUtf8(e.what()),
                                  LogLevel::warning);
            }
            // Outside the try, so the groups are read again after a failed change as well and show
            // what the core really uses.
            if (alive) container->notifier(proxiesActionProvider).updateGroupsDebounce();
        };
        run(c, guard, groupName, proxyName);
    });
}

void ProxiesAction::setDelay(const Delay& delay) {
    container().notifier(delayDataSourceProvider).setDelay(delay);
}

QCoro::Task<QString> ProxiesAction::updateProvider(ExternalProvider provider) {
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    const QString key = provider.updatingKey();
    // Capturing by reference is fine here: the lambda is no coroutine and is called only while
    // this frame exists. The method lowers the flag on its three ways out, but does not raise it.
    const auto clearFlag = [&c, &guard, &key] {
        if (guard) c.notifier(isUpdatingProvider(key)).setValue(false);
    };
    try {
        CorePort* core = corePort();
        auto updating = core->updateExternalProvider(provider.name);
        const QString message = co_await std::move(updating);
        // On a refusal the record is not read back, and the list stays as it was.
        if (!message.isEmpty()) {
            clearFlag();
            co_return message;
        }
        auto reading = core->getExternalProvider(provider.name);
        const std::optional<ExternalProvider> fresh = co_await std::move(reading);
        if (guard) c.notifier(providersProvider).setProvider(fresh);
    } catch (...) {
        clearFlag();
        throw;
    }
    clearFlag();
    co_return QString();
}

void ProxiesAction::updateCurrentGroupName(const QString& groupName) {
    StateContainer& c = container();
    const std::optional<Profile> current = c.read(currentProfileProvider);
    // The same name again causes no write to the database.
    if (!current || current->currentGroupName == groupName) return;
    Profile next = *current;
    next.currentGroupName = groupName;
    c.notifier(profilesProvider).put(std::move(next)); // not awaited; a failed write rolls back
}

void ProxiesAction::updateCurrentUnfoldSet(const OrderedSet<QString>& names) {
    StateContainer& c = container();
    const std::optional<Profile> current = c.read(currentProfileProvider);
    if (!current) return;
    // put takes a whole profile, so the current one is copied and a single field changed. There is
    // no comparison here as there is for the group name: each call with a current profile writes.
    Profile next = *current;
    next.unfoldSet = names;
    c.notifier(profilesProvider).put(std::move(next));
}

void ProxiesAction::updateCurrentSelectedMap(const QString& groupName, const QString& proxyName) {
    container().notifier(profilesActionProvider).updateCurrentSelectedMap(groupName, proxyName);
}

// ---- ProxiesActionSetupProxies -------------------------------------------------------------------------

QCoro::Task<void> ProxiesActionSetupProxies::updateGroups() {
    // The inner task is returned as it is, so its errors reach whoever awaits this one.
    return container_.notifier(proxiesActionProvider).updateGroups();
}

QCoro::Task<void> ProxiesActionSetupProxies::changeProxy(QString groupName, QString proxyName) {
    return container_.notifier(proxiesActionProvider).changeProxy(std::move(groupName), std::move(proxyName));
}

void ProxiesActionSetupProxies::updateCurrentGroupName(QString groupName) {
    container_.notifier(proxiesActionProvider).updateCurrentGroupName(groupName);
}

} // namespace qv
