// The geo resources page: a main page of the home page, shown when its label is the current page.

#include "views/resources/resources_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

namespace qv {

void registerResourcesScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::resources,
                [](ViewContext& ctx, QWidget* parent) { return new ResourcesView(ctx, parent); });
}

} // namespace qv
