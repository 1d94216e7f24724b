#pragma once

// What the connection reaches beyond ActionServices (the machine around it, the proxy actions, the parts of
// the global state it keeps for the run, its clock and hooks), and SetupPart, the base of the four action
// objects of the connection: the start and stop with its session (SetupAction), applying the configuration
// (ConfigApplyAction), supervising the running connection (SupervisionAction) and switching the transport
// (TransportAction). They are notifiers without state of their own in the container; each reaches the others,
// and the core's action, through the interface of what it asks of them (below, SetupPart's accessors), so
// that a call leads from its interface to the one action that answers it. The session of the current
// connection is SetupAction's.

#include "base/clock.h"
#include "base/throttle.h"
#include "corelink/system_os_probes.h"
#include "models/core_messages.h"
#include "models/json_fwd.h"
#include "providers/state/action_services.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class System;
class CorePort;
struct MessageOptions;
struct SetupSession;
template <typename T> struct Result;

// What the connection asks of the machine around it (the operating-system probes and the helper service).
class SetupSystem {
public:
    virtual ~SetupSystem() = default;
    // The owner of a foreign tunnel adapter ("vpn:" before a VPN's name), or none.
    virtual QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() = 0;
    virtual QCoro::Task<QStringList> listOtherProxyProcesses() = 0;
    virtual QCoro::Task<bool> verifyDesktopTunTransport() = 0;
    virtual QCoro::Task<DesktopProxyCheck> checkDesktopSystemProxy(int mixedPort) = 0;
    // Makes sure the helper service runs, installing it when needed.
    virtual QCoro::Task<AuthorizeCode> authorizeCore() = 0;
    // Whether the last question to the helper service went unanswered because it stayed busy.
    virtual bool helperBusy() const { return false; }
};

// SetupSystem over the probes and the helper-service client.
class SystemSetupSystem final : public SetupSystem {
public:
    explicit SystemSetupSystem(System& system) : system_(system) {}
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override;
    QCoro::Task<QStringList> listOtherProxyProcesses() override;
    QCoro::Task<bool> verifyDesktopTunTransport() override;
    QCoro::Task<DesktopProxyCheck> checkDesktopSystemProxy(int mixedPort) override;
    QCoro::Task<AuthorizeCode> authorizeCore() override;
    bool helperBusy() const override;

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

// What the connection's actions and CoreAction reach beyond ActionServices. Missing entries fall back to the
// process-wide objects where there are such (clock, debouncer, the real probe), else to doing nothing.
struct SetupServices {
    SetupSystem* system = nullptr;
    SetupProxies* proxies = nullptr;
    SetupGlobals* globals = nullptr; // none: one of the services object's own
    Clock* clock = nullptr;          // none: Clock::instance()
    Debouncer* debouncer = nullptr;  // none: qv::debouncer()

    // One request through the core's mixed port; true when it went through. Empty: the real HTTP probe.
    std::function<QCoro::Task<bool>(int mixedPort)> probeThroughProxy;
    // The name of the program that listens on a local TCP port, where the machine's tools name one; empty:
    // none is asked for.
    std::function<QCoro::Task<std::optional<QString>>(int port)> portHolder;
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

// ---- What the connection's parts ask of one another ------------------------------------------------------

// Starting and stopping the connection (SetupAction).
class SetupStatusSteps {
public:
    virtual QCoro::Task<void> updateStatus(bool start, bool isInit = false) = 0;
    // Restarts the core and brings the connection back as it was (start: started in any case).
    virtual QCoro::Task<void> restartConnection(bool start) = 0;
    virtual QCoro::Task<void> handleStop() = 0;
    virtual void startFailed(std::exception_ptr error) = 0;
    // A start that failed for the reason in text, in the user's words.
    virtual void startFailed(const QString& text) = 0;

protected:
    ~SetupStatusSteps() = default;
};

// Applying the configuration (ConfigApplyAction).
class SetupApplySteps {
public:
    using Step = std::function<QCoro::Task<void>()>;
    virtual QCoro::Task<void> applyProfile(bool force = false, bool silence = false,
                                           Step preloadInvoke = {}) = 0;
    virtual void applyProfileDebounce(bool force = false) = 0;
    virtual QCoro::Task<void> repairGlobalBinding() = 0;

protected:
    ~SetupApplySteps() = default;
};

// The running connection's supervision (SupervisionAction).
class SetupSupervisionSteps {
public:
    virtual QCoro::Task<void> handleStart() = 0;
    virtual void stopTimers() = 0;
    virtual void pauseSession() = 0;

protected:
    ~SetupSupervisionSteps() = default;
};

// The transport switches (TransportAction).
class SetupTransportSteps {
public:
    virtual void ensureTransportForStart() = 0;
    virtual QCoro::Task<Result<bool>> requestAdmin(bool enableTun, bool autoApply = false) = 0;
    virtual void ensureFallbackTransport(const QString& reason, bool persistent = false) = 0;
    virtual bool beginTunRefusal(const QString& refusal) = 0;
    virtual void endTunRefusal(bool takenWithoutTun, bool wasSkipped) = 0;
    virtual void setSystemProxy(bool on) = 0;
    virtual void setRealTun(bool on) = 0;

protected:
    ~SetupTransportSteps() = default;
};

class CoreRestart;

// The core's restarts (CoreAction).
class SetupCoreSteps {
public:
    virtual QCoro::Task<CoreRestart> restartCore() = 0;
    virtual void cancelRestart() = 0;

protected:
    ~SetupCoreSteps() = default;
};

// What the connection's four action objects share: their services, the core, the session, the other parts and
// the small writes and messages each of them makes.
class SetupPart : public ActionNotifier {
public:
    ~SetupPart() override;

protected:
    SetupServices& setup() const;
    // The services' core, else the process-wide core controller.
    CorePort& core() const;
    // The session of the current connection (SetupAction's).
    SetupSession& session() const;
    // The other parts of the connection, and the core's action.
    SetupStatusSteps& statusSteps() const;
    SetupApplySteps& applySteps() const;
    SetupSupervisionSteps& supervisionSteps() const;
    SetupTransportSteps& transportSteps() const;
    SetupCoreSteps& coreSteps() const;
    void setRunTimeNone();
    void bumpCheckIp();
    void notify(const QString& text);
    // Shows the message dialog without waiting for it.
    void showDialog(const QString& text, MessageOptions options);

    // Set to false when the object goes; work that resumes after a wait checks it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
