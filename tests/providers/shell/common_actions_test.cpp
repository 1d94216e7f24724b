/*
 * Runs the shell's actions against the fakes of ActionHome and checks what they leave behind:
 * recorded shell calls, provider values, saved preferences, secrets and files. The fixture gives
 * each test its own fake clock, home and container. Asynchronous actions are finished with
 * h.await, except for the hung exit, which is left pending while the test moves the clock by hand.
 */
#include "database/daos.h"
#include "database/storage_notifiers.h"
#include "providers/action_fakes.h"
#include "providers/shell/common_actions.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "run/store_action.h"
#include "storage/file.h"
#include "zentorra/session/zentorra_auth.h"

#include <QFile>

using namespace qv;

namespace {

class CommonActionsTest : public ::testing::Test {
protected:
    // Declared before the home, so it exists while the home is built and outlives it.
    qvtest::FakeClock clock;
    qvtest::ActionHome h;
    template <typename N> N& action(const NotifierProvider<N>& p) { return h.container->notifier(p); }
    // Changes a copy of the settings and hands it back to the notifier, so a test names just the
    // field it needs.
    void setApp(std::function<void(AppSettingProps&)> change) {
        h.container->notifier(appSettingProvider).update([&](AppSettingProps a) {
            change(a);
            return a;
        });
    }
};

} // namespace

TEST_F(CommonActionsTest, ThreeModeCyclesComeBackToRule) {
    QList<Mode> seen;
    // Starting from rule, the calls give global, direct and then rule again, which closes the
    // cycle.
    for (int i = 0; i < 3; ++i) {
        action(commonActionProvider).updateMode();
        seen << h.container->read(patchClashConfigProvider).mode;
    }
    EXPECT_EQ(seen, (QList<Mode>{Mode::global, Mode::direct, Mode::rule}));
}

TEST_F(CommonActionsTest, ClosingWithMinimizeOnExitHidesAndSavesOtherwiseExits) {
    h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
        // A port the test can recognise in the saved settings, which shows that hiding wrote the
        // current values.
        p.mixedPort = 7111;
        return p;
    });
    h.await(action(systemActionProvider).handleBackOrExit());
    EXPECT_EQ(h.shell.calls, QStringList{"back"});
    EXPECT_EQ(Config::fromJson(*h.preferences.getConfigMap()).patchClashConfig.mixedPort, 7111);

    h.shell.calls.clear();
    // While blocked, the call neither hides nor exits. The unblock below is needed for the exit
    // that is checked next.
    h.container->notifier(backBlockProvider).backBlock();
    h.await(action(systemActionProvider).handleBackOrExit());
    EXPECT_TRUE(h.shell.calls.isEmpty()); // a screen blocks the back action
    h.container->notifier(backBlockProvider).unBackBlock();

    setApp([](AppSettingProps& a) { a.minimizeOnExit = false; });
    h.await(action(systemActionProvider).handleBackOrExit());
    EXPECT_EQ(h.shell.calls, (QStringList{"stopProxy", "destroyTray", "close", "exit"}));
    EXPECT_EQ(h.core.destroyed, 1);
    // The exit has already happened. A time limit still running would fire at this step and raise
    // the count to 2.
    clock.advance(SystemAction::kExitBoundMs); // the time bound does not end it a second time
    EXPECT_EQ(h.shell.exits, 1);
}

TEST_F(CommonActionsTest, AnExitWhoseCleanUpHangsEndsAfterThreeSeconds) {
    h.core.hang = true;
    // Kept in a variable and not awaited, since waiting here would hold up the steps that move the
    // clock.
    auto exiting = action(systemActionProvider).handleExit();
    EXPECT_EQ(h.shell.exits, 0);
    clock.advance(SystemAction::kExitBoundMs - 1);
    EXPECT_EQ(h.shell.exits, 0);
    clock.advance(1);
    EXPECT_EQ(h.shell.exits, 1);
    clock.advance(10'000); // the hung clean-up ends without a second exit
    EXPECT_EQ(h.shell.exits, 1);
}

TEST_F(CommonActionsTest, TheViewSizeArrivesAfterTheFrameThatReportedItAndAtOnceWithoutAWindow) {
    h.shell.holdFrames = true;
    const Size before = h.container->read(viewSizeProvider);
    // With frames held, the size waits in a queued callback, and the provider keeps its old value
    // until the test runs that callback.
    action(themeActionProvider).updateViewSize(Size{420, 800});
    EXPECT_EQ(h.container->read(viewSizeProvider), before);
    ASSERT_EQ(h.shell.frames.size(), 1u);
    h.shell.frames.front()();
    EXPECT_EQ(h.container->read(viewSizeProvider), (Size{420, 800}));
    EXPECT_EQ(h.container->read(viewModeProvider), ViewMode::mobile);

    // A container without the actions' services (the screen renderer, element tests) has no frame to wait
    // for.
    StateContainer bare;
    bare.notifier(themeActionProvider).updateViewSize(Size{1040, 760});
    EXPECT_EQ(bare.read(viewSizeProvider), (Size{1040, 760}));
}

TEST_F(CommonActionsTest, TogglesAskTheConnectionForTheOppositeOfTheSetting) {
    // The system proxy and tun are off at first, so each toggle asks the connection for true.
    action(systemActionProvider).updateSystemProxy();
    action(systemActionProvider).updateTun();
    EXPECT_EQ(h.connection.systemProxy, QList<bool>{true});
    EXPECT_EQ(h.connection.enhanced, QList<bool>{true});
    action(commonActionProvider).updateStart();
    EXPECT_EQ(h.connection.statuses, QList<bool>{true});
    // No connection is asked here: the action writes the setting itself.
    action(systemActionProvider).updateAutoLaunch();
    EXPECT_TRUE(h.container->read(appSettingProvider).autoLaunch);
}

TEST_F(CommonActionsTest, AnUpdateWithoutADownloadUrlOpensTheDownloadPage) {
    struct Host final : ShowHost {
        QList<DialogRequest> shown;
        void showNotifier(const QString&, const std::optional<MessageAction>&) override {}
        QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest r) override {
            shown << r;
            // Each dialog is answered with yes, so the action goes on to its next step.
            co_return QVariant(true);
        }
    } host;
    h.global->setShowHost(&host);
    h.await(action(commonActionProvider)
                .checkUpdateResultHandle(Json{{"tag_name", "v2.1.0"}, {"body", "- <b>fix</b>"}}));
    ASSERT_EQ(host.shown.size(), 1);
    // Angle brackets in the release notes must reach the dialog escaped, or they could be read as
    // formatting.
    EXPECT_TRUE(host.shown[0].message.contains("&lt;b&gt;fix&lt;/b&gt;"));
    EXPECT_EQ(h.shell.calls, QStringList{"downloadPage"});

    h.await(action(commonActionProvider)
                .checkUpdateResultHandle(
                    Json{{"tag_name", "v2.1.0"}, {"download_url", "https://dl.example/s.exe"}}));
    // The leading v of the tag is dropped: v2.1.0 is passed on as 2.1.0.
    EXPECT_EQ(h.shell.calls.last(), "updateSheet https://dl.example/s.exe 2.1.0");
    h.await(action(commonActionProvider).checkUpdateResultHandle(std::nullopt));
    h.await(action(commonActionProvider).checkUpdateResultHandle(Json{{"__net_error__", true}}));
    // Four calls make four dialogs: without a download address, with one, with no result at all,
    // and with a network error.
    EXPECT_EQ(host.shown.size(), 4);
    // The host is a local of this test, so the global services must let go of it before it goes
    // out of scope.
    h.global->setShowHost(nullptr);
}

TEST_F(CommonActionsTest, ClearingRemovesSettingsSecretsDatabaseProfileAndScriptFilesThenExits) {
    safeWriteAsString(h.home.file("profiles/1.yaml"), "x");
    safeWriteAsString(h.home.file("profiles/providers/1/p.yaml"), "x");
    safeWriteAsString(h.home.file("outside.yaml"), "keep");
    // A link inside profiles to a file outside it: a clean-up that followed links would reach the
    // target. symlink returns 0 on success.
    ASSERT_EQ(::symlink(QFile::encodeName(h.home.file("outside.yaml")).constData(),
                        QFile::encodeName(h.home.file("profiles/link.yaml")).constData()),
              0);
    safeWriteAsString(h.home.file("scripts/7.js"), "function main(c) { return c; }");
    const QStringList secrets = {davPasswordKey(), kZentorraAuthTokenKey, kZentorraLastAccountKey,
                                 kZentorraProfileOwnerKey, controllerSecretKey()};
    for (const QString& key : secrets)
        h.credentials.setValue(key, "hunter2");
    // An entry under a foreign key, to show that clearing does not empty the whole credential
    // store.
    h.credentials.setValue("someone-else", "kept");
    h.await(h.configStore.save(Config{}));
    h.await(db::database().profilesDao().query().get()); // the file exists
    h.await(action(storeActionProvider).handleClear());
    EXPECT_FALSE(h.preferences.getConfigMap());
    for (const QString& key : secrets)
        EXPECT_FALSE(h.credentials.value(key)) << key.toStdString();
    EXPECT_TRUE(h.credentials.value("someone-else"));
    EXPECT_TRUE(QDir(h.home.file("scripts")).isEmpty()) << "the scripts lie outside the profiles";
    EXPECT_FALSE(QFile::exists(h.home.file("database.sqlite")));
    EXPECT_TRUE(QDir(h.home.file("profiles")).isEmpty());
    EXPECT_TRUE(QFile::exists(h.home.file("outside.yaml"))); // a link is removed, never followed
    EXPECT_EQ(h.shell.exits, 1);
}

TEST_F(CommonActionsTest, TheOrphanCleanUpDeletesOnlyUnownedFiles) {
    Subscription watch = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
    Profile p = Profile::normal("kept");
    h.await(h.container->notifier(profilesProvider).put(p));
    // Named by the id of a stored profile, so the clean-up finds an owner for it, while 123 below
    // belongs to no profile.
    safeWriteAsString(h.services->paths.getProfilePath(p.id), "x");
    safeWriteAsString(h.home.file("profiles/123.yaml"), "orphan");
    // No profile owns this file either, yet it must stay: having no owner is not enough to be
    // deleted from this folder.
    safeWriteAsString(h.home.file("profiles/zt_custom_nodes.json"), "[]");
    h.await(action(storeActionProvider).shakingStore());
    EXPECT_TRUE(QFile::exists(h.services->paths.getProfilePath(p.id)));
    EXPECT_FALSE(QFile::exists(h.home.file("profiles/123.yaml")));
    EXPECT_TRUE(QFile::exists(h.home.file("profiles/zt_custom_nodes.json")));
}
