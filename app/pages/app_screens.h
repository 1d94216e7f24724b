#pragma once

// The client's screen registry: every screen folder's screens, and the placeholder for a main label that has
// none.

#include "widgets/screen_registry.h"

namespace qv {

// Filled at the first call, by one explicit call per screen folder.
const ScreenRegistry& appScreens();

// The openings of the service's screens that other folders reach (ScreenRegistry::open).
namespace serviceOpeners {
inline constexpr char kShop[] = "open-shop";                        // the shop's main page
inline constexpr char kUserCenterPage[] = "open-user-center";       // the user centre pushed over from's page
inline constexpr char kCustomerService[] = "open-customer-service"; // its panel, or its page when narrow
inline constexpr char kQuickSettings[] = "open-quick-settings";     // the dashboard's quick settings sheet
inline constexpr char kTour[] = "open-tour";                        // the guided tour
} // namespace serviceOpeners

// Opens route's screen of the client's registry from from (may be none).
inline bool openAppScreen(const char* route, ViewContext& ctx, QWidget* from = nullptr) {
    return appScreens().open(QString::fromLatin1(route), ctx, from);
}

// Fills a registry with every screen folder's screens and the placeholder (what appScreens holds).
void registerAppScreens(ScreenRegistry& screens);

} // namespace qv
