// The service's screens: the shop and the detection page of the navigation, the orders page and the custom
// nodes' page.

#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_custom_nodes_view.h"
#include "zentorra/ui/zentorra_detection_view.h"
#include "zentorra/ui/zentorra_orders.h"
#include "zentorra/ui/zentorra_shop.h"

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
}

} // namespace qv
