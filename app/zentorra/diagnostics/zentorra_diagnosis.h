#pragma once

// The local network diagnosis: which local path carries the traffic (the core's TUN routes, the system
// proxy) and what stands in its way (another program on the mixed port or in the proxy setting, other
// proxy programs running). The facts come from the platform's tools through a command runner, each tool
// started without a shell, with fixed arguments and a 6 s limit; the verdict is made from them alone.

#include "packages/system_command.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

enum class DiagLevel { ok, warn, bad, info };
// "ok", "warn", "bad" or "info", as the diagnostic report prints them.
QString diagLevelName(DiagLevel level);

struct DiagItem {
    QString title;
    QString value;
    std::optional<QString> note;
    DiagLevel level = DiagLevel::info;
    bool operator==(const DiagItem&) const = default;
};

struct LocalDiagnosis {
    QList<DiagItem> items;
    QString summary;
    DiagLevel level = DiagLevel::info;
    // The system proxy is on and points somewhere other than the client's mixed port.
    bool systemProxyHijacked = false;
    bool operator==(const LocalDiagnosis&) const = default;
};

// The operating system's proxy setting as the diagnosis reads it: the target while it is on, as the setting
// writes it; noDesktopSettings when the desktop has none at all.
struct DiagProxySetting {
    std::optional<QString> target;
    bool noDesktopSettings = false;
};

// The raw facts, each read the platform's way. None of them fails: a tool that cannot run reads as nothing.
class LocalNetworkProbes {
public:
    virtual ~LocalNetworkProbes() = default;
    // One line per running process (not the client's own programs where the platform can tell).
    virtual QCoro::Task<QStringList> processLines() = 0;
    virtual QCoro::Task<QString> routeTable() = 0;
    virtual QCoro::Task<DiagProxySetting> systemProxyTarget() = 0;
    // The name of the process that listens on the TCP port.
    virtual QCoro::Task<std::optional<QString>> portOwner(int port) = 0;
    // Whether a TCP connection to 127.0.0.1:port opens within 800 ms.
    virtual QCoro::Task<bool> portInUse(int port);
};

// A tool's standard output; empty (and a debug line in the log) when it cannot run, fails or overruns.
QCoro::Task<QString> diagRun(CommandRunner& runner, QString program, QStringList arguments);
// The runner the diagnosis uses: a tool is killed after 6 s.
std::shared_ptr<CommandRunner> makeDiagnosisRunner();

// Windows: tasklist, route print -4, reg query of the Internet Settings, netstat -ano -p TCP.
class WindowsLocalProbes final : public LocalNetworkProbes {
public:
    explicit WindowsLocalProbes(std::shared_ptr<CommandRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QStringList> processLines() override;
    QCoro::Task<QString> routeTable() override;
    QCoro::Task<DiagProxySetting> systemProxyTarget() override;
    QCoro::Task<std::optional<QString>> portOwner(int port) override;

private:
    std::shared_ptr<CommandRunner> runner_;
};

// Here: ps, ip route (every table, where a TUN's routes go), ss for the listener and its process, and the
// desktop's proxy setting (gsettings), which a desktop may not have.
class LinuxLocalProbes final : public LocalNetworkProbes {
public:
    // ownProgramsDir: the folder whose programs are the client's own (the running program's by default).
    explicit LinuxLocalProbes(std::shared_ptr<CommandRunner> runner, QString ownProgramsDir = {});
    QCoro::Task<QStringList> processLines() override;
    QCoro::Task<QString> routeTable() override;
    QCoro::Task<DiagProxySetting> systemProxyTarget() override;
    QCoro::Task<std::optional<QString>> portOwner(int port) override;

private:
    std::shared_ptr<CommandRunner> runner_;
    QString ownDir_;
};

std::unique_ptr<LocalNetworkProbes> makePlatformLocalProbes(std::shared_ptr<CommandRunner> runner);

// The parsers and rules, pure.
namespace diag {
// A process name or listing line that is the client's own.
bool isOurs(const QString& text);
// The display names of other proxy programs in the process lines, sorted by character code.
QStringList scanThirdParty(const QStringList& lines);
// The PIDs (last field) of the LISTENING lines of "netstat -ano -p TCP" for the port, in order.
QStringList netstatListeningPids(const QString& output, int port);
// The image name of the first non-blank line of "tasklist /FI "PID eq n" /FO CSV /NH".
std::optional<QString> tasklistCsvImageName(const QString& output);
// The value of "reg query ... /v ProxyServer".
std::optional<QString> regProxyServer(const QString& output);
// The process that listens on the port in "ss -Hltnp" output.
std::optional<QString> ssListenerName(const QString& output, int port);
// The programs' base names of "ps -e -o pid=,args=" output, without the process selfPid and without
// programs that lie in ownDir, and without kernel threads.
QStringList psProgramNames(const QString& output, qint64 selfPid, const QString& ownDir);
} // namespace diag

// The whole diagnosis. Nothing runs while not connected.
QCoro::Task<LocalDiagnosis> diagnoseLocal(bool isStart, int mixedPort, bool tunEnabled,
                                          LocalNetworkProbes& probes);

} // namespace qv
