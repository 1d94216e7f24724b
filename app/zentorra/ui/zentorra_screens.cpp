// The service's screens: the shop of the navigation and the orders page.

#include "widgets/screen_registry.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_orders.h"
#include "zentorra/ui/zentorra_shop.h"

namespace qv {

void registerZentorraScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::shop,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraShopPage(ctx, parent); });
    screens.add(QStringLiteral("orders"),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraOrdersPage(ctx, parent); });
}

} // namespace qv
