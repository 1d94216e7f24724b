// The hints' screens.

#include "views/hints/zentorra_tour.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

// The widget argument and the returned layer are unused: the tour opens on the context's overlay
// host.
void registerHintsScreens(ScreenRegistry& screens) {
    screens.addOpener(routes::kTour, [](ViewContext& ctx, QWidget*) { startZentorraTour(ctx); });
}

} // namespace qv
