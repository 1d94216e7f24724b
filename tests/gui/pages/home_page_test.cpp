#include "app_element_host.h"
#include "base/service_labels.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "manager/app_state_manager.h"
#include "pages/home_bottom_bar.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/shell_state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/service/zentorra_overlay.h"
#include "views/support/zentorra_cs.h"
#include "views/support/zentorra_notice.h"
#include "widgets/home_labels.h"
#include "widgets/keep_scope.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

using namespace qv;

namespace {

struct Frame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QMap<PageLabel, int> built;
    std::unique_ptr<HomePage> home;
    explicit Frame(int width = 1040) {
        resize(width);
        home = std::make_unique<HomePage>(ctx, [this](ViewContext& c, PageLabel l, QWidget* parent) {
            ++built[l];
            return placeholderPage(c, l, parent);
        });
        home->resize(width, 760);
        home->show();
    }
    void resize(int width) {
        state.notifier(viewSizeProvider).setValue(Size{double(width), 760});
        if (home) home->resize(width, 760);
    }
    void go(PageLabel l) { state.notifier(currentPageLabelProvider).setValue(l); }
    HomeSidebar* sidebar() const { return home->findChild<HomeSidebar*>(QStringLiteral("homeSidebar")); }
    HomeBottomBar* bar() const { return home->findChild<HomeBottomBar*>(QStringLiteral("homeBottomBar")); }
};

} // namespace

TEST(HomePage, WidthPicksSidebarWithPageNavigatorsOrBottomBar) {
    Frame f(601);
    EXPECT_TRUE(f.sidebar()->isVisible());
    EXPECT_FALSE(f.bar()->isVisible());
    ASSERT_TRUE(f.home->page(PageLabel::dashboard));
    EXPECT_TRUE(f.home->pageNavigator(PageLabel::dashboard));
    EXPECT_EQ(f.state.read(sideWidthProvider), f.home->findChild<HomeSidebar*>()->sideWidth());

    f.resize(600);
    EXPECT_FALSE(f.sidebar()->isVisible());
    EXPECT_TRUE(f.bar()->isVisible());
    ASSERT_TRUE(f.home->page(PageLabel::dashboard));
    EXPECT_FALSE(f.home->pageNavigator(PageLabel::dashboard));
    EXPECT_EQ(f.state.read(sideWidthProvider), 0);
}

TEST(HomePage, FollowsThePageLabelKeepingOnlyKeptPages) {
    Frame f;
    EXPECT_EQ(f.built[PageLabel::dashboard], 1);
    f.go(PageLabel::detection);
    EXPECT_EQ(f.home->shownLabel(), PageLabel::detection);
    EXPECT_TRUE(f.home->page(PageLabel::detection)->isVisible());
    f.go(PageLabel::dashboard); // the dashboard is rebuilt each time it is shown
    f.go(PageLabel::detection); // the detection page is kept
    f.go(PageLabel::dashboard);
    EXPECT_EQ(f.built[PageLabel::dashboard], 3);
    EXPECT_EQ(f.built[PageLabel::detection], 1);
    // Each page lies in a scope that says whether it stays out of view; what was pushed over a kept page
    // stays with it.
    QWidget* detection = f.home->page(PageLabel::detection);
    auto* scope = qobject_cast<KeepScope*>(f.home->pageNavigator(PageLabel::detection)->parentWidget());
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->keep());
    EXPECT_TRUE(detection->isHidden() || !detection->isVisible());
    f.go(PageLabel::detection);
    auto pushed = f.home->pageNavigator(PageLabel::detection)->push(new QLabel(QStringLiteral("over it")));
    f.go(PageLabel::dashboard);
    f.go(PageLabel::detection);
    EXPECT_EQ(f.home->pageNavigator(PageLabel::detection)->depth(), 2);
    EXPECT_EQ(f.home->page(PageLabel::detection), detection);
    f.go(PageLabel::dashboard);

    // A page outside the current items moves nothing and builds nothing.
    f.go(PageLabel::logs);
    EXPECT_EQ(f.home->shownLabel(), PageLabel::dashboard);
    EXPECT_EQ(f.built.value(PageLabel::logs), 0);
    EXPECT_EQ(f.state.read(navigationStateProvider).currentIndex, 0);
    // Proxies are offered only with a profile or a group, so the sidebar never offers it here.
    for (const NavigationItem& i : f.state.read(navigationStateProvider).navigationItems)
        EXPECT_NE(i.label, PageLabel::proxies);
}

// Behind a hidden window only the shown page stays, with what was pushed over it; the others are built
// again when they are next shown, in either layout.
TEST(HomePage, ReleasingHiddenPagesKeepsTheShownOneAndBuildsTheOthersAgain) {
    for (const int width : {1040, 420}) {
        SCOPED_TRACE(width);
        Frame f(width);
        f.go(PageLabel::detection);
        f.go(PageLabel::support);
        f.go(PageLabel::tools);
        QPointer<QWidget> tools = f.home->page(PageLabel::tools);
        QPointer<QWidget> detection = f.home->page(PageLabel::detection);
        ASSERT_TRUE(tools && detection && f.home->page(PageLabel::support));
        Navigator* nav = f.home->pageNavigator(PageLabel::tools);
        std::optional<QCoro::Task<std::optional<QVariant>>> pushed;
        if (nav) pushed.emplace(nav->push(new QLabel(QStringLiteral("detail"))));

        f.home->releaseHiddenPages();
        EXPECT_FALSE(detection); // deleted at once
        EXPECT_FALSE(f.home->page(PageLabel::detection));
        EXPECT_FALSE(f.home->page(PageLabel::support));
        EXPECT_EQ(f.home->page(PageLabel::tools), tools.data());
        EXPECT_TRUE(tools->isVisible());
        if (nav) {
            EXPECT_EQ(nav->depth(), 2);
        }

        f.go(PageLabel::detection);
        EXPECT_EQ(f.built[PageLabel::detection], 2);
        ASSERT_TRUE(f.home->page(PageLabel::detection));
        EXPECT_TRUE(f.home->page(PageLabel::detection)->isVisible());
        EXPECT_EQ(f.home->shownLabel(), PageLabel::detection);
        EXPECT_EQ(f.home->page(PageLabel::tools), tools.data());
        EXPECT_EQ(f.built[PageLabel::tools], 1);
    }
}

TEST(HomePage, SidebarAndBottomBarChoosePages) {
    Frame f;
    const auto& items = f.state.read(navigationStateProvider).navigationItems;
    ASSERT_EQ(items.size(), 5); // dashboard, shop, detection, support, tools
    QTest::mouseClick(f.sidebar(), Qt::LeftButton, {}, f.sidebar()->rowRect(3).center());
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::support);
    QSignalSpy links(f.home.get(), &HomePage::linkActivated);
    QTest::mouseClick(f.sidebar(), Qt::LeftButton, {}, f.sidebar()->linkRect(HomeLink::logOut).center());
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links[0][0].value<HomeLink>(), HomeLink::logOut);

    f.resize(420);
    QTest::mouseClick(f.bar(), Qt::LeftButton, {}, f.bar()->destinationRect(4).center());
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::tools);
    EXPECT_EQ(f.home->shownLabel(), PageLabel::tools);
}

TEST(HomePage, BackPopsThePagesOwnNavigatorFirst) {
    Frame f;
    Navigator* nav = f.home->pageNavigator(PageLabel::dashboard);
    ASSERT_TRUE(nav);
    EXPECT_FALSE(f.home->back()); // at its first route: the caller hides or exits
    auto pushed = nav->push(new QLabel(QStringLiteral("detail")));
    auto pushed2 = nav->push(new QLabel(QStringLiteral("deeper")));
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_TRUE(f.home->back());
    EXPECT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 2; }));
    EXPECT_TRUE(pushed2.isReady());
    // Choosing the page again from the sidebar returns it to its first route.
    f.home->selectFromSidebar(PageLabel::dashboard);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(pushed.isReady());
}

// One place is marked at a time: while a panel covers the content area, its link is marked and the row of the
// page under it is not; closing the panel marks the row again.
TEST(HomePage, AnOpenPanelIsTheOnlySelectionOfTheSidebar) {
    Frame f;
    HomeSidebar* sidebar = f.sidebar();
    ASSERT_NE(sidebar, nullptr);
    const QColor selected = f.theme.color(SchemeRole::secondaryContainer);
    const auto marked = [&](const QRect& r) {
        const QColor c = sidebar->grab().toImage().pixelColor(r.right() - 14, r.center().y());
        return std::abs(c.red() - selected.red()) <= 2 && std::abs(c.green() - selected.green()) <= 2 &&
               std::abs(c.blue() - selected.blue()) <= 2;
    };
    const QRect row = sidebar->rowRect(0);
    const QRect invite = sidebar->linkRect(HomeLink::referralRewards);
    const QRect notice = sidebar->linkRect(HomeLink::announcements);
    EXPECT_TRUE(marked(row));
    EXPECT_FALSE(marked(invite));

    auto& overlay = f.state.notifier(contentOverlayProvider);
    const std::pair<ContentOverlay, QRect> open[] = {{ContentOverlay::invite, invite},
                                                     {ContentOverlay::notice, notice},
                                                     {ContentOverlay::userCenter, QRect()}};
    for (const auto& [value, link] : open) {
        overlay.setValue(value);
        EXPECT_FALSE(marked(row)) << int(value);
        if (!link.isNull()) {
            EXPECT_TRUE(marked(link)) << int(value);
        }
    }
    overlay.setValue(ContentOverlay::none);
    EXPECT_TRUE(marked(row));
    EXPECT_FALSE(marked(notice));
}

// The wide layout lays the open overlay's panel over the content area in a navigator of its own, beside a
// sidebar that stays usable; the bottom-bar layout shows none, and a value without a panel shows the page.
TEST(HomePage, ContentOverlayLaysItsPanelOverTheContentArea) {
    Frame f;
    QMap<ContentOverlay, int> made;
    f.home->setOverlayPanels([&](ViewContext& c, ContentOverlay o, QWidget* parent) -> QWidget* {
        if (o == ContentOverlay::cs) return nullptr;
        ++made[o];
        auto* panel = new QWidget(parent);
        panel->setObjectName(QStringLiteral("panel_") + QString::number(int(o)));
        zoxAppBar(c, panel, QStringLiteral("Panel"));
        return panel;
    });
    auto& overlay = f.state.notifier(contentOverlayProvider);
    QWidget* content = f.home->findChild<QWidget*>(QStringLiteral("homeContent"));
    EXPECT_FALSE(f.home->overlayPanel());

    // The referral link opens the invite panel, which covers exactly the content area.
    QTest::mouseClick(f.sidebar(), Qt::LeftButton, {},
                      f.sidebar()->linkRect(HomeLink::referralRewards).center());
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::invite);
    ASSERT_TRUE(f.home->overlayPanel());
    EXPECT_EQ(f.home->overlayPanel()->objectName(), "panel_1");
    Navigator* nav = f.home->overlayNavigator();
    EXPECT_EQ(nav->parentWidget(), content);
    EXPECT_EQ(nav->geometry(), content->rect());
    EXPECT_TRUE(f.home->overlayPanel()->isVisible());
    QWidget* top = content->childAt(content->rect().center());
    EXPECT_TRUE(top == nav || nav->isAncestorOf(top)); // above the page

    // A page the panel opens lies on the panel's navigator: back goes back, then closes the panel.
    auto pushed = nav->push(new QLabel(QStringLiteral("orders")));
    EXPECT_TRUE(f.home->back());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !nav->canPop(); }));
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::invite);
    QTest::mouseClick(f.home->overlayPanel()->findChild<QAbstractButton*>("zoxBack"), Qt::LeftButton);
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.home->overlayNavigator(); }));

    // The announcements link opens its panel; a page chosen in the sidebar closes it.
    QTest::mouseClick(f.sidebar(), Qt::LeftButton, {},
                      f.sidebar()->linkRect(HomeLink::announcements).center());
    ASSERT_TRUE(f.home->overlayPanel());
    EXPECT_EQ(f.home->overlayPanel()->objectName(), "panel_4");
    overlay.setValue(ContentOverlay::userCenter); // one panel at a time
    EXPECT_EQ(f.home->overlayPanel()->objectName(), "panel_2");
    QTest::mouseClick(f.sidebar(), Qt::LeftButton, {}, f.sidebar()->rowRect(2).center());
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    EXPECT_EQ(f.home->shownLabel(), PageLabel::detection);
    EXPECT_FALSE(f.home->overlayPanel());

    // The bottom-bar layout shows no panel; back in the sidebar layout the open one shows again.
    overlay.setValue(ContentOverlay::userCenter);
    f.resize(420);
    EXPECT_FALSE(f.home->overlayPanel());
    f.resize(1040);
    ASSERT_TRUE(f.home->overlayPanel());
    EXPECT_TRUE(f.home->overlayNavigator()->isVisible());
    EXPECT_EQ(made[ContentOverlay::userCenter], 3);

    // No panel registered: the page stays in view.
    overlay.setValue(ContentOverlay::cs);
    EXPECT_FALSE(f.home->overlayPanel());
    EXPECT_TRUE(f.home->page(PageLabel::detection)->isVisible());
}

// A newer version found by the silent check names itself on the update link, which stands out; an unread
// notice puts a dot on the announcements link and on the bottom bar's tools icon. Both go when they end.
TEST(HomePage, TheNavigationShowsANewerVersionAndUnreadNotices) {
    Frame f;
    HomeSidebar* side = f.sidebar();
    const auto part = [](QWidget* w, const QRect& r) { return w->grab(r).toImage(); };
    const QRect update = side->linkRect(HomeLink::checkUpdate);
    const QRect notices = side->linkRect(HomeLink::announcements);
    const QImage plainUpdate = part(side, update), plainNotices = part(side, notices);
    EXPECT_EQ(side->linkText(HomeLink::checkUpdate), QStringLiteral("Check for updates"));

    auto& version = f.state.notifier(zentorraUpdateVersionProvider);
    version.setValue(QStringLiteral("v1.5.0"));
    EXPECT_EQ(side->linkText(HomeLink::checkUpdate), QStringLiteral("Version v1.5.0 available"));
    // The highlight fills the link behind its text, up to its right end.
    const QImage found = part(side, update);
    EXPECT_NE(found.pixelColor(found.width() - 4, found.height() / 2),
              plainUpdate.pixelColor(plainUpdate.width() - 4, plainUpdate.height() / 2));
    EXPECT_EQ(side->linkRect(HomeLink::announcements), notices); // nothing moves
    version.setValue(std::nullopt);
    EXPECT_EQ(side->linkText(HomeLink::checkUpdate), QStringLiteral("Check for updates"));
    EXPECT_EQ(part(side, update), plainUpdate);

    auto& unread = f.state.notifier(zentorraNoticeUnreadProvider);
    unread.setValue(true);
    EXPECT_NE(part(side, notices), plainNotices);
    f.resize(420);
    HomeBottomBar* bar = f.bar();
    const auto& items = f.state.read(navigationStateProvider).navigationItems;
    ASSERT_EQ(items.last().label, PageLabel::tools);
    const QRect tools = bar->iconRect(int(items.size()) - 1).adjusted(-4, -4, 4, 4);
    const QImage dotted = part(bar, tools);
    unread.setValue(false);
    EXPECT_NE(part(bar, tools), dotted);
    f.resize(1040);
    EXPECT_EQ(part(f.sidebar(), notices), plainNotices);
}

// A second tap on support while it is shown and no panel is open loads the support page again; a tap that
// comes to support, or closes a panel over it, only shows it.
TEST(HomePage, ARepeatedTapOnSupportReloadsTheSupportPage) {
    Frame f;
    const auto tick = [&] { return f.state.read(zentorraCsReloadTickProvider); };
    const auto tapSupport = [&] {
        const auto& items = f.state.read(navigationStateProvider).navigationItems;
        for (int i = 0; i < int(items.size()); ++i)
            if (items[i].label == PageLabel::support)
                QTest::mouseClick(f.sidebar(), Qt::LeftButton, {}, f.sidebar()->rowRect(i).center());
    };
    const int start = tick();
    tapSupport();
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::support);
    EXPECT_EQ(tick(), start);
    tapSupport();
    EXPECT_EQ(tick(), start + 1);
    f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::invite);
    tapSupport();
    EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    EXPECT_EQ(tick(), start + 1);
    tapSupport();
    EXPECT_EQ(tick(), start + 2);
    // Another page tapped again reloads nothing.
    f.home->selectFromSidebar(PageLabel::tools);
    f.home->selectFromSidebar(PageLabel::tools);
    EXPECT_EQ(tick(), start + 2);
}

TEST(HomeLabels, NamesFollowTheBarOrTheSidebar) {
    struct Case {
        PageLabel label;
        const char* bar;
        const char* side;
    };
    for (const Case& c :
         {Case{PageLabel::dashboard, "Home", "Home"}, Case{PageLabel::shop, "Plans", "Buy Plan"},
          Case{PageLabel::proxies, "Lines", "Switch line"}, Case{PageLabel::support, "Support", "Live chat"},
          Case{PageLabel::tools, "Me", "Account & settings"}, Case{PageLabel::logs, "Logs", "Logs"}}) {
        EXPECT_EQ(zentorraNavLabel(c.label, false), QString::fromUtf8(c.bar));
        EXPECT_EQ(zentorraNavLabel(c.label, true), QString::fromUtf8(c.side));
    }
    EXPECT_EQ(zentorraGroupTypeLabel(QStringLiteral("URLTest")), "Auto (fastest)");
    EXPECT_EQ(zentorraGroupTypeLabel(QStringLiteral("Smart")), "Smart");
    EXPECT_EQ(zentorraModeLabel(Mode::rule), "Smart routing");
}

TEST(HomePage, PageChangesSlideOnlyInTheMobileLayoutWhenAsked) {
    struct Case {
        int width;
        bool animate;
        bool slides;
    };
    for (const Case& c : {Case{420, true, true}, Case{420, false, false}, Case{1040, true, false}}) {
        Frame f(c.width);
        f.state.notifier(appSettingProvider).update([&](const AppSettingProps& s) {
            AppSettingProps next = s;
            next.isAnimateToPage = c.animate;
            return next;
        });
        QPointer<QWidget> before = f.home->page(PageLabel::dashboard);
        f.go(PageLabel::detection);
        // What slides is the page's scope, which holds the page or its navigator.
        QWidget* holder = f.home->page(PageLabel::detection);
        while (holder && !qobject_cast<KeepScope*>(holder))
            holder = holder->parentWidget();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->x() != 0, c.slides) << c.width << c.animate;
        EXPECT_TRUE(qvtest::waitUntil([&] { return holder->x() == 0; }, 5000));
        if (c.slides) {
            EXPECT_TRUE(qvtest::waitUntil([&] { return !before; }, 5000)); // the dashboard is not kept
        }
    }
}

TEST(HomePage, ShortSidebarScrollsItsMiddlePartBetweenHeaderAndLogOut) {
    Frame f;
    f.home->resize(1040, 420);
    HomeSidebar* side = f.sidebar();
    const QRect check = side->linkRect(HomeLink::checkUpdate);
    const QRect out = side->linkRect(HomeLink::logOut);
    ASSERT_GT(check.bottom(), out.top()); // hidden under the bottom part
    QSignalSpy links(side, &HomeSidebar::linkChosen);
    QTest::mouseClick(side, Qt::LeftButton, {}, out.center());
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links[0][0].value<HomeLink>(), HomeLink::logOut); // the bottom part wins
    QWheelEvent wheel(QPointF(90, 200), side->mapToGlobal(QPointF(90, 200)), {}, QPoint(0, -1200),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(side, &wheel);
    const QRect scrolled = side->linkRect(HomeLink::checkUpdate);
    EXPECT_LT(scrolled.bottom(), side->linkRect(HomeLink::logOut).top());
    QTest::mouseClick(side, Qt::LeftButton, {}, scrolled.center());
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links[1][0].value<HomeLink>(), HomeLink::checkUpdate);
}

// In every language the sidebar is as wide as the longest label of all catalogues needs (so a change of
// language moves nothing), no row's label is cut or drawn smaller than the others, and a link wider still
// takes two lines.
TEST(HomePage, SidebarLabelsShowWholeInEveryLanguage) {
    std::optional<int> width;
    TextAudit::setEnabled(true);
    for (const char* tag : {"en", "ja", "ru", "zh_CN", "zh_Hant"}) {
        AppLocalizations::load(*getLocaleForString(QString::fromLatin1(tag)));
        Frame f(900);
        HomeSidebar* side = f.sidebar();
        if (!width) width = side->sideWidth();
        EXPECT_EQ(side->sideWidth(), *width) << tag;
        EXPECT_EQ(side->width(), *width) << tag;
        EXPECT_GE(*width, HomeSidebar::kMinWidth);
        // With a newer version known, its link names it whole too.
        for (const std::optional<QString>& found :
             {std::optional<QString>(), std::optional<QString>("v1.12.10")}) {
            f.state.notifier(zentorraUpdateVersionProvider).setValue(found);
            TextAudit::take();
            side->grab();
            const QList<DrawnText> texts = TextAudit::take();
            EXPECT_GE(texts.size(), 10) << tag;
            for (const DrawnText& t : texts)
                EXPECT_FALSE(t.elided())
                    << tag << ": " << t.text.toStdString() << " drawn as " << t.shown.toStdString();
        }
    }
    TextAudit::setEnabled(false);
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
    // The links sit one under the other, a two-line one taller.
    Frame f(900);
    HomeSidebar* side = f.sidebar();
    EXPECT_LE(side->linkRect(HomeLink::updateSubscription).bottom(),
              side->linkRect(HomeLink::referralRewards).top());
    EXPECT_LE(side->linkRect(HomeLink::referralRewards).bottom(),
              side->linkRect(HomeLink::announcements).top());
}
