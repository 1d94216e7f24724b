#pragma once

// The provider actions over the core: updates with the updating flag of each provider, and the replacement
// of a provider's file by picked content, which the core checks before anything is written.

#include "providers/proxies/providers_control.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

class CoreController;
class GlobalServices;
class StateContainer;

class ProvidersAction final : public ProvidersControl {
public:
    // services shows the failures (nothing is shown without them); updateGroupsDebounce reloads the groups
    // after the quiet time.
    ProvidersAction(StateContainer& state, CoreController& core, GlobalServices* services,
                    std::function<void()> updateGroupsDebounce, QString homeDir);

    // Asks the core to update the provider and, on success, puts the core's new record of it in the list.
    // The provider's updating flag stays on while any update of it runs. The core's message, empty on
    // success.
    QCoro::Task<QString> update(ExternalProvider provider);

    QCoro::Task<void> updateProvider(ExternalProvider provider) override;
    QCoro::Task<void> updateProviders() override;
    QCoro::Task<void> sideLoadProvider(ExternalProvider provider, PickBytes pick) override;

    // The provider's file inside home after normalising (a relative path counts from home); empty when it
    // leads outside home, also through a link.
    static QString confinedPath(const QString& home, const QString& path);

private:
    QCoro::Task<void> sideLoad(ExternalProvider provider, PickBytes pick);
    void setUpdating(const QString& key, int delta);

    StateContainer& state_;
    CoreController& core_;
    GlobalServices* services_;
    std::function<void()> updateGroupsDebounce_;
    QString home_;
    QHash<QString, int> running_; // updating key -> updates in flight
};

} // namespace qv
