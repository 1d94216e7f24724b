// Support's screens.

#include "views/support/zentorra_cs.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

void registerSupportScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::support,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraSupportPage(ctx, parent); });
    screens.add(routes::kTickets,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraTicketsPage(ctx, parent); });
    // The panels the wide layout lays over the content area (the narrow one pushes them).
    screens.add(ContentOverlay::cs,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCsPanel(ctx, parent); });
    screens.add(ContentOverlay::notice,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraNoticePage(ctx, parent); });
    // The customer service opens on the support page when the layout shows one, else as its panel.
    screens.addOpener(routes::kCustomerService, [](ViewContext& ctx, QWidget*) { openZentorraCs(ctx); });
}

} // namespace qv
