#include "pages/app_screens.h"

#include "pages/home_page.h"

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
void registerZentorraScreens(ScreenRegistry& screens);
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
    registerZentorraScreens(screens);
    registerBackupAndRestoreScreens(screens);
    registerResourcesScreens(screens);
    screens.setFallback(&placeholderPage);
}

const ScreenRegistry& appScreens() {
    static const ScreenRegistry screens = [] {
        ScreenRegistry r;
        registerAppScreens(r);
        return r;
    }();
    return screens;
}

} // namespace qv
