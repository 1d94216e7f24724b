#include "zentorra/hints/hints_port.h"

#include "common/preferences.h"
#include "providers/action_services.h"
#include "zentorra/zentorra_tips.h"

#include <memory>

namespace qv {

PreferencesStore* ClientHintsPort::store() const {
    const std::shared_ptr<ActionServices>& services = state_.read(actionServicesProvider);
    Preferences& prefs = services && services->preferences ? *services->preferences : preferences();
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
