#pragma once

// The settings save, the orphan clean-up and clearing all data. Clearing reaches what every feature keeps,
// the service's session included, so it stands above the features with the run's wiring.

#include "providers/state/action_services.h"
#include "providers/state/store_port.h"

#include <QCoroTask>

namespace qv {

class StoreAction : public ActionNotifier {
public:
    void savePreferencesDebounce();
    // Deletes the profile, provider and script files that no stored profile or script owns.
    QCoro::Task<void> shakingStore();
    // Removes the settings, every stored secret, the database and the profile and script files, then exits.
    QCoro::Task<void> handleClear();
};

extern const NotifierProvider<StoreAction> storeActionProvider;

// The port over the state's StoreAction.
class ClientStorePort final : public StorePort {
public:
    explicit ClientStorePort(StateContainer& state) : state_(state) {}
    QCoro::Task<void> pruneFiles() override { return state_.notifier(storeActionProvider).shakingStore(); }
    QCoro::Task<void> clearAll() override { return state_.notifier(storeActionProvider).handleClear(); }

private:
    StateContainer& state_;
};

} // namespace qv
