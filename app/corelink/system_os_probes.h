#pragma once

#include "packages/system_command.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

// The operating system's proxy setting: whether it is on, and the server text it names. noDesktopSettings:
// the desktop has no proxy settings at all, so nothing set it and nothing reads it (enabled is false).
struct OsProxySetting {
    bool enabled = false;
    QString server;
    bool noDesktopSettings = false;
    bool operator==(const OsProxySetting&) const = default;
};

// What the operating system's proxy setting says of the client's mixed port.
enum class DesktopProxyCheck {
    inEffect,         // on, and it names the port
    notInEffect,      // off, elsewhere, or unreadable
    noDesktopSettings // the desktop has no proxy settings: nothing could be set
};

// The platform layer under the probes: the raw facts, each read the platform's way. Every operation throws
// std::runtime_error when its tool cannot be run; a tool that runs and says no is an ordinary answer.
class OsProbes {
public:
    virtual ~OsProbes() = default;
    // The proxy setting; with enabled false the server is not read. none when the setting cannot be read.
    virtual QCoro::Task<std::optional<OsProxySetting>> systemProxy() = 0;
    // The names of the network interfaces that keep an address once loopback and link-local ones are left
    // out.
    virtual QCoro::Task<QStringList> interfaceNames() = 0;
    // The image names of the running processes, in the listing's order.
    virtual QCoro::Task<QStringList> processImageNames() = 0;
    // NAME=value for proxy variables in the user's persistent environment.
    virtual QCoro::Task<QStringList> userEnvironmentProxyVars() = 0;
};

// The interface names of the platform's listing, filtered the same way on every platform.
QStringList listedInterfaceNames();

// Windows: "reg query" and "tasklist" through a command runner, parsed by the probe parsers.
class WindowsOsProbes final : public OsProbes {
public:
    explicit WindowsOsProbes(CommandRunner& runner) : runner_(runner) {}
    QCoro::Task<std::optional<OsProxySetting>> systemProxy() override;
    QCoro::Task<QStringList> interfaceNames() override;
    QCoro::Task<QStringList> processImageNames() override;
    QCoro::Task<QStringList> userEnvironmentProxyVars() override;

    static QString internetSettingsKey();

private:
    QCoro::Task<CommandResult> mustRun(QString program, QStringList arguments);
    CommandRunner& runner_;
};

// Here: the desktop's proxy settings through gsettings, /proc for processes, and the user's
// environment.d files for the persistent environment. Settings that cannot be read while the client's own
// proxy layer is the one for a desktop without them (MemoryProxyLayer) are noDesktopSettings.
class LinuxOsProbes final : public OsProbes {
public:
    explicit LinuxOsProbes(CommandRunner& runner, QString procRoot = QStringLiteral("/proc"),
                           QString environmentDir = {});
    ~LinuxOsProbes() override { *alive_ = false; }
    LinuxOsProbes(const LinuxOsProbes&) = delete;
    LinuxOsProbes& operator=(const LinuxOsProbes&) = delete;
    QCoro::Task<std::optional<OsProxySetting>> systemProxy() override;
    QCoro::Task<QStringList> interfaceNames() override;
    QCoro::Task<QStringList> processImageNames() override;
    QCoro::Task<QStringList> userEnvironmentProxyVars() override;

private:
    CommandRunner& runner_;
    QString procRoot_;
    QString environmentDir_;
    // A read of the settings runs one command after another; the probes (and their runner) may go between.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The platform's own probes.
std::unique_ptr<OsProbes> makePlatformOsProbes(CommandRunner& runner);

} // namespace qv
