/*
 * Connects the screens to the stored hint flags; the store is looked up again on each call instead
 * of being kept.
 */
#include "zentorra/hints/hints_port.h"

#include "providers/state/action_services.h"
#include "storage/preferences.h"
#include "zentorra/hints/zentorra_tips.h"

#include <memory>

namespace qv {

PreferencesStore* ClientHintsPort::store() const {
    const std::shared_ptr<ActionServices>& services = state_.read(actionServicesProvider);
    Preferences& prefs = services && services->preferences ? *services->preferences : preferences();
    // A null store is acceptable here, since the flag functions check for it themselves.
    return prefs.store();
}

bool ClientHintsPort::tipSeen() {
    return zentorraTipSeen(store());
}

void ClientHintsPort::markTipSeen() {
    markZentorraTipSeen(store());
}

bool ClientHintsPort::claimFirstTour() {
    return claimZentorraFirstTour(store());
}

} // namespace qv
