#pragma once

#include "corelink/system_log_sink.h"
#include "corelink/system_os_probes.h"
#include "corelink/system_windows.h"
#include "enum/enum.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace qv {

// What the client asks about the machine around it: whether the system proxy and the TUN adapter really carry
// the connection, which other tunnels and proxy programs hold the network, the proxy environment, and whether
// the core may run with the helper service's rights. Nothing here changes the machine; no probe throws.
// The operating system's version text as its own description gives it ("Debian GNU/Linux 12 (bookworm)").
QString osVersionText();

class System {
public:
    System(OsProbes& probes, Windows& windows, SystemLogSink log = {});

    QCoro::Task<DesktopProxyCheck> checkDesktopSystemProxy(int mixedPort);
    // The check is inEffect.
    QCoro::Task<bool> verifyDesktopSystemProxy(int mixedPort);
    QCoro::Task<bool> verifyDesktopTunTransport();
    QCoro::Task<std::optional<QString>> foreignTunAdapterOwner();
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() { return foreignTunAdapterOwner(); }
    QCoro::Task<QStringList> listOtherProxyProcesses();
    QCoro::Task<QStringList> readProxyEnvVars();
    QCoro::Task<std::optional<QString>> readOsSystemProxy();
    // The operating system's major version (10 on Windows 10 and 11; the kernel's here).
    int version() const;

    // Whether the helper service runs and answers.
    QCoro::Task<bool> checkIsAdmin();
    // Makes sure the helper service runs, installing it (one elevation prompt) when it does not; error
    // without an install when it runs but stays busy.
    QCoro::Task<AuthorizeCode> authorizeCore();
    // Whether the last question to the helper went unanswered because it stayed busy.
    bool helperBusy() const;

private:
    void warn(const QString& text) const { logTo(log_, LogLevel::warning, text); }

    OsProbes& probes_;
    Windows& windows_;
    SystemLogSink log_;
};

} // namespace qv

namespace qv {

// The probes and the helper-service client wired for this platform, owned together. The client's paths come
// from AppPath; the expected core digest and the log sink from the caller (the global state).
struct SystemServices {
    SystemServices(QString expectedCoreDigest, QString userAgent, SystemLogSink log);
    ProcessCommandRunner runner;
    std::unique_ptr<OsProbes> probes;
    BackgroundServiceControl serviceControl;
    HelperRequest helper;
    Windows windows;
    System system;
};

} // namespace qv
