#pragma once
// Layer: controller.

// The run-time state that screens show and actions consult: one small notifier per item, none of it saved.
// Every source starts from its seed (buildAppStateOverrides, from the start-up's AppState) or its own
// initial value, and lives for the whole run unless its table below says otherwise.

#include "common/state.h"
#include "common/state_family.h"
#include "models/app_state.h"
#include "packages/wifi_ssid.h"

#include <QVariant>

namespace qv {

class Clock;

// An installed application; nothing lists them on this platform.
struct Package {
    static constexpr std::string_view kTypeName = "Package";
    QString packageName;
    QString label;
    bool operator==(const Package&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("packageName", &Package::packageName), field("label", &Package::label)};
    }
};

// ---- Seeded sources ------------------------------------------------------------------------------------

class Init : public AutoDisposeNotifierMixin<bool> {};
// Blockers are counted, so that the first of two to end does not unblock closing while the other lasts.
class BackBlock : public AutoDisposeNotifierMixin<bool> {
public:
    void backBlock() {
        ++blockers_;
        setValue(true);
    }
    void unBackBlock() {
        if (blockers_ > 0) --blockers_;
        setValue(blockers_ > 0);
    }

private:
    int blockers_ = 0;
};
class CurrentPageLabel : public AutoDisposeNotifierMixin<PageLabel> {
public:
    void toProfiles() { setValue(PageLabel::profiles); }
};
class Packages : public AutoDisposeNotifierMixin<QList<Package>> {};
class SortNum : public AutoDisposeNotifierMixin<int> {
public:
    void add() { setValue(value() + 1); }
};
class ViewSize : public AutoDisposeNotifierMixin<Size> {};
class SideWidth : public AutoDisposeNotifierMixin<double> {};
// Test URL -> proxy name -> delay.
class DelayDataSource : public AutoDisposeNotifierMixin<DelayMap> {
public:
    void setDelay(const Delay& delay);
};
class Groups : public AutoDisposeNotifierMixin<QList<Group>> {};
class CheckIpNum : public AutoDisposeNotifierMixin<int> {
public:
    void add() { setValue(value() + 1); }
};
class SystemBrightness : public AutoDisposeNotifierMixin<Brightness> {
public:
    Brightness build() override { return Brightness::dark; }
};
// Milliseconds since the connection started; none while it is stopped.
class RunTime : public AutoDisposeNotifierMixin<std::optional<qint64>> {};
class Providers : public AutoDisposeNotifierMixin<QList<ExternalProvider>> {
public:
    // Replaces the entry of the provider's name; a provider not in the list is never added.
    void setProvider(const std::optional<ExternalProvider>& provider);
    // Takes the core's list of external providers.
    QCoro::Task<void> syncProviders();
};
class LocalIp : public AutoDisposeNotifierMixin<std::optional<QString>> {};
class Requests : public AutoDisposeNotifierMixin<FixedList<TrackerInfo>> {
public:
    void addRequest(const TrackerInfo& request);
};
class Version : public AutoDisposeNotifierMixin<int> {};
class Logs : public AutoDisposeNotifierMixin<FixedList<Log>> {
public:
    // Warnings and errors go to the issue log first, always; then, while mounted, the entry is appended.
    void add(const Log& entry);
};
class Traffics : public AutoDisposeNotifierMixin<FixedList<Traffic>> {
public:
    void addTraffic(const Traffic& traffic);
    // A new empty list with the same bound.
    void clear();
};
class TotalTraffic : public AutoDisposeNotifierMixin<Traffic> {};
// TUN really granted to the running core.
class RealTunEnable : public AutoDisposeNotifierMixin<bool> {};
class SystemUiOverlayStyleState : public AutoDisposeNotifierMixin<SystemUiOverlayStyle> {};
// The state of the core link; before any seed, disconnected.
class CoreStatusNotifier : public AutoDisposeNotifierMixin<CoreStatus> {
public:
    CoreStatus build() override { return CoreStatus::disconnected; }
};

extern const NotifierProvider<Init> initProvider;
extern const NotifierProvider<BackBlock> backBlockProvider;
extern const NotifierProvider<CurrentPageLabel> currentPageLabelProvider;
extern const NotifierProvider<Packages> packagesProvider;
extern const NotifierProvider<SortNum> sortNumProvider;
extern const NotifierProvider<ViewSize> viewSizeProvider;
extern const NotifierProvider<SideWidth> sideWidthProvider;
extern const NotifierProvider<DelayDataSource> delayDataSourceProvider;
extern const NotifierProvider<Groups> groupsProvider;
extern const NotifierProvider<CheckIpNum> checkIpNumProvider;
extern const NotifierProvider<SystemBrightness> systemBrightnessProvider;
extern const NotifierProvider<RunTime> runTimeProvider;
extern const NotifierProvider<Providers> providersProvider;
extern const NotifierProvider<LocalIp> localIpProvider;
extern const NotifierProvider<Requests> requestsProvider;
extern const NotifierProvider<Version> versionProvider;
extern const NotifierProvider<Logs> logsProvider;
extern const NotifierProvider<Traffics> trafficsProvider;
extern const NotifierProvider<TotalTraffic> totalTrafficProvider;
extern const NotifierProvider<RealTunEnable> realTunEnableProvider; // released when unwatched
extern const NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider;
extern const NotifierProvider<CoreStatusNotifier> coreStatusProvider;

// The 22 seeds of the sources above, in their order, each from its field of state.
QList<StateSeed> buildAppStateOverrides(const AppState& state);

// ---- Sources without a seed ----------------------------------------------------------------------------

class CurrentSSID : public AutoDisposeNotifierMixin<std::optional<QString>> {};
class BatteryOptimizationDisable : public AutoDisposeNotifierMixin<bool> {};
class LocationPermissions : public AutoDisposeNotifierMixin<WifiSsidPermission> {
public:
    WifiSsidPermission build() override { return WifiSsidPermission::denied; }
};

extern const NotifierProvider<CurrentSSID> currentSSIDProvider;
extern const NotifierProvider<BatteryOptimizationDisable> batteryOptimizationDisableProvider;
extern const NotifierProvider<LocationPermissions> locationPermissionsProvider;

// ---- Families ------------------------------------------------------------------------------------------

// A busy flag per kind of work. It stays on for at least one second after each start: a stop within that
// second writes false only when the second is over and no start came in between.
class Loading : public AutoDisposeNotifierMixin<bool> {
public:
    explicit Loading(LoadingTag tag) : tag_(tag) {}
    LoadingTag tag() const { return tag_; }

    // On the process-wide clock (Clock::instance()).
    void start();
    // Returns at once; the flag may go off later.
    void stop();

private:
    LoadingTag tag_;
    std::optional<qint64> startedAt_; // wall-clock milliseconds
    quint64 timer_ = 0;
    Clock* timerClock_ = nullptr;
};
// True while one profile ("profile_" + id) or one provider ("provider_" + name) is being updated.
class IsUpdating : public AutoDisposeNotifierMixin<bool> {
public:
    explicit IsUpdating(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};
// The search text of a list.
class Query : public AutoDisposeNotifierMixin<QString> {
public:
    explicit Query(QueryTag tag) : tag_(tag) {}
    QueryTag tag() const { return tag_; }

private:
    QueryTag tag_;
};
// The items selected in a list editor, keyed by the editor.
class Items : public AutoDisposeNotifierMixin<OrderedSet<QString>> {
public:
    explicit Items(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};
// The one item selected in a list editor (an invalid QVariant: none).
class Item : public AutoDisposeNotifierMixin<QVariant> {
public:
    explicit Item(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};

extern const NotifierFamily<LoadingTag, Loading> loadingProvider;    // lives for the whole run
extern const NotifierFamily<QString, IsUpdating> isUpdatingProvider; // released when unwatched
extern const NotifierFamily<QueryTag, Query> queryProvider;          // released when unwatched
extern const NotifierFamily<QString, Items> itemsProvider;           // released when unwatched
extern const NotifierFamily<QString, Item> itemProvider;             // released when unwatched

// ---- Computed ------------------------------------------------------------------------------------------

extern const Computed<double> viewWidthProvider;
// Mobile up to a width of 600, laptop up to 840, desktop above (or when the width is not a number).
extern const Computed<ViewMode> viewModeProvider;
extern const Computed<bool> isMobileViewProvider;

} // namespace qv
