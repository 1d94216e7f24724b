// The service's screens: the shop and the support page of the navigation, the orders, tickets and notices
// pages and the custom nodes' page.

#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_cs.h"
#include "zentorra/ui/zentorra_custom_nodes_view.h"
#include "zentorra/ui/zentorra_notice.h"
#include "zentorra/ui/zentorra_orders.h"
#include "zentorra/ui/zentorra_shop.h"
#include "zentorra/ui/zentorra_tickets.h"

namespace qv {

void registerZentorraScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::shop,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraShopPage(ctx, parent); });
    screens.add(PageLabel::support,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraSupportPage(ctx, parent); });
    screens.add(QStringLiteral("tickets"),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraTicketsPage(ctx, parent); });
    // The panels the wide layout lays over the content area (the narrow one pushes them).
    screens.add(ContentOverlay::cs,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCsPanel(ctx, parent); });
    screens.add(ContentOverlay::notice,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraNoticePage(ctx, parent); });
    screens.add(QStringLiteral("orders"),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraOrdersPage(ctx, parent); });
    screens.add(QString::fromLatin1(toolsRoutes::kCustomNodes),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCustomNodesView(ctx, parent); });
}

} // namespace qv
