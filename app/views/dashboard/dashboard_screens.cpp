// The dashboard's screens.

#include "views/dashboard/dashboard_view.h"
#include "widgets/screen_registry.h"

namespace qv {

// Ties the dashboard's page label to a factory that builds a new DashboardView on each call.
void registerDashboardScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::dashboard,
                [](ViewContext& ctx, QWidget* parent) { return new DashboardView(ctx, parent); });
}

} // namespace qv
