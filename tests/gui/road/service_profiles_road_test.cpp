// The service's profiles when its panel origin moves: the stand-in service takes new ports at each start, as
// a deployment may move. Signed in again after the move, the older service profile is replaced; signed out,
// none is left, wherever they came from. The service's profile is told by what its import stored alone,
// wherever its origin went, until the user points it at another subscription; a service profile that a
// restore brings back is the service's too.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "pages/home_sidebar.h"
#include "providers/backup/backup_action.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/config_state.h"
#include "support/run_task.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/backup_and_restore/backup_and_restore_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/tools_view.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QFile>
#include <QFileDialog>
#include <QHttpServer>
#include <QLineEdit>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The profiles the client holds that a service import stored (by the label it gave them, "(2)" and so on
// added when one was there already).
QList<Profile> serviceProfilesRoadImported(StateContainer& state, const AppLocalizations& l) {
    QList<Profile> out;
    for (const Profile& p : state.read(profilesProvider))
        if (p.label.startsWith(l.ztResidentialIpProfile())) out << p;
    return out;
}

} // namespace

TEST(ServiceProfilesRoad, AfterThePanelMovesASignInReplacesTheOlderServiceProfileAndSignOutLeavesNone) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    const QString firstOrigin = road.service().origin();
    const Profile first = serviceProfilesRoadImported(road.state(), road.l10n()).value(0);
    ASSERT_TRUE(first.url.startsWith(firstOrigin)) << first.url.toStdString();
    road.stopClient();

    // The service comes back on other ports; the client starts again over the same home.
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    ASSERT_NE(road.service().origin(), firstOrigin);
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    ASSERT_EQ(serviceProfilesRoadImported(state, l).size(), 1) << "the first import's profile is kept";
    ASSERT_TRUE(road.signIn());
    const QString origin = road.service().origin();
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            bool fromNewOrigin = false;
            for (const Profile& p : serviceProfilesRoadImported(state, l))
                fromNewOrigin = fromNewOrigin || p.url.startsWith(origin);
            return fromNewOrigin && !state.read(zentorraImportingProvider);
        },
        15000));
    const QList<Profile> imported = serviceProfilesRoadImported(state, l);
    ASSERT_EQ(imported.size(), 1) << "the older service profile goes when the new one comes";
    EXPECT_NE(imported[0].id, first.id);
    EXPECT_TRUE(imported[0].url.startsWith(origin)) << imported[0].url.toStdString();
    EXPECT_EQ(state.read(currentProfileIdProvider), std::optional<qint64>(imported[0].id.value()));

    // Signed out from the sidebar, no service profile is left.
    auto* sidebar = waitShown<HomeSidebar>(window, QStringLiteral("homeSidebar"));
    ASSERT_NE(sidebar, nullptr);
    QTest::mouseClick(sidebar, Qt::LeftButton, {}, sidebar->linkRect(HomeLink::logOut).center());
    QList<QWidget*> actions;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        QWidget* top = window.overlay()->top();
        actions = top ? top->findChildren<QWidget*>(QStringLiteral("dialogAction")) : QList<QWidget*>{};
        return actions.size() == 2;
    }));
    QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center()); // Exit
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedOut; }, 10000));
    EXPECT_TRUE(qvtest::waitUntil([&] { return serviceProfilesRoadImported(state, l).isEmpty(); }, 10000))
        << serviceProfilesRoadImported(state, l).size();
}

TEST(ServiceProfilesRoad, TheServicesProfileIsToldByItsImportWhereverItsOriginWentUntilTheUserRepointsIt) {
    Road road;
    // A deployment that moves keeps its accounts: the subscription token is the same at both origins.
    const QStringList keptAccount{QStringLiteral("--subscribe-token"),
                                  QStringLiteral("5e55c0de5e55c0de5e55c0de5e55c0de")};
    ASSERT_TRUE(road.startService(keptAccount)) << road.service().error().toStdString();
    // The user's own subscription, on a loopback address that no origin of a stand-in service uses.
    QHttpServer mine;
    int served = 0;
    mine.route("/road/mine", [&served] {
        ++served;
        return QByteArray("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    });
    const quint16 minePort = mine.listen(QHostAddress(QStringLiteral("127.0.0.79")));
    ASSERT_NE(minePort, 0);
    const QString mineUrl = QStringLiteral("http://127.0.0.79:%1/road/mine").arg(minePort);
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    ASSERT_TRUE(road.signIn());
    road.stopClient();

    // The service moves; the client starts again and signs in while the service's subscription comes empty:
    // the service profile stays at the old origin.
    ASSERT_TRUE(road.startService(keptAccount)) << road.service().error().toStdString();
    ASSERT_TRUE(road.startClient(systemProxyRoadConfig(freePort())));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    const QString origin = road.service().origin();
    road.service().setFaults({{"subscription", "empty"}});
    ASSERT_TRUE(road.signIn());
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return state.read(zentorraImportFailedProvider) && !state.read(zentorraImportingProvider); },
        15000));
    road.service().setFaults({{"subscription", "ok"}});
    ProfilesView* page = road.openProfilesPage(1);
    ASSERT_TRUE(page);
    const QList<Profile> moved = serviceProfilesRoadImported(state, l);
    ASSERT_EQ(moved.size(), 1);
    ASSERT_FALSE(moved[0].url.startsWith(origin));
    // Its card has no menu, and its refresh comes over the service's origins of now.
    EXPECT_FALSE(page->grid()->partRect(0, ProfilesGrid::Part::menu)) << "the service's card shows a menu";
    const std::optional<QRect> sync = page->grid()->partRect(0, ProfilesGrid::Part::sync);
    ASSERT_TRUE(sync);
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, sync->center());
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            const QList<Profile> now = serviceProfilesRoadImported(state, l);
            return now.size() == 1 && now[0].url.startsWith(origin);
        },
        15000))
        << "the refresh went to the old origin";

    // Signed in afresh: the one service profile has the service's label, with no number.
    ASSERT_TRUE(road.signIn());
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const QList<Profile> now = serviceProfilesRoadImported(state, l);
            return now.size() == 1 && now[0].id != moved[0].id;
        },
        15000));
    // The import ends by taking the label back from the older ones it removed.
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            const QList<Profile> now = serviceProfilesRoadImported(state, l);
            return now.size() == 1 && now[0].label == l.ztResidentialIpProfile();
        },
        10000))
        << serviceProfilesRoadImported(state, l).value(0).label.toStdString();
    const Profile imported = serviceProfilesRoadImported(state, l)[0];

    // In developer mode the user points it at a subscription of their own: it is theirs from then on, and
    // the sign-out leaves it.
    state.notifier(appSettingProvider).update([](AppSettingProps a) {
        a.developerMode = true;
        return a;
    });
    page = road.openProfilesPage(1);
    ASSERT_TRUE(page);
    std::optional<QRect> menu;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (menu = page->grid()->partRect(0, ProfilesGrid::Part::menu)).has_value(); }));
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
    PopupMenuRow* editRow = waitMenuRow(window, l.edit());
    ASSERT_TRUE(editRow);
    QTest::mouseClick(editRow, Qt::LeftButton, {}, editRow->rect().center());
    EditProfileView* sheet = waitShown<EditProfileView>(window);
    ASSERT_TRUE(sheet && sheet->urlField());
    sheet->urlField()->setText(mineUrl);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            const std::optional<Profile> p = getProfile(state.read(profilesProvider), imported.id);
            return served > 0 && p && p->url == mineUrl && !state.read(isUpdatingProvider(p->updatingKey()));
        },
        15000))
        << "the user's subscription is not downloaded";
    const std::optional<Profile> repointed = getProfile(state.read(profilesProvider), imported.id);
    EXPECT_FALSE(isZentorraProfile(*repointed));

    ASSERT_TRUE(road.signOutFromAccount());
    EXPECT_FALSE(
        qvtest::waitUntil([&] { return !getProfile(state.read(profilesProvider), imported.id); }, 3000))
        << "the sign-out deleted the user's subscription";
}

// A backup's service profile that this client's imports never marked (another client's, or its own of an
// earlier sign-in) is the service's once restored: the sign-out takes it with the others.
TEST(ServiceProfilesRoad, ARestoredServiceProfileGoesWithTheSignOut) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    const Profile backedUp = serviceProfilesRoadImported(state, l).value(0);
    ASSERT_TRUE(backedUp.id.value() != 0);
    const QString archive = road.home.file("earlier-backup.zip");
    ASSERT_TRUE(QFile::rename(qvtest::run(state.notifier(backupActionProvider).backup()), archive));

    // Signed out and in again, the service's profile is another one; the backed-up one is gone.
    ASSERT_TRUE(road.signOutFromAccount());
    ASSERT_TRUE(qvtest::waitUntil([&] { return serviceProfilesRoadImported(state, l).isEmpty(); }, 10000));
    ASSERT_TRUE(road.signIn());
    ASSERT_EQ(serviceProfilesRoadImported(state, l).size(), 1);
    ASSERT_NE(serviceProfilesRoadImported(state, l)[0].id, backedUp.id);

    // The backup page restores the archive's profiles from the file.
    BackupAndRestore* page = road.openBackupPage();
    ASSERT_TRUE(page);
    page->row(QStringLiteral("localRestoreItem"))->tap();
    QWidget* options = waitShown(window, QStringLiteral("restoreOptionsDialog"));
    ASSERT_TRUE(options);
    auto* onlyProfiles = options->findChild<ListItem*>(QStringLiteral("restoreOnlyConfig"));
    ASSERT_TRUE(onlyProfiles);
    onlyProfiles->tap();
    QFileDialog* picker = waitShown<QFileDialog>(window, QStringLiteral("pickerDialog"));
    ASSERT_TRUE(picker);
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(archive);
    static_cast<QDialog*>(picker)->accept();
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return serviceProfilesRoadImported(state, l).size() == 2 &&
                   !state.read(loadingProvider(LoadingTag::backup_restore));
        },
        15000));
    const std::optional<Profile> restored = [&]() -> std::optional<Profile> {
        for (const Profile& p : state.read(profilesProvider))
            if (p.id == backedUp.id) return p;
        return std::nullopt;
    }();
    ASSERT_TRUE(restored);
    EXPECT_TRUE(isZentorraProfile(*restored)) << "the hourly update would take it as the user's";
    QWidget* done = waitShown(*window.overlay(), QStringLiteral("dialogAction"));
    ASSERT_TRUE(done) << "the restore says it is done";
    QTest::mouseClick(done, Qt::LeftButton, {}, done->rect().center());

    ASSERT_TRUE(road.signOutFromAccount());
    EXPECT_TRUE(qvtest::waitUntil([&] { return serviceProfilesRoadImported(state, l).isEmpty(); }, 10000))
        << serviceProfilesRoadImported(state, l).size() << " service profiles outlive the sign-out";
}
