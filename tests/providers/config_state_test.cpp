/*
 * Checks how the settings, split into one provider per part, join again into one Config, and when
 * ConfigSaver writes that record out. The saver tests seed a StateContainer, change parts through
 * their notifiers and move a fake clock by hand, so the 600 ms wait before a save costs no real
 * time. RecordingStore notes the moment and the content of each save; the last test puts a real
 * preferences file and an in-memory credential store in its place.
 */
#include "providers/config_state.h"

#include "common/credential_store.h"
#include "common/preferences.h"
#include "support/test_support.h"

#include <QFile>

using namespace qv;

namespace {

// Records every save.
class RecordingStore final : public ConfigStore {
public:
    QList<std::pair<qint64, Config>> saves;
    // Not owned. While it is null, saves are stamped 0.
    qvtest::FakeClock* clock = nullptr;
    bool fail = false;
    QCoro::Task<void> save(Config config) override {
        // Thrown inside the coroutine, so the error travels through the task, and the failed save
        // leaves no entry in the list.
        if (fail) throw std::runtime_error("disk full");
        saves.append({clock ? clock->monotonicMillis() : 0, std::move(config)});
        co_return;
    }
};

// Tests rely on these values: overrideDns is true, so setting true is no change and setting false
// is one, and the hot-key list has an entry for an equal copy to match.
Config loadedConfig() {
    Config c;
    c.currentProfileId = 42;
    c.overrideDns = true;
    c.themeProps.pureBlack = true;
    c.windowProps.width = 1200;
    c.excludeSSIDs = {QStringLiteral("home")};
    HotKeyAction mode;
    mode.action = HotAction::mode;
    c.hotKeyActions = {mode};
    c.patchClashConfig.mixedPort = 7890;
    return c;
}

// The clock is declared before the debouncer, so it is in place before the debouncer is built and
// outlives it. Each test's container and saver are locals and go before all of these.
class ConfigStateTest : public ::testing::Test {
protected:
    qvtest::FakeClock clock;
    Debouncer debouncer;
    RecordingStore store;
    void SetUp() override { store.clock = &clock; }
};

} // namespace

TEST_F(ConfigStateTest, PartsStartFromTheLoadedSettings) {
    const Config loaded = loadedConfig();
    StateContainer c(buildConfigOverrides(loaded));
    // The record is split into seeds and joined again here. A part dropped on the way would show
    // only where its loaded value differs from its default.
    EXPECT_EQ(c.read(configProvider), loaded);
    EXPECT_EQ(c.read(currentProfileIdProvider), std::optional<qint64>(42));
    EXPECT_EQ(c.read(excludeSSIDsProvider), QList<QString>{QStringLiteral("home")});

    // Without seeds the parts start from their own values.
    StateContainer plain;
    EXPECT_EQ(plain.read(patchClashConfigProvider).logLevel, LogLevel::info);
    EXPECT_EQ(plain.read(currentProfileIdProvider), std::nullopt);
    EXPECT_EQ(plain.read(windowSettingProvider), WindowProps{});
}

TEST_F(ConfigStateTest, ABurstOfChangesIsSavedOnceWithTheLastValue) {
    StateContainer c(buildConfigOverrides(loadedConfig()));
    ConfigSaver saver(c, store, debouncer);
    auto& theme = c.notifier(themeSettingProvider);
    // Each 30 ms gap is shorter than the wait, so every change starts the wait anew.
    for (int i = 0; i < 10; ++i) { // at 0, 30, ... 270 ms
        if (i) clock.advance(30);
        theme.update([i](ThemeProps t) {
            t.textScale.scale = 1.0 + i / 10.0;
            return t;
        });
    }
    clock.advance(599); // 599 ms after the last change
    EXPECT_TRUE(store.saves.isEmpty());
    clock.advance(1);
    ASSERT_EQ(store.saves.size(), 1);
    // The wait runs from the last change: 270 + 600 = 870, not 600 as it would be from the first.
    EXPECT_EQ(store.saves[0].first, 270 + 600);
    // The last round has i = 9, so 1.0 + 9 / 10.0 = 1.9.
    EXPECT_DOUBLE_EQ(store.saves[0].second.themeProps.textScale.scale, 1.9);
    EXPECT_EQ(store.saves[0].second, c.read(configProvider));
}

TEST_F(ConfigStateTest, ChangesThatLeaveTheSettingsEqualSaveNothing) {
    StateContainer c(buildConfigOverrides(loadedConfig()));
    ConfigSaver saver(c, store, debouncer);

    c.notifier(themeSettingProvider).setValue(loadedConfig().themeProps);
    c.notifier(overrideDnsProvider).update([](bool) { return true; });

    // A new hot-key list with the same entries is a change of its part, but the settings are equal.
    int hotKeyChanges = 0;
    auto sub = c.listen(hotKeyActionsProvider, [&](const QList<HotKeyAction>&) { ++hotKeyChanges; });
    // Built from a range, the list gets storage of its own; a plain QList copy would share the
    // storage of the one held.
    c.notifier(hotKeyActionsProvider)
        .setValue(
            QList<HotKeyAction>(c.read(hotKeyActionsProvider).begin(), c.read(hotKeyActionsProvider).end()));
    EXPECT_EQ(hotKeyChanges, 1);
    clock.advance(2000);
    EXPECT_TRUE(store.saves.isEmpty());
    EXPECT_FALSE(saver.isSavePending());
}

TEST_F(ConfigStateTest, APendingSaveIsFlushedAtExit) {
    StateContainer c(buildConfigOverrides(loadedConfig()));
    ConfigSaver saver(c, store, debouncer);
    qvtest::run(saver.flush()); // nothing waiting: nothing written
    EXPECT_TRUE(store.saves.isEmpty());

    c.notifier(currentProfileIdProvider).setValue(7);
    EXPECT_TRUE(saver.isSavePending());
    qvtest::run(saver.flush());
    ASSERT_EQ(store.saves.size(), 1);
    EXPECT_EQ(store.saves[0].second.currentProfileId, std::optional<qint64>(7));
    // Had the flush left the wait running, a second save would fall due 600 ms after the change,
    // well within these 2000.
    clock.advance(2000); // the debounced save does not come again
    EXPECT_EQ(store.saves.size(), 1);

    // A failed save leaves the settings; the next change saves the whole record again.
    store.fail = true;
    c.notifier(overrideDnsProvider).setValue(false);
    // The save falls due here and throws, so the count stays at 1.
    clock.advance(600);
    store.fail = false;
    c.notifier(vpnSettingProvider).update([](VpnProps v) {
        v.enable = !v.enable;
        return v;
    });
    clock.advance(600);
    // The flush and the save after the VPN change; the failed one is not counted. The false
    // overrideDns was set before the failure, so it arrives only because the whole record is
    // written.
    ASSERT_EQ(store.saves.size(), 2);
    EXPECT_FALSE(store.saves[1].second.overrideDns);
}

TEST_F(ConfigStateTest, SavesToThePreferenceStoreWithThePasswordInTheCredentialStore) {
    qvtest::TempHome home;
    const QString path = home.file(QStringLiteral("shared_preferences.json"));
    Preferences prefs([path] { return path; });
    MemoryCredentialStore credentials;
    PreferencesConfigStore target(prefs, credentials);

    Config config = loadedConfig();
    DAVProps dav;
    dav.uri = QStringLiteral("https://dav.example/");
    dav.user = QStringLiteral("me");
    dav.password = QStringLiteral("s3cret-pass");
    config.davProps = dav;
    StateContainer c(buildConfigOverrides(config));
    ConfigSaver saver(c, target, debouncer);
    // The password was already in the seeds. It takes a change of some part, here true to false,
    // to bring about a save.
    c.notifier(overrideDnsProvider).setValue(false);
    clock.advance(600);
    // The fake clock only makes the save due; the file itself is waited for.
    qvtest::waitUntil([&] { return QFile::exists(path); });

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("s3cret-pass"));
    // Shows that the DAV settings did reach the file, so the missing password was left out and not
    // lost with the whole part.
    EXPECT_TRUE(text.contains("dav.example"));
    EXPECT_EQ(credentials.value(davPasswordKey()), std::optional<QString>(QStringLiteral("s3cret-pass")));
    EXPECT_FALSE(target.passwordSessionOnly());
}
