/*
 * Collects the raw facts behind the OsProbes interface. On Windows it runs reg and tasklist and
 * leaves their text to the parsers in system_probes; elsewhere it runs gsettings and reads /proc
 * and the environment.d files directly. Both share one interface listing taken from Qt. A Windows
 * tool that cannot be run throws, while gsettings failing is an ordinary "unreadable" answer. The
 * commands run asynchronously, so the Linux settings read also checks between commands that its
 * object still exists.
 */
#include "corelink/system_os_probes.h"

#include "corelink/system_probes.h"
#include "models/error.h"
#include "packages/proxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QStandardPaths>

#include <stdexcept>

namespace qv {

QString WindowsOsProbes::internetSettingsKey() {
    return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
}

namespace {
QStringList regValueQuery(const QString& value) {
    return {QStringLiteral("query"), WindowsOsProbes::internetSettingsKey(), QStringLiteral("/v"), value};
}
} // namespace

QStringList listedInterfaceNames() {
    QStringList names;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        bool kept = false;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (!ip.isLoopback() && !ip.isLinkLocal()) kept = true;
        }
        if (kept) names << iface.humanReadableName();
    }
    return names;
}

// Throws only when the program did not start or the runner reports an error. A nonzero exit code
// comes back to the caller, which decides what it means. The program name is taken by value
// because the error text needs it after the wait.
QCoro::Task<CommandResult> WindowsOsProbes::mustRun(QString program, QStringList arguments) {
    auto running = runner_.run(program, arguments);
    CommandResult result = co_await std::move(running);
    if (!result.started || !result.error.isEmpty())
        throw AppError(ErrorKind::io, QStringLiteral("%1: %2").arg(program, result.error));
    co_return result;
}

QCoro::Task<std::optional<OsProxySetting>> WindowsOsProbes::systemProxy() {
    // Argument lists and the tasks that take them are made before each co_await: GCC 12 miscompiles lists
    // held by temporaries of a co_await expression.
    const QStringList enableArgs = regValueQuery(QStringLiteral("ProxyEnable"));
    auto enabling = mustRun(QStringLiteral("reg"), enableArgs);
    const CommandResult enable = co_await std::move(enabling);
    if (enable.exitCode != 0) co_return std::nullopt;
    if (!regProxyEnabled(enable.output)) co_return OsProxySetting{false, {}};
    const QStringList serverArgs = regValueQuery(QStringLiteral("ProxyServer"));
    auto serving = mustRun(QStringLiteral("reg"), serverArgs);
    const CommandResult server = co_await std::move(serving);
    if (server.exitCode != 0) co_return std::nullopt;
    // A reply without a readable value still counts as enabled, with an empty server that names no
    // port.
    co_return OsProxySetting{true,
                             regQueryValue(server.output, QStringLiteral("ProxyServer")).value_or(QString())};
}

QCoro::Task<QStringList> WindowsOsProbes::interfaceNames() {
    co_return listedInterfaceNames();
}

// The parser takes the first quoted field of each line, so /NH is needed: the heading row would
// otherwise be read as a process.
QCoro::Task<QStringList> WindowsOsProbes::processImageNames() {
    // The listing counts whatever the exit code.
    const QStringList args = {QStringLiteral("/FO"), QStringLiteral("CSV"), QStringLiteral("/NH")};
    auto listing = mustRun(QStringLiteral("tasklist"), args);
    const CommandResult list = co_await std::move(listing);
    co_return parseTasklistImageNames(list.output);
}

// Queries the whole key at once and lets the parser pick out the proxy variables. The exit code is
// not looked at; output without such rows gives an empty list.
QCoro::Task<QStringList> WindowsOsProbes::userEnvironmentProxyVars() {
    const QStringList args = {QStringLiteral("query"), QStringLiteral("HKCU\\Environment")};
    auto reading = mustRun(QStringLiteral("reg"), args);
    const CommandResult env = co_await std::move(reading);
    co_return regEnvironmentProxyVars(env.output);
}

LinuxOsProbes::LinuxOsProbes(CommandRunner& runner, QString procRoot, QString environmentDir)
    : runner_(runner), procRoot_(std::move(procRoot)), environmentDir_(std::move(environmentDir)) {
    // With no directory given, the user's own configuration directory is used, commonly
    // ~/.config/environment.d.
    if (environmentDir_.isEmpty())
        environmentDir_ = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                              .filePath(QStringLiteral("environment.d"));
}

QCoro::Task<std::optional<OsProxySetting>> LinuxOsProbes::systemProxy() {
    // Reads one key, giving nothing when gsettings cannot start or refuses. The lambda reaches the
    // runner through this, so it may be called only while the probes exist; after its wait it
    // touches only its own result.
    auto get = [this](QString schema, QString key) -> QCoro::Task<std::optional<QString>> {
        const QStringList args = {QStringLiteral("get"), schema, key};
        auto running = runner_.run(QStringLiteral("gsettings"), args);
        const CommandResult r = co_await std::move(running);
        if (!r.started || r.exitCode != 0) co_return std::nullopt;
        QString value = r.output.trimmed();
        // gsettings prints strings in single quotes and numbers bare: 'manual' becomes manual,
        // while 7890 stays as it is. The length check keeps a lone quote from counting as both
        // ends.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        co_return value;
    };
    // The flag is copied into the coroutine before the first wait, since the member itself goes
    // with the object. After a wait it must be checked before get is called again; after the last
    // one nothing of the object is used, so no check follows.
    const std::shared_ptr<bool> alive = alive_;
    const auto mode = co_await get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"));
    if (!*alive) co_return std::nullopt;
    if (!mode) {
        // What the client keeps in its own layer on such a desktop sets nothing: it is no proxy of the
        // machine.
        if (std::dynamic_pointer_cast<MemoryProxyLayer>(SystemProxyLayer::installed()))
            co_return OsProxySetting{false, {}, true};
        co_return std::nullopt;
    }
    // Only the manual mode uses a fixed host and port, so every other mode counts as off.
    if (*mode != QLatin1String("manual")) co_return OsProxySetting{false, {}};
    const auto host = co_await get(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host"));
    if (!*alive) co_return std::nullopt;
    const auto port = co_await get(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port"));
    if (!host || !port) co_return std::nullopt;
    // An IPv6 host gets brackets so that its own colons stay apart from the port's: "::1" and
    // "7890" become "[::1]:7890", which proxyServerNamesPort can split again.
    const QString h = host->contains(QLatin1Char(':')) ? QLatin1Char('[') + *host + QLatin1Char(']') : *host;
    co_return OsProxySetting{true, h + QLatin1Char(':') + *port};
}

QCoro::Task<QStringList> LinuxOsProbes::interfaceNames() {
    co_return listedInterfaceNames();
}

QCoro::Task<QStringList> LinuxOsProbes::processImageNames() {
    QDir proc(procRoot_);
    // A missing directory must not look like a machine without processes, so it throws.
    if (!proc.exists()) throw AppError(ErrorKind::io, "no process listing at " + procRoot_);
    QStringList names;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The client itself is listed too; its program name would read as another proxy program.
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        // Only entries with a numeric name are processes; the rest of /proc is skipped.
        if (!numeric || entry == self) continue;
        // The program's own name from its command line; the short kernel name when that is empty.
        QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
        // Arguments in cmdline are separated by zero bytes, so "/usr/bin/mihomo", zero, "-d" gives
        // "mihomo". A process that ends before its files are read has no name and is left out.
        QString name;
        if (cmdline.open(QIODevice::ReadOnly))
            name = QFileInfo(QString::fromLocal8Bit(cmdline.read(4096).split('\0').value(0))).fileName();
        if (name.isEmpty()) {
            QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly)) name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        if (!name.isEmpty()) names << name;
    }
    co_return names;
}

// Files are read in name order and every match is kept, so a variable set in two files appears
// twice. A missing directory gives an empty list, and an unreadable file is passed over.
QCoro::Task<QStringList> LinuxOsProbes::userEnvironmentProxyVars() {
    QStringList vars;
    QDir dir(environmentDir_);
    const QStringList files = dir.entryList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        QFile file(dir.filePath(f));
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Drops comments, lines without "=" and lines with nothing before it.
            if (eq <= 0 || line.startsWith(QLatin1Char('#'))) continue;
            const QString name = line.left(eq).trimmed().toUpper();
            QString value = line.mid(eq + 1).trimmed();
            if (value.size() >= 2 &&
                (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                value.endsWith(value.front()))
                value = value.mid(1, value.size() - 2);
            if ((name == QLatin1String("HTTP_PROXY") || name == QLatin1String("HTTPS_PROXY") ||
                 name == QLatin1String("ALL_PROXY")) &&
                !value.isEmpty())
                vars << name + QLatin1Char('=') + value;
        }
    }
    co_return vars;
}

// The choice is made at compile time, and every build other than Windows gets the Linux probes.
// The result keeps a reference to the runner, which must outlive it.
std::unique_ptr<OsProbes> makePlatformOsProbes(CommandRunner& runner) {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsOsProbes>(runner);
#else
    return std::make_unique<LinuxOsProbes>(runner);
#endif
}

} // namespace qv
