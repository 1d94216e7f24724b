#include "providers/state/config_state.h"

#include "base/completion.h"
#include "storage/credential_store.h"
#include "storage/preferences.h"
#include "support/test_support.h"

#include <QFile>

using namespace qv;

namespace {

// Records every save.
class RecordingStore final : public ConfigStore {
public:
    QList<std::pair<qint64, Config>> saves;
    qvtest::FakeClock* clock = nullptr;
    bool fail = false;
    QCoro::Task<void> save(Config config) override {
        if (fail) throw std::runtime_error("disk full");
        saves.append({clock ? clock->monotonicMillis() : 0, std::move(config)});
        co_return;
    }
};

// Each save waits for the gate it finds (the next save then finds none); writes are counted as they land.
class GatedStore final : public ConfigStore {
public:
    QList<Config> written;
    int running = 0;
    int mostAtOnce = 0;
    std::optional<Completion<>> gate;
    QCoro::Task<void> save(Config config) override {
        mostAtOnce = std::max(mostAtOnce, ++running);
        if (gate) {
            const Completion<> waiting = *std::exchange(gate, std::nullopt);
            co_await waiting;
        }
        written.append(config);
        --running;
    }
};

// A credential store whose writes wait until released, as a desktop keyring may while it asks to unlock.
class SlowCredentials final : public CredentialStore {
public:
    MemoryCredentialStore kept;
    Completion<> release;
    int writes = 0;
    QCoro::Task<std::optional<QString>> readSecret(QString key) override { co_return kept.value(key); }
    QCoro::Task<SecretKeeping> writeSecret(QString key, QString secret) override {
        ++writes;
        const Completion<> released = release;
        co_await released;
        kept.setValue(key, secret);
        co_return SecretKeeping::stored;
    }
    QCoro::Task<void> deleteSecret(QString key) override {
        kept.remove(key);
        co_return;
    }
};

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
    EXPECT_EQ(store.saves[0].first, 270 + 600);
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
    clock.advance(2000); // the debounced save does not come again
    EXPECT_EQ(store.saves.size(), 1);

    // A failed save leaves the settings; the next change saves the whole record again.
    store.fail = true;
    c.notifier(overrideDnsProvider).setValue(false);
    clock.advance(600);
    store.fail = false;
    c.notifier(vpnSettingProvider).update([](VpnProps v) {
        v.enable = !v.enable;
        return v;
    });
    clock.advance(600);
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
    c.notifier(overrideDnsProvider).setValue(false);
    clock.advance(600);
    qvtest::waitUntil([&] { return QFile::exists(path); });

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("s3cret-pass"));
    EXPECT_TRUE(text.contains("dav.example"));
    EXPECT_EQ(credentials.value(davPasswordKey()), std::optional<QString>(QStringLiteral("s3cret-pass")));
    EXPECT_FALSE(target.passwordSessionOnly());
}

TEST_F(ConfigStateTest, OverlappingSavesRunOneAfterTheOtherAndTheNewestLandsLast) {
    StateContainer c(buildConfigOverrides(loadedConfig()));
    GatedStore gated;
    ConfigSaver saver(c, gated, debouncer);
    const Completion<> slow;
    gated.gate = slow;
    c.notifier(currentProfileIdProvider).setValue(1);
    clock.advance(600); // the first save starts and waits
    ASSERT_EQ(gated.running, 1);
    EXPECT_TRUE(saver.isSaving());
    for (const qint64 id : {2, 3}) { // two more saves are asked for while it runs
        c.notifier(currentProfileIdProvider).setValue(id);
        clock.advance(600);
    }
    EXPECT_EQ(gated.running, 1);
    Completion<>(slow).complete();
    ASSERT_EQ(gated.written.size(), 2) << "the first, then one with the settings of then";
    EXPECT_EQ(gated.written[0].currentProfileId, std::optional<qint64>(1));
    EXPECT_EQ(gated.written[1].currentProfileId, std::optional<qint64>(3));
    EXPECT_EQ(gated.mostAtOnce, 1);
    EXPECT_FALSE(saver.isSaving());
}

TEST_F(ConfigStateTest, AQuitDuringASlowCredentialWriteKeepsTheNewWebDavAccount) {
    qvtest::TempHome home;
    const QString path = home.file(QStringLiteral("shared_preferences.json"));
    Preferences prefs([path] { return path; });
    SlowCredentials credentials;
    PreferencesConfigStore target(prefs, credentials);
    StateContainer c(buildConfigOverrides(loadedConfig()));
    ConfigSaver saver(c, target, debouncer);

    DAVProps dav;
    dav.uri = QStringLiteral("https://dav.example/");
    dav.user = QStringLiteral("me");
    dav.password = QStringLiteral("s3cret-pass");
    c.notifier(davSettingProvider).setValue(dav);
    clock.advance(600);
    ASSERT_EQ(credentials.writes, 1) << "the save waits on the credential store";

    auto quitting = saver.flush();
    EXPECT_FALSE(quitting.isReady()) << "the quit waits for the running save";
    credentials.release.complete();
    qvtest::run(std::move(quitting));
    const std::optional<Json> stored = prefs.getConfigMap();
    ASSERT_TRUE(stored);
    const Config saved = Config::fromJson(*stored);
    ASSERT_TRUE(saved.davProps);
    EXPECT_EQ(saved.davProps->uri, dav.uri);
    EXPECT_EQ(credentials.kept.value(davPasswordKey()), std::optional<QString>(dav.password));
}
