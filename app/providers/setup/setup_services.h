#pragma once

// What the connection reaches beyond ActionServices (the machine around it, the proxy actions, the parts of
// the global state it keeps for the run, its clock and hooks), the session of the current connection, and
// SetupPart, the base of the connection's actions: the start and stop (SetupAction), applying the
// configuration (ConfigApplyAction), supervising the running connection (SupervisionAction), switching the
// transport (TransportAction) and the core's link and restarts (CoreAction). They are built once for a run
// (SetupActions, providers/setup/setup_actions.h), each handed the others it asks something of as the
// interface of what it asks of them (Setup<Name>Steps), which lies in the header of the one action that
// answers it.

#include "base/clock.h"
#include "base/throttle.h"
#include "corelink/system_os_probes.h"
#include "enum/enum.h"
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

// The state of one connection session: see the connection's operations for who sets what.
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
    // Told once a run: the desktop has no proxy settings, and where the core listens.
    bool desktopProxyUnsetNoticeShown = false;
    bool systemProxyAutoOffDone = false;
    bool fallbackEnabledSystemProxy = false;
    std::optional<bool> lastTunOk;
    std::optional<bool> lastSystemProxyOk;
    bool probeBusy = false;
    int keepaliveFailures = 0;
    bool tunFailedThisSession = false;
};

// What every part of the connection reaches: the state container, the actions' services and the
// connection's own. Each outlives the parts.
struct SetupContext {
    StateContainer& state;
    ActionServices& services;
    SetupServices& setup;
};

// What the connection's actions share: their services, the core, and the small writes and messages each of
// them makes.
class SetupPart {
public:
    explicit SetupPart(const SetupContext& context) : context_(context) {}
    virtual ~SetupPart();
    SetupPart(const SetupPart&) = delete;
    SetupPart& operator=(const SetupPart&) = delete;

protected:
    StateContainer& container() const { return context_.state; }
    ActionServices& services() const { return context_.services; }
    SetupServices& setup() const { return context_.setup; }
    // The services' core, else the process-wide core controller.
    CorePort& core() const;
    void setRunTimeNone();
    void bumpCheckIp();
    void notify(const QString& text);
    // Shows the message dialog without waiting for it.
    void showDialog(const QString& text, MessageOptions options);

    // Set to false when the object goes; work that resumes after a wait checks it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    SetupContext context_;
};

} // namespace qv
