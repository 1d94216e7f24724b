/*
 * Derives the values the shell's screens draw from settings, connection state and window size,
 * each recomputed when something it watches changes. The navigation entries pass through a chain:
 * the full list is built first, then narrowed to the bar for the current width, then joined with
 * the current page and its index. Colour schemes run through a similar chain, from request and
 * theme settings to a seed, and from the seed to role colours. Many watches take a selector that
 * cuts the source down to the fields used, so unrelated changes there do not spread.
 */
#include "providers/state/shell_state.h"

#include "database/storage_notifiers.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"

#include <cmath>

namespace qv {

namespace {

NavigationItem item(PageLabel label, QString icon, QList<NavigationItemMode> modes, bool keep,
                    std::optional<QString> description = std::nullopt) {
    NavigationItem i;
    i.label = label;
    i.icon = std::move(icon);
    i.modes = std::move(modes);
    i.keep = keep;
    i.description = std::move(description);
    return i;
}

bool hasMode(const NavigationItem& i, NavigationItemMode m) {
    return i.modes.contains(m);
}

} // namespace

// An item with no modes appears neither in a bar nor among the "more" tools, but it stays in the
// full list. Hiding the proxies item therefore empties its modes instead of dropping the entry.
QList<NavigationItem> navigationItems(bool showProxies) {
    using M = NavigationItemMode;
    const QList<M> both{M::mobile, M::desktop};
    return {
        item(PageLabel::dashboard, QStringLiteral("home"), both, false),
        item(PageLabel::shop, QStringLiteral("workspace_premium"), {M::desktop, M::mobile}, false),
        item(PageLabel::detection, QStringLiteral("radar"), {M::desktop, M::mobile}, true),
        item(PageLabel::proxies, QStringLiteral("alt_route"), showProxies ? both : QList<M>{}, true),
        item(PageLabel::support, QStringLiteral("support_agent"), {M::desktop, M::mobile}, true),
        item(PageLabel::profiles, QStringLiteral("folder"), {}, true),
        item(PageLabel::requests, QStringLiteral("view_timeline"), {}, true, QStringLiteral("requestsDesc")),
        item(PageLabel::connections, QStringLiteral("ballot"), {}, true, QStringLiteral("connectionsDesc")),
        // The geo resources page has no place in the bars; the "more" place gives it its row in the
        // advanced settings list.
        item(PageLabel::resources, QStringLiteral("storage"), {M::more}, true,
             QStringLiteral("resourcesDesc")),
        item(PageLabel::logs, QStringLiteral("adb"), {}, true, QStringLiteral("logsDesc")),
        item(PageLabel::tools, QStringLiteral("manage_accounts"), {M::desktop, M::mobile}, true)};
}

const Computed<NavigationItemsState> navigationItemsStateProvider{
    "navigationItemsStateProvider", [](StateRef& ref) {
        // Reduced to a flag, so adding a second profile changes nothing here; only going from none
        // to some, or back, does.
        const bool hasProfiles =
            ref.watch(profilesProvider, [](const QList<Profile>& p) { return !p.isEmpty(); });
        const bool hasGroups =
            ref.watch(currentGroupsStateProvider, [](const GroupsState& g) { return !g.value.isEmpty(); });
        return NavigationItemsState{navigationItems(hasProfiles || hasGroups)};
    }};

const Computed<NavigationItemsState> currentNavigationItemsStateProvider{
    "currentNavigationItemsStateProvider", [](StateRef& ref) {
        const double width = ref.watch(viewWidthProvider);
        // NaN has to be tested by itself, because NaN > 600 is false and would pick mobile. A
        // width of exactly 600 is still mobile.
        const auto mode =
            std::isnan(width) || width > 600 ? NavigationItemMode::desktop : NavigationItemMode::mobile;
        NavigationItemsState s;
        for (const NavigationItem& i : ref.watch(navigationItemsStateProvider).value)
            if (hasMode(i, mode)) s.value.append(i);
        return s;
    }};

const Computed<NavigationState> navigationStateProvider{
    "navigationStateProvider", [](StateRef& ref) {
        NavigationState s;
        s.pageLabel = ref.watch(currentPageLabelProvider);
        s.navigationItems = ref.watch(currentNavigationItemsStateProvider).value;
        s.viewMode = ref.watch(viewModeProvider);
        s.locale = ref.watch(appSettingProvider).locale;
        // Stays 0 when the current page has no entry in the bar, as with the logs page, so the
        // first entry is then the selected one.
        s.currentIndex = 0;
        // The index counts within the filtered bar, not the full list: support is at 3 while the
        // proxies item is hidden and at 4 once it is shown.
        for (qsizetype i = 0; i < s.navigationItems.size(); ++i)
            if (s.navigationItems[i].label == s.pageLabel) s.currentIndex = int(i);
        return s;
    }};

// Gathers the items marked "more". One that also has a desktop place is listed in the mobile view
// only, since the desktop bar already shows it.
const Computed<MoreToolsSelectorState> moreToolsSelectorStateProvider{
    "moreToolsSelectorStateProvider", [](StateRef& ref) {
        const bool mobile = ref.watch(viewModeProvider) == ViewMode::mobile;
        return ref.watch(navigationItemsStateProvider, [mobile](const NavigationItemsState& s) {
            MoreToolsSelectorState out;
            for (const NavigationItem& i : s.value)
                if (hasMode(i, NavigationItemMode::more) &&
                    (!hasMode(i, NavigationItemMode::desktop) || mobile))
                    out.navigationItems.append(i);
            return out;
        });
    }};

const Computed<TrayState> trayStateProvider{
    "trayStateProvider", [](StateRef& ref) {
        TrayState s;
        s.isStart = ref.watch(isStartProvider);
        s.systemProxy =
            ref.watch(networkSettingProvider, [](const NetworkProps& n) { return n.systemProxy; });
        // The three fields travel as one compared value, so a change elsewhere in the core
        // settings, such as DNS, leaves the tray state alone.
        const auto patch = ref.watch(patchClashConfigProvider, [](const PatchClashConfig& p) {
            return VM3<Mode, int, bool>{p.mode, p.mixedPort, p.tun.enable};
        });
        s.mode = patch.a;
        s.port = patch.b;
        s.tunEnable = patch.c;
        const auto app = ref.watch(appSettingProvider, [](const AppSettingProps& a) {
            return VM3<bool, std::optional<QString>, bool>{a.autoLaunch, a.locale, a.showTrayTitle};
        });
        s.autoLaunch = app.a;
        s.locale = app.b;
        s.showTrayTitle = app.c;
        s.groups = ref.watch(currentGroupsStateProvider).value;
        s.brightness = ref.watch(systemBrightnessProvider);
        // Watched separately because the groups above are copied without any selection; without
        // this the tray would miss a newly chosen proxy.
        s.selectedMap = ref.watch(selectedMapProvider);
        return s;
    }};

const Computed<DashboardState> dashboardStateProvider{
    "dashboardStateProvider", [](StateRef& ref) {
        DashboardState s;
        s.dashboardWidgets =
            ref.watch(appSettingProvider,
                      [](const AppSettingProps& a) { return VM<QList<DashboardWidget>>{a.dashboardWidgets}; })
                .a;
        s.contentWidth = ref.watch(contentWidthProvider);
        return s;
    }};

const Computed<VM3<bool, int, bool>> checkIpProvider{
    "checkIpProvider", [](StateRef& ref) {
        VM3<bool, int, bool> v;
        v.a = ref.watch(initProvider);
        // The number itself carries no meaning for the listener in the run state; a bump just
        // makes the triple differ, which wakes that listener for another check.
        v.b = ref.watch(checkIpNumProvider);
        // Narrowed to one flag, so a resize, which also changes the dashboard state, does not ask
        // for a new check.
        v.c = ref.watch(dashboardStateProvider, [](const DashboardState& d) {
            return d.dashboardWidgets.contains(DashboardWidget::networkDetection);
        });
        return v;
    }};

const Computed<ProfilesState> profilesStateProvider{
    "profilesStateProvider", [](StateRef& ref) {
        ProfilesState s;
        const auto id = ref.watch(currentProfileIdProvider);
        if (id) s.currentProfileId = ProfileId(*id);
        s.profiles = ref.watch(profilesProvider);
        // One column per full 280 of width, at least one: 900 gives 3, 200 gives 0 and is raised
        // to 1. The finite test must come before the cast, as converting NaN or infinity to int is
        // undefined.
        s.columns = ref.watch(contentWidthProvider, [](double w) {
            const double c = std::floor(w / 280);
            return std::isfinite(c) ? std::max(1, int(c)) : 1;
        });
        return s;
    }};

const Computed<double> overlayTopOffsetProvider{"overlayTopOffsetProvider", [](StateRef&) { return 96.0; }};

// The requested colour wins, even over ignoreConfig; next comes the default when the settings are
// ignored or hold no colour, and last the stored primary colour.
ColorSchemeSeed colorSchemeSeed(const ColorSchemeRequest& request, const ThemeProps& theme) {
    ColorSchemeSeed s;
    s.brightness = request.brightness;
    s.variant = theme.schemeVariant;
    std::optional<qint64> primary = theme.primaryColor;
    // Only the low 32 bits are compared, so a sign-extended value matches too: -2572093 masks to
    // 0xFFD8C0C3 and counts as no colour.
    if (primary && (*primary & 0xFFFFFFFF) == kNoPrimaryColor) primary.reset();
    if (request.color)
        s.seed = *request.color & 0xFFFFFFFF;
    else if (request.ignoreConfig || !primary)
        s.seed = ThemeProps::kDefaultPrimaryColor;
    else
        s.seed = *primary & 0xFFFFFFFF;
    return s;
}

const ComputedFamily<ColorSchemeRequest, ColorSchemeSeed> colorSchemeSeedProvider{
    "colorSchemeSeedProvider", [](StateRef& ref, const ColorSchemeRequest& request) {
        return ref.watch(themeSettingProvider, [request](const ThemeProps& t) {
            // Only these two fields are filled in. If colorSchemeSeed comes to read another theme
            // field, it must be copied here as well, or the provider will see its default.
            ThemeProps parts;
            parts.primaryColor = t.primaryColor;
            parts.schemeVariant = t.schemeVariant;
            return colorSchemeSeed(request, parts);
        });
    }};

SchemeRoles generateColorScheme(const ColorSchemeSeed& seed) {
    return buildScheme(QRgb(quint32(seed.seed)), seed.brightness == Brightness::dark, seed.variant);
}

const ComputedFamily<ColorSchemeRequest, SchemeRoles> genColorSchemeProvider{
    "genColorSchemeProvider", [](StateRef& ref, const ColorSchemeRequest& request) {
        // Going through the seed means a theme change that yields the same seed does not generate
        // the scheme again.
        return generateColorScheme(ref.watch(colorSchemeSeedProvider(request)));
    }};

const ComputedFamily<HotAction, HotKeyAction> getHotKeyActionProvider{
    "getHotKeyActionProvider", [](StateRef& ref, const HotAction& action) {
        return ref.watch(hotKeyActionsProvider, [action](const QList<HotKeyAction>& list) {
            for (const HotKeyAction& h : list)
                if (h.action == action) return h;
            // An action without a stored binding still gets an entry naming that action, with the
            // other fields at their defaults, so callers need no separate "not found" case.
            HotKeyAction none;
            none.action = action;
            return none;
        });
    }};

} // namespace qv
