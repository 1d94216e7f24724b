/*
 * Builds the start-up state from two given values; other fields keep their defaults.
 */
#include "models/app_state.h"

namespace qv {

AppState AppState::initial(Brightness brightness, int version) {
    AppState s;
    s.brightness = brightness;
    s.version = version;
    return s;
}

} // namespace qv
