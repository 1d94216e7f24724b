// The account's roads end to end against the stand-in service: the whole client in one process, offscreen,
// over the built stand-in core. A reset subscription link is imported again and later updates work; "Update
// subscription" on the profiles page updates the service's profile over the service's own origins (their
// own authority trusted); a user's profile on a loopback server that shares an origin's host is fetched from
// its own port and nothing of it reaches the service; an online payment whose page no browser opens offers
// its address and QR code and still ends when paid; the diagnostic report names the platform it runs on.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/service/browsing_port.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "views/service/zentorra_text_field.h"
#include "views/shop/zentorra_payment.h"
#include "views/shop/zentorra_shop.h"
#include "views/tools/tools_view.h"
#include "widgets/buttons.h"
#include "widgets/list_item.h"
#include "widgets/view_context.h"
#include "zentorra/session/zentorra_subscription.h"
#include "zentorra/support/support_port.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

using Json = qvtest::StandInService::Json;

std::optional<Profile> accountRoadServiceProfile(StateContainer& state) {
    for (const Profile& p : state.read(profilesProvider))
        if (isZentorraProfile(p)) return p;
    return std::nullopt;
}

// The statuses of the subscription downloads the service answered since its log was last cleared.
QList<int> accountRoadSubscribeStatuses(qvtest::StandInService& service) {
    QList<int> out;
    for (const Json& r : service.requests())
        if (r.value("path", "").find("/api/v1/client/subscribe") != std::string::npos)
            out << r.value("status", 0);
    return out;
}

void accountRoadClick(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void accountRoadTapSync(ProfilesView* page, ProfileId id) {
    const int row = page->grid()->rowOf(id);
    ASSERT_GE(row, 0);
    const std::optional<QRect> sync = page->grid()->partRect(row, ProfilesGrid::Part::sync);
    ASSERT_TRUE(sync);
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, sync->center());
}

} // namespace

TEST(AccountRoad, AResetSubscriptionIsImportedFromTheNewLinkAndTheNextUpdateWorks) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    ASSERT_TRUE(road.signIn());
    const Profile before = *accountRoadServiceProfile(state);

    // The account page's reset, confirmed.
    ToolsView* hub = road.showHub();
    ASSERT_TRUE(hub);
    hub->entry(QStringLiteral("userCenterItem"))->tap();
    QWidget* reset = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (reset = qvtest::shownChild(window, QStringLiteral("userCenterReset"))) != nullptr; },
        10000));
    accountRoadClick(reset);
    QWidget* yes = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        QWidget* dialog = qvtest::shownChild(window, QStringLiteral("resetSubscriptionDialog"));
        return dialog && (yes = qvtest::shownChild(*dialog, QStringLiteral("confirmYes")));
    }));
    service.clearRequests();
    accountRoadClick(yes);

    // The profile comes from the new link: one service profile, current, with another URL.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const std::optional<Profile> now = accountRoadServiceProfile(state);
            return now && now->url != before.url && !state.read(zentorraImportingProvider) &&
                   road.notices().contains(l.ztSubscriptionResetFetching());
        },
        15000))
        << "subscription downloads: " << accountRoadSubscribeStatuses(service).size();
    EXPECT_EQ(accountRoadSubscribeStatuses(service), QList<int>{200}) << "one download, of the new link";
    const Profile after = *accountRoadServiceProfile(state);
    EXPECT_EQ(state.read(currentProfileIdProvider), std::optional<qint64>(after.id.value()));
    int serviceProfiles = 0;
    for (const Profile& p : state.read(profilesProvider))
        serviceProfiles += isZentorraProfile(p) ? 1 : 0;
    EXPECT_EQ(serviceProfiles, 1);

    // Back on the hub, a later update of the new profile from its card works.
    QWidget* back = nullptr;
    for (const char* name : {"zoxBack", "appBarBack", "scaffoldBack"})
        if (!back) back = qvtest::shownChild(window, QString::fromLatin1(name));
    accountRoadClick(back);
    ProfilesView* page = road.openProfilesPage(1);
    ASSERT_TRUE(page);
    service.clearRequests();
    accountRoadTapSync(page, after.id);
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            return !accountRoadSubscribeStatuses(service).isEmpty() &&
                   !state.read(isUpdatingProvider(after.updatingKey()));
        },
        15000));
    EXPECT_EQ(accountRoadSubscribeStatuses(service), QList<int>{200});
    EXPECT_FALSE(
        qvtest::waitUntil([&] { return road.notices().contains(l.ztUpdateSubscriptionFailed()); }, 200))
        << road.notices().join(" | ").toStdString();
}

TEST(AccountRoad, UpdatingAllProfilesUpdatesTheServicesOwnOverItsTrustedOrigins) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    qvtest::StandInService& service = road.service();
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const Profile before = *accountRoadServiceProfile(state);
    ProfilesView* page = road.openProfilesPage(1);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->updateAllButton());

    service.clearRequests();
    accountRoadClick(page->updateAllButton());
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const std::optional<Profile> now = accountRoadServiceProfile(state);
            return now && now->lastUpdateDate != before.lastUpdateDate &&
                   !state.read(isUpdatingProvider(before.updatingKey()));
        },
        15000))
        << "the service's profile was updated";
    EXPECT_EQ(accountRoadSubscribeStatuses(service), QList<int>{200});
    // Nothing failed, so no summary of failures comes up.
    EXPECT_FALSE(
        qvtest::waitUntil([&] { return qvtest::shownChild(window, QStringLiteral("rootDialog")); }, 300));
}

TEST(AccountRoad, AProfileOnAServiceOriginsHostIsFetchedFromItsOwnPortAndNothingOfItReachesTheService) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    // The user's own subscription server listens on 127.0.0.1, the host of the service's first origin.
    QHttpServer foreign;
    QList<QByteArray> foreignDeviceHeaders;
    int foreignServed = 0;
    foreign.route("/road/foreign", [&](const QHttpServerRequest& request) {
        ++foreignServed;
        foreignDeviceHeaders << request.value("X-OB-Device");
        return QByteArray("proxies:\n  - {name: mine, type: socks5, server: 127.0.0.1, port: 1}\n"
                          "rules:\n  - MATCH,DIRECT\n");
    });
    const quint16 foreignPort = foreign.listen(QHostAddress::LocalHost);
    ASSERT_NE(foreignPort, 0);
    ASSERT_EQ(QUrl(service.origin(0)).host(), QStringLiteral("127.0.0.1"));
    const QString foreignUrl =
        QStringLiteral("http://127.0.0.1:%1/road/foreign?token=mine-0123456789").arg(foreignPort);

    Profile mine = Profile::normal(QStringLiteral("mine"), foreignUrl);
    mine.autoUpdate = false;
    writeFile(appPath().getProfilePath(mine.id), "proxies: []\nrules:\n  - MATCH,DIRECT\n");
    qvtest::run(db::database().restore({mine}, {}, {}, {}, {}));
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    ASSERT_TRUE(road.signIn());
    const auto stored = [&]() -> std::optional<Profile> {
        for (const Profile& p : state.read(profilesProvider))
            if (p.id == mine.id) return p;
        return std::nullopt;
    };
    ASSERT_TRUE(stored()) << "the import keeps the user's own profile";
    EXPECT_FALSE(isZentorraProfile(*stored()));

    // Its card refresh, then "Update subscription", each fetch it from its own server.
    ProfilesView* page = road.openProfilesPage(2);
    ASSERT_TRUE(page);
    accountRoadTapSync(page, mine.id);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return foreignServed == 1 && !state.read(isUpdatingProvider(mine.updatingKey())); }, 15000));
    accountRoadClick(page->updateAllButton());
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return foreignServed == 2 && !state.read(isUpdatingProvider(mine.updatingKey())); }, 15000));
    EXPECT_FALSE(qvtest::waitUntil(
        [&] {
            return road.notices().contains(l.ztUpdateSubscriptionFailed()) ||
                   qvtest::shownChild(window, QStringLiteral("rootDialog"));
        },
        300))
        << road.notices().join(" | ").toStdString();
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->url, foreignUrl);

    // Nothing of it went to the service, and the service's device header never went to it.
    for (const Json& r : service.requests())
        EXPECT_EQ(r.value("path", "").find("/road/foreign"), std::string::npos) << r.dump();
    EXPECT_EQ(foreignDeviceHeaders, (QList<QByteArray>{QByteArray(), QByteArray()}));
}

TEST(AccountRoad, APaymentPageNoBrowserOpensOffersItsAddressAndQrCodeAndTheWaitEndsWhenItIsPaid) {
    Road road;
    ASSERT_TRUE(road.startService({QStringLiteral("--plan"), QStringLiteral("none")}))
        << road.service().error().toStdString();
    qvtest::StandInService& service = road.service();
    // No browser on this desktop: the opener fails as xdg-open does then.
    const QString opener = road.home.file("no-browser");
    writeFile(opener, "#!/bin/sh\nexit 3\n");
    ASSERT_TRUE(QFile(opener).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    auto port = road.install(std::make_shared<qvtest::BrowsingPort>(state, opener));
    Subscription keepProfiles = state.listen(profilesProvider, [](const QList<Profile>&) {});

    // Signed in without a plan, the guidance's onboarding sheet is set aside.
    ASSERT_TRUE(road.signInWithoutPlan());

    // The shop's second plan, monthly, paid online.
    state.notifier(currentPageLabelProvider).setValue(PageLabel::shop);
    ZentorraShopPage* shop = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            shop = qvtest::shownChild<ZentorraShopPage>(window);
            return shop && shop->grid() && shop->grid()->cards().size() >= 2;
        },
        10000));
    const ZentorraPlan plan = shop->plans().at(1);
    accountRoadClick(shop->grid()->cards().at(1)->findChild<QWidget*>(QStringLiteral("planBuy")));
    QWidget* period = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        if (QWidget* sheet = qvtest::shownChild(window, QStringLiteral("periodSheet")))
            for (QWidget* card : sheet->findChildren<QWidget*>(QStringLiteral("periodCard")))
                if (card->property("period").toString() == QStringLiteral("month_price"))
                    period = card->findChild<QWidget*>(QStringLiteral("periodBuy"));
        return period != nullptr;
    }));
    accountRoadClick(period);
    ZentorraPayTile* online = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            if (QWidget* sheet = qvtest::shownChild(window, QStringLiteral("zentorraPaymentSheet")))
                for (ZentorraPayTile* tile : sheet->findChildren<ZentorraPayTile*>())
                    if (tile->label() == l.ztOnlinePayment()) online = tile;
            return online != nullptr;
        },
        10000));
    accountRoadClick(online);

    // The wait says the page is not open and offers the address: copied, and as a QR code.
    QWidget* wait = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (wait = qvtest::shownChild(window, QStringLiteral("zentorraPaymentWait"))); }, 10000));
    ASSERT_EQ(port->opened.size(), 1);
    const QString address = port->opened[0].toString(QUrl::FullyEncoded);
    EXPECT_TRUE(port->opened[0].path().startsWith(u"/pay/"));
    auto* hint = qvtest::shownChild<QLabel>(*wait, QStringLiteral("payWaitHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), l.ztPaymentPageNotOpenedHint());
    auto* field = qvtest::shownChild<ZentorraTextField>(*wait, QStringLiteral("payAddress"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), address);
    QGuiApplication::clipboard()->clear();
    accountRoadClick(qvtest::shownChild(*wait, QStringLiteral("payCopyAddress")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    accountRoadClick(qvtest::shownChild(*wait, QStringLiteral("payShowQr")));
    ZentorraQrCode* code = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (code = qvtest::shownChild<ZentorraQrCode>(*wait)); }));
    EXPECT_EQ(code->content(), address);
    EXPECT_FALSE(code->modules().isEmpty());

    // The copied address opened elsewhere (a phone's browser) pays the order; the wait, still asking,
    // ends, and the plan's subscription comes in.
    QNetworkAccessManager elsewhere;
    QNetworkRequest open{QUrl(QGuiApplication::clipboard()->text())};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(service.caFile()));
    open.setSslConfiguration(tls);
    QNetworkReply* paid = elsewhere.get(open);
    ASSERT_TRUE(qvtest::waitUntil([&] { return paid->isFinished(); }, 10000));
    EXPECT_EQ(paid->error(), QNetworkReply::NoError) << paid->errorString().toStdString();
    paid->deleteLater();
    ASSERT_TRUE(road.waitForBoughtPlan(plan.id));
    EXPECT_EQ(port->opened.size(), 1);
}

TEST(AccountRoad, TheDiagnosticReportSentToSupportNamesThePlatformItRunsOnAndReachesThePanel) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    MainWindow& window = road.window();
    SupportPort* support = road.context().ports().support;
    ASSERT_NE(support, nullptr);
    const qsizetype ticketsBefore = qvtest::run(support->loadTickets()).value().size();

    // The hub's "Report an issue" sheet, sent.
    ToolsView* hub = road.showHub();
    ASSERT_TRUE(hub);
    hub->entry(QStringLiteral("feedbackItem"))->tap();
    QWidget* sheet = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (sheet = qvtest::shownChild(window, QStringLiteral("feedbackSheet"))) != nullptr; }));
    accountRoadClick(qvtest::shownChild(*sheet, QStringLiteral("feedbackSubmit")));
    QList<ZentorraTicket> tickets;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            tickets = qvtest::run(support->loadTickets()).valueOr({});
            return tickets.size() > ticketsBefore;
        },
        60000))
        << "the report reached support";

    // Linux, in the subject, the report's system line and its snapshot; and the panel answered.
    const ZentorraTicket& sent = tickets.first();
    EXPECT_TRUE(sent.subject.startsWith(QStringLiteral("App 日志 · linux "))) << sent.subject.toStdString();
    const std::optional<ZentorraTicket> detail = qvtest::run(support->fetchTicketDetail(sent.id));
    ASSERT_TRUE(detail);
    ASSERT_FALSE(detail->messages.isEmpty());
    const QString body = detail->messages.first().message;
    EXPECT_TRUE(body.contains(QStringLiteral("\n系统: linux "))) << body.left(600).toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\n系统 OS: linux ")));
    EXPECT_FALSE(body.contains(QStringLiteral("系统: windows")));
    EXPECT_FALSE(body.contains(QStringLiteral("系统 OS: windows")));
    EXPECT_TRUE(body.contains(QStringLiteral(" · 面板可达 · "))) << body.left(300).toStdString();
}
