// The shop in its states, its period sheet, the two questions of a refused order (replace the plan, the
// older unpaid order), the orders page, with the message of a cancelled order beside its row, the payment
// sheet and the payment waits.

#include "checks/screen_checks.h"
#include "gallery_messages.h"
#include "support/fake_zentorra_port.h"
#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_payment.h"
#include "views/shop/zentorra_shop.h"
#include "widgets/screen_gallery.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QDateTime>
#include <QTimer>

namespace zentorra_shop_gallery {

using ShopPort = qvtest::FakeZentorraPort;

// The price is in cents, so 1500 stands for 15.00. A days value of 0 is used for the one-time
// purchase, which has no length.
qv::ZentorraPlanPeriod period(QString key, QString label, int days, qint64 cents) {
    return {std::move(key), std::move(label), days, cents};
}

// Builds a new list on each call, so callers must copy what they want to keep beyond the
// statement. The three plans differ in the form of their description (HTML, Markdown, none), in
// the number of periods and in their labels, so that each variant of a plan's card is on view.
QList<qv::ZentorraPlan> samplePlans() {
    // scoped() declares this description as it reads once shown: tags gone, a line break between
    // the paragraphs and &amp; turned into &. If the text changes here, it has to change there
    // too.
    qv::ZentorraPlan basic{
        1,
        QStringLiteral("Basic"),
        100,
        std::nullopt,
        QStringLiteral("<p><strong>Fast</strong> lines for every day</p><p>24/7 &amp; stable</p>"),
        {period(QStringLiteral("month_price"), QStringLiteral("Monthly"), 30, 1500),
         period(QStringLiteral("quarter_price"), QStringLiteral("Quarterly"), 90, 4000),
         period(QStringLiteral("year_price"), QStringLiteral("Yearly"), 365, 15000)},
        {QStringLiteral("推荐"), QStringLiteral("Hot")}};
    // The Markdown has a heading, a bold word in a list item, a rule and a link. The periods skip
    // the quarter and go from a month to half a year, so a plan need not offer the same set as the
    // others.
    qv::ZentorraPlan pro{
        2,
        QStringLiteral("Pro Unlimited Devices"),
        500,
        300,
        QStringLiteral("## Premium\n- **Unlimited** devices\n---\n[Details](https://example.com)"),
        {period(QStringLiteral("month_price"), QStringLiteral("Monthly"), 30, 2550),
         period(QStringLiteral("half_year_price"), QStringLiteral("Half-yearly"), 180, 13800)},
        {QStringLiteral("New")}};
    // The bare case: no description, no labels and a single period.
    qv::ZentorraPlan pack{3,
                          QStringLiteral("Data pack"),
                          50,
                          std::nullopt,
                          std::nullopt,
                          {period(QStringLiteral("onetime_price"), QStringLiteral("One-time"), 0, 990)},
                          {}};
    return {basic, pro, pack};
}

using screen_gallery_messages::GalleryMessages;

// With messages, the context posts them to a manager that the scene puts around its screen.
qv::ViewContext& scoped(qv::ScreenFrame& f, std::shared_ptr<ShopPort> port, bool signedIn = true,
                        std::shared_ptr<GalleryMessages>* messages = nullptr) {
    // The plans' names and descriptions are the service's.
    qv::declareSampleData(
        f.window, {QStringLiteral("Data pack"), QStringLiteral("Fast lines for every day\n24/7 & stable")});
    // Signed out means no session key either, so the key is set below only for a signed-in scene.
    qv::ZentorraSessionView session{signedIn ? qv::ZentorraAuthStatus::loggedIn
                                             : qv::ZentorraAuthStatus::loggedOut};
    if (signedIn) session.sessionKey = QStringLiteral("token");
    // The function is found through the type of messages, which belongs to
    // screen_gallery_messages; the using-declaration above names GalleryMessages alone. A null
    // messages pointer leaves the scene without a message manager of its own.
    return galleryServiceContext(f, {qv::zentorraSessionViewProvider.seed(session)}, std::move(port),
                                 messages);
}

// Each call returns a new port, so a scene can change an order's status or set a failure without
// touching another scene.
std::shared_ptr<ShopPort> fullPort() {
    auto port = std::make_shared<ShopPort>();
    port->plans = samplePlans();
    port->balance = 12345;
    // A fixed date, unlike the account samples, so that the order times agree with the order
    // numbers: 34 days before 7 March 2026 is 1 February, the date that the second number begins
    // with.
    qint64 t = QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toSecsSinceEpoch();
    // Beside the ordinary rows there is one without an order number, and one of just 5 cents whose
    // time is 0. The four statuses differ, and the first order has status 0, which the cancelling
    // scene below turns into 2.
    port->orders = {{QStringLiteral("2026030709050001"), QStringLiteral("Basic"), 1500, 0, t},
                    {QStringLiteral("2026020110000002"), QStringLiteral("Pro Unlimited Devices"), 2550, 3,
                     t - 86400 * 34},
                    {QString(), QStringLiteral("Data pack"), 990, 2, t - 86400 * 60},
                    {QStringLiteral("2025120110000004"), QStringLiteral("Basic"), 5, 7, 0}};
    port->methods = {{1, QStringLiteral("支付宝"), std::nullopt},
                     {2, QStringLiteral("WeChat Pay"), std::nullopt},
                     {3, QStringLiteral("USDT-TRC20"), std::nullopt},
                     {4, QStringLiteral("Bank transfer"), std::nullopt}};
    return port;
}

qv::ScreenRegistration shop(QStringLiteral("zentorra_shop"), qv::routes::kShop, [](qv::ScreenFrame& f) {
    return new qv::ZentorraShopPage(scoped(f, fullPort()), f.window);
});

qv::ScreenRegistration
    shopSignedOut(QStringLiteral("zentorra_shop_signed_out"), qv::routes::kShop, [](qv::ScreenFrame& f) {
        // The port is as full as in the signed-in scene, so whatever differs on screen comes from
        // the session alone.
        return new qv::ZentorraShopPage(scoped(f, fullPort(), false), f.window);
    });

qv::ScreenRegistration
    periods(QStringLiteral("zentorra_shop_periods"), qv::routes::kShop, [](qv::ScreenFrame& f) {
        auto* page = new qv::ZentorraShopPage(scoped(f, fullPort()), f.window);
        // Opened from the event loop, when the page has been returned to the frame. The page is
        // also the context object, so the call is dropped if it goes away first.
        QTimer::singleShot(0, page, [page] { page->openPlanSheet(samplePlans().first()); });
        return page;
    });

qv::ScreenRegistration orders(QStringLiteral("zentorra_orders"), qv::routes::kOrders, [](qv::ScreenFrame& f) {
    return new qv::ZentorraOrdersPage(scoped(f, fullPort()), f.window);
});

qv::ScreenRegistration
    ordersEmpty(QStringLiteral("zentorra_orders_empty"), qv::routes::kOrders, [](qv::ScreenFrame& f) {
        // A port left at its defaults has no orders, which is all this scene needs.
        return new qv::ZentorraOrdersPage(scoped(f, std::make_shared<ShopPort>()), f.window);
    });

// The first order cancelled: its message leaves the order's row in sight, which the reload shows cancelled.
qv::ScreenRegistration ordersCancelled(QStringLiteral("zentorra_orders_cancelled"), [](qv::ScreenFrame& f) {
    std::shared_ptr<ShopPort> port = fullPort();
    std::shared_ptr<GalleryMessages> messages;
    // This call fills messages, which is dereferenced two lines further down, so the order can't
    // be changed.
    qv::ViewContext& ctx = scoped(f, port, true, &messages);
    // Made without a parent, because aroundWithMessages puts the page inside the manager, and the
    // manager is what the scene returns.
    auto* page = new qv::ZentorraOrdersPage(ctx);
    qv::StatusManager* manager = screen_gallery_messages::aroundWithMessages(f, ctx, *messages, page);
    QWidget* window = f.window;
    // The step below can run several times. The shared flag lives as long as the step does and
    // makes sure that the cancelling is begun once.
    auto asked = std::make_shared<bool>(false);
    screen_gallery_messages::galleryStepWhen(page, [page, port, window, asked] {
        // Returning false means not yet, and the step is tried again. Until the rows have loaded
        // there is no first order to cancel.
        if (page->loading() || page->orders().isEmpty()) return false;
        if (!*asked) {
            *asked = true;
            // cancel() first asks for confirmation, so it is started here and left waiting while
            // the step goes on to look for the button.
            qv::runForView(page->cancel(page->orders().first()), page, std::function<void()>{});
        }
        // The port has to hold the new status before the button is pressed, since the press leads
        // to the reload that reads it. Setting it again on a later try changes nothing.
        port->orders[0].status = 2;
        // False as long as the confirm button can't be pressed, for instance while the question is
        // still opening, so the step is repeated until it works.
        return screen_gallery_messages::galleryPress(window, QStringLiteral("confirmYes"));
    });
    return manager;
});

// The orders shown, then a reload with no origin answering: the rows stay under the failure.
qv::ScreenRegistration ordersFailed(QStringLiteral("zentorra_orders_failed"), qv::routes::kOrders,
                                    [](qv::ScreenFrame& f) {
                                        std::shared_ptr<ShopPort> port = fullPort();
                                        auto* page = new qv::ZentorraOrdersPage(scoped(f, port), f.window);
                                        // The failure is set here and not before the page is made;
                                        // otherwise the first load would fail as well and there
                                        // would be no rows to keep.
                                        QTimer::singleShot(0, page, [page, port] {
                                            port->listFailure = qv::ErrorKind::network;
                                            page->reload();
                                        });
                                        return page;
                                    });

// The shop with no origin answering: no balance was ever read, and the plans could not be.
qv::ScreenRegistration shopUnreachable(QStringLiteral("zentorra_shop_unreachable"), qv::routes::kShop,
                                       [](qv::ScreenFrame& f) {
                                           std::shared_ptr<ShopPort> port = fullPort();
                                           // Set before the page exists, so that its very first
                                           // read fails, in contrast to the orders scene above.
                                           port->listFailure = qv::ErrorKind::network;
                                           return new qv::ZentorraShopPage(scoped(f, port), f.window);
                                       });

qv::ScreenRegistration paymentSheet(QStringLiteral("zentorra_payment"), [](qv::ScreenFrame& f) {
    qv::ViewContext& ctx = scoped(f, fullPort());
    auto* below = new qv::ZentorraShopPage(ctx, f.window);
    qv::ViewContext* c = &ctx;
    // The amount is in cents and the label spells it out, so 1500 and ¥15 have to be changed
    // together.
    QTimer::singleShot(0, below, [c, below] {
        auto presenting = qv::ZentorraPayment::present(
            *c, below, {}, 1500, QStringLiteral("Basic · Monthly  ¥15"), QStringLiteral("T1"));
    });
    return below;
});

// A buy whose order the service refuses: the question that its answer leads to, over the shop.
qv::ZentorraShopPage* refusedBuy(qv::ScreenFrame& f, QString refusal) {
    // The port is given a single reply, a refusal carrying the service's text, so the order that
    // the timer places is the one that meets it.
    auto port = fullPort();
    port->orderReplies = {qv::Failure{qv::ErrorKind::refused, std::move(refusal)}};
    auto* page = new qv::ZentorraShopPage(scoped(f, port), f.window);
    // Gives the page 50 ms in the event loop before the order is placed, where the other scenes go
    // on at the first turn.
    QTimer::singleShot(50, page, [page] {
        // A copy, since the list that samplePlans() returns is gone at the end of this statement,
        // while the plan and its first period are used on the next line.
        const qv::ZentorraPlan plan = samplePlans().first();
        auto placing = page->placeOrder(plan, plan.periods.first());
    });
    return page;
}

qv::ScreenRegistration replacePlan(QStringLiteral("zentorra_shop_replace_plan"), [](qv::ScreenFrame& f) {
    // The text says that buying again replaces the running plan and that its remaining traffic and
    // time are lost. Both refusals have the same error kind, so the wording alone decides which
    // question the shop asks; altering it can lead to another one.
    return refusedBuy(
        f, QStringLiteral("你当前有生效中的订阅，继续购买将替换当前套餐，剩余流量和时长不会保留。"));
});

qv::ScreenRegistration pendingOrder(QStringLiteral("zentorra_shop_pending_order"), [](qv::ScreenFrame& f) {
    // The counterpart in English, about an older order that is still unpaid, which leads to the
    // question about that order.
    return refusedBuy(f,
                      QStringLiteral("You have an unpaid or pending order, please pay or cancel it first"));
});

} // namespace zentorra_shop_gallery

namespace zentorra_shop_gallery {

qv::ScreenRegistration waitQr(QStringLiteral("zentorra_payment_wait_qr"), [](qv::ScreenFrame& f) {
    qv::ViewContext& ctx = scoped(f, fullPort());
    auto* below = new qv::ZentorraOrdersPage(ctx, f.window);
    qv::ViewContext* c = &ctx;
    QTimer::singleShot(0, below, [c] {
        // The address is passed twice, as the page to pay on and, in the last argument, as the
        // content of the QR code. The two browser scenes below pass std::nullopt there.
        const QString page = QStringLiteral("https://pay.example.com/qr/2026030709050001");
        qv::ZentorraPayment::wait(*c, QStringLiteral("T1"), page, {}, page);
    });
    return below;
});

qv::ScreenRegistration waitBrowser(QStringLiteral("zentorra_payment_wait_browser"), [](qv::ScreenFrame& f) {
    qv::ViewContext& ctx = scoped(f, fullPort());
    auto* below = new qv::ZentorraOrdersPage(ctx, f.window);
    qv::ViewContext* c = &ctx;
    QTimer::singleShot(0, below, [c] {
        // No QR content and no word on whether a browser opened, so the wait uses its default for
        // the latter.
        qv::ZentorraPayment::wait(*c, QStringLiteral("T1"), QStringLiteral("https://pay.example.com/p/1"), {},
                                  std::nullopt);
    });
    return below;
});

// No browser opened the page: the address to copy and the offer of its QR code.
qv::ScreenRegistration waitUnopened(QStringLiteral("zentorra_payment_wait_unopened"), [](qv::ScreenFrame& f) {
    qv::ViewContext& ctx = scoped(f, fullPort());
    auto* below = new qv::ZentorraOrdersPage(ctx, f.window);
    qv::ViewContext* c = &ctx;
    QTimer::singleShot(0, below, [c] {
        // The closing false says that no browser opened the page. The long address with its query
        // shows how the sheet copes with a text that may not fit on one line.
        qv::ZentorraPayment::wait(*c, QStringLiteral("T1"),
                                  QStringLiteral("https://pay.example.com/p/2026030709050001?sign=4f2a9c"),
                                  {}, std::nullopt, false);
    });
    return below;
});

} // namespace zentorra_shop_gallery
