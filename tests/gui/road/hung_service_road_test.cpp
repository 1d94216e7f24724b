// A hung service on the signed-in road: its origin accepts connections and never answers. The user moves
// between the service's pages while their requests wait; each page, the account card's refresh and the
// sign-in show their failure when the client's own time-outs end, and all of them work again once the
// service answers. A service stopped outright, with the client connected over its nodes, is the second road.

#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "pages/home_sidebar.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/supervision_action.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/account/zentorra_account.h"
#include "views/account/zentorra_invite.h"
#include "views/hints/zentorra_tour.h"
#include "views/service/zentorra_message_bar.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_text_field.h"
#include "views/session/zentorra_login_page.h"
#include "views/shop/zentorra_orders.h"
#include "views/shop/zentorra_shop.h"
#include "views/support/zentorra_notice.h"
#include "widgets/buttons.h"
#include "widgets/loaded_list_page.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The client's own limits: no connection within 8 s, or no answer within 20 s of the request.
constexpr int kHungRoadTimeOutMs = 20'000 + 8'000;

struct HungRoad {
    Road& road;
    MainWindow& window;
    HomeSidebar* sidebar;

    void link(HomeLink l) { QTest::mouseClick(sidebar, Qt::LeftButton, {}, sidebar->linkRect(l).center()); }
    void page(PageLabel label) {
        road.state().notifier(contentOverlayProvider).close();
        road.state().notifier(currentPageLabelProvider).setValue(label);
    }
    void openOrders() {
        page(PageLabel::shop);
        if (QWidget* orders = waitShown(window, QStringLiteral("shopOrdersCard")))
            QTest::mouseClick(orders, Qt::LeftButton, {}, orders->rect().center());
    }
    // The shop, loaded again by its title bar's refresh (it keeps what it loaded before otherwise).
    void refreshShop() {
        page(PageLabel::shop);
        if (auto* shop = waitShown<ZentorraShopPage>(window))
            QTest::mouseClick(shop->refreshButton(), Qt::LeftButton);
    }
    // Back from the orders to the shop.
    void closeOrders() {
        if (auto* orders = lastShown<ZentorraOrdersPage>(window))
            for (const char* name : {"zoxBack", "appBarBack"})
                if (QWidget* back = lastShown(*orders, QString::fromLatin1(name))) {
                    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
                    break;
                }
        qvtest::waitUntil([&] { return !lastShown<ZentorraOrdersPage>(window); }, 3000);
    }
    void refreshAccount() {
        page(PageLabel::dashboard);
        if (auto* card = waitShown<ZentorraAccount>(window))
            QTest::mouseClick(card, Qt::LeftButton, {}, card->updateRect().center());
    }
    // A failed load's hint or strip, in the words of the list pages or of the shop.
    bool isFailure(const std::optional<QString>& hint) const {
        const AppLocalizations& l = road.l10n();
        const QString shopPrefix =
            l.ztLoadFailedWith(QStringLiteral("\x01")).section(QLatin1Char('\x01'), 0, 0);
        return hint && (*hint == l.ztLoadFailedPullToRetry() || hint->startsWith(shopPrefix));
    }
    // The shown page of the kind, once its load has ended in a failure (or in what it loaded).
    template <typename Page>::testing::AssertionResult settles(const char* name, bool failed, int withinMs) {
        QString seen = QStringLiteral("(nothing)");
        const bool ok = qvtest::waitUntil(
            [&] {
                Page* p = lastShown<Page>(window);
                if (!p || p->loading()) return false;
                std::optional<QString> hint = p->shownHint();
                // The shop tells a failed first load in its plans' place.
                if (!hint)
                    if (auto* line = lastShown<QLabel>(*p, QStringLiteral("shopError"))) hint = line->text();
                seen = hint.value_or(QStringLiteral("(content)"));
                return isFailure(hint) == failed;
            },
            withinMs);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << " shows " << seen.toStdString();
    }
};

void hungRoadSubmit(ZentorraLoginPage& page, qvtest::StandInService& service) {
    page.findChild<ZentorraTextField*>(QStringLiteral("ztEmail"))->setText(service.email());
    page.findChild<ZentorraTextField*>(QStringLiteral("ztPassword"))->setText(service.password());
    QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("ztSubmit")), Qt::LeftButton);
}

} // namespace

TEST(HungServiceRoad, EveryServicePageSurvivesAHungServiceShowsItsFailureAndRecovers) {
    Road road;
    // One origin: each request then fails after one wait, not one per origin.
    ASSERT_TRUE(road.startService({QStringLiteral("--hosts"), QStringLiteral("1")}))
        << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    ASSERT_TRUE(road.signIn());
    auto* sidebar = waitShown<HomeSidebar>(window, QStringLiteral("homeSidebar"));
    ASSERT_NE(sidebar, nullptr);
    HungRoad hung{road, window, sidebar};

    // The service hangs; the user goes from page to page every second or so, leaving requests behind.
    service.setFaults({{"hang", true}});
    for (int round = 0; round < 3; ++round) {
        hung.refreshShop();
        qvtest::waitUntil([] { return false; }, 1000);
        hung.openOrders();
        qvtest::waitUntil([] { return false; }, 1000);
        hung.closeOrders();
        hung.link(HomeLink::referralRewards);
        qvtest::waitUntil([] { return false; }, 1000);
        hung.link(HomeLink::announcements);
        qvtest::waitUntil([] { return false; }, 1000);
        hung.refreshAccount();
        qvtest::waitUntil([] { return false; }, 1000);
    }

    // Each shows its failure once its wait ends: the shop, refreshed before, at once; the orders, the
    // announcements and the referral page where the user stays; the account card's refresh as a notice.
    hung.page(PageLabel::shop);
    EXPECT_TRUE(hung.settles<ZentorraShopPage>("the shop", true, kHungRoadTimeOutMs + 5000));
    hung.openOrders();
    EXPECT_TRUE(hung.settles<ZentorraOrdersPage>("the orders", true, kHungRoadTimeOutMs + 5000));
    hung.closeOrders();
    hung.link(HomeLink::announcements);
    EXPECT_TRUE(hung.settles<ZentorraNoticePage>("the announcements", true, kHungRoadTimeOutMs + 5000));
    hung.link(HomeLink::referralRewards);
    EXPECT_TRUE(hung.settles<ZentorraInvitePage>("the referral page", true, 3 * kHungRoadTimeOutMs));
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.notices().contains(l.ztUpdateFailedRetry()); }, 5000))
        << road.notices().join(" | ").toStdString();

    // Signed out (nothing of that asks the service), the sign-in fails when its wait ends.
    hung.page(PageLabel::dashboard);
    hung.link(HomeLink::logOut);
    QList<QWidget*> actions;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        QWidget* top = window.overlay()->top();
        actions = top ? top->findChildren<QWidget*>(QStringLiteral("dialogAction")) : QList<QWidget*>{};
        return actions.size() == 2;
    }));
    QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center()); // Exit
    QPointer<ZentorraLoginPage> login = waitShown<ZentorraLoginPage>(window, QStringLiteral("ztLoginPage"));
    ASSERT_TRUE(login);
    hungRoadSubmit(*login, service);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggingIn; }, 5000));
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedOut; },
        kHungRoadTimeOutMs + 5000));
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->messageBar()->text().isEmpty()) << "the sign-in says why it failed";

    // The service answers again: the sign-in, every page and the refresh work.
    service.setFaults({{"hang", false}});
    hungRoadSubmit(*login, service);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const std::optional<Profile> current = state.read(currentProfileProvider);
            return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedIn && current &&
                   isZentorraProfile(*current) && !state.read(zentorraImportingProvider);
        },
        20000));
    hung.refreshShop();
    EXPECT_TRUE(hung.settles<ZentorraShopPage>("the shop", false, 15000));
    hung.openOrders();
    EXPECT_TRUE(hung.settles<ZentorraOrdersPage>("the orders", false, 15000));
    hung.closeOrders();
    hung.link(HomeLink::referralRewards);
    EXPECT_TRUE(hung.settles<ZentorraInvitePage>("the referral page", false, 15000));
    hung.link(HomeLink::announcements);
    EXPECT_TRUE(hung.settles<ZentorraNoticePage>("the announcements", false, 15000));
    hung.refreshAccount();
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.notices().contains(l.ztSubscriptionUpdated()); }, 15000))
        << road.notices().join(" | ").toStdString();
    hung.page(PageLabel::dashboard);
}

// A service that is stopped outright (as by SIGSTOP): every connection to its origins and its proxy nodes
// comes about and nothing ever answers, not even a TLS handshake. Signed in and connected over the
// service's subscription, with the first tour offered, the client lives past the time-outs of what then
// waits (the keepalive probe through the proxy, which ends in the service's node; the account card's
// refresh over the three origins) and works again once the service goes on.
TEST(HungServiceRoad, AConnectedClientLivesThroughAStoppedServiceAndWorksOnceItGoesOn) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    qvtest::StandInService& service = road.service();
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    auto* sidebar = waitShown<HomeSidebar>(window, QStringLiteral("homeSidebar"));
    ASSERT_NE(sidebar, nullptr);
    HungRoad hung{road, window, sidebar};

    QWidget* connect = waitShown<QWidget>(window, QStringLiteral("connectButton"));
    ASSERT_NE(connect, nullptr);
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(proxyStateProvider).isStart; }, 15000));
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            for (ZentorraTourLayer* tour : window.findChildren<ZentorraTourLayer*>())
                if (!tour->isClosing() && tour->isVisible()) return true;
            return false;
        },
        10000))
        << "the first connection offers the tour";
    road.context().overlay()->closeAll();

    service.setFaults({{"freeze", true}});
    const int noticesBefore = int(road.notices().size());
    hung.refreshAccount();
    // The keepalive's first probe after the connect ends in the stopped node at its own time-out (the bound
    // leaves a loaded machine one more tick).
    const SetupSession& session = road.setupActions().session;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return session.keepaliveFailures > 0 && !session.probeBusy; },
        int(2 * SupervisionAction::kKeepaliveMs + SupervisionAction::kProbeTimeoutMs + 20'000)))
        << "the keepalive probe did not end";
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return road.notices().mid(noticesBefore).contains(l.ztUpdateFailedRetry()); },
                          3 * kHungRoadTimeOutMs))
        << road.notices().join(" | ").toStdString();
    EXPECT_TRUE(state.read(proxyStateProvider).isStart) << "the connection stays";

    // The service goes on: the account card's refresh works again.
    service.setFaults({{"freeze", false}});
    const int noticesThawed = int(road.notices().size());
    hung.refreshAccount();
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return road.notices().mid(noticesThawed).contains(l.ztSubscriptionUpdated()); }, 30000))
        << road.notices().join(" | ").toStdString();
}
