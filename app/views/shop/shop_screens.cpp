// The shop's screens.

#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

// Registers one builder for the shop page and one for the orders page; each call of a builder
// makes a new page under the parent it is given.
void registerShopScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::shop,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraShopPage(ctx, parent); });
    screens.add(routes::kOrders,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraOrdersPage(ctx, parent); });
}

} // namespace qv
