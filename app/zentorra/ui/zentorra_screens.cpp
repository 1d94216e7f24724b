// The service's screens reached by route.

#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_custom_nodes_view.h"

namespace qv {

void registerZentorraScreens(ScreenRegistry& screens) {
    screens.add(QString::fromLatin1(toolsRoutes::kCustomNodes),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCustomNodesView(ctx, parent); });
}

} // namespace qv
