#pragma once

// The settings state: the client's settings record `Config` held as twelve notifiers, one per part, so that a
// change of one part tells only the watchers of that part; `configProvider` puts the parts back together and
// is what is saved and backed up. Every change that leaves a new `Config` reaches the preference store
// through ConfigSaver, debounced, as the whole record.

#include "base/completion.h"
#include "base/state.h"
#include "base/throttle.h"
#include "models/config.h"

#include <QCoroTask>

namespace qv {

class AppSetting : public AutoDisposeNotifierMixin<AppSettingProps> {};
class WindowSetting : public AutoDisposeNotifierMixin<WindowProps> {};
class VpnSetting : public AutoDisposeNotifierMixin<VpnProps> {};
class NetworkSetting : public AutoDisposeNotifierMixin<NetworkProps> {};
class ThemeSetting : public AutoDisposeNotifierMixin<ThemeProps> {};
class CurrentProfileId : public AutoDisposeNotifierMixin<std::optional<qint64>> {};
class DavSetting : public AutoDisposeNotifierMixin<std::optional<DAVProps>> {};
class OverrideDns : public AutoDisposeNotifierMixin<bool> {};
class HotKeyActions : public AutoDisposeNotifierMixin<QList<HotKeyAction>> {};
class ProxiesStyleSetting : public AutoDisposeNotifierMixin<ProxiesStyleProps> {};
// The core options the client sets; without a seed it starts with log level info.
class PatchClashConfigSetting : public AutoDisposeNotifierMixin<PatchClashConfig> {
public:
    PatchClashConfig build() override { return defaultPatchClashConfig(); }
};
class ExcludeSSIDs : public AutoDisposeNotifierMixin<QList<QString>> {};

extern const NotifierProvider<AppSetting> appSettingProvider;
extern const NotifierProvider<WindowSetting> windowSettingProvider; // lives for the whole run
extern const NotifierProvider<VpnSetting> vpnSettingProvider;
extern const NotifierProvider<NetworkSetting> networkSettingProvider;
extern const NotifierProvider<ThemeSetting> themeSettingProvider;
extern const NotifierProvider<CurrentProfileId> currentProfileIdProvider;
extern const NotifierProvider<DavSetting> davSettingProvider;
extern const NotifierProvider<OverrideDns> overrideDnsProvider;
extern const NotifierProvider<HotKeyActions> hotKeyActionsProvider;
extern const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider;
extern const NotifierProvider<PatchClashConfigSetting> patchClashConfigProvider;
extern const NotifierProvider<ExcludeSSIDs> excludeSSIDsProvider;

// The whole settings record, from the twelve parts.
extern const Computed<Config> configProvider;

// The seeds that make the twelve parts start from config (the settings loaded at start-up), in the order
// above.
QList<StateSeed> buildConfigOverrides(const Config& config);

// Where the settings are saved: the preference store, with the WebDAV password in the credential store.
class ConfigStore {
public:
    virtual ~ConfigStore() = default;
    // Writes config whole. Throws on failure; the settings in memory stay as they are.
    virtual QCoro::Task<void> save(Config config) = 0;
};

class Preferences;
class CredentialStore;

// The client's ConfigStore: the "config" key of the preference store and the credential store.
class PreferencesConfigStore final : public ConfigStore {
public:
    PreferencesConfigStore(Preferences& preferences, CredentialStore& credentials)
        : preferences_(preferences), credentials_(credentials) {}
    QCoro::Task<void> save(Config config) override;
    // Whether the last save could keep the WebDAV password only for this session (no protected store).
    bool passwordSessionOnly() const { return passwordSessionOnly_; }
    // What the credential store is known to hold of the account (as read at start), so that a save leaves
    // the store alone until the account changes.
    void noteStored(const std::optional<DAVProps>& account) { savedDav_ = account; }

private:
    Preferences& preferences_;
    CredentialStore& credentials_;
    bool passwordSessionOnly_ = false;
    // The account as the last save left the credential store; none before the first save.
    std::optional<std::optional<DAVProps>> savedDav_;
};

// Saves the settings whenever `configProvider` yields a record that differs by value from the previous one:
// 600 ms after the last change of a burst, with the settings current at that moment. One save runs at a time
// (a slow credential store would otherwise let an older record land last): a save asked for while one runs
// follows it, with the settings current when it starts.
class ConfigSaver {
public:
    ConfigSaver(StateContainer& container, ConfigStore& store, Debouncer& debouncer = qv::debouncer());
    ~ConfigSaver();
    ConfigSaver(const ConfigSaver&) = delete;
    ConfigSaver& operator=(const ConfigSaver&) = delete;

    // Saves the current settings after the quiet time; every call within it restarts the wait.
    void savePreferencesDebounce();
    bool isSavePending() const { return debouncer_.isPending(FunctionTag::savePreferences); }
    // Saves at once when a save is waiting and waits for one that runs, so that leaving the client does not
    // lose the last change.
    QCoro::Task<void> flush();
    // Saves the current settings now (after the one that runs, if any), whether or not anything changed.
    QCoro::Task<void> saveNow();
    bool isSaving() const { return saving_; }

private:
    QCoro::Task<void> save();

    StateContainer& container_;
    ConfigStore& store_;
    Debouncer& debouncer_;
    Subscription watch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool saving_ = false;
    bool again_ = false;   // a save was asked for while one ran
    Completion<> settled_; // completes when the running save and those that follow it are done
};

} // namespace qv
