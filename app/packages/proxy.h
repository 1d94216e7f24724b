#pragma once

// The system-proxy binding: channel "proxy", methods "StartProxy" {"port": integer, "bypassDomain": list of
// texts} and "StopProxy", each answered with a bool or none. Its native half here is a layer over the
// desktop's proxy settings: GNOME's (gsettings) where its schema exists, otherwise one that only keeps the
// wanted state in memory and answers false, since it changed nothing. Each layer reports what it really did.

#include "packages/method_channel.h"
#include "packages/system_command.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

// The platform side of the binding; the default instance sends over the channel.
class ProxyPlatform {
public:
    virtual ~ProxyPlatform() = default;
    virtual QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) = 0;
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;
};

class MethodChannelProxy final : public ProxyPlatform {
public:
    static constexpr char kChannel[] = "proxy";
    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) override;
    QCoro::Task<std::optional<bool>> stopProxy() override;

private:
    MethodChannel channel_{QString::fromLatin1(kChannel)};
};

// The front of the binding (the global `proxy`). In a namespace of its own: the records have a Proxy too (a
// group member), and two classes of one name in one program break each other's members at link time.
namespace packages {
class Proxy {
public:
    explicit Proxy(std::shared_ptr<ProxyPlatform> platform = std::make_shared<MethodChannelProxy>())
        : platform_(std::move(platform)) {}
    static Proxy& instance();
    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) {
        return platform_->startProxy(port, std::move(bypassDomain));
    }
    QCoro::Task<std::optional<bool>> stopProxy() { return platform_->stopProxy(); }

private:
    std::shared_ptr<ProxyPlatform> platform_;
};
} // namespace packages

// What a layer did with the last request.
struct SystemProxyReport {
    QString layer;        // "gsettings" or "memory"
    bool applied = false; // the desktop's settings now say what was asked
    bool enabled = false; // what was asked: on (start) or off (stop)
    int port = 0;
    QStringList bypass;
    QString detail; // why it was not applied, or the failing command's error
};

// A native half of "proxy".
class SystemProxyLayer {
public:
    virtual ~SystemProxyLayer() = default;
    virtual QCoro::Task<SystemProxyReport> start(int port, QStringList bypass) = 0;
    virtual QCoro::Task<SystemProxyReport> stop() = 0;
    const std::optional<SystemProxyReport>& lastReport() const { return last_; }

    // Registers layer as the native half of "proxy": the answer is the report's `applied`.
    static void install(std::shared_ptr<SystemProxyLayer> layer);
    // The layer installed last, or none.
    static std::shared_ptr<SystemProxyLayer> installed();
    // GNOME's settings when `gsettings` has the proxy schema, else the memory layer.
    static QCoro::Task<std::shared_ptr<SystemProxyLayer>> detect(std::shared_ptr<CommandRunner> runner);

protected:
    SystemProxyReport remember(SystemProxyReport report) {
        last_ = report;
        return report;
    }

private:
    std::optional<SystemProxyReport> last_;
};

// GNOME's proxy settings: manual mode with the HTTP, HTTPS and SOCKS proxies at 127.0.0.1 and the port, and
// the bypass list as the ignored hosts; stopping sets the mode to none. Every value goes to gsettings as its
// own argument; the bypass list as a GVariant string array whose entries are quoted and escaped.
// Before the first start it reads the values it is about to change and starts the proxy guard (a program
// beside the client) with them, which puts them back should this process die with the proxy still set;
// stopping ends the guard.
class GsettingsProxyLayer final : public SystemProxyLayer {
public:
    // guardProgram: the guard's executable; empty for the one beside this program.
    explicit GsettingsProxyLayer(std::shared_ptr<CommandRunner> runner, QString guardProgram = {});
    QCoro::Task<SystemProxyReport> start(int port, QStringList bypass) override;
    QCoro::Task<SystemProxyReport> stop() override;

    // The argument lists of gsettings, in order.
    static QList<QStringList> startCommands(int port, const QStringList& bypass);
    static QList<QStringList> stopCommands();
    // A GVariant array of strings: ['a', 'b\'c'].
    static QString stringArray(const QStringList& items);

    // The process id of the running guard, or 0.
    qint64 guardPid() const { return guardPid_; }

private:
    QCoro::Task<QString> runAll(QList<QStringList> commands);
    QCoro::Task<std::optional<QList<QStringList>>> readCurrent();
    void startGuard(int port);
    void endGuard();

    std::shared_ptr<CommandRunner> runner_;
    QString guardProgram_;
    // The settings before this client first set the proxy: {schema, key, GVariant text}, the mode last.
    std::optional<QList<QStringList>> before_;
    qint64 guardPid_ = 0;
    int guardPort_ = 0;
};

// No desktop proxy settings to change: keeps what was asked and says it did not apply it.
class MemoryProxyLayer final : public SystemProxyLayer {
public:
    QCoro::Task<SystemProxyReport> start(int port, QStringList bypass) override;
    QCoro::Task<SystemProxyReport> stop() override;
};

} // namespace qv
