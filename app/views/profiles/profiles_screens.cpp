// The profiles' screens.

#include "views/overrides/overwrite_view.h"
#include "views/profiles/profile_editor_hooks.h"
#include "views/profiles/profiles_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

// The code editor, preview and override pages are other screens' pages; each entry stays empty (its menu
// entry or chip does nothing) until it is wired here.
ProfileEditorHooks profileEditorHooks() {
    return {.override_ = &openOverridePage};
}

void registerProfilesScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::profiles, [](ViewContext& ctx, QWidget* parent) {
        return new ProfilesView(ctx, ctx.ports().profiles, profileEditorHooks(), parent);
    });
}

} // namespace qv
