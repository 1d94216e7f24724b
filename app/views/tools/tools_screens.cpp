// The tools hub's screens.

#include "pages/app_screens.h"
#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

void registerToolsScreens(ScreenRegistry& screens) {
    // The hub finds the pages it opens in the client's registry, filled by the time a page is built.
    screens.add(PageLabel::tools,
                [](ViewContext& ctx, QWidget* parent) { return new ToolsView(ctx, appScreens(), parent); });
}

} // namespace qv
