/*
 * Checks how screens are registered, found by page label, route or overlay value, built as widgets
 * and opened. The first test walks the client's own registry and compares the object name of each
 * widget it builds. The other two fill a local registry with stub builders whose object names tell
 * which one ran, first behind a home page driven by state changes, then behind a navigator with
 * recording callbacks. Each test makes its own frame, so no state passes between them.
 */
#include "app_element_host.h"
#include "pages/app_screens.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMap>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Member order matters here: view is given the address of state, and theme and ctx refer into
// view. Members are initialised from top to bottom and destroyed in reverse, so state is there
// before the harness and outlives it.
struct RegistryFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
};

// The length is passed explicitly, so the name's data needs no terminating null. The result serves
// as failure text and also as the route to look up.
QString labelName(PageLabel label) {
    const auto n = enumName(label);
    return QString::fromUtf8(n.data(), qsizetype(n.size()));
}

} // namespace

// Every main label with a view gets it from the client's registry; the others get the placeholder.
TEST(ScreenRegistry, ServesEachMainLabelAndThePlaceholderForTheRest) {
    RegistryFrame f;
    // A label left out of this map is expected to have no screen of its own. Giving a label a view
    // therefore means adding it here, or the placeholder check below fails for it.
    const QMap<PageLabel, QString> views = {{PageLabel::dashboard, QStringLiteral("dashboardView")},
                                            {PageLabel::proxies, QStringLiteral("proxiesView")},
                                            {PageLabel::connections, QStringLiteral("connectionsView")},
                                            {PageLabel::requests, QStringLiteral("requestsView")},
                                            {PageLabel::logs, QStringLiteral("logsView")},
                                            {PageLabel::profiles, QStringLiteral("profilesView")},
                                            {PageLabel::tools, QStringLiteral("toolsView")},
                                            {PageLabel::shop, QStringLiteral("zentorraShopPage")},
                                            {PageLabel::detection, QStringLiteral("detectionView")},
                                            {PageLabel::support, QStringLiteral("zentorraSupportPage")},
                                            {PageLabel::resources, QStringLiteral("resourcesView")}};
    const ScreenRegistry& screens = appScreens();
    for (PageLabel label : enumValues<PageLabel>()) {
        // No parent is passed, so the test owns the widget. It is deleted at the end of each pass,
        // while the frame and its context still exist.
        std::unique_ptr<QWidget> page(screens.page(label, f.ctx, nullptr));
        ASSERT_TRUE(page) << labelName(label).toStdString();
        // The fallback widget is not a registered screen: for a label outside the map, page()
        // gives placeholderPage while find() on the label's name gives null.
        EXPECT_EQ(page->objectName(), views.value(label, QStringLiteral("placeholderPage")))
            << labelName(label).toStdString();
        // A label's screen is also its route's.
        EXPECT_EQ(screens.find(labelName(label)) != nullptr, views.contains(label));
    }
    // The screens reached by route only: the core settings', the tools hub's and the overrides' pages.
    const QMap<QString, QString> routes = {{routes::kConfig, QStringLiteral("configView")},
                                           {routes::kAdvancedConfig, QStringLiteral("advancedConfigView")},
                                           {routes::kNetwork, QStringLiteral("networkPage")},
                                           {routes::kDns, QStringLiteral("dnsView")},
                                           {routes::kOnDemand, QStringLiteral("onDemandView")},
                                           {routes::kScripts, QStringLiteral("scriptsView")},
                                           {routes::kApplication, QStringLiteral("applicationSettingView")},
                                           {routes::kAbout, QStringLiteral("aboutView")},
                                           {routes::kDeveloper, QStringLiteral("developerView")},
                                           {routes::kTheme, QStringLiteral("themeView")},
                                           {routes::kHotKeys, QStringLiteral("hotKeyView")},
                                           {routes::kBackup, QStringLiteral("backupAndRestoreView")},
                                           {routes::kOrders, QStringLiteral("zentorraOrdersPage")},
                                           {routes::kTraffic, QStringLiteral("zentorraStatPage")},
                                           {routes::kInvite, QStringLiteral("zentorraInvitePage")},
                                           {routes::kUserCenter, QStringLiteral("zentorraUserCenterPage")},
                                           {routes::kTickets, QStringLiteral("zentorraTicketsPage")},
                                           {routes::kCustomNodes, QStringLiteral("customNodesView")}};
    // These go through build(), which takes a route and returns null for an unknown one instead of
    // the placeholder, so a missing registration stops the test at the assertion.
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        std::unique_ptr<QWidget> page(screens.build(it.key(), f.ctx, nullptr));
        ASSERT_TRUE(page) << it.key().toStdString();
        EXPECT_EQ(page->objectName(), it.value());
    }
    // These four are looked up but not built here; they still count towards the total at the end.
    const QStringList rulePages = {routes::kOverride, routes::kAddedRules, routes::kCustomRules,
                                   routes::kCustomProxyGroups};
    for (const QString& route : rulePages)
        EXPECT_TRUE(screens.find(route)) << route.toStdString();
    // The panels laid over the content area, under their values: the account pages are routes as well.
    EXPECT_EQ(screens.find(ContentOverlay::invite), screens.find(routes::kInvite));
    // Pointers are compared, so both keys must lead to the very same entry, not to two alike. Null
    // would equal null as well, which is why the account pages are also built by route above and
    // the other two panels are built below.
    EXPECT_EQ(screens.find(ContentOverlay::userCenter), screens.find(routes::kUserCenter));
    EXPECT_EQ(screens.find(ContentOverlay::cs), screens.find(routes::kCustomerService));
    EXPECT_EQ(screens.find(ContentOverlay::notice), screens.find(routes::kNotice));
    // Every route is one spelling, kebab case; the main pages' routes are their constants.
    for (const Screen& s : screens.screens())
        EXPECT_EQ(s.route, s.route.toLower()) << s.route.toStdString();
    // The lookup comes first in the condition, so an unknown route fails the check instead of
    // dereferencing null. An entry without a label fails it too.
    for (const QLatin1StringView route :
         {routes::kDashboard, routes::kShop, routes::kDetection, routes::kProxies, routes::kSupport,
          routes::kProfiles, routes::kTools, routes::kLogs, routes::kRequests, routes::kResources,
          routes::kConnections})
        EXPECT_TRUE(screens.find(route) && screens.find(route)->label) << route.data();
    // Just the overlays not listed among the routes above. Adding invite or userCenter here would
    // count their screens twice in the total.
    const QMap<ContentOverlay, QString> panels = {
        {ContentOverlay::cs, QStringLiteral("zentorraCsPanel")},
        {ContentOverlay::notice, QStringLiteral("zentorraNoticePage")}};
    for (auto it = panels.begin(); it != panels.end(); ++it) {
        std::unique_ptr<QWidget> page(screens.panel(it.key(), f.ctx, nullptr));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->objectName(), it.value());
    }
    // The four lists must cover the registry exactly: 11 views, 18 routes, 4 rule pages and 2
    // panels make 35. A newly registered screen fails this until it is added to one of them.
    EXPECT_EQ(screens.screens().size(), views.size() + routes.size() + rulePages.size() + panels.size());
    EXPECT_EQ(screens.build(QStringLiteral("noSuchScreen"), f.ctx, nullptr), nullptr);
}

// The home page builds its pages from a registry; a screen reaches the ports given once through its context.
TEST(ScreenRegistry, TheHomePageBuildsItsPagesFromTheRegistry) {
    RegistryFrame f;
    ScreenRegistry screens;
    QByteArray picked;
    // The builder reads the ports when it runs, not when it is registered, so it can be added
    // before setPorts() is called. It writes to picked by reference, so picked has to outlive the
    // home page.
    screens.add(PageLabel::detection, [&picked](ViewContext& ctx, QWidget* parent) {
        const ViewPorts& ports = ctx.ports();
        // A pick that ends without a file gives an empty optional, which becomes an empty array
        // here.
        if (ports.pickFile) picked = qvtest::run(ports.pickFile()).value_or(QByteArray());
        auto* page = new QWidget(parent);
        page->setObjectName(QStringLiteral("detectionScreen"));
        return page;
    });
    screens.setFallback(&placeholderPage);
    ViewPorts ports;
    // The coroutine lambda captures nothing, so its task does not depend on the lambda object
    // staying alive.
    ports.pickFile = []() -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray("file"); };
    f.ctx.setPorts(std::move(ports));

    // Set before the home page is made, and equal to the widget's own size below, so state and
    // widget agree on 1040 by 760.
    f.state.notifier(viewSizeProvider).setValue(Size{1040, 760});
    HomePage home(f.ctx, screens.pages());
    home.resize(1040, 760);
    home.show();
    // No dashboard screen was added to this registry, so the home page gets the fallback for it.
    ASSERT_TRUE(home.page(PageLabel::dashboard));
    EXPECT_EQ(home.page(PageLabel::dashboard)->objectName(), QStringLiteral("placeholderPage"));
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
    ASSERT_TRUE(home.page(PageLabel::detection));
    EXPECT_EQ(home.page(PageLabel::detection)->objectName(), QStringLiteral("detectionScreen"));
    // Filled only as a side effect of building the detection page, so this shows that its builder
    // ran with the ports set above.
    EXPECT_EQ(picked, "file");

    // A content overlay's panel is a screen under the value's name, which the home page lays over its pages.
    screens.add(ContentOverlay::invite, [](ViewContext&, QWidget* parent) {
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("invitePanel"));
        return panel;
    });
    ASSERT_TRUE(screens.find(QStringLiteral("invite")));
    EXPECT_EQ(screens.find(ContentOverlay::invite), screens.find(QStringLiteral("invite")));
    // The fallback set earlier stands in for page labels only; an overlay without a screen gives
    // null.
    EXPECT_EQ(screens.panel(ContentOverlay::notice, f.ctx, nullptr), nullptr);
    // Holds the registry by reference, which works because screens is declared before home and so
    // is destroyed after it. The overlay and context arguments swap places between the two
    // signatures.
    home.setOverlayPanels([&screens](ViewContext& c, ContentOverlay o, QWidget* parent) {
        return screens.panel(o, c, parent);
    });
    // The panel builder has to be installed before this value changes, since the panel is expected
    // right after it.
    f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::invite);
    ASSERT_TRUE(home.overlayPanel());
    EXPECT_EQ(home.overlayPanel()->objectName(), QStringLiteral("invitePanel"));
}

// One verb opens every screen: a main page is gone to, a panel laid over the content (pushed as a page where
// the layout is narrow), any other screen pushed over from's page, an opener of its own called instead; asked
// for its page, a main page or a panel is pushed too.
TEST(ScreenRegistry, OpensEachScreenItsOwnWay) {
    RegistryFrame f;
    // Makes a builder whose widget carries the given name. Only the pointer is captured, so the
    // name must be a string literal or something else that outlives the registry.
    auto named = [](const char* name) {
        return [name](ViewContext&, QWidget* parent) {
            auto* w = new QWidget(parent);
            w->setObjectName(QString::fromLatin1(name));
            return w;
        };
    };
    ScreenRegistry screens;
    screens.add(PageLabel::shop, named("shopPage"));
    screens.add(ContentOverlay::userCenter, named("userCenterPage"));
    // This screen has two builders: the plain one, and one that is used when open() is given an
    // argument. The argument "7" gives the name order7, which can't be mistaken for ordersPage.
    screens.add(QStringLiteral("orders"), named("ordersPage"),
                [](ViewContext&, const QVariant& arg, QWidget* parent) {
                    auto* w = new QWidget(parent);
                    w->setObjectName(QStringLiteral("order") + arg.toString());
                    return w;
                });
    int sheets = 0;
    screens.addOpener(QStringLiteral("sheet"), [&sheets](ViewContext&, QWidget*) { ++sheets; });
    ScreenNavigation navigation;
    QList<PageLabel> wentTo;
    QList<ContentOverlay> panels;
    bool room = true;
    navigation.goTo = [&wentTo](ViewContext&, PageLabel label) { wentTo << label; };
    // The return value tells open() whether the panel was shown; false makes it push the screen as
    // a page. Since room is held by reference, changing it later changes the answer of the
    // callback already installed.
    navigation.showPanel = [&panels, &room](ViewContext&, ContentOverlay overlay) {
        if (room) panels << overlay;
        return room;
    };
    screens.setNavigation(navigation);

    auto* root = new QWidget;
    Navigator nav(f.ctx, root);
    // Nothing is popped in this test, so a pushed page stays findable. The checks that a page is
    // absent must therefore come before the step that pushes it.
    auto pushed = [&](const QString& name) { return nav.findChild<QWidget*>(name) != nullptr; };

    EXPECT_TRUE(screens.open(QStringLiteral("shop"), f.ctx, root));
    EXPECT_EQ(wentTo, QList<PageLabel>{PageLabel::shop});
    // The userCenter value is registered under the kebab case route user-center.
    EXPECT_TRUE(screens.open(QStringLiteral("user-center"), f.ctx, root));
    EXPECT_EQ(panels, QList<ContentOverlay>{ContentOverlay::userCenter});
    EXPECT_FALSE(pushed(QStringLiteral("shopPage")));
    EXPECT_FALSE(pushed(QStringLiteral("userCenterPage")));
    EXPECT_TRUE(screens.open(QStringLiteral("sheet"), f.ctx, root));
    EXPECT_EQ(sheets, 1);
    // An opener can be opened without being a screen: canOpen() is true while find() gives null.
    EXPECT_TRUE(screens.canOpen(QStringLiteral("sheet")));
    EXPECT_FALSE(screens.find(QStringLiteral("sheet"))); // nothing for the renderer to draw

    EXPECT_TRUE(screens.open(QStringLiteral("orders"), f.ctx, root));
    EXPECT_TRUE(pushed(QStringLiteral("ordersPage")));
    EXPECT_TRUE(screens.open(QStringLiteral("orders"), f.ctx, root, {.arg = QStringLiteral("7")}));
    EXPECT_TRUE(pushed(QStringLiteral("order7")));
    // asPage skips goTo, so the shop is pushed and wentTo keeps its single entry from the first
    // open, as checked below.
    EXPECT_TRUE(screens.open(QStringLiteral("shop"), f.ctx, root, {.asPage = true}));
    EXPECT_TRUE(pushed(QStringLiteral("shopPage")));
    // From here showPanel refuses, so the same route that was laid over the content before is now
    // pushed, and panels stays at one entry.
    room = false;
    EXPECT_TRUE(screens.open(QStringLiteral("user-center"), f.ctx, root));
    EXPECT_TRUE(pushed(QStringLiteral("userCenterPage")));
    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(wentTo.size(), 1);

    // An unknown route is reported through the return value, and there is no placeholder for it.
    EXPECT_FALSE(screens.open(QStringLiteral("noSuchScreen"), f.ctx, root));
    EXPECT_FALSE(screens.canOpen(QStringLiteral("noSuchScreen")));
}
