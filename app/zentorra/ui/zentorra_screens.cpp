// The service's screens: the shop and the detection page of the navigation, the orders page, the custom nodes'
// page, the account pages and the panels the wide layout lays over the content area.

#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_custom_nodes_view.h"
#include "zentorra/ui/zentorra_detection_view.h"
#include "zentorra/ui/zentorra_invite.h"
#include "zentorra/ui/zentorra_orders.h"
#include "zentorra/ui/zentorra_shop.h"
#include "zentorra/ui/zentorra_stat.h"
#include "zentorra/ui/zentorra_user_center.h"

namespace qv {

void registerZentorraScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::shop,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraShopPage(ctx, parent); });
    screens.add(PageLabel::detection,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraDetectionView(ctx, parent); });
    screens.add(QStringLiteral("orders"),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraOrdersPage(ctx, parent); });
    screens.add(QString::fromLatin1(toolsRoutes::kCustomNodes),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCustomNodesView(ctx, parent); });
    screens.add(QString::fromLatin1(toolsRoutes::kTraffic),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraStatPage(ctx, parent); });
    screens.add(ContentOverlay::invite,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraInvitePage(ctx, parent); });
    screens.add(ContentOverlay::userCenter,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraUserCenterPage(ctx, parent); });
}

} // namespace qv
