/*
 * Turns raw facts from the platform probes into answers about the proxy, the TUN adapter and rival
 * programs, and asks the Windows object whether the helper service can be used. The questions
 * built on probes await the raw fact, hand it to a matching function from system_probes, and catch
 * a probe's exception themselves, so a failed probe reads as a plain no, nothing or an empty list.
 * The helper questions depend on order, because the busy flag describes the last call only.
 * SystemServices at the end builds the objects that System refers to.
 */
#include "corelink/system.h"

#include "corelink/system_probes.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>

#include <exception>

namespace qv {

namespace {
QString describe(const std::exception& e) {
    return QString::fromStdString(e.what());
}
} // namespace

// Both objects are held by reference, so they must outlive this one and any of its tasks still
// waiting on a probe.
System::System(OsProbes& probes, Windows& windows, SystemLogSink log)
    : probes_(probes), windows_(windows), log_(std::move(log)) {}

QCoro::Task<DesktopProxyCheck> System::checkDesktopSystemProxy(int mixedPort) {
    try {
        const auto setting = co_await probes_.systemProxy();
        // Asked first because enabled is false in this case too, and the next line would report it
        // as notInEffect.
        if (setting && setting->noDesktopSettings) co_return DesktopProxyCheck::noDesktopSettings;
        co_return setting && setting->enabled&& proxyServerNamesPort(setting->server, mixedPort)
            ? DesktopProxyCheck::inEffect
            : DesktopProxyCheck::notInEffect;
    } catch (const std::exception& e) {
        warn(QStringLiteral("desktop system proxy probe failed: ") + describe(e));
        co_return DesktopProxyCheck::notInEffect;
    }
}

QCoro::Task<bool> System::verifyDesktopSystemProxy(int mixedPort) {
    auto checking = checkDesktopSystemProxy(mixedPort);
    co_return co_await std::move(checking) == DesktopProxyCheck::inEffect;
}

// True only when our own adapter is listed and no known foreign one is. Without ours, or with an
// empty listing, the answer is a silent false; a foreign adapter beside ours is logged with its
// owner.
QCoro::Task<bool> System::verifyDesktopTunTransport() {
    try {
        const QStringList names = co_await probes_.interfaceNames();
        if (std::none_of(names.begin(), names.end(), isOurTunName)) co_return false;
        if (const auto owner = foreignTunOwnerFromNames(names)) {
            warn(QStringLiteral("[TUN-DIAG] windows: Ondril网卡喺度,但「") + *owner +
                 QStringLiteral("」嘅虚拟网卡都喺度(抢网络)"));
            co_return false;
        }
        co_return true;
    } catch (const std::exception& e) {
        warn(QStringLiteral("desktop TUN probe failed: ") + describe(e));
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> System::foreignTunAdapterOwner() {
    try {
        const QStringList names = co_await probes_.interfaceNames();
        const auto owner = foreignTunOwnerFromNames(names);
        if (!owner) co_return std::nullopt;
        // The generic name fits several programs, so the process list is asked for a precise one:
        // an adapter "Meta" with verge-mihomo.exe running gives "Clash Verge". The scan catches
        // its own failures and returns an empty list, and then the generic name stands.
        if (*owner == genericClashOwnerName()) {
            const QStringList others = co_await listOtherProxyProcesses();
            if (!others.isEmpty()) co_return userFacingProxyName(others.first());
        }
        co_return owner;
    } catch (const std::exception& e) {
        warn(QStringLiteral("foreign TUN adapter probe failed: ") + describe(e));
        co_return std::nullopt;
    }
}

QCoro::Task<QStringList> System::listOtherProxyProcesses() {
    try {
        const QStringList images = co_await probes_.processImageNames();
        co_return matchOtherProxyNames(images);
    } catch (const std::exception& e) {
        warn(QStringLiteral("other proxy process scan failed: ") + describe(e));
        co_return QStringList{};
    }
}

QCoro::Task<QStringList> System::readProxyEnvVars() {
    QStringList vars;
    // Duplicates are judged on the whole NAME=value text. HTTP_PROXY and http_proxy with the same
    // value give one entry, with different values two, and the process's own variables come before
    // the persistent ones.
    auto add = [&vars](const QString& entry) {
        if (!vars.contains(entry)) vars << entry;
    };
    for (const QString& name : proxyEnvVarNames()) {
        const QString value = qEnvironmentVariable(name.toLocal8Bit().constData()).trimmed();
        if (!value.isEmpty()) add(name.toUpper() + QLatin1Char('=') + value);
    }
    try {
        const QStringList persistent = co_await probes_.userEnvironmentProxyVars();
        for (const QString& entry : persistent)
            add(entry);
    } catch (const std::exception&) {
        // The persistent environment is a bonus; the process's own variables stand alone.
    }
    co_return vars;
}

// Gives the server text as the system holds it, without checking whose proxy it is. Off,
// unreadable and an empty server are all nothing, and a failure is not logged.
QCoro::Task<std::optional<QString>> System::readOsSystemProxy() {
    try {
        const auto setting = co_await probes_.systemProxy();
        if (!setting || !setting->enabled || setting->server.isEmpty()) co_return std::nullopt;
        co_return setting->server;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QString osVersionText() {
    const QString pretty = QSysInfo::prettyProductName();
    return pretty.isEmpty() ? QSysInfo::kernelVersion() : pretty;
}

int System::version() const {
    const int major = QOperatingSystemVersion::current().majorVersion();
    if (major > 0) return major;
    // Takes the part before the first dot, so a kernel version "6.1.0" gives 6; text that is no
    // number gives 0.
    return QSysInfo::kernelVersion().section(QLatin1Char('.'), 0, 0).toInt();
}

QCoro::Task<bool> System::checkIsAdmin() {
    const WindowsHelperServiceStatus status = co_await windows_.checkService();
    co_return status == WindowsHelperServiceStatus::running;
}

bool System::helperBusy() const {
    return windows_.helperBusy();
}

QCoro::Task<AuthorizeCode> System::authorizeCore() {
    // Each await is a statement of its own: GCC 12 mis-handles co_await inside a short-circuit condition.
    const bool alreadyUsable = co_await checkIsAdmin();
    if (alreadyUsable) co_return AuthorizeCode::none;
    // The flag belongs to the question just asked by checkIsAdmin, so it must be read before any
    // other call to the helper. A busy helper is already there, and installing it again would only
    // bring up a prompt.
    if (helperBusy()) co_return AuthorizeCode::error;
    const bool registered = co_await windows_.registerService();
    if (!registered) co_return AuthorizeCode::error;
    // A successful registration does not yet prove that the service answers, so it is asked once
    // more before success is reported.
    const bool usable = co_await checkIsAdmin();
    co_return usable ? AuthorizeCode::success : AuthorizeCode::error;
}

} // namespace qv

#include "storage/path.h"

namespace qv {

namespace {
// The address, the time limit and the busy window keep the defaults of HelperEndpoint.
HelperEndpoint defaultEndpoint(QString digest, QString userAgent) {
    HelperEndpoint endpoint;
    endpoint.corePath = appPath().corePath();
    endpoint.expectedDigest = std::move(digest);
    endpoint.tokenPath = helperTokenPath();
    endpoint.userAgent = std::move(userAgent);
    return endpoint;
}
} // namespace

// Members are built in the order of their declaration: runner before the probes that keep a
// reference to it, serviceControl and helper before windows, and system last. Reordering the
// declarations would hand out references to objects not yet built. The log sink is copied because
// both windows and system take one.
SystemServices::SystemServices(QString expectedCoreDigest, QString userAgent, SystemLogSink log)
    : probes(makePlatformOsProbes(runner)), serviceControl(appPath().helperPath()),
      helper(defaultEndpoint(std::move(expectedCoreDigest), std::move(userAgent))),
      windows(serviceControl, helper, appPath().helperPath(), log), system(*probes, windows, log) {}

} // namespace qv
