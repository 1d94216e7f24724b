#pragma once

// Turns the core's events into application state (logs, requests, loaded providers, delays), tells the user
// about core failures, restarts the core after a crash while the connection runs, and keeps the running
// core's settings in step with the client's.
//
// How to attach: after the global state is up, build one CoreManager with the window's state container, the
// run's connection actions (GlobalState::setupActions()) and the process-wide CoreController as its core port
// (services.delays: the proxies views' DelayTestEngine; the rest may stay empty), and hand it to
// Application::attachManager just inside the application-state manager and outside the connectivity manager.
// It listens to CoreEventManager::instance() from construction until it is destroyed, so it must outlive
// nothing that sends events after the root is gone; the root owns it, which is enough.

#include "base/clock.h"
#include "base/state.h"
#include "base/throttle.h"
#include "core/core_event_manager.h"
#include "models/core_payloads.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class CorePort;
class DelayTestEngine;
class SetupConfigUpdateSteps;
class SetupCrashSteps;
class SetupReapplySteps;

// What the core manager asks of the connection's actions, which outlive it: the connection brought back
// after a crash or turned off (SetupAction), everything applied again after a switch of the profile
// (ConfigApplyAction), the running core's settings kept in step (TransportAction).
struct CoreManagerConnection {
    SetupCrashSteps& setup;
    SetupReapplySteps& apply;
    SetupConfigUpdateSteps& transport;
};

struct CoreManagerServices {
    CorePort* core = nullptr;           // required
    DelayTestEngine* delays = nullptr;  // none: the core's delays only refresh the groups
    CoreEventManager* events = nullptr; // none: CoreEventManager::instance()
    Clock* clock = nullptr;             // none: Clock::instance()
    Debouncer* debouncer = nullptr;     // none: qv::debouncer()
    // Whether the application is in the foreground; empty: its window is the active one.
    std::function<bool()> inForeground;
    // Reloads the groups from the core; empty: the setup services' proxies.
    std::function<void()> updateGroups;
};

class CoreManager : public QObject, public CoreEventListener {
public:
    static constexpr int kMaxRecoveries = 3;
    static constexpr qint64 kRecoveryWindowMs = 300'000;
    static constexpr qint64 kRecoveryDelayMs = 2'000;
    static constexpr qint64 kCoreErrorNoticeMs = 300'000;
    static constexpr qint64 kGroupsRefreshMs = 5'000;

    CoreManager(StateContainer& state, CoreManagerConnection connection, CoreManagerServices services,
                QObject* parent = nullptr);
    ~CoreManager() override;

    void onLog(const Log& log) override;
    void onDelay(const Delay& delay) override;
    void onRequest(const TrackerInfo& request) override;
    void onLoaded(const QString& providerName) override;
    void onCrash(const QString& message) override;

    // A core log line saying a route is already there: another VPN holds the routing table.
    static bool isRouteAlreadyExistsLog(const QString& text);
    // A line the delay tests cause; it is neither listed nor reported.
    static bool isDelayTestNoiseLog(const QString& text);

    // When the automatic restarts of the last five minutes were made (milliseconds since the epoch).
    const std::deque<qint64>& recoveryStamps() const { return recoveryStamps_; }

    // The other-VPN dialog and the core-error notice are rationed per program run; a new run in tests.
    static void resetRunNotices();

private:
    // In the foreground only.
    void showCrashNotice(const QString& text);
    QCoro::Task<void> handleCrash(QString message);
    QCoro::Task<void> recover();
    QCoro::Task<void> loadProvider(QString name);
    void refreshGroupsSoon(FunctionTag key);
    bool inForeground() const;
    Clock& clock() const { return services_.clock ? *services_.clock : Clock::instance(); }
    CoreEventManager& events() const {
        return services_.events ? *services_.events : CoreEventManager::instance();
    }

    StateContainer& state_;
    CoreManagerConnection connection_;
    CoreManagerServices services_;
    std::deque<qint64> recoveryStamps_;
    Subscription profileWatch_;
    Subscription paramsWatch_;
    Subscription openLogsWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
