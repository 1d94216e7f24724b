/*
 * Builds the registry that maps page labels, panels and routes to the screens of the folders.
 * registerAppScreens runs each folder's registration, then sets the fallback page and the two
 * navigation callbacks; appScreens does this once and hands out the result read-only. The
 * callbacks build no widgets themselves: they write state that HomePage is bound to, and HomePage
 * then changes what is shown.
 */
#include "pages/app_screens.h"

#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/view_context.h"

namespace qv {

// Each screen folder's registration, in <folder>/<folder>_screens.cpp. A new folder adds its line here and
// below (a static that registers itself would be dropped with its object file by the linker).
void registerDashboardScreens(ScreenRegistry& screens);
void registerProxiesScreens(ScreenRegistry& screens);
void registerConnectionScreens(ScreenRegistry& screens);
void registerLogsScreens(ScreenRegistry& screens);
void registerProfilesScreens(ScreenRegistry& screens);
void registerConfigScreens(ScreenRegistry& screens);
void registerOverridesScreens(ScreenRegistry& screens);
void registerToolsScreens(ScreenRegistry& screens);
void registerShopScreens(ScreenRegistry& screens);
void registerDiagnosticsScreens(ScreenRegistry& screens);
void registerSupportScreens(ScreenRegistry& screens);
void registerCustomNodesScreens(ScreenRegistry& screens);
void registerAccountScreens(ScreenRegistry& screens);
void registerQuickSettingsScreens(ScreenRegistry& screens);
void registerHintsScreens(ScreenRegistry& screens);
void registerBackupAndRestoreScreens(ScreenRegistry& screens);
void registerResourcesScreens(ScreenRegistry& screens);

void registerAppScreens(ScreenRegistry& screens) {
    registerDashboardScreens(screens);
    registerProxiesScreens(screens);
    registerConnectionScreens(screens);
    registerLogsScreens(screens);
    registerProfilesScreens(screens);
    registerConfigScreens(screens);
    registerOverridesScreens(screens);
    registerToolsScreens(screens);
    registerShopScreens(screens);
    registerDiagnosticsScreens(screens);
    registerSupportScreens(screens);
    registerCustomNodesScreens(screens);
    registerAccountScreens(screens);
    registerQuickSettingsScreens(screens);
    registerHintsScreens(screens);
    registerBackupAndRestoreScreens(screens);
    registerResourcesScreens(screens);
    // A label that no folder registered gets this page, which shows the label's name.
    screens.setFallback(&placeholderPage);
    ScreenNavigation navigation;
    navigation.goTo = [](ViewContext& ctx, PageLabel label) {
        ctx.state().notifier(currentPageLabelProvider).setValue(label);
    };
    // The narrow layouts show no panels: there the panel's screen comes as a page.
    navigation.showPanel = [](ViewContext& ctx, ContentOverlay overlay) {
        const double w = ctx.state().read(viewSizeProvider).width;
        // False tells the caller that no panel was opened. A width of 639 gives false and 640
        // opens the panel; a width of 0 is not taken as narrow, so the panel opens then too.
        if (w > 0 && w < 640) return false;
        ctx.state().notifier(contentOverlayProvider).setValue(overlay);
        return true;
    };
    screens.setNavigation(std::move(navigation));
}

const ScreenRegistry& appScreens() {
    // Filled on the first call, and C++ makes that initialisation run once even with several
    // threads. Since the registry is const afterwards, every registration has to happen inside
    // this lambda.
    static const ScreenRegistry screens = [] {
        ScreenRegistry r;
        registerAppScreens(r);
        return r;
    }();
    return screens;
}

} // namespace qv
