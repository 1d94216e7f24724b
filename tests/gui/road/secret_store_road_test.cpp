// A credential store that asks the user (a Secret Service that must first make a keyring) holds nothing of
// the start back: the window comes at once, what waits for a secret waits on its own, and once the prompt is
// dismissed the client works without the stored secrets and says so at the sign-in. A WebDAV backup asked
// for before the store has answered says that the password is still to come, and sends nothing without it;
// once the store has answered without one, the backup page asks the server again and a backup says that the
// password is missing.

#include "base/completion.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "storage/credential_store.h"
#include "support/rclone_server.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/backup_and_restore/backup_and_restore_view.h"
#include "views/service/zentorra_message_bar.h"
#include "views/service/zentorra_text_field.h"
#include "views/session/zentorra_login_page.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/tools_view.h"
#include "widgets/list_item.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// Every call waits on the user's prompt until it is dismissed; from then on nothing is stored: reads give
// what this session wrote, writes are kept for the session only.
class PromptingCredentialStore final : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> readSecret(QString key) override {
        ++asked;
        const Completion<> answer = dismissed_;
        co_await answer;
        co_return session_.value(key);
    }
    QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) override {
        ++asked;
        const Completion<> answer = dismissed_;
        co_await answer;
        session_.setValue(key, secret);
        co_return SecretKeeping::sessionOnly;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        ++asked;
        const Completion<> answer = dismissed_;
        co_await answer;
        session_.remove(key);
    }
    bool keepsForSessionOnly() const override { return dismissed_.isCompleted(); }

    void dismiss() { Completion<>(dismissed_).complete(); }
    // What the store holds once it answers.
    void hold(const QString& key, const QString& secret) { session_.setValue(key, secret); }
    int asked = 0;

private:
    Completion<> dismissed_;
    MemoryCredentialStore session_;
};

} // namespace

TEST(SecretStoreRoad, AStoreThatAsksTheUserHoldsNoWindowBackAndTheSignInWorksWithoutIt) {
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    PromptingCredentialStore prompting;
    road.credentials = &prompting;
    QElapsedTimer since;
    since.start();
    const ::testing::AssertionResult started = road.startClient(systemProxyRoadConfig(freePort()));
    if (!started) {
        // What still waits on the store ends before the client goes.
        prompting.dismiss();
        FAIL() << started.message();
    }
    MainWindow& window = road.window();
    window.show();
    EXPECT_TRUE(qvtest::waitUntil([&] { return window.isVisible(); }, 2000));
    EXPECT_LT(since.elapsed(), 15'000) << "the start waited on the store";
    EXPECT_GT(prompting.asked, 0);

    // The remembered session waits within its own limit; then the sign-in page is there, the prompt still up.
    QPointer<ZentorraLoginPage> page =
        waitShown<ZentorraLoginPage>(window, QStringLiteral("ztLoginPage"), 15000);
    ASSERT_TRUE(page);
    EXPECT_FALSE(prompting.keepsForSessionOnly());

    // The user dismisses the prompt and signs in: the sign-in works, says that it lasts only this session,
    // and the account's subscription comes in.
    prompting.dismiss();
    StateContainer& state = road.state();
    page->findChild<ZentorraTextField*>(QStringLiteral("ztEmail"))->setText(road.service().email());
    page->findChild<ZentorraTextField*>(QStringLiteral("ztPassword"))->setText(road.service().password());
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("ztSubmit")), Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return page && page->messageBar()->text() == road.l10n().ztNoKeyringSignInEndsOnQuit(); },
        5000));
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedIn; }, 15000));
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            const std::optional<Profile> current = state.read(currentProfileProvider);
            return current && isZentorraProfile(*current) && !state.read(zentorraImportingProvider);
        },
        15000));
    road.stopClient();
}

TEST(SecretStoreRoad, AWebDavBackupBeforeTheStoreAnswersWaitsForThePassword) {
    Road road;
    qvtest::TempHome served;
    qvtest::RcloneServer dav(served.path(), QStringLiteral("me"), QStringLiteral("dav pass"));
    QV_REQUIRE_RCLONE(dav);
    PromptingCredentialStore prompting;
    prompting.hold(davPasswordKey(), QStringLiteral("dav pass"));
    road.credentials = &prompting;
    Config config = systemProxyRoadConfig(freePort());
    // As the settings keep the account: its password only in the credential store.
    config.davProps = DAVProps{dav.url(), QStringLiteral("me"), QString(), QStringLiteral("road.zip")};
    const ::testing::AssertionResult started = road.startClient(config, DesktopProxy::recorded, false);
    if (!started) {
        prompting.dismiss();
        FAIL() << started.message();
    }
    StateContainer& state = road.state();
    const auto archived = [&] {
        return QDirIterator(served.path(), {QStringLiteral("road.zip")}, QDir::Files,
                            QDirIterator::Subdirectories)
            .hasNext();
    };

    // The backup page behind the hub's advanced list, while the store still waits on the user.
    BackupAndRestore* backup = road.openBackupPage();
    ASSERT_TRUE(backup);
    ListItem* remote = backup->row(QStringLiteral("remoteBackupItem"));
    ASSERT_TRUE(remote && remote->isVisible());
    remote->tap();
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return road.notices().contains(road.l10n().davPasswordNotThereYet()); }, 5000))
        << road.notices().join(" | ").toStdString();
    EXPECT_FALSE(archived());

    // The store answers: the account has its password, and the backup reaches the server.
    prompting.dismiss();
    ASSERT_TRUE(qvtest::waitUntil([&] {
        const std::optional<DAVProps> account = state.read(davSettingProvider);
        return account && account->password == QStringLiteral("dav pass");
    }));
    remote->tap();
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return archived() && !state.read(loadingProvider(LoadingTag::backup_restore)); }, 20000))
        << road.notices().join(" | ").toStdString();
    road.stopClient();
}

TEST(SecretStoreRoad, AStoreThatAnswersWithoutThePasswordLetsThePageCheckAgainAndABackupSaysSo) {
    Road road;
    qvtest::TempHome served;
    qvtest::RcloneServer dav(served.path(), QStringLiteral("me"), QStringLiteral("dav pass"));
    QV_REQUIRE_RCLONE(dav);
    PromptingCredentialStore prompting; // its prompt dismissed, it holds no password
    road.credentials = &prompting;
    Config config = systemProxyRoadConfig(freePort());
    config.davProps = DAVProps{dav.url(), QStringLiteral("me"), QString(), QStringLiteral("road.zip")};
    const ::testing::AssertionResult started = road.startClient(config, DesktopProxy::recorded, false);
    if (!started) {
        prompting.dismiss();
        FAIL() << started.message();
    }
    StateContainer& state = road.state();

    BackupAndRestore* backup = road.openBackupPage();
    ASSERT_TRUE(backup);
    // While the store waits the page asks nothing, and the mark says so.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return backup->connectivity() == BackupAndRestore::Connectivity::unreachable; }));

    // The prompt is dismissed: the account stays without a password, the page asks the server again (which
    // answers OPTIONS without one), and a backup says that the password is missing instead of sending.
    prompting.dismiss();
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return backup->connectivity() == BackupAndRestore::Connectivity::reachable; }, 10000));
    const std::optional<DAVProps> account = state.read(davSettingProvider);
    ASSERT_TRUE(account && account->password.isEmpty());
    ListItem* remote = backup->row(QStringLiteral("remoteBackupItem"));
    ASSERT_TRUE(remote && remote->isVisible());
    remote->tap();
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return road.notices().contains(road.l10n().davPasswordMissing()); }, 5000))
        << road.notices().join(" | ").toStdString();
    EXPECT_FALSE(state.read(loadingProvider(LoadingTag::backup_restore)));
    road.stopClient();
}
