// The connections and requests screens.

#include "views/connection/connections_view.h"
#include "views/connection/requests_view.h"
#include "widgets/screen_registry.h"

namespace qv {

// Adds one factory per page label. The empty source passed to ConnectionsView makes it create its
// own CoreConnectionsSource, which talks to the process-wide core controller.
void registerConnectionScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::connections,
                [](ViewContext& ctx, QWidget* parent) { return new ConnectionsView(ctx, {}, parent); });
    screens.add(PageLabel::requests,
                [](ViewContext& ctx, QWidget* parent) { return new RequestsView(ctx, parent); });
}

} // namespace qv
