/*
 * Creates the providers of the running state, derives the view mode from the window's size, and
 * implements the notifier operations that need more than a plain set. buildAppStateOverrides turns
 * one AppState into the start values. The list operations change a copy and publish it through
 * setValue, while setDelay edits the stored map before it publishes a new one. Loading pairs start
 * with stop and uses a Clock timer to keep its flag up for a minimum time.
 */
#include "providers/state/app_state.h"

#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_device.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_selection.h"
#include "providers/state/app_state_shell.h"

#include "base/clock.h"
#include "core/core_controller.h"
#include "enum/enum_ops.h"
#include "models/issue_log.h"

#include <cmath>

namespace qv {

const NotifierProvider<Init> initProvider{"initProvider", Lifetime::wholeRun};
const NotifierProvider<BackBlock> backBlockProvider{"backBlockProvider", Lifetime::wholeRun};
const NotifierProvider<CurrentPageLabel> currentPageLabelProvider{"currentPageLabelProvider",
                                                                  Lifetime::wholeRun};
const NotifierProvider<Packages> packagesProvider{"packagesProvider", Lifetime::wholeRun};
const NotifierProvider<SortNum> sortNumProvider{"sortNumProvider", Lifetime::wholeRun};
const NotifierProvider<ViewSize> viewSizeProvider{"viewSizeProvider", Lifetime::wholeRun};
const NotifierProvider<SideWidth> sideWidthProvider{"sideWidthProvider", Lifetime::wholeRun};
const NotifierProvider<DelayDataSource> delayDataSourceProvider{"delayDataSourceProvider",
                                                                Lifetime::wholeRun};
const NotifierProvider<Groups> groupsProvider{"groupsProvider", Lifetime::wholeRun};
const NotifierProvider<CheckIpNum> checkIpNumProvider{"checkIpNumProvider", Lifetime::wholeRun};
const NotifierProvider<DesktopProxyUnset> desktopProxyUnsetProvider{"desktopProxyUnsetProvider",
                                                                    Lifetime::wholeRun};
const NotifierProvider<SystemBrightness> systemBrightnessProvider{"systemBrightnessProvider",
                                                                  Lifetime::wholeRun};
const NotifierProvider<RunTime> runTimeProvider{"runTimeProvider", Lifetime::wholeRun};
const NotifierProvider<Providers> providersProvider{"providersProvider", Lifetime::wholeRun};
const NotifierProvider<LocalIp> localIpProvider{"localIpProvider", Lifetime::wholeRun};
const NotifierProvider<Requests> requestsProvider{"requestsProvider", Lifetime::wholeRun};
const NotifierProvider<Version> versionProvider{"versionProvider", Lifetime::wholeRun};
const NotifierProvider<Logs> logsProvider{"logsProvider", Lifetime::wholeRun};
const NotifierProvider<Traffics> trafficsProvider{"trafficsProvider", Lifetime::wholeRun};
const NotifierProvider<TotalTraffic> totalTrafficProvider{"totalTrafficProvider", Lifetime::wholeRun};
const NotifierProvider<RealTunEnable> realTunEnableProvider{"realTunEnableProvider", Lifetime::whileWatched};
const NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider{
    "systemUiOverlayStyleStateProvider", Lifetime::wholeRun};
const NotifierProvider<CoreStatusNotifier> coreStatusProvider{"coreStatusProvider", Lifetime::wholeRun};

const NotifierProvider<CurrentSSID> currentSSIDProvider{"currentSSIDProvider", Lifetime::wholeRun};
const NotifierProvider<BatteryOptimizationDisable> batteryOptimizationDisableProvider{
    "batteryOptimizationDisableProvider", Lifetime::wholeRun};
const NotifierProvider<LocationPermissions> locationPermissionsProvider{"locationPermissionsProvider",
                                                                        Lifetime::wholeRun};

// One notifier per tag, each with its own start time and timer, so stopping one operation's flag
// leaves the others alone.
const NotifierFamily<LoadingTag, Loading> loadingProvider{"loadingProvider", Lifetime::wholeRun};
const NotifierFamily<QString, IsUpdating> isUpdatingProvider{"isUpdatingProvider", Lifetime::whileWatched};
const NotifierFamily<QueryTag, Query> queryProvider{"queryProvider", Lifetime::whileWatched};
const NotifierFamily<QString, Items> itemsProvider{"itemsProvider", Lifetime::whileWatched};
const NotifierFamily<QString, Item> itemProvider{"itemProvider", Lifetime::whileWatched};

// Selects the width alone: when the window goes from 800x600 to 800x700 the selected value stays
// 800, and the view mode has no reason to change.
const Computed<double> viewWidthProvider{
    "viewWidthProvider",
    [](StateRef& ref) { return ref.watch(viewSizeProvider, [](const Size& s) { return s.width; }); },
    Lifetime::wholeRun};
// Built on the width provider and not on the size, which makes a chain: size, width, mode, mobile
// flag. A new size is written to viewSizeProvider only, and the rest follows.
const Computed<ViewMode> viewModeProvider{
    "viewModeProvider", [](StateRef& ref) { return viewModeForWidth(ref.watch(viewWidthProvider)); },
    Lifetime::wholeRun};
const Computed<bool> isMobileViewProvider{
    "isMobileViewProvider", [](StateRef& ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; },
    Lifetime::wholeRun};

QList<StateSeed> buildAppStateOverrides(const AppState& s) {
    // The package list starts empty and is not taken from s. Providers missing from this list,
    // such as desktopProxyUnsetProvider, currentSSIDProvider and the keyed families, start with
    // their own initial value.
    return {initProvider.seed(s.isInit),
            backBlockProvider.seed(s.backBlock),
            currentPageLabelProvider.seed(s.pageLabel),
            packagesProvider.seed(QList<Package>{}),
            sortNumProvider.seed(s.sortNum),
            viewSizeProvider.seed(s.viewSize),
            sideWidthProvider.seed(s.sideWidth),
            delayDataSourceProvider.seed(s.delayMap),
            groupsProvider.seed(s.groups),
            checkIpNumProvider.seed(s.checkIpNum),
            systemBrightnessProvider.seed(s.brightness),
            runTimeProvider.seed(s.runTime),
            providersProvider.seed(s.providers),
            localIpProvider.seed(s.localIp),
            requestsProvider.seed(s.requests),
            versionProvider.seed(s.version),
            logsProvider.seed(s.logs),
            trafficsProvider.seed(s.traffics),
            totalTrafficProvider.seed(s.totalTraffic),
            realTunEnableProvider.seed(s.realTunEnable),
            systemUiOverlayStyleStateProvider.seed(s.systemUiOverlayStyle),
            coreStatusProvider.seed(s.coreStatus)};
}

// ---- Operations ----------------------------------------------------------------------------------------

// A batch test writes every proxy twice, and a copy of a test URL's whole map per write stalled the GUI
// thread while results streamed in. So the one entry is changed in the stored map itself: copy-on-write
// still gives a snapshot taken earlier (a group refresh, an export) its own copy, and when nobody holds
// one the change costs one insert. The new value is a new outer map over the same per-URL maps, which
// watchers see as a change; the previous value that listeners get already holds the new entry.
void DelayDataSource::setDelay(const Delay& delay) {
    const DelayMap& current = value();
    // Stays empty when the URL or the name has no entry yet.
    std::optional<qint64> stored;
    if (const auto* inner = current.find(delay.url))
        if (const auto* entry = inner->find(delay.name)) stored = *entry;
    // A result equal to the stored one ends here, before any map is touched and without a
    // notification.
    if (stored == delay.value) return;
    // The inserts below change the provider's own value and tell nobody; watchers learn of the
    // change only through setValue at the end.
    auto& map = const_cast<DelayMap&>(current);
    // With {a: 80} stored for a URL and b = 120 coming in, inner holds {a: 80}, the stored slot is
    // emptied, b is added to inner, and {a: 80, b: 120} goes back into the slot.
    auto inner = map.value(delay.url);
    map.insert(delay.url, {}); // the stored map lets go of it, so that the insert below copies nothing
    inner.insert(delay.name, delay.value);
    map.insert(delay.url, inner);
    // Filled entry by entry, since a plain copy would share its outer storage with the map just
    // edited. The cost follows the number of test URLs: three URLs mean three inserts, however
    // many proxies each one holds.
    DelayMap next;
    next.reserve(map.size());
    for (const auto& [url, names] : map)
        next.insert(url, names);
    setValue(std::move(next));
}

// Replaces the entry of the same name in its place, so the order stays. A name that is not in the
// list is ignored and not appended; new providers come in through syncProviders.
void Providers::setProvider(const std::optional<ExternalProvider>& provider) {
    if (!provider) return;
    const QList<ExternalProvider>& current = value();
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (current[i].name != provider->name) continue;
        // The copy is made only once a match is found, so a call without one costs no more than
        // the search.
        QList<ExternalProvider> next = current;
        next[i] = *provider;
        setValue(std::move(next));
        return;
    }
}

QCoro::Task<void> Providers::syncProviders() {
    auto asking = CoreController::instance().getExternalProviders();
    QList<ExternalProvider> providers = co_await std::move(asking);
    // The core's answer replaces the whole list, including whatever setProvider changed while the
    // answer was awaited.
    setValue(std::move(providers));
}

void Requests::addRequest(const TrackerInfo& request) {
    // The current value is not edited: the entry goes into a copy, and setValue makes that copy
    // the new value. Logs and Traffics do the same.
    auto next = value().copyWith();
    next.add(request);
    setValue(std::move(next));
}

void Logs::add(const Log& entry) {
    // Comes before the mounted test, so warnings and errors reach the issue log even after this
    // notifier was disposed; entries of other levels are then dropped.
    if (entry.logLevel == LogLevel::warning || entry.logLevel == LogLevel::error)
        ZentorraIssueLog::instance().add(entry);
    if (!mounted()) return;
    auto next = value().copyWith();
    next.add(entry);
    setValue(std::move(next));
}

void Traffics::addTraffic(const Traffic& traffic) {
    auto next = value().copyWith();
    next.add(traffic);
    setValue(std::move(next));
}

// Leaves an empty list, for which SystemAction::updateTray hands the tray no traffic until another
// sample is added.
void Traffics::clear() {
    auto next = value().copyWith();
    next.clear();
    setValue(std::move(next));
}

void Loading::start() {
    Clock& clock = Clock::instance();
    // Cancels a clearing left over from an earlier stop. The timer's number belongs to the clock
    // that issued it, and Clock::instance() may be another one by now, so the remembered clock is
    // used.
    if (timer_ && timerClock_) timerClock_->cancel(timer_);
    timer_ = 0;
    startedAt_ = clock.nowMillis();
    setValue(true);
}

// Keeps the flag up for at least 1000 ms after start, so a quick operation does not make it
// flicker. Started at 5000 and stopped at 5300, 300 ms have passed and a timer of 700 clears it at
// 6000; stopped at 6200, it is cleared at once.
void Loading::stop() {
    Clock& clock = Clock::instance();
    if (startedAt_) {
        const qint64 elapsed = clock.nowMillis() - *startedAt_;
        // A negative span means the clock was set back. The flag is then cleared at once, as the
        // remaining time would come out longer than a second.
        if (elapsed >= 0 && elapsed < 1000) {
            const qint64 startedAt = *startedAt_;
            // A second stop within the second replaces the timer instead of adding one; the end
            // time stays the same because it is counted from the start.
            if (timer_ && timerClock_) timerClock_->cancel(timer_);
            timerClock_ = &clock;
            timer_ = clock.schedule(1000 - elapsed, [this, guard = mountGuard(), startedAt] {
                // Tested first, since the notifier may be gone when the timer fires and its
                // members must not be touched then.
                if (!guard) return;
                timer_ = 0;
                // A start made in the meantime has set another start time, and its flag must not
                // be cleared by this older timer.
                if (startedAt_ == startedAt) setValue(false);
            });
            return;
        }
    }
    // Also reached by a stop without any start before it, which just sets the flag to false.
    setValue(false);
}

} // namespace qv
