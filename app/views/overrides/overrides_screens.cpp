// The override screens.

#include "providers/config_state.h"
#include "views/overrides/overwrite_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

void registerOverridesScreens(ScreenRegistry& screens) {
    // The override page of the current profile; a profile card's menu opens it for any profile.
    screens.add(QStringLiteral("override"), [](ViewContext& ctx, QWidget* parent) {
        const std::optional<qint64> id = ctx.state().read(currentProfileIdProvider);
        return new OverwriteView(ctx, ProfileId(id.value_or(0)), parent);
    });
}

} // namespace qv
