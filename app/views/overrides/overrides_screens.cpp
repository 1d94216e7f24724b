// The override screens.

#include "providers/state/config_state.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/overrides/standard_content.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

namespace {

// The profile a page is for: open()'s argument (its id), else the current profile.
ProfileId overridesCurrentProfile(ViewContext& ctx) {
    const std::optional<qint64> id = ctx.state().read(currentProfileIdProvider);
    return ProfileId(id.value_or(0));
}

ProfileId overridesArgProfile(const QVariant& arg) {
    return ProfileId(arg.toLongLong());
}

} // namespace

void registerOverridesScreens(ScreenRegistry& screens) {
    // The override page of the current profile; a profile card's menu opens it for its profile.
    screens.add(
        routes::kOverride,
        [](ViewContext& ctx, QWidget* parent) {
            return new OverwriteView(ctx, overridesCurrentProfile(ctx), parent);
        },
        [](ViewContext& ctx, const QVariant& arg, QWidget* parent) {
            return new OverwriteView(ctx, overridesArgProfile(arg), parent);
        });
    // The global added rules (the advanced settings lead here).
    screens.add(routes::kAddedRules,
                [](ViewContext& ctx, QWidget* parent) { return new AddedRulesView(ctx, parent); });
    // A profile's custom rules and custom proxy groups: the current one's, or, from its override page, the
    // argument's.
    screens.add(
        routes::kCustomRules,
        [](ViewContext& ctx, QWidget* parent) {
            return new CustomRulesView(ctx, overridesCurrentProfile(ctx), parent);
        },
        [](ViewContext& ctx, const QVariant& arg, QWidget* parent) {
            return new CustomRulesView(ctx, overridesArgProfile(arg), parent);
        });
    const auto groups = [](ViewContext& ctx, ProfileId id, QWidget* parent) {
        auto* view = new CustomProxyGroupsView(ctx, id);
        view->setParent(parent);
        return view;
    };
    screens.add(
        routes::kCustomProxyGroups,
        [groups](ViewContext& ctx, QWidget* parent) {
            return groups(ctx, overridesCurrentProfile(ctx), parent);
        },
        [groups](ViewContext& ctx, const QVariant& arg, QWidget* parent) {
            return groups(ctx, overridesArgProfile(arg), parent);
        });
}

} // namespace qv
