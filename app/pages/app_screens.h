#pragma once
// Layer: gui.

// The client's screen registry: every screen folder's screens, and the placeholder for a main label that has
// none.

#include "widgets/screen_registry.h"

namespace qv {

// Filled at the first call, by one explicit call per screen folder.
const ScreenRegistry& appScreens();

// Fills a registry with every screen folder's screens and the placeholder (what appScreens holds).
void registerAppScreens(ScreenRegistry& screens);

} // namespace qv
