// The service's screens: the shop, the detection and the support page of the navigation, the orders, tickets
// and notices pages, the custom nodes' page, the account pages and the panels the wide layout lays over the
// content area.

#include "pages/app_screens.h"
#include "views/tools/tools_view.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"
#include "zentorra/ui/zentorra_cs.h"
#include "zentorra/ui/zentorra_custom_nodes_view.h"
#include "zentorra/ui/zentorra_detection_view.h"
#include "zentorra/ui/zentorra_invite.h"
#include "zentorra/ui/zentorra_notice.h"
#include "zentorra/ui/zentorra_orders.h"
#include "zentorra/ui/zentorra_plan.h"
#include "zentorra/ui/zentorra_quick_settings.h"
#include "zentorra/ui/zentorra_shop.h"
#include "zentorra/ui/zentorra_stat.h"
#include "zentorra/ui/zentorra_tickets.h"
#include "zentorra/ui/zentorra_tour.h"
#include "zentorra/ui/zentorra_user_center.h"

namespace qv {

// Registers two kinds of entry. add() ties a key to a factory that returns a new widget under the
// given parent on each call, while addOpener() ties a name to an action that shows something
// itself and returns nothing. The lambdas capture nothing and work only with the context they are
// handed, so they stay valid after this function has returned.
void registerZentorraScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::shop,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraShopPage(ctx, parent); });
    screens.add(PageLabel::detection,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraDetectionView(ctx, parent); });
    screens.add(PageLabel::support,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraSupportPage(ctx, parent); });
    // The key is a bare string here, as it is for the orders below, so code that asks for the page
    // has to spell it exactly the same way.
    screens.add(QStringLiteral("tickets"),
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraTicketsPage(ctx, parent); });
    // The panels the wide layout lays over the content area (the narrow one pushes them).
    screens.add(ContentOverlay::cs,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraCsPanel(ctx, parent); });
    screens.add(ContentOverlay::notice,
                [](ViewContext& ctx, QWidget* parent) { return new ZentorraNoticePage(ctx, parent); });
    // Here the page gets its parent from the caller, whereas ZentorraOrdersPage::open() creates
    // one without a parent and pushes it.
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

    // What other folders open of the service's screens.
    screens.addOpener(QString::fromLatin1(serviceOpeners::kShop),
                      [](ViewContext& ctx, QWidget*) { zentorraGoToShop(ctx.state()); });
    // The only opener here that uses its second argument: the page is pushed over the one that
    // widget belongs to.
    screens.addOpener(QString::fromLatin1(serviceOpeners::kUserCenterPage),
                      [](ViewContext& ctx, QWidget* from) { ZentorraUserCenterPage::open(ctx, from); });
    screens.addOpener(QString::fromLatin1(serviceOpeners::kCustomerService),
                      [](ViewContext& ctx, QWidget*) { ZentorraCsPanel::open(ctx); });
    // showZentorraQuickSettings() hands back a task, so runForView() runs it with the context as
    // its view. ZentorraPort::showQuickSettings() makes the same call, and the two should change
    // together.
    screens.addOpener(QString::fromLatin1(serviceOpeners::kQuickSettings), [](ViewContext& ctx, QWidget*) {
        runForView(showZentorraQuickSettings(ctx), &ctx, std::function<void()>{});
    });
    // The same entry point as the default ZentorraPort::startTour(), so both ways start the same
    // tour.
    screens.addOpener(QString::fromLatin1(serviceOpeners::kTour),
                      [](ViewContext& ctx, QWidget*) { startZentorraTour(ctx); });
}

} // namespace qv
