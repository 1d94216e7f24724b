/*
 * Holds the client's settings in separate parts, joins them into one Config and writes that record
 * out after changes. The start-up seeds fill the parts; later a changed part makes configProvider
 * build a new record, ConfigSaver's listener restarts the debounce, and save() hands the settings
 * to the ConfigStore. saving_, again_ and settled_ coordinate overlapping saves, and alive_ tells
 * a suspended save whether its ConfigSaver still exists.
 */
#include "providers/state/config_state.h"

#include "models/error.h"
#include "models/print.h"
#include "storage/credential_store.h"
#include "storage/preferences.h"

namespace qv {

const NotifierProvider<AppSetting> appSettingProvider{"appSettingProvider", Lifetime::whileWatched};
const NotifierProvider<WindowSetting> windowSettingProvider{"windowSettingProvider", Lifetime::wholeRun};
const NotifierProvider<VpnSetting> vpnSettingProvider{"vpnSettingProvider", Lifetime::whileWatched};
const NotifierProvider<NetworkSetting> networkSettingProvider{"networkSettingProvider",
                                                              Lifetime::whileWatched};
const NotifierProvider<ThemeSetting> themeSettingProvider{"themeSettingProvider", Lifetime::whileWatched};
const NotifierProvider<CurrentProfileId> currentProfileIdProvider{"currentProfileIdProvider",
                                                                  Lifetime::whileWatched};
const NotifierProvider<DavSetting> davSettingProvider{"davSettingProvider", Lifetime::whileWatched};
const NotifierProvider<OverrideDns> overrideDnsProvider{"overrideDnsProvider", Lifetime::whileWatched};
const NotifierProvider<HotKeyActions> hotKeyActionsProvider{"hotKeyActionsProvider", Lifetime::whileWatched};
const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider{"proxiesStyleSettingProvider",
                                                                        Lifetime::whileWatched};
const NotifierProvider<PatchClashConfigSetting> patchClashConfigProvider{"patchClashConfigProvider",
                                                                         Lifetime::whileWatched};
const NotifierProvider<ExcludeSSIDs> excludeSSIDsProvider{"excludeSSIDsProvider", Lifetime::whileWatched};

// Each watch ties the record to one part. A field left out here would be saved with its default
// value.
const Computed<Config> configProvider{"configProvider", [](StateRef& ref) {
                                          Config c;
                                          c.currentProfileId = ref.watch(currentProfileIdProvider);
                                          c.overrideDns = ref.watch(overrideDnsProvider);
                                          c.hotKeyActions = ref.watch(hotKeyActionsProvider);
                                          c.appSettingProps = ref.watch(appSettingProvider);
                                          c.davProps = ref.watch(davSettingProvider);
                                          c.networkProps = ref.watch(networkSettingProvider);
                                          c.vpnProps = ref.watch(vpnSettingProvider);
                                          c.themeProps = ref.watch(themeSettingProvider);
                                          c.proxiesStyleProps = ref.watch(proxiesStyleSettingProvider);
                                          c.windowProps = ref.watch(windowSettingProvider);
                                          c.patchClashConfig = ref.watch(patchClashConfigProvider);
                                          c.excludeSSIDs = ref.watch(excludeSSIDsProvider);
                                          return c;
                                      }};

// Mirrors configProvider field by field: a part without a seed would start from its own initial
// value, and the next save would write that over the loaded one.
QList<StateSeed> buildConfigOverrides(const Config& config) {
    return {
        appSettingProvider.seed(config.appSettingProps),
        windowSettingProvider.seed(config.windowProps),
        vpnSettingProvider.seed(config.vpnProps),
        networkSettingProvider.seed(config.networkProps),
        themeSettingProvider.seed(config.themeProps),
        currentProfileIdProvider.seed(config.currentProfileId),
        davSettingProvider.seed(config.davProps),
        overrideDnsProvider.seed(config.overrideDns),
        hotKeyActionsProvider.seed(config.hotKeyActions),
        proxiesStyleSettingProvider.seed(config.proxiesStyleProps),
        patchClashConfigProvider.seed(config.patchClashConfig),
        excludeSSIDsProvider.seed(config.excludeSSIDs),
    };
}

// savedDav_ has two levels: the outer is empty until the store's content is known, the inner when
// there is no account. So, without noteStored(), a first save with no account still calls
// saveDavPassword, and the second finds two equal empty accounts and skips it.
QCoro::Task<void> PreferencesConfigStore::save(Config config) {
    // The settings first: the credential store may wait on the user, and their JSON never holds the password.
    if (!preferences_.saveConfig(config))
        throw AppError(ErrorKind::io, "the preference store cannot be written");
    // The credential store is touched only when the account changed since the last save.
    if (!savedDav_ || *savedDav_ != config.davProps) {
        QCoro::Task<SecretKeeping> keeping = saveDavPassword(config, credentials_);
        const SecretKeeping kept = co_await std::move(keeping);
        passwordSessionOnly_ = kept == SecretKeeping::sessionOnly;
        // Reached only when the wait did not throw, so a failed password save is tried again next
        // time.
        savedDav_ = config.davProps;
    }
}

ConfigSaver::ConfigSaver(StateContainer& container, ConfigStore& store, Debouncer& debouncer)
    : container_(container), store_(store), debouncer_(debouncer) {
    watch_ = container_.listen(configProvider, [this](const Config& previous, const Config& next) {
        if (!(previous == next)) savePreferencesDebounce();
    });
}

ConfigSaver::~ConfigSaver() {
    *alive_ = false;
    // The waiting call holds this pointer and must not fire after the destruction.
    debouncer_.cancel(FunctionTag::savePreferences);
    // Whoever waits for a running save is let go; the save itself ends without this.
    Completion<> settled = settled_;
    settled.complete();
}

void ConfigSaver::savePreferencesDebounce() {
    debouncer_.call(FunctionTag::savePreferences, [this] { save(); });
}

QCoro::Task<void> ConfigSaver::flush() {
    // The waiting save is checked first because saveNow() covers a running one too: save() then
    // asks for another pass and waits for it.
    if (isSavePending()) {
        co_await saveNow();
    } else if (saving_) {
        // A copy, because a later save may replace settled_ during the wait.
        const Completion<> settled = settled_;
        co_await settled;
    }
}

QCoro::Task<void> ConfigSaver::saveNow() {
    debouncer_.cancel(FunctionTag::savePreferences);
    co_await save();
}

QCoro::Task<void> ConfigSaver::save() {
    if (saving_) {
        // Calls made during one pass share the flag: if B and C arrive while A is written, one
        // second pass serves both.
        again_ = true;
        const Completion<> settled = settled_;
        co_await settled;
        co_return;
    }
    saving_ = true;
    settled_ = Completion<>();
    // Lives in the coroutine's frame, so it can be asked after the object is destroyed: the lock
    // then fails, or finds false while the destructor runs.
    const std::weak_ptr<bool> alive = alive_;
    const auto gone = [&alive] {
        const auto live = alive.lock();
        return !live || !*live;
    };
    do {
        // Cleared before the settings are read, so a request made during the write still causes
        // another pass.
        again_ = false;
        // The settings of now, not those of the change that started the wait.
        Config config = container_.read(configProvider);
        // A std::exception from the store ends here, so the waiters are still released and
        // saveNow() returns normally after a failed write.
        try {
            // Made before the co_await: temporaries inside a co_await expression are not safe with this
            // compiler.
            QCoro::Task<void> saving = store_.save(std::move(config));
            co_await std::move(saving);
        } catch (const std::exception& e) {
            // The settings stay in memory; the next change saves the whole record again.
            if (!gone())
                commonPrint().log(QStringLiteral("save preferences failed: ") + QString::fromUtf8(e.what()),
                                  LogLevel::warning);
        }
        // Must come before again_ is read, since the members are gone with the object.
        if (gone()) co_return;
    } while (again_);
    // Cleared before the waiters are released, so one that resumes and saves starts a new round.
    // That round replaces settled_, hence the local copy.
    saving_ = false;
    Completion<> settled = settled_;
    settled.complete();
}

} // namespace qv
