// The account's screens.

#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_stat.h"
#include "views/account/zentorra_user_center.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

// Tells the screen registry how to build the account's pages: traffic under a route, invitation
// and user centre as content overlays. Only factories are handed over; a page comes into being,
// under the given parent, when its factory runs.
void registerAccountScreens(ScreenRegistry& screens) {
    screens.add(routes::kTraffic,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraStatPage(ctx, parent); });
    screens.add(ContentOverlay::invite,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraInvitePage(ctx, parent); });
    screens.add(ContentOverlay::userCenter,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraUserCenterPage(ctx, parent); });
}

} // namespace qv
