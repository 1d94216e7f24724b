#pragma once

// The client's screen registry and the routes by which one screen folder opens another's screens (filled by
// registerAppScreens, pages/app_screens.h).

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

// The routes the hub's entries open.
namespace toolsRoutes {
inline constexpr char kProfiles[] = "profiles";
inline constexpr char kLogs[] = "logs";
inline constexpr char kCustomNodes[] = "custom-nodes";
inline constexpr char kTheme[] = "theme";
inline constexpr char kDeveloper[] = "developer";
inline constexpr char kAbout[] = "about";
inline constexpr char kApplication[] = "application";
inline constexpr char kConfig[] = "config";
inline constexpr char kBackup[] = "backup-and-restore";
inline constexpr char kHotKeys[] = "hotkeys";
inline constexpr char kAdvancedConfig[] = "advanced-config";
// The service's account pages (the first two are also the panels of the wide layout).
inline constexpr char kUserCenter[] = "userCenter";
inline constexpr char kInvite[] = "invite";
inline constexpr char kTraffic[] = "traffic";
} // namespace toolsRoutes

} // namespace qv
