#pragma once

// The start-up of the client's screen registry: every screen folder's screens, and the placeholder for a main
// label that has none.

#include "widgets/screen_routes.h"

namespace qv {

// Fills a registry with every screen folder's screens and the placeholder (what appScreens holds).
void registerAppScreens(ScreenRegistry& screens);

} // namespace qv
