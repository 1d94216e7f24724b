/*
 * Connects the core's events to application state and user notices, and the client's settings back
 * to the core. Logs, delays, requests and loaded providers go to their notifiers, with group
 * reloads debounced. A crash runs through handleCrash, which marks the core disconnected and shuts
 * it down, and then recover, which restarts it or gives up. Whether a connection is running is
 * read from runTimeProvider. Work that finishes later holds a weak pointer to alive_ and checks it
 * before using the manager.
 */
#include "manager/core_manager.h"

#include "core/core_port.h"
#include "l10n/app_localizations.h"
#include "models/issue_log.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/proxies/delay_test.h"
#include "providers/setup/config_apply_action.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/transport_action.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"

#include <QGuiApplication>
#include <QUrl>

#include <exception>

namespace qv {

namespace {

// Per program run, not per manager: a window rebuilt later must not show them again.
bool otherVpnNoticeShown = false;
std::optional<qint64> lastCoreErrorNoticeAt;

// Null while no services are set, so callers test the result before showing anything.
GlobalServices* globalServices(StateContainer& state) {
    const std::shared_ptr<ActionServices>& services = state.read(actionServicesProvider);
    return services ? services->global : nullptr;
}

} // namespace

CoreManager::CoreManager(StateContainer& state, CoreManagerConnection connection,
                         CoreManagerServices services, QObject* parent)
    : QObject(parent), state_(state), connection_(connection), services_(std::move(services)) {
    if (const std::shared_ptr<ActionServices>& action = state_.read(actionServicesProvider)) {
        const QString home = action->paths.homeDirPath();
        // Letting go of the returned QCoro task does not cancel it; the coroutine runs on by
        // itself.
        if (!home.isEmpty()) auto loading = ZentorraIssueLog::instance().load(home); // not awaited
    }
    events().addListener(this);

    profileWatch_ = state_.listen(currentProfileIdProvider, [this](const std::optional<qint64>& previous,
                                                                   const std::optional<qint64>& next) {
        if (previous == next) return;
        // After the frame that shows the switch.
        std::weak_ptr<bool> alive = alive_;
        // The destructor does not cancel this timer, so the weak pointer is what stops a late call
        // from reaching a destroyed manager.
        clock().schedule(0, [this, alive] {
            if (alive.expired()) return;
            connection_.apply.fullSetup();
        });
    });

    paramsWatch_ =
        state_.listen(updateParamsProvider, [this](const UpdateParams& previous, const UpdateParams& next) {
            if (previous == next) return;
            // The old mode goes along only when the mode itself changed: a switch from A to B
            // passes A, and a change of another parameter passes nothing.
            connection_.transport.updateConfigDebounce(
                previous.mode != next.mode ? std::optional<Mode>(previous.mode) : std::nullopt);
        });

    // Any change of the switch, off included, restarts the stream: the core decides what it sends.
    openLogsWatch_ = state_.listen(
        appSettingProvider, [](const AppSettingProps& a) { return a.openLogs; },
        [this](bool) {
            if (services_.core) services_.core->startLog();
        });
    // The stream starts last, when this object is already registered for the core's events.
    if (services_.core) services_.core->startLog();
}

CoreManager::~CoreManager() {
    *alive_ = false;
    events().removeListener(this);
}

void CoreManager::resetRunNotices() {
    otherVpnNoticeShown = false;
    lastCoreErrorNoticeAt.reset();
}

// Both parts are needed and case is ignored: "add route: File exists" matches, while "file exists"
// without a route does not.
bool CoreManager::isRouteAlreadyExistsLog(const QString& text) {
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("route")) &&
           (lower.contains(QLatin1String("file exists")) || lower.contains(QLatin1String("already exists")));
}

bool CoreManager::isDelayTestNoiseLog(const QString& text) {
    static const QString testHost = QUrl(AppSettingProps::defaultTestUrl()).host();
    // The empty host has to be ruled out, because every string contains the empty string and each
    // log line would then pass as noise.
    return text.contains(QLatin1String("failed to get the second response from")) ||
           text.contains(QLatin1String("generate_204")) || (!testHost.isEmpty() && text.contains(testHost));
}

bool CoreManager::inForeground() const {
    if (services_.inForeground) return services_.inForeground();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void CoreManager::onLog(const Log& log) {
    const bool noise = isDelayTestNoiseLog(log.payload);
    // Noise is kept out of the list but not yet dropped: the route test below still sees it.
    if (!noise) state_.notifier(logsProvider).add(log);
    if (log.logLevel != LogLevel::error) return;

    // This branch returns on every path, so a route error neither shows the general core notice
    // nor uses up its interval.
    if (isRouteAlreadyExistsLog(log.payload)) {
        if (otherVpnNoticeShown) return;
        // Set before the dialog opens, so that a burst of such lines cannot open several.
        otherVpnNoticeShown = true;
        GlobalServices* global = globalServices(state_);
        if (!global || !global->showHost()) return;
        const AppLocalizations& l = currentAppLocalizations();
        MessageOptions options;
        options.title = l.ztOtherVpnActiveTitle();
        options.confirmText = l.ztGotIt();
        options.cancelable = false;
        auto showing = global->showMessage(l.ztOtherVpnActiveBody(), std::move(options)); // not awaited
        return;
    }
    if (noise) return;

    const qint64 now = clock().nowMillis();
    // The limit itself is still silent: after a notice at 0 ms, an error at 300,000 ms shows
    // nothing and one at 300,001 ms shows the next notice.
    if (lastCoreErrorNoticeAt && now - *lastCoreErrorNoticeAt <= kCoreErrorNoticeMs) return;
    lastCoreErrorNoticeAt = now;
    if (GlobalServices* global = globalServices(state_))
        global->showNotifier(currentAppLocalizations().ztCoreErrorNotice());
}

void CoreManager::onDelay(const Delay& delay) {
    if (services_.delays) services_.delays->onCoreDelayEvent(delay);
    // Delays and loaded providers use different keys, which keeps their pending reloads apart in
    // the debouncer.
    refreshGroupsSoon(FunctionTag::updateDelay);
}

void CoreManager::onRequest(const TrackerInfo& request) {
    state_.notifier(requestsProvider).addRequest(request);
}

void CoreManager::onLoaded(const QString& providerName) {
    auto loading = loadProvider(providerName); // not awaited
}

// The name is taken by value, because the caller's reference may be gone once the coroutine has
// suspended.
QCoro::Task<void> CoreManager::loadProvider(QString name) {
    std::weak_ptr<bool> alive = alive_;
    if (services_.core) {
        auto fetching = services_.core->getExternalProvider(name);
        const std::optional<ExternalProvider> provider = co_await std::move(fetching);
        if (alive.expired()) co_return;
        // An empty answer is handed on unchanged; the notifier decides what to do with it.
        state_.notifier(providersProvider).setProvider(provider);
    }
    // Reached without a core port as well, so the groups are reloaded either way.
    refreshGroupsSoon(FunctionTag::loadedProvider);
}

void CoreManager::refreshGroupsSoon(FunctionTag key) {
    // The qualified name is necessary: the local variable hides the function of the same name,
    // even in its own initializer.
    Debouncer& debouncer = services_.debouncer ? *services_.debouncer : qv::debouncer();
    std::weak_ptr<bool> alive = alive_;
    debouncer.call(
        key,
        [this, alive] {
            // The debouncer may be the process-wide one and hold this call longer than the manager
            // lives.
            if (alive.expired()) return;
            if (services_.updateGroups) {
                services_.updateGroups();
                return;
            }
            const std::shared_ptr<SetupServices>& setup = state_.read(setupServicesProvider);
            if (setup && setup->proxies) auto updating = setup->proxies->updateGroups(); // not awaited
        },
        kGroupsRefreshMs);
}

void CoreManager::showCrashNotice(const QString& text) {
    if (!inForeground()) return;
    if (GlobalServices* global = globalServices(state_)) global->showNotifier(text);
}

void CoreManager::onCrash(const QString& message) {
    auto handling = handleCrash(message); // not awaited
}

QCoro::Task<void> CoreManager::handleCrash(QString message) {
    std::weak_ptr<bool> alive = alive_;
    // Read before the next line overwrites the status; the rest of the handling depends on the
    // earlier value.
    const bool wasConnected = state_.read(coreStatusProvider) == CoreStatus::connected;
    state_.notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
    commonPrint().log(QStringLiteral("Core crash event: %1 (wasConnected=%2)")
                          .arg(message, wasConnected ? QStringLiteral("true") : QStringLiteral("false")),
                      LogLevel::warning);

    const AppLocalizations& l = currentAppLocalizations();
    // The two start failures have their own texts whatever the connection was doing. Another
    // message while connected with a run time shows nothing here and goes on to the restart.
    // Connected without a run time, it shows the stop notice, the core is still shut down, and
    // recover returns at once.
    if (message == QLatin1String("core-start-timeout")) {
        showCrashNotice(l.ztCoreFailedToBindPort());
    } else if (message == QLatin1String("core-process-start-failed")) {
        showCrashNotice(l.ztCoreStartFailed());
    } else if (!wasConnected || !state_.read(runTimeProvider).has_value()) {
        // Nothing restarts the connection: the user is disconnected now.
        showCrashNotice(l.ztCoreStoppedUnexpectedly());
    }
    // A running connection is restarted; only giving up on it (recover) says it stopped.
    if (!wasConnected) co_return;

    if (services_.core) {
        // Awaited before recover, so that the old core's shutdown has finished when the restart
        // begins.
        auto stopping = services_.core->shutdown(false);
        co_await std::move(stopping);
        if (alive.expired()) co_return;
    }
    auto recovering = recover();
    co_await std::move(recovering);
}

QCoro::Task<void> CoreManager::recover() {
    std::weak_ptr<bool> alive = alive_;
    // Without a run time no connection is there to bring back.
    if (!state_.read(runTimeProvider).has_value()) co_return;

    const qint64 now = clock().nowMillis();
    // Stamps are appended in time order, so the oldest is in front and the loop can stop at the
    // first recent one. A stamp exactly 300,000 ms old still counts.
    while (!recoveryStamps_.empty() && now - recoveryStamps_.front() > kRecoveryWindowMs)
        recoveryStamps_.pop_front();

    // With restarts stamped at 0, 60 and 120 s, a crash at 200 s finds three and disconnects. At
    // 301 s the first would have dropped out, leaving two and room for another restart.
    if (static_cast<int>(recoveryStamps_.size()) >= kMaxRecoveries) {
        // The message spells out five minutes and three restarts, so it has to change along with
        // kRecoveryWindowMs and kMaxRecoveries.
        commonPrint().log(QStringLiteral("[CORE-RECOVER] 5 分钟内已自动重启 3 次,唔再试;断开"),
                          LogLevel::warning);
        // Off at once: a stop that asked the dead core anything would wait out its requests first.
        connection_.setup.stopWithoutCore();
        showCrashNotice(currentAppLocalizations().ztCoreStoppedUnexpectedly());
        // The stamps are kept, so a connection started again within the window still counts the
        // earlier restarts.
        co_return;
    }

    // Stamped before the wait, so that an attempt counts even if it is abandoned or fails. The log
    // line then shows its number within the window, from 1 to 3.
    recoveryStamps_.push_back(now);
    // The text names the two seconds of kRecoveryDelayMs literally.
    commonPrint().log(QStringLiteral("[CORE-RECOVER] 核心意外退出(用户仍连接中)⇒ 2 秒后自动重启(第 %1 次)")
                          .arg(recoveryStamps_.size()),
                      LogLevel::warning);
    co_await sleepFor(kRecoveryDelayMs, clock());
    if (alive.expired()) co_return;
    // Asked again because the user may have disconnected during the delay, and a restart would
    // then bring back a connection nobody wants.
    if (!state_.read(runTimeProvider).has_value()) co_return;
    try {
        auto restarting = connection_.setup.recoverAfterCoreCrash();
        co_await std::move(restarting);
    } catch (...) {
        // recoverAfterCoreCrash reports its own failure; this only keeps it from escaping a detached task.
        commonPrint().log(QStringLiteral("Core recovery failed: %1").arg(errorText(std::current_exception())),
                          LogLevel::warning);
    }
}

} // namespace qv
