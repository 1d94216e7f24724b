#pragma once

// The client's screen registry (filled by registerAppScreens, pages/app_screens.h) and the routes of its
// screens, by which every screen is registered and opened (appScreens().open(routes::kX, ctx, from)).
// Routes are kebab case. They live only in the running client: nothing stores one or takes one from outside.

#include "widgets/screen_registry.h"

#include <QLatin1StringView>

namespace qv {

// Filled at the first call, by one explicit call per screen folder.
const ScreenRegistry& appScreens();

namespace routes {
// The main pages: their labels' names.
inline constexpr QLatin1StringView kDashboard{"dashboard"};
inline constexpr QLatin1StringView kShop{"shop"};
inline constexpr QLatin1StringView kDetection{"detection"};
inline constexpr QLatin1StringView kProxies{"proxies"};
inline constexpr QLatin1StringView kSupport{"support"};
inline constexpr QLatin1StringView kProfiles{"profiles"};
inline constexpr QLatin1StringView kTools{"tools"};
inline constexpr QLatin1StringView kLogs{"logs"};
inline constexpr QLatin1StringView kRequests{"requests"};
inline constexpr QLatin1StringView kResources{"resources"};
inline constexpr QLatin1StringView kConnections{"connections"};

// The panels the wide layout lays over the content area: their ContentOverlay values' names.
inline constexpr QLatin1StringView kInvite{"invite"};
inline constexpr QLatin1StringView kUserCenter{"user-center"};
inline constexpr QLatin1StringView kCustomerService{"cs"}; // its panel, or the support page when shown
inline constexpr QLatin1StringView kNotice{"notice"};

// The pages reached by route.
inline constexpr QLatin1StringView kApplication{"application"};
inline constexpr QLatin1StringView kAbout{"about"};
inline constexpr QLatin1StringView kDeveloper{"developer"};
inline constexpr QLatin1StringView kTheme{"theme"};
inline constexpr QLatin1StringView kHotKeys{"hotkeys"};
inline constexpr QLatin1StringView kConfig{"config"};
inline constexpr QLatin1StringView kAdvancedConfig{"advanced-config"};
inline constexpr QLatin1StringView kNetwork{"network"};
inline constexpr QLatin1StringView kDns{"dns"};
inline constexpr QLatin1StringView kOnDemand{"on-demand"};
inline constexpr QLatin1StringView kScripts{"scripts"};
inline constexpr QLatin1StringView kBackup{"backup-and-restore"};
// A profile's override and custom rules and groups take its id: `{.arg = profile.id.value()}`.
inline constexpr QLatin1StringView kOverride{"override"}; // the current profile's, or the argument's
inline constexpr QLatin1StringView kAddedRules{"added-rules"};
inline constexpr QLatin1StringView kCustomRules{"custom-rules"};              // the same
inline constexpr QLatin1StringView kCustomProxyGroups{"custom-proxy-groups"}; // the same
inline constexpr QLatin1StringView kCustomNodes{"custom-nodes"};
inline constexpr QLatin1StringView kTraffic{"traffic"};
inline constexpr QLatin1StringView kOrders{"orders"};
inline constexpr QLatin1StringView kTickets{"tickets"};

// Openings with no screen to draw.
inline constexpr QLatin1StringView kQuickSettings{"quick-settings"}; // the dashboard's quick settings sheet
inline constexpr QLatin1StringView kTour{"tour"};                    // the guided tour
} // namespace routes

} // namespace qv
