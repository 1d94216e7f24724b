// The custom nodes' screens.

#include "views/custom_nodes/zentorra_custom_nodes_view.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

// Registers a factory under the route; the view is built when that factory is called, not during
// registration.
void registerCustomNodesScreens(ScreenRegistry& screens) {
    screens.add(routes::kCustomNodes,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCustomNodesView(ctx, parent); });
}

} // namespace qv
