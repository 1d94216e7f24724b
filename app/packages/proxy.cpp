/*
 * Carries a request to switch the desktop proxy on or off over the channel to the layer registered
 * by install, and turns the layer's report back into a bool. detect picks a layer, and install
 * must run before a request can be answered. In the GNOME layer a start saves the present values
 * unless some are already saved, launches a guard process with them, then writes the new ones; a
 * successful stop ends the guard and forgets the values. The memory layer only records the
 * request.
 */
#include "packages/proxy.h"

#include "models/print.h"
#include "storage/path.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QVariantMap>

#include <csignal>

namespace qv {

namespace {
const QString kSchema = QStringLiteral("org.gnome.system.proxy");
const QString kLoopback = QStringLiteral("127.0.0.1");

// Builds a one-element array and strips its brackets: manual becomes ['manual'], then 'manual',
// the GVariant text of a single string with the same escaping.
QString quoted(const QString& text) {
    return GsettingsProxyLayer::stringArray({text}).mid(1).chopped(1);
}

std::optional<bool> toAnswer(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return v.toBool();
}
} // namespace

// ---- Front ---------------------------------------------------------------------------------------------

packages::Proxy& packages::Proxy::instance() {
    static packages::Proxy proxy;
    return proxy;
}

QCoro::Task<std::optional<bool>> MethodChannelProxy::startProxy(int port, QStringList bypassDomain) {
    QVariantMap args;
    args.insert(QStringLiteral("port"), port);
    args.insert(QStringLiteral("bypassDomain"), bypassDomain); // a list of texts, also when empty
    auto sending = channel_.invokeMethod(QStringLiteral("StartProxy"), args);
    const QVariant answer = co_await std::move(sending);
    co_return toAnswer(answer);
}

QCoro::Task<std::optional<bool>> MethodChannelProxy::stopProxy() {
    auto sending = channel_.invokeMethod(QStringLiteral("StopProxy"));
    const QVariant answer = co_await std::move(sending);
    co_return toAnswer(answer);
}

// ---- Native halves -------------------------------------------------------------------------------------

namespace {
std::shared_ptr<SystemProxyLayer>& installedProxyLayer() {
    static std::shared_ptr<SystemProxyLayer> layer;
    return layer;
}
} // namespace

std::shared_ptr<SystemProxyLayer> SystemProxyLayer::installed() {
    return installedProxyLayer();
}

void SystemProxyLayer::install(std::shared_ptr<SystemProxyLayer> layer) {
    installedProxyLayer() = layer;
    // The handler holds its own reference, so the layer lives while it is registered. A later
    // install replaces both the pointer and the handler.
    MethodChannel::setNativeHandler(
        QString::fromLatin1(MethodChannelProxy::kChannel),
        [layer](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
            if (method == QLatin1String("StartProxy")) {
                const QVariantMap args = arguments.toMap();
                const QVariant port = args.value(QStringLiteral("port"));
                // A missing port is an invalid QVariant and throws. Text that is no number still
                // passes, since canConvert looks at the type alone; toInt then gives 0, which the
                // GNOME layer reports as out of range.
                if (!port.canConvert<int>())
                    throw ChannelError(QStringLiteral("INVALID_ARGUMENT"),
                                       QStringLiteral("port is no integer"));
                auto starting =
                    layer->start(port.toInt(), args.value(QStringLiteral("bypassDomain")).toStringList());
                const SystemProxyReport report = co_await std::move(starting);
                co_return QVariant(report.applied);
            }
            if (method == QLatin1String("StopProxy")) {
                auto stopping = layer->stop();
                const SystemProxyReport report = co_await std::move(stopping);
                co_return QVariant(report.applied);
            }
            throw ChannelError(QStringLiteral("MissingPluginException"),
                               QStringLiteral("No implementation found for method ") + method);
        });
}

QCoro::Task<std::shared_ptr<SystemProxyLayer>>
SystemProxyLayer::detect(std::shared_ptr<CommandRunner> runner) {
    auto listing = runner->run(QStringLiteral("gsettings"), {QStringLiteral("list-schemas")});
    const CommandResult result = co_await std::move(listing);
    // Compares whole lines, so org.gnome.system.proxy.http alone does not count. A tool that fails
    // or cannot start leads to the memory layer.
    const bool hasSchema =
        result.started && result.exitCode == 0 && result.output.split(QLatin1Char('\n')).contains(kSchema);
    if (hasSchema) co_return std::make_shared<GsettingsProxyLayer>(std::move(runner));
    co_return std::make_shared<MemoryProxyLayer>();
}

QString GsettingsProxyLayer::stringArray(const QStringList& items) {
    QStringList parts;
    for (const QString& item : items) {
        QString escaped;
        escaped.reserve(item.size() + 2);
        for (const QChar ch : item) {
            // The added backslash keeps an entry from ending its own quotes: it's becomes 'it\'s'.
            if (ch == QLatin1Char('\\') || ch == QLatin1Char('\''))
                escaped.append(QLatin1Char('\\'));
            else if (ch.unicode() < 0x20)
                continue; // control characters have no place in a host pattern
            escaped.append(ch);
        }
        parts.append(QLatin1Char('\'') + escaped + QLatin1Char('\''));
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Gives eight commands: host and port for three kinds, the ignored hosts, then the mode. With the
// mode last, the desktop switches over only once the addresses are in place, and an earlier
// failure leaves the mode as it was. readCurrent relies on schema and key being at positions 1 and
// 2.
QList<QStringList> GsettingsProxyLayer::startCommands(int port, const QStringList& bypass) {
    const QString set = QStringLiteral("set");
    const QString portText = QString::number(port);
    QList<QStringList> commands;
    for (const char* kind : {"http", "https", "socks"}) {
        const QString schema = kSchema + QLatin1Char('.') + QLatin1String(kind);
        commands.append({set, schema, QStringLiteral("host"), quoted(kLoopback)});
        commands.append({set, schema, QStringLiteral("port"), portText});
    }
    commands.append({set, kSchema, QStringLiteral("ignore-hosts"), stringArray(bypass)});
    commands.append({set, kSchema, QStringLiteral("mode"), quoted(QStringLiteral("manual"))});
    return commands;
}

// Only the mode is reset; hosts, ports and ignored hosts keep what the last start wrote.
QList<QStringList> GsettingsProxyLayer::stopCommands() {
    return {{QStringLiteral("set"), kSchema, QStringLiteral("mode"), quoted(QStringLiteral("none"))}};
}

// Stops at the first failing command and undoes nothing, so earlier writes stay. An empty text
// means that all commands succeeded.
QCoro::Task<QString> GsettingsProxyLayer::runAll(QList<QStringList> commands) {
    for (const QStringList& args : commands) {
        auto running = runner_->run(QStringLiteral("gsettings"), args);
        const CommandResult result = co_await std::move(running);
        if (!result.started) co_return QStringLiteral("gsettings did not start: ") + result.error;
        if (result.exitCode != 0)
            co_return QStringLiteral("gsettings %1 failed with %2: %3")
                .arg(args.join(QLatin1Char(' ')))
                .arg(result.exitCode)
                .arg(result.error.trimmed());
    }
    co_return QString();
}

GsettingsProxyLayer::GsettingsProxyLayer(std::shared_ptr<CommandRunner> runner, QString guardProgram)
    : runner_(std::move(runner)), guardProgram_(std::move(guardProgram)) {
    if (guardProgram_.isEmpty())
        guardProgram_ = QDir(QCoreApplication::applicationDirPath())
                            .filePath(QStringLiteral("QuorvelProxyGuard") + AppPath::executableExtension());
}

// All or nothing: one failed read gives nullopt, so the guard never gets a partial set. Empty
// output counts as a failure because even an empty string setting prints its quotes. The port 1 is
// a filler, as only schema and key are used.
QCoro::Task<std::optional<QList<QStringList>>> GsettingsProxyLayer::readCurrent() {
    QList<QStringList> values;
    // The keys that a start writes, in its order: the mode comes last.
    for (const QStringList& command : startCommands(1, {})) {
        auto reading =
            runner_->run(QStringLiteral("gsettings"), {QStringLiteral("get"), command[1], command[2]});
        const CommandResult result = co_await std::move(reading);
        const QString value = result.output.trimmed();
        if (!result.started || result.exitCode != 0 || value.isEmpty()) co_return std::nullopt;
        values.append({command[1], command[2], value});
    }
    co_return values;
}

// Needs before_ to be set. A guard for the same port is kept; another port needs a new one, since
// the port is among its arguments: process id, port and three texts per saved setting, 2 + 8 * 3 =
// 26.
void GsettingsProxyLayer::startGuard(int port) {
    if (guardPid_ > 0 && guardPort_ == port) return;
    endGuard();
    QStringList args{QString::number(QCoreApplication::applicationPid()), QString::number(port)};
    for (const QStringList& value : *before_)
        args += value;
    QProcess guard;
    guard.setProgram(guardProgram_);
    guard.setArguments(args);
    guard.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Detached, so that the guard outlives this process. On failure guardPid_ stays 0 and the next
    // start tries again, while this one still sets the proxy.
    if (!guard.startDetached(&pid) || pid <= 0) {
        commonPrint().log(QStringLiteral("the system proxy guard did not start: ") + guardProgram_,
                          LogLevel::warning);
        return;
    }
    guardPid_ = pid;
    guardPort_ = port;
}

void GsettingsProxyLayer::endGuard() {
    // The test matters: kill with a process id of 0 would signal this program's whole process
    // group.
    if (guardPid_ > 0) ::kill(pid_t(guardPid_), SIGTERM);
    guardPid_ = 0;
    guardPort_ = 0;
}

QCoro::Task<SystemProxyReport> GsettingsProxyLayer::start(int port, QStringList bypass) {
    SystemProxyReport report{QStringLiteral("gsettings"), false, true, port, bypass, {}};
    if (port <= 0 || port > 65535) {
        report.detail = QStringLiteral("port %1 is out of range").arg(port);
        co_return remember(report);
    }
    if (!before_) {
        auto reading = readCurrent();
        before_ = co_await std::move(reading);
    }
    // The guard watches before anything is set, so that no moment is left unguarded; without the earlier
    // values there is nothing it could put back.
    if (before_) startGuard(port);
    auto running = runAll(startCommands(port, bypass));
    report.detail = co_await std::move(running);
    report.applied = report.detail.isEmpty();
    co_return remember(report);
}

QCoro::Task<SystemProxyReport> GsettingsProxyLayer::stop() {
    SystemProxyReport report{QStringLiteral("gsettings"), false, false, 0, {}, {}};
    auto running = runAll(stopCommands());
    report.detail = co_await std::move(running);
    report.applied = report.detail.isEmpty();
    // Cleared: the guard has nothing left to do, and the next start reads the settings afresh. A failed clear
    // keeps it watching.
    if (report.applied) {
        endGuard();
        before_.reset();
    }
    co_return remember(report);
}

// The report keeps the request with applied false, so the channel answers false while lastReport
// still shows what was wanted.
QCoro::Task<SystemProxyReport> MemoryProxyLayer::start(int port, QStringList bypass) {
    co_return remember({QStringLiteral("memory"), false, true, port, std::move(bypass),
                        QStringLiteral("this desktop has no proxy settings that the client can change")});
}

QCoro::Task<SystemProxyReport> MemoryProxyLayer::stop() {
    co_return remember({QStringLiteral("memory"),
                        false,
                        false,
                        0,
                        {},
                        QStringLiteral("this desktop has no proxy settings that the client can change")});
}

} // namespace qv
