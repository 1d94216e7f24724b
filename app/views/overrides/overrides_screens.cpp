// The override screens.

#include "providers/state/config_state.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/overrides/standard_content.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

void registerOverridesScreens(ScreenRegistry& screens) {
    // The override page of the current profile; a profile card's menu opens it for any profile.
    screens.add(routes::kOverride, [](ViewContext& ctx, QWidget* parent) {
        const std::optional<qint64> id = ctx.state().read(currentProfileIdProvider);
        return new OverwriteView(ctx, ProfileId(id.value_or(0)), parent);
    });
    // The global added rules (the advanced settings lead here).
    screens.add(routes::kAddedRules,
                [](ViewContext& ctx, QWidget* parent) { return new AddedRulesView(ctx, parent); });
    // The current profile's custom rules.
    screens.add(routes::kCustomRules, [](ViewContext& ctx, QWidget* parent) {
        const std::optional<qint64> id = ctx.state().read(currentProfileIdProvider);
        return new CustomRulesView(ctx, ProfileId(id.value_or(0)), parent);
    });
    // The current profile's custom proxy groups.
    screens.add(routes::kCustomProxyGroups, [](ViewContext& ctx, QWidget* parent) {
        const std::optional<qint64> id = ctx.state().read(currentProfileIdProvider);
        auto* view = new CustomProxyGroupsView(ctx, ProfileId(id.value_or(0)));
        view->setParent(parent);
        return view;
    });
}

} // namespace qv
