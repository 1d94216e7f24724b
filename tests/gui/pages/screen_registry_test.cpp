#include "app_element_host.h"
#include "pages/app_screens.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/motion.h"
#include "widgets/screen_registry.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMap>
#include <QWidget>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct RegistryFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
};

QString labelName(PageLabel label) {
    const auto n = enumName(label);
    return QString::fromUtf8(n.data(), qsizetype(n.size()));
}

} // namespace

// Every main label with a view gets it from the client's registry; the others get the placeholder.
TEST(ScreenRegistry, ServesEachMainLabelAndThePlaceholderForTheRest) {
    RegistryFrame f;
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
        std::unique_ptr<QWidget> page(screens.page(label, f.ctx, nullptr));
        ASSERT_TRUE(page) << labelName(label).toStdString();
        EXPECT_EQ(page->objectName(), views.value(label, QStringLiteral("placeholderPage")))
            << labelName(label).toStdString();
        // A label's screen is also its route's.
        EXPECT_EQ(screens.find(labelName(label)) != nullptr, views.contains(label));
    }
    // The screens reached by route only: the core settings', the tools hub's and the overrides' pages.
    const QMap<QString, QString> routes = {
        {QStringLiteral("config"), QStringLiteral("configView")},
        {QStringLiteral("advanced-config"), QStringLiteral("advancedConfigView")},
        {QStringLiteral("network"), QStringLiteral("networkPage")},
        {QStringLiteral("dns"), QStringLiteral("dnsView")},
        {QStringLiteral("on-demand"), QStringLiteral("onDemandView")},
        {QStringLiteral("scripts"), QStringLiteral("scriptsView")},
        {QStringLiteral("application"), QStringLiteral("applicationSettingView")},
        {QStringLiteral("about"), QStringLiteral("aboutView")},
        {QStringLiteral("developer"), QStringLiteral("developerView")},
        {QStringLiteral("theme"), QStringLiteral("themeView")},
        {QStringLiteral("hotkeys"), QStringLiteral("hotKeyView")},
        {QStringLiteral("backup-and-restore"), QStringLiteral("backupAndRestoreView")},
        {QStringLiteral("orders"), QStringLiteral("zentorraOrdersPage")},
        {QStringLiteral("traffic"), QStringLiteral("zentorraStatPage")},
        {QStringLiteral("invite"), QStringLiteral("zentorraInvitePage")},
        {QStringLiteral("userCenter"), QStringLiteral("zentorraUserCenterPage")},
        {QStringLiteral("tickets"), QStringLiteral("zentorraTicketsPage")},
        {QStringLiteral("custom-nodes"), QStringLiteral("customNodesView")}};
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        std::unique_ptr<QWidget> page(screens.build(it.key(), f.ctx, nullptr));
        ASSERT_TRUE(page) << it.key().toStdString();
        EXPECT_EQ(page->objectName(), it.value());
    }
    const QStringList rulePages = {QStringLiteral("override"), QStringLiteral("added_rules"),
                                   QStringLiteral("custom_rules"), QStringLiteral("custom_proxy_groups")};
    for (const QString& route : rulePages)
        EXPECT_TRUE(screens.find(route)) << route.toStdString();
    // The panels laid over the content area, under their values: the account pages are routes as well.
    EXPECT_EQ(screens.find(ContentOverlay::invite), screens.find(QStringLiteral("invite")));
    EXPECT_EQ(screens.find(ContentOverlay::userCenter), screens.find(QStringLiteral("userCenter")));
    const QMap<ContentOverlay, QString> panels = {
        {ContentOverlay::cs, QStringLiteral("zentorraCsPanel")},
        {ContentOverlay::notice, QStringLiteral("zentorraNoticePage")}};
    for (auto it = panels.begin(); it != panels.end(); ++it) {
        std::unique_ptr<QWidget> page(screens.panel(it.key(), f.ctx, nullptr));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->objectName(), it.value());
    }
    EXPECT_EQ(screens.screens().size(), views.size() + routes.size() + rulePages.size() + panels.size());
    EXPECT_EQ(screens.build(QStringLiteral("noSuchScreen"), f.ctx, nullptr), nullptr);
}

// The home page builds its pages from a registry; a screen reaches the ports given once through its context.
TEST(ScreenRegistry, TheHomePageBuildsItsPagesFromTheRegistry) {
    RegistryFrame f;
    ScreenRegistry screens;
    QByteArray picked;
    screens.add(PageLabel::detection, [&picked](ViewContext& ctx, QWidget* parent) {
        const ViewPorts& ports = ctx.ports();
        if (ports.pickFile) picked = qvtest::run(ports.pickFile()).value_or(QByteArray());
        auto* page = new QWidget(parent);
        page->setObjectName(QStringLiteral("detectionScreen"));
        return page;
    });
    screens.setFallback(&placeholderPage);
    ViewPorts ports;
    ports.pickFile = []() -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray("file"); };
    f.ctx.setPorts(std::move(ports));

    f.state.notifier(viewSizeProvider).setValue(Size{1040, 760});
    HomePage home(f.ctx, screens.pages());
    home.resize(1040, 760);
    home.show();
    ASSERT_TRUE(home.page(PageLabel::dashboard));
    EXPECT_EQ(home.page(PageLabel::dashboard)->objectName(), QStringLiteral("placeholderPage"));
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::detection);
    ASSERT_TRUE(home.page(PageLabel::detection));
    EXPECT_EQ(home.page(PageLabel::detection)->objectName(), QStringLiteral("detectionScreen"));
    EXPECT_EQ(picked, "file");

    // A content overlay's panel is a screen under the value's name, which the home page lays over its pages.
    screens.add(ContentOverlay::invite, [](ViewContext&, QWidget* parent) {
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("invitePanel"));
        return panel;
    });
    ASSERT_TRUE(screens.find(QStringLiteral("invite")));
    EXPECT_EQ(screens.find(ContentOverlay::invite), screens.find(QStringLiteral("invite")));
    EXPECT_EQ(screens.panel(ContentOverlay::notice, f.ctx, nullptr), nullptr);
    home.setOverlayPanels([&screens](ViewContext& c, ContentOverlay o, QWidget* parent) {
        return screens.panel(o, c, parent);
    });
    f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::invite);
    ASSERT_TRUE(home.overlayPanel());
    EXPECT_EQ(home.overlayPanel()->objectName(), QStringLiteral("invitePanel"));
}
