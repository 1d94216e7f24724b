// The quick settings' screens.

#include "views/quick_settings/zentorra_quick_settings.h"
#include "views/shop/zentorra_orders.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

// Registers an opener that starts the quick settings sheet's coroutine under the view context,
// with an empty completion callback and the widget argument ignored.
void registerQuickSettingsScreens(ScreenRegistry& screens) {
    screens.addOpener(routes::kQuickSettings, [](ViewContext& ctx, QWidget*) {
        runForView(showZentorraQuickSettings(ctx), &ctx, std::function<void()>{});
    });
}

} // namespace qv
