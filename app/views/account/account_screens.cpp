// The account's screens.

#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_plan.h"
#include "views/account/zentorra_stat.h"
#include "views/account/zentorra_user_center.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

void registerAccountScreens(ScreenRegistry& screens) {
    screens.add(QString::fromLatin1(toolsRoutes::kTraffic),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraStatPage(ctx, parent); });
    screens.add(ContentOverlay::invite,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraInvitePage(ctx, parent); });
    screens.add(ContentOverlay::userCenter,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraUserCenterPage(ctx, parent); });
    // What other folders open of the service's screens.
    screens.addOpener(QString::fromLatin1(serviceOpeners::kShop),
                      [](ViewContext& ctx, QWidget*) { zentorraGoToShop(ctx.state()); });
    screens.addOpener(QString::fromLatin1(serviceOpeners::kUserCenterPage),
                      [](ViewContext& ctx, QWidget* from) { ZentorraUserCenterPage::open(ctx, from); });
}

} // namespace qv
