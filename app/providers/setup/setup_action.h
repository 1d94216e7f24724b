#pragma once

// The connection: starting and stopping it, turning the current profile and the user's settings into the
// core's configuration and handing it over, supervising a running connection (the 1 s tick, the keepalive,
// the TUN and system-proxy checks and the fallback), the transport switches, the administrator request for
// TUN and the outbound mode. SetupAction is a notifier without state of its own in the container; it keeps
// the session of the current connection in its fields.

#include "base/clock.h"
#include "base/completion.h"
#include "base/throttle.h"
#include "controller/compute_config.h"
#include "core/core_port.h"
#include "models/core_messages.h"
#include "models/result.h"
#include "providers/setup/applied_config.h"
#include "providers/setup/connection_port.h"
#include "providers/setup/start_requests.h"
#include "providers/shell/action_services.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class System;
struct MessageOptions;

// What the connection asks of the machine around it (the operating-system probes and the helper service).
class SetupSystem {
public:
    virtual ~SetupSystem() = default;
    // The owner of a foreign tunnel adapter ("vpn:" before a VPN's name), or none.
    virtual QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() = 0;
    virtual QCoro::Task<QStringList> listOtherProxyProcesses() = 0;
    virtual QCoro::Task<bool> verifyDesktopTunTransport() = 0;
    virtual QCoro::Task<bool> verifyDesktopSystemProxy(int mixedPort) = 0;
    // Makes sure the helper service runs, installing it when needed.
    virtual QCoro::Task<AuthorizeCode> authorizeCore() = 0;
};

// SetupSystem over the probes and the helper-service client.
class SystemSetupSystem final : public SetupSystem {
public:
    explicit SystemSetupSystem(System& system) : system_(system) {}
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override;
    QCoro::Task<QStringList> listOtherProxyProcesses() override;
    QCoro::Task<bool> verifyDesktopTunTransport() override;
    QCoro::Task<bool> verifyDesktopSystemProxy(int mixedPort) override;
    QCoro::Task<AuthorizeCode> authorizeCore() override;

private:
    System& system_;
};

// The proxy actions the connection uses: reloading the groups from the core, selecting a proxy in a group
// (closing or resetting connections as the settings say) and the stored current group.
class SetupProxies {
public:
    virtual ~SetupProxies() = default;
    virtual QCoro::Task<void> updateGroups() = 0;
    virtual QCoro::Task<void> changeProxy(QString groupName, QString proxyName) = 0;
    virtual void updateCurrentGroupName(QString groupName) = 0;
};

// The parts of the global state that the connection keeps for the whole run of the client. The global state
// holds one and hands it in through SetupServices.
struct SetupGlobals {
    // Digest of the configuration last written; never cleared, so only a forced apply resends it.
    std::optional<QString> lastConfigDigest;
    // When the TUN conflict refusal was last shown (milliseconds since the epoch).
    std::optional<qint64> lastTunnelConflictAt;
    // Cleared by the first start made with isInit.
    bool needInitStatus = true;
};

// What SetupAction and CoreAction reach beyond ActionServices. Missing entries fall back to the
// process-wide objects where there are such (clock, debouncer, the real probe), else to doing nothing.
struct SetupServices {
    SetupSystem* system = nullptr;
    SetupProxies* proxies = nullptr;
    SetupGlobals* globals = nullptr; // none: one of the services object's own
    Clock* clock = nullptr;          // none: Clock::instance()
    Debouncer* debouncer = nullptr;  // none: qv::debouncer()

    // One request through the core's mixed port; true when it went through. Empty: the real HTTP probe.
    std::function<QCoro::Task<bool>(int mixedPort)> probeThroughProxy;
    // Whether the application is known to be hidden, paused or detached (the tick then works every 5th).
    std::function<bool()> inBackground;
    // The user's remembered system-proxy choice; empty: the preference "zt_user_system_proxy_on".
    std::function<void(bool on)> rememberUserSystemProxy;
    std::function<QCoro::Task<bool>()> userWantsSystemProxy;
    // The user's custom nodes merged into a raw configuration (developer mode); empty: unchanged.
    std::function<QCoro::Task<Json>(Json rawConfig)> injectCustomNodes;
    // The package's default User-Agent.
    std::function<QString()> defaultUserAgent;
    // The external controller's secret for the generation; empty: controllerSecret().
    std::function<QString()> controllerSecret;
    // The operating system's version for the core's init; empty: versionProvider.
    std::function<int()> osVersion;

    SetupGlobals ownGlobals;
    SetupGlobals& globalState() { return globals ? *globals : ownGlobals; }
    Clock& clockRef() const { return clock ? *clock : Clock::instance(); }
    Debouncer& debouncerRef() const { return debouncer ? *debouncer : qv::debouncer(); }
};

class SetupServicesHolder : public AutoDisposeNotifierMixin<std::shared_ptr<SetupServices>> {};
// Seeded by the global state; lives for the whole run.
extern const NotifierProvider<SetupServicesHolder> setupServicesProvider;

// The state of one connection session: see SetupAction's operations for who sets what.
struct SetupSession {
    std::optional<qint64> startTime; // milliseconds since the epoch; none while stopped
    int tickCount = 0;
    int tunVerifyFailures = 0;
    int proxyVerifyFailures = 0;
    std::optional<qint64> sessionStartedAt; // milliseconds since the epoch; the checks' grace counts from it
    bool tunRecoveryDone = false;
    bool tunVerifyBusy = false;
    std::optional<Mode> pendingOldMode;
    bool tunSkippedThisSession = false;
    bool proxyTakenOverNoticeShown = false;
    bool otherProxyNoticeShown = false;
    bool systemProxyAutoOffDone = false;
    bool fallbackEnabledSystemProxy = false;
    std::optional<bool> lastTunOk;
    std::optional<bool> lastSystemProxyOk;
    bool probeBusy = false;
    int keepaliveFailures = 0;
    bool tunFailedThisSession = false;
};

class SetupAction : public ActionNotifier {
public:
    using Step = std::function<QCoro::Task<void>()>;

    static constexpr qint64 kTickMs = 1'000;
    static constexpr int kBackgroundTickEvery = 5;
    static constexpr int kFastCheckTicks = 60;
    static constexpr int kFastCheckPeriod = 3;
    static constexpr int kSlowCheckPeriod = 30;
    static constexpr qint64 kGraceMs = 20'000;
    static constexpr int kTunFailuresToAct = 5;
    static constexpr int kProxyFailuresToAct = 3;
    static constexpr qint64 kKeepaliveMs = 45'000;
    static constexpr int kKeepaliveFailuresToWarn = 3;
    static constexpr qint64 kProbeTimeoutMs = 8'000;
    static constexpr qint64 kProbeIdleMs = 5'000;
    static constexpr qint64 kStatusQuietMs = 300;
    static constexpr int kGlobalResolveHops = 8;
    static constexpr int kListBoundAfterSwitch = 500;

    ~SetupAction() override;

    // ---- Connect, disconnect and apply -----------------------------------------------------------------

    // Starts (start true) or stops the connection. Only the error of a core restart made on the way
    // reaches the caller.
    QCoro::Task<void> updateStatus(bool start, bool isInit = false);
    // Turns TUN on when neither TUN nor the system proxy is chosen (the TUN failure marks stay): the connect
    // button's start, at the tap; the other starts keep the transports as they are.
    void ensureTransportForStart();
    // The user's wish to start or stop, in the connection's order (StartRequests,
    // providers/setup/start_requests.h).
    void requestStatus(bool start);
    // Generates and applies the current profile's configuration. Unforced, an unchanged configuration is
    // neither written nor sent. preloadInvoke runs while the core loads the configuration. Overlapping
    // applies run one after the other; one asked for during an apply runs once after it, with the newest
    // request's options (force if any of them forced, every preloadInvoke).
    QCoro::Task<void> applyProfile(bool force = false, bool silence = false, Step preloadInvoke = {});
    // applyProfile silently after the quiet time; a later call within it replaces the earlier one.
    void applyProfileDebounce(bool force = false);
    // The configuration text and its digest for the settings and the setup state; both empty without a
    // profile id.
    QCoro::Task<RealProfile> getProfile(PatchClashConfig patch, SetupState state);
    SetupParams _setupParams() const;
    // In global mode binds GLOBAL to a usable proxy.
    QCoro::Task<void> repairGlobalBinding();
    // Follows the groups' selections from name to a concrete proxy, at most kGlobalResolveHops hops.
    static std::optional<QString> _resolveConcreteProxy(const QList<Group>& groups,
                                                        const std::optional<QString>& name);
    // Stops the timers, clears the session and stops the core's listener.
    QCoro::Task<void> handleStop();
    // Turns the connection off at once when the core is gone for good: the run time first (the system
    // proxy, the connect button and the tray follow it), then a core restart on its way and the requests
    // still waiting for the core end; nothing more is asked of the core.
    void stopWithoutCore();
    void tryCheckIp();
    // Everything again after the current profile changed.
    void fullSetup();
    // A start time is set and lies before now.
    bool isStart() const;
    std::optional<qint64> startTime() const { return session_.startTime; }

    // ---- Supervision ------------------------------------------------------------------------------------

    QCoro::Task<void> _handleStart();
    void _startDesktopKeepalive();
    QCoro::Task<void> _desktopKeepaliveTick();
    QCoro::Task<bool> _probeThroughProxy(int mixedPort);
    QCoro::Task<void> _verifyDesktopTunConnected();
    QCoro::Task<void> _verifyDesktopSystemProxyConnected();
    // Makes sure the system proxy carries traffic and tells the user why.
    void _ensureFallbackTransport(const QString& reason, bool persistent = false);
    // One tick of the 1 s timer.
    void tick();

    // ---- Core crash ------------------------------------------------------------------------------------

    // Restarts the core and the connection after a crash, keeping the session flags.
    QCoro::Task<void> recoverAfterCoreCrash();

    // ---- Transport switches, administrator request and mode --------------------------------------------

    // False (and nothing changes) when it would leave neither transport on.
    bool setSystemProxyByUser(bool on);
    bool setEnhancedByUser(bool on);
    // Whether TUN counts as on: the setting while stopped, the TUN the core really runs while running.
    bool _enhancedNow() const;
    void resetTunSessionFlags();
    // Decides the TUN state the core may run: success with it, or an error (send nothing now: a core
    // restart that applies again is under way).
    QCoro::Task<Result<bool>> _requestAdmin(bool enableTun, bool autoApply = false);
    QCoro::Task<void> _offerTunReauthorize();
    // Sends the changed core settings to the running core after the quiet time.
    void updateConfigDebounce();
    void changeMode(Mode mode);
    void reapplyRulesSoon();
    // Applies the current profile again after the next frame (a page that changed it was left). A
    // configuration that cannot be made is shown as the preview shows it; the core's refusal is shown by
    // the apply itself.
    void autoApplyProfile();
    // The start-up's last step.
    QCoro::Task<void> initStatus();
    // The YAML text of that profile's generated configuration, or an empty text.
    QCoro::Task<QString> getProfileWithId(ProfileId profileId);

    // The session (the core manager sets pendingOldMode).
    SetupSession& session() { return session_; }
    const SetupSession& session() const { return session_; }
    bool tickRunning() const { return tickTimer_ != nullptr; }
    bool keepaliveRunning() const { return keepaliveTimer_ != nullptr; }

private:
    struct ApplyRequest {
        bool force = false;
        bool silence = false;
        std::vector<Step> preloadInvokes;
    };
    QCoro::Task<void> applyOnce(ApplyRequest request);
    QCoro::Task<void> _setupConfig(ApplyRequest request);
    // withoutTun, given when the configuration asks for TUN, makes it again without TUN. What the core
    // accepts is recorded as applied (the setup of the profile, when there is one).
    QCoro::Task<void> applyStep(QString yaml, QString digest, ApplyRequest request,
                                std::function<QCoro::Task<RealProfile>()> withoutTun,
                                std::optional<AppliedSetup> applied);
    // applyStep, with a failure before the core accepted the configuration recorded for the profile.
    QCoro::Task<void> applyRecorded(QString yaml, QString digest, ApplyRequest request,
                                    std::function<QCoro::Task<RealProfile>()> withoutTun,
                                    std::optional<AppliedSetup> applied);
    QCoro::Task<void> applyReporting();
    // A core that cannot make the TUN device refuses what asks for it; the same again without TUN tells
    // whether TUN was the cause. Begin marks TUN skipped for the session and answers the mark it had; end
    // falls back to the system proxy when the second try was taken, else puts the mark back.
    bool beginTunRefusal(const QString& refusal);
    void endTunRefusal(bool takenWithoutTun, bool wasSkipped);
    QCoro::Task<void> updateConfigStep();
    // The core restart after the helper service's rights were just granted; its failure is logged.
    QCoro::Task<void> restartAfterGrant();
    // The checks of a start with TUN wanted; false when a foreign tunnel refuses the start.
    QCoro::Task<bool> startAfterChecks();
    void stopTick();
    void stopKeepalive();
    // handleStop without the core: the timers and the session's flags.
    void clearSession();
    // What every stop ends with: the traffic figures and the run time.
    void clearRunState();
    void setRunTimeNone();
    void bumpCheckIp();
    void setSystemProxy(bool on);
    void setRealTun(bool on);
    void notify(const QString& text);
    // Shows the message dialog without waiting for it.
    void showDialog(const QString& text, MessageOptions options);
    SetupServices& setup() const;
    // The services' core, else the process-wide core controller.
    CorePort& core() const;

    SetupSession session_;
    std::unique_ptr<Timer> tickTimer_;
    std::unique_ptr<Timer> keepaliveTimer_;
    bool applying_ = false;
    std::optional<ApplyRequest> queuedApply_;
    // Completed with the queued apply's error (null on success) once it has run.
    std::optional<Completion<std::exception_ptr>> queuedDone_;
    // Configurations the core accepted, counted so that a later failure of the same step is not taken
    // for a refusal.
    quint64 acceptedCount_ = 0;
    Subscription realTunHold_;
    std::unique_ptr<StartRequests> startRequests_; // made at the first wish
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const NotifierProvider<SetupAction> setupActionProvider;

// The connection's and the modes' ports over the container's SetupAction.
class SetupPorts final : public ConnectionPort, public ModesPort {
public:
    explicit SetupPorts(StateContainer& container) : container_(container) {}
    void requestStatus(bool start) override;
    QCoro::Task<void> updateStatus(bool start, bool isInit) override;
    void applyProfileDebounce() override;
    QCoro::Task<void> applyProfile(bool force, bool silence) override;
    std::optional<qint64> startTime() const override;
    QCoro::Task<QString> generatedProfile(ProfileId id) override;
    void changeMode(Mode mode) override;
    bool setSystemProxyByUser(bool on) override;
    bool setEnhancedByUser(bool on) override;
    void tryCheckIp() override;

private:
    SetupAction& action() const;
    StateContainer& container_;
};

} // namespace qv
