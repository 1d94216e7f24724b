// The tools hub's road end to end against the stand-in service: the whole client in one process, offscreen.
// Every entry of the hub and of its advanced list whose page is registered opens that page and its back
// button brings the hub again; the language row's choice of Japanese relabels the open window at once; the
// backup page's WebDAV backup reaches a real server, and its archive restores the profiles into a fresh home.

#include "backup/backup_home.h"
#include "core/core_service.h"
#include "database/daos.h"
#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "providers/backup/backup_port.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "support/answering_host.h"
#include "support/rclone_server.h"
#include "support/stand_in_service.h"
#include "views/backup_and_restore/backup_and_restore_view.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/tools_view.h"
#include "widgets/app_bar.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QLabel>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// Picks the rows worth visiting. std::get_if gives null for a row with another kind of delegate,
// and an OpenDelegate with neither a view nor screens has no page to show, so tapping either would
// only run into the time-out. Disabled and hidden rows are passed over too.
bool hubOpensAPage(const ListItem* row) {
    const auto* open = std::get_if<OpenDelegate>(&row->delegate());
    return open && (open->view || open->screens) && row->isEnabled() && row->isVisible();
}

// Tries the three button names in this order and takes the first button that is visible; a hidden
// one of an earlier name does not stop the search. Null when the page shows none, which the caller
// reports.
QAbstractButton* hubBackOf(QWidget* page) {
    for (const char* name : {"scaffoldBack", "appBarBack", "zoxBack"})
        for (auto* b : page->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
            if (b->isVisible()) return b;
    return nullptr;
}

// Taps each row of `list` that opens a page, checks that a page came over it and that its back button
// brings `list` back; `inside` is called with each page while it is shown. The object names of the pages.
QStringList hubVisitPages(QWidget* list, const std::function<void(const QString&, QWidget*)>& inside = {}) {
    Navigator* nav = Navigator::of(list);
    QStringList seen;
    // A marker instead of an empty list, so the comparison in the test fails with the reason in
    // its output.
    if (!nav) return {QStringLiteral("no navigator")};
    // Depths are compared with this start value, not with fixed numbers, so the function can call
    // itself for a list that is itself an opened page: with a list at depth 2, its pages count as
    // open at 3 and as left at 2.
    const int depth = nav->depth();
    for (ListItem* row : list->findChildren<ListItem*>()) {
        if (!hubOpensAPage(row)) continue;
        const QString entry = row->objectName();
        row->tap();
        QWidget* page = nullptr;
        const bool opened = qvtest::waitUntil(
            [&] {
                // Page stays null until exactly one page lies over the list. Waiting for the list
                // to be hidden as well keeps the back button from being pressed while the change
                // of pages is still under way.
                page = nav->depth() == depth + 1 ? nav->current() : nullptr;
                return page && page->isVisible() && !list->isVisible();
            },
            10000);
        if (!opened) {
            // ASSERT_ macros need a function returning void, so failures are added by hand here
            // and the remaining rows are still tried.
            ADD_FAILURE() << entry.toStdString() << " opens no page";
            continue;
        }
        seen << entry;
        // Runs before the back button is looked up, so the callback must leave this page on top
        // again, as a nested visit does once its last page is closed.
        if (inside) inside(entry, page);
        QAbstractButton* back = hubBackOf(page);
        if (!back) {
            ADD_FAILURE() << entry.toStdString() << ": its page has no back button";
            // Leaves the page anyway, so that the next row starts from the same depth.
            nav->pop();
        } else {
            QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
        }
        // The next round depends on this wait too: while the list is hidden its rows are not
        // visible, and hubOpensAPage would skip them all.
        EXPECT_TRUE(qvtest::waitUntil([&] { return nav->depth() == depth && list->isVisible(); }, 5000))
            << entry.toStdString() << ": back brings the list again";
    }
    return seen;
}

// Rows and bars are asked for their titles besides the labels' texts. A text may occur twice; the
// callers only ask whether one is contained, and that compares whole strings.
QStringList hubVisibleTexts(QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible()) out << label->text();
    for (const ListItem* row : root->findChildren<ListItem*>())
        if (row->isVisible()) out << row->title() << row->subtitle();
    for (const AppBar* bar : root->findChildren<AppBar*>())
        if (bar->isVisible()) out << bar->title();
    return out;
}

} // namespace

TEST(HubRoad, EveryPageOpensAndGoesBackJapaneseRelabelsAtOnceAndAWebDavBackupRestoresTheProfiles) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    qvtest::TempHome served, freshDir;
    qvtest::RcloneServer dav(served.path(), QStringLiteral("me"), QStringLiteral("dav pass"));
    QV_REQUIRE_RCLONE(dav);
    // Stored before the client starts and not part of the service's subscription; its id is looked
    // for again after the restore.
    const Profile local =
        road.home.storeProfile("proxies:\n  - {name: kept, type: socks5, server: 127.0.0.1, "
                               "port: 1}\nrules:\n  - MATCH,DIRECT\n");
    Config config = systemProxyRoadConfig(freePort());
    config.appSettingProps.developerMode = true; // the developer and custom-node rows too
    const DAVProps account{dav.url(), QStringLiteral("me"), QStringLiteral("dav pass"),
                           QStringLiteral("road.zip")};

    // Lives outside the block because it is compared after the client has stopped, when the
    // references into the client taken below must no longer be used.
    QList<Profile> backedUp;
    {
        ASSERT_TRUE(road.startClient(config));
        StateContainer& state = road.state();
        MainWindow& window = road.window();
        ASSERT_TRUE(road.signIn());
        const QList<Profile> profiles = state.read(profilesProvider);
        ASSERT_EQ(profiles.size(), 2) << "the import keeps the stored profile";

        state.notifier(currentPageLabelProvider).setValue(PageLabel::tools);
        ToolsView* hub = nullptr;
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return (hub = window.findChild<ToolsView*>()) && hub->isVisible(); }));

        // Every page of the hub, and of the advanced list behind its entry.
        QStringList advanced, developer;
        const QStringList pages = hubVisitPages(hub, [&](const QString& entry, QWidget* page) {
            if (entry == QStringLiteral("advancedItem")) advanced = hubVisitPages(page);
            if (entry == QStringLiteral("developerItem")) developer = hubVisitPages(page);
        });
        // Order counts in this comparison. The language row is absent because its tap brings up
        // options over the window, not a page of the navigator.
        EXPECT_EQ(pages, (QStringList{"userCenterItem", "referralItem", "dataUsageItem", "logsItem",
                                      "themeItem", "advancedItem", "developerItem", "aboutItem"}));
        EXPECT_EQ(advanced, (QStringList{"applicationItem", "configItem", "backupItem", "hotkeyItem",
                                         "advancedConfigItem", "more_resources"}));
        EXPECT_EQ(developer, QStringList{"customNodesItem"});

        // Japanese from the language row's dialog: the hub and the sidebar read the Japanese catalogue's
        // texts at once, in the same widgets.
        QPointer<ToolsView> same(hub);
        // Read before the switch, to show that these texts are found at all; otherwise their
        // absence afterwards would prove little.
        const QStringList english = hubVisibleTexts(&window);
        for (const char* text : {"Language", "Theme"})
            EXPECT_TRUE(english.contains(QString::fromLatin1(text))) << text;
        hub->entry(QStringLiteral("localeItem"))->tap();
        ListItem* japanese = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] {
            for (ListItem* option : window.findChildren<ListItem*>(QStringLiteral("option")))
                if (option->isVisible() && option->title() == QStringLiteral("日本語")) japanese = option;
            return japanese != nullptr;
        }));
        japanese->tap();
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(appSettingProvider).locale == "ja"; }, 3000));
        // The setting can change before the widgets have handled what follows from it, so pending
        // events are delivered before the texts are read.
        QCoreApplication::processEvents();
        // The QPointer turns null if the hub is deleted; this also shows that the plain hub
        // pointer may still be used below.
        ASSERT_TRUE(same && same->isVisible()) << "the hub is relabelled, not rebuilt";
        const QStringList texts = hubVisibleTexts(&window);
        for (const QString& text :
             {QStringLiteral("アカウントと設定"), QStringLiteral("言語"), QStringLiteral("テーマ"),
              QStringLiteral("ログアウト"), QStringLiteral("日本語")})
            EXPECT_TRUE(texts.contains(text))
                << text.toStdString() << " in " << texts.join(" | ").toStdString();
        for (const char* text : {"Language", "Theme", "Settings"})
            EXPECT_FALSE(texts.contains(QString::fromLatin1(text))) << text;

        // A WebDAV backup from the backup page, behind the advanced list.
        state.notifier(davSettingProvider).setValue(account);
        hub->entry(QStringLiteral("advancedItem"))->tap();
        AdvancedToolsView* list = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return (list = window.findChild<AdvancedToolsView*>()) && list->isVisible(); }));
        list->entry(QStringLiteral("backupItem"))->tap();
        BackupAndRestore* backup = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return (backup = window.findChild<BackupAndRestore*>()) && backup->isVisible(); }));
        ListItem* remote = backup->row(QStringLiteral("remoteBackupItem"));
        ASSERT_TRUE(remote && remote->isVisible());
        remote->tap();
        QString archive;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                // Searched through all subfolders, so the test does not depend on the folder the
                // client uploads to. The file alone is not enough, as it may appear before the
                // backup has ended; the loading flag must be down too.
                QDirIterator it(served.path(), {QStringLiteral("road.zip")}, QDir::Files,
                                QDirIterator::Subdirectories);
                if (it.hasNext()) archive = it.next();
                return !archive.isEmpty() && !state.read(loadingProvider(LoadingTag::backup_restore));
            },
            20000))
            << "the archive reached the server";
        // A copy taken once the backup has ended, so that it can be compared without the client.
        backedUp = state.read(profilesProvider);
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
    road.stopClient();

    // The archive restores both profiles, their files with them, into a fresh home.
    qvtest::BackupHome fresh(freshDir.path());
    // No client window is left, so the restore gets its own services with a host for what it
    // shows. Both are handed over by address and must outlive the restore.
    GlobalServices global(*fresh.container);
    qvtest::AnsweringHost host;
    global.setShowHost(&host);
    fresh.services->global = &global;
    ClientBackupPort port(*fresh.container);
    EXPECT_TRUE(qvtest::run(port.restoreFromDav(account, RestoreOption::all)));
    // Read from the database itself, so the check covers what was stored.
    const QList<Profile> restored = qvtest::run(fresh.database->profilesDao().query().get());
    // With equal counts, finding each backed-up profile below also rules out extra ones.
    ASSERT_EQ(restored.size(), backedUp.size());
    for (const Profile& p : backedUp) {
        EXPECT_TRUE(std::any_of(restored.begin(), restored.end(), [&](const Profile& r) {
            return r.id == p.id && r.url == p.url && r.label == p.label;
        })) << p.label.toStdString();
        // The file is named by the profile's id: id 7 would be profiles/7.yaml.
        EXPECT_TRUE(QFile::exists(freshDir.file(QStringLiteral("profiles/%1.yaml").arg(p.id.value()))))
            << p.label.toStdString();
    }
    // The loop would pass without the local profile if the backup list had lost it, so it is asked
    // for by its own id.
    EXPECT_TRUE(
        std::any_of(restored.begin(), restored.end(), [&](const Profile& r) { return r.id == local.id; }));
}
