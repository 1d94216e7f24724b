#pragma once

// Derived state of the shell: the navigation entries and the selected one, the tray menu, the dashboard and
// profiles layouts, whether the exit-address check may run, where messages float, the colour scheme and the
// key binding of a hot-key action.

#include "base/state.h"
#include "color/dynamic_color.h"
#include "models/config_parts.h"
#include "models/state_family.h"
#include "models/view_state.h"

namespace qv {

// The navigation items in their order; the proxies item is an entry of the bar only with showProxies. The
// pages they build belong to the screens.
QList<NavigationItem> navigationItems(bool showProxies);

extern const Computed<NavigationItemsState> navigationItemsStateProvider;
extern const Computed<NavigationItemsState> currentNavigationItemsStateProvider;
extern const Computed<NavigationState> navigationStateProvider;
extern const Computed<MoreToolsSelectorState> moreToolsSelectorStateProvider;
extern const Computed<TrayState> trayStateProvider;
extern const Computed<DashboardState> dashboardStateProvider;
// (start-up finished, exit-address check counter, exit-address card shown)
extern const Computed<VM3<bool, int, bool>> checkIpProvider;
extern const Computed<ProfilesState> profilesStateProvider;
extern const Computed<double> overlayTopOffsetProvider;

// What a colour scheme is asked for: the brightness, a colour that wins over the settings, and whether the
// stored primary colour is ignored.
struct ColorSchemeRequest {
    static constexpr std::string_view kTypeName = "ColorSchemeRequest";
    Brightness brightness = Brightness::light;
    std::optional<qint64> color; // 32-bit ARGB
    bool ignoreConfig = false;
    bool operator==(const ColorSchemeRequest&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("brightness", &ColorSchemeRequest::brightness),
                          field("color", &ColorSchemeRequest::color),
                          field("ignoreConfig", &ColorSchemeRequest::ignoreConfig)};
    }
};

// The seed, brightness and variant a scheme is generated from.
struct ColorSchemeSeed {
    static constexpr std::string_view kTypeName = "ColorSchemeSeed";
    qint64 seed = ThemeProps::kDefaultPrimaryColor;
    Brightness brightness = Brightness::light;
    ColorSchemeVariant variant = ColorSchemeVariant::content;
    bool operator==(const ColorSchemeSeed&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("seed", &ColorSchemeSeed::seed),
                          field("brightness", &ColorSchemeSeed::brightness),
                          field("variant", &ColorSchemeSeed::variant)};
    }
};

// The stored primary colour that counts as no colour.
inline constexpr qint64 kNoPrimaryColor = 0xFFD8C0C3;

ColorSchemeSeed colorSchemeSeed(const ColorSchemeRequest& request, const ThemeProps& theme);

// What the scheme of a request is generated from; watches only the primary colour and the variant.
extern const ComputedFamily<ColorSchemeRequest, ColorSchemeSeed> colorSchemeSeedProvider;
// The role colours of the scheme generated from seed (the colour library's dynamic colour).
SchemeRoles generateColorScheme(const ColorSchemeSeed& seed);
extern const ComputedFamily<ColorSchemeRequest, SchemeRoles> genColorSchemeProvider;
extern const ComputedFamily<HotAction, HotKeyAction> getHotKeyActionProvider;

} // namespace qv
