// The tools hub's screens and the client's own pages it opens by route.

#include "views/tools/about_view.h"
#include "views/tools/application_setting_view.h"
#include "views/tools/developer_view.h"
#include "views/tools/hotkey_view.h"
#include "views/tools/theme_view.h"
#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

void registerToolsScreens(ScreenRegistry& screens) {
    // The hub finds the pages it opens in the client's registry, filled by the time a page is built.
    screens.add(PageLabel::tools,
                [](ViewContext& ctx, QWidget* parent) { return new ToolsView(ctx, appScreens(), parent); });
    screens.add(routes::kApplication,
                [](ViewContext& ctx, QWidget* parent) { return new ApplicationSettingView(ctx, parent); });
    screens.add(routes::kAbout, [](ViewContext& ctx, QWidget* parent) { return new AboutView(ctx, parent); });
    screens.add(routes::kDeveloper,
                [](ViewContext& ctx, QWidget* parent) { return new DeveloperView(ctx, parent); });
    screens.add(routes::kTheme, [](ViewContext& ctx, QWidget* parent) { return new ThemeView(ctx, parent); });
    screens.add(routes::kHotKeys,
                [](ViewContext& ctx, QWidget* parent) { return new HotKeyView(ctx, parent); });
}

} // namespace qv
