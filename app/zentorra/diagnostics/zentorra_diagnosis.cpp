/*
 * Judges from local evidence alone whether traffic can go through the client, and gives one item
 * per check plus a single summary with a level. diagnoseLocal asks a LocalNetworkProbes object,
 * one question after another, for the processes, the routes, the system proxy and the owner of the
 * mixed port. The platform classes get their answers mostly by running system commands through
 * diagRun and passing the raw output to the parsers in namespace diag, which work on text alone. A
 * failed command reads as empty output, so the diagnosis goes on with that evidence missing.
 */
#include "zentorra/diagnostics/zentorra_diagnosis.h"

#include "corelink/system_os_probes.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "models/print.h"

#include <QCoreApplication>
#include <QCoroAbstractSocket>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>

#include <algorithm>

namespace qv {

namespace {

constexpr int kDiagCommandMs = 6'000;
// The longest wait for a loopback connection; a refused one returns sooner.
constexpr int kDiagPortCheckMs = 800;

// key is looked for as a part of a lowered line, so it must be written in lower case. name is a
// plain function pointer, which is why the lambdas in the table capture nothing.
struct ThirdPartyKey {
    const char* key;
    QString (*name)(const AppLocalizations&);
};

// Display names that are catalogue texts are read in the current language at every call.
#define QV_DIAG_FIXED(text) [](const AppLocalizations&) { return QStringLiteral(text); }
// Several keys may lead to one name, since scanThirdParty collects names in a set. Keys may also
// contain one another, as "mihomo-party" contains "mihomo"; the order by length settles those
// cases, so a new entry can go anywhere in the table.
const ThirdPartyKey kDiagThirdParty[] = {
    {"clash verge", QV_DIAG_FIXED("Clash Verge")},
    {"zivur-edazo", QV_DIAG_FIXED("Clash Verge")},
    {"clash for windows", QV_DIAG_FIXED("Clash for Windows")},
    {"clashx", QV_DIAG_FIXED("ClashX")},
    {"mihomo-party", QV_DIAG_FIXED("Mihomo Party")},
    {"mihomo", [](const AppLocalizations& l) { return l.ztMihomoCore(); }},
    {"quorvel", [](const AppLocalizations& l) { return l.ztQuorvelOriginal(); }},
    {"shadowrocket", [](const AppLocalizations& l) { return l.ztShadowrocket(); }},
    {"macpackettunnel", [](const AppLocalizations& l) { return l.ztShadowrocket(); }},
    {"surge", QV_DIAG_FIXED("Surge")},
    {"quantumult", QV_DIAG_FIXED("Quantumult X")},
    {"stash", QV_DIAG_FIXED("Stash")},
    {"loon", QV_DIAG_FIXED("Loon")},
    {"v2ray", [](const AppLocalizations& l) { return l.ztV2RayFamilyClient(); }},
    {"nekoray", QV_DIAG_FIXED("NekoRay")},
    {"sing-box", QV_DIAG_FIXED("sing-box")},
    {"singbox", QV_DIAG_FIXED("sing-box")},
    {"tailscale", QV_DIAG_FIXED("Tailscale")},
    {"outline", QV_DIAG_FIXED("Outline")},
    {"daed", QV_DIAG_FIXED("daed")},
    {"wireguard", QV_DIAG_FIXED("WireGuard")},
    {"openvpn", QV_DIAG_FIXED("OpenVPN")},
};
#undef QV_DIAG_FIXED

// The keys longest first, equal lengths in table order; made once.
const QList<const ThirdPartyKey*>& diagKeysLongestFirst() {
    static const QList<const ThirdPartyKey*> keys = [] {
        QList<const ThirdPartyKey*> out;
        for (const ThirdPartyKey& k : kDiagThirdParty)
            out << &k;
        // Longer keys must be tried first because the scan stops at its first hit: a
        // "mihomo-party" line would otherwise be reported as the bare core through "mihomo".
        std::stable_sort(out.begin(), out.end(), [](const ThirdPartyKey* a, const ThirdPartyKey* b) {
            return strlen(a->key) > strlen(b->key);
        });
        return out;
    }();
    return keys;
}

// Cuts at "\n" only, so a "\r" from Windows commands stays at the end of each line and the parsers
// have to trim it or split on blanks.
QStringList diagSplitLines(const QString& text) {
    return text.split(QLatin1Char('\n'));
}

} // namespace

QString diagLevelName(DiagLevel level) {
    switch (level) {
    case DiagLevel::ok:
        return QStringLiteral("ok");
    case DiagLevel::warn:
        return QStringLiteral("warn");
    case DiagLevel::bad:
        return QStringLiteral("bad");
    case DiagLevel::info:
        break;
    }
    // Reached by info and by any value outside the enumeration. With no default label in the
    // switch, compilers can warn when a new level is left out.
    return QStringLiteral("info");
}

namespace diag {

// Matches any part of the text in any case, so the words in kOwn must be lower case. It serves
// both for process lines and for the name of the port's owner.
bool isOurs(const QString& text) {
    static const QStringList kOwn = {"zentorra", "quorvelcore", "quorvelco", "com.quorvel.client", "ondril"};
    const QString lower = text.toLower();
    return std::any_of(kOwn.begin(), kOwn.end(), [&](const QString& w) { return lower.contains(w); });
}

QStringList scanThirdParty(const QStringList& lines) {
    const AppLocalizations& l10n = currentAppLocalizations();
    QSet<QString> found;
    for (const QString& raw : lines) {
        const QString line = raw.toLower();
        // Own processes must be dropped before the keys are tried: "QuorvelCore.exe" also contains
        // the key "quorvel" and would otherwise be listed as another program, while "Quorvel.exe"
        // is not ours and is listed.
        if (line.trimmed().isEmpty() || isOurs(line)) continue;
        for (const ThirdPartyKey* k : diagKeysLongestFirst()) {
            if (line.contains(QLatin1String(k->key))) {
                found.insert(k->name(l10n));
                // One line gives at most one name, that of the longest key it contains.
                break;
            }
        }
    }
    QStringList out(found.begin(), found.end());
    std::sort(out.begin(), out.end()); // by character code: capitals first
    return out;
}

QStringList netstatListeningPids(const QString& output, int port) {
    QStringList pids;
    const QString needle = QLatin1Char(':') + QString::number(port) + QLatin1Char(' ');
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    for (const QString& line : diagSplitLines(output)) {
        if (!line.contains(needle) || !line.toUpper().contains(QLatin1String("LISTENING"))) continue;
        const QStringList fields = line.trimmed().split(kBlanks, Qt::SkipEmptyParts);
        // The process id is the last column of "netstat -ano". A process with several matching
        // rows appears several times in the list.
        const QString pid = fields.value(fields.size() - 1);
        if (!pid.isEmpty()) pids << pid;
    }
    return pids;
}

// The first line that is not blank decides: "app.exe","41","Console" gives app.exe. Later lines
// are not looked at, even when that line yields no name.
std::optional<QString> tasklistCsvImageName(const QString& output) {
    for (const QString& line : diagSplitLines(output)) {
        if (line.trimmed().isEmpty()) continue;
        const QString name = line.split(QLatin1Char(',')).value(0).remove(QLatin1Char('"')).trimmed();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

std::optional<QString> regProxyServer(const QString& output) {
    static const QRegularExpression kValue(QStringLiteral("ProxyServer\\s+REG_SZ\\s+(\\S+)"));
    const QRegularExpressionMatch m = kValue.match(output);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

std::optional<QString> ssListenerName(const QString& output, int port) {
    // "LISTEN 0 4096 127.0.0.1:7890 0.0.0.0:* users:(("QuorvelCore",pid=41,fd=9))"
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    static const QRegularExpression kUser(QStringLiteral("users:\\(\\(\"([^\"]+)\""));
    const QString suffix = QLatin1Char(':') + QString::number(port);
    for (const QString& line : diagSplitLines(output)) {
        const QStringList fields = line.trimmed().split(kBlanks, Qt::SkipEmptyParts);
        if (fields.size() < 5 || fields[0] != QLatin1String("LISTEN") || !fields[3].endsWith(suffix))
            continue;
        const QRegularExpressionMatch m = kUser.match(line);
        // ss omits the users part for processes the caller may not inspect. Such a row is passed
        // over, since another row for the same port may still carry a name; where several
        // processes share a socket, the first one is taken.
        if (m.hasMatch()) return m.captured(1);
    }
    return std::nullopt;
}

QStringList psProgramNames(const QString& output, qint64 selfPid, const QString& ownDir) {
    QStringList names;
    // The closing slash limits the match to the folder itself: "/opt/app/" does not cover
    // "/opt/app-other/tool". An empty folder switches this filter off.
    const QString own = ownDir.isEmpty() ? QString() : QDir::cleanPath(ownDir) + QLatin1Char('/');
    for (const QString& raw : diagSplitLines(output)) {
        const QString line = raw.trimmed();
        const qsizetype gap = line.indexOf(QLatin1Char(' '));
        if (gap <= 0) continue;
        bool numeric = false;
        const qint64 pid = line.left(gap).toLongLong(&numeric);
        if (!numeric || pid == selfPid) continue;
        // Only the first word after the process id counts, so arguments are dropped: "41
        // /usr/bin/vim clash.yaml" gives "vim", and a file name in the arguments does not pass for
        // a running program.
        const QString program = line.mid(gap + 1).trimmed().section(QLatin1Char(' '), 0, 0);
        // Kernel threads ("[kworker/0:1]") are no programs.
        if (program.isEmpty() || program.startsWith(QLatin1Char('[')) ||
            (!own.isEmpty() && program.startsWith(own)))
            continue;
        names << QFileInfo(program).fileName();
    }
    return names;
}

} // namespace diag

// Gives an empty string when the program did not start or reported an error, so callers cannot
// tell failure from a command that printed nothing; the log entry is the only trace. runner is
// held by reference and must live until the task ends.
QCoro::Task<QString> diagRun(CommandRunner& runner, QString program, QStringList arguments) {
    auto running = runner.run(program, arguments);
    const CommandResult result = co_await std::move(running);
    if (!result.started || !result.error.isEmpty()) {
        commonPrint().log(QStringLiteral("[DIAG] ") + program + QStringLiteral(" 执行失败: ") + result.error,
                          LogLevel::debug);
        co_return QString();
    }
    co_return result.output;
}

std::shared_ptr<CommandRunner> makeDiagnosisRunner() {
    return std::make_shared<ProcessCommandRunner>(kDiagCommandMs);
}

// Tells only whether something accepts a connection on the IPv4 loopback address; a refusal and a
// timeout both give false. The range test must come before the cast to 16 bits, which would turn
// 70000 into 4464.
QCoro::Task<bool> LocalNetworkProbes::portInUse(int port) {
    if (port <= 0 || port > 65535) co_return false;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    auto waiting = qCoro(socket).waitForConnected(std::chrono::milliseconds(kDiagPortCheckMs));
    const bool open = co_await std::move(waiting);
    socket.abort();
    co_return open;
}

// ---- Windows ------------------------------------------------------------------------------------------

QCoro::Task<QStringList> WindowsLocalProbes::processLines() {
    auto running = diagRun(*runner_, QStringLiteral("tasklist"), {});
    const QString out = co_await std::move(running);
    co_return diagSplitLines(out);
}

QCoro::Task<QString> WindowsLocalProbes::routeTable() {
    const QStringList args = {QStringLiteral("print"), QStringLiteral("-4")};
    auto running = diagRun(*runner_, QStringLiteral("route"), args);
    co_return co_await std::move(running);
}

QCoro::Task<DiagProxySetting> WindowsLocalProbes::systemProxyTarget() {
    const QString key = WindowsOsProbes::internetSettingsKey();
    const QStringList enableArgs = {QStringLiteral("query"), key, QStringLiteral("/v"),
                                    QStringLiteral("ProxyEnable")};
    auto enabling = diagRun(*runner_, QStringLiteral("reg"), enableArgs);
    const QString enable = co_await std::move(enabling);
    // ProxyServer keeps its value in the registry while the proxy is switched off, so the switch
    // has to be read first. A failed query leaves the text empty and counts as off.
    if (!enable.toLower().contains(QLatin1String("0x1"))) co_return DiagProxySetting{};
    const QStringList serverArgs = {QStringLiteral("query"), key, QStringLiteral("/v"),
                                    QStringLiteral("ProxyServer")};
    auto serving = diagRun(*runner_, QStringLiteral("reg"), serverArgs);
    const QString server = co_await std::move(serving);
    co_return DiagProxySetting{diag::regProxyServer(server)};
}

QCoro::Task<std::optional<QString>> WindowsLocalProbes::portOwner(int port) {
    if (port < 1) co_return std::nullopt;
    const QStringList args = {QStringLiteral("-ano"), QStringLiteral("-p"), QStringLiteral("TCP")};
    auto listing = diagRun(*runner_, QStringLiteral("netstat"), args);
    const QString netstat = co_await std::move(listing);
    // netstat gives only process ids, so each needs a tasklist call of its own; the first that
    // yields a name ends the search. Without a name, diagnoseLocal falls back to trying a
    // connection.
    for (const QString& pid : diag::netstatListeningPids(netstat, port)) {
        const QStringList filter = {QStringLiteral("/FI"), QStringLiteral("PID eq ") + pid,
                                    QStringLiteral("/FO"), QStringLiteral("CSV"), QStringLiteral("/NH")};
        auto asking = diagRun(*runner_, QStringLiteral("tasklist"), filter);
        const QString row = co_await std::move(asking);
        if (auto name = diag::tasklistCsvImageName(row)) co_return name;
    }
    co_return std::nullopt;
}

// ---- Linux --------------------------------------------------------------------------------------------

LinuxLocalProbes::LinuxLocalProbes(std::shared_ptr<CommandRunner> runner, QString ownProgramsDir)
    : runner_(std::move(runner)), ownDir_(std::move(ownProgramsDir)) {
    // applicationDirPath() needs an application object, so without one the folder stays empty and
    // psProgramNames leaves nothing out on its account.
    if (ownDir_.isEmpty() && QCoreApplication::instance()) ownDir_ = QCoreApplication::applicationDirPath();
}

QCoro::Task<QStringList> LinuxLocalProbes::processLines() {
    // The client's helpers lie beside it and carry its name; they are not other programs.
    const QStringList args = {QStringLiteral("-e"), QStringLiteral("-o"), QStringLiteral("pid=,args=")};
    // The empty headings in "pid=,args=" make ps print no title row, and each line starts with the
    // process id that psProgramNames expects.
    auto running = diagRun(*runner_, QStringLiteral("ps"), args);
    const QString out = co_await std::move(running);
    co_return diag::psProgramNames(out, QCoreApplication::applicationPid(), ownDir_);
}

// Asks for all tables because routes may be kept outside the main one, where a plain "ip route
// show" would not list them.
QCoro::Task<QString> LinuxLocalProbes::routeTable() {
    const QStringList args = {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
                              QStringLiteral("table"), QStringLiteral("all")};
    auto running = diagRun(*runner_, QStringLiteral("ip"), args);
    co_return co_await std::move(running);
}

QCoro::Task<DiagProxySetting> LinuxLocalProbes::systemProxyTarget() {
    // Lives in the coroutine's frame, so it is still there while the reading started from it is
    // awaited.
    LinuxOsProbes desktop(*runner_);
    auto reading = desktop.systemProxy();
    const std::optional<OsProxySetting> setting = co_await std::move(reading);
    if (!setting) co_return DiagProxySetting{};
    // Kept apart from a proxy that is merely off: diagnoseLocal words the two cases differently
    // and, when the port answers, gives them different levels.
    if (setting->noDesktopSettings) co_return DiagProxySetting{std::nullopt, true};
    if (setting->enabled) co_return DiagProxySetting{setting->server};
    co_return DiagProxySetting{};
}

QCoro::Task<std::optional<QString>> LinuxLocalProbes::portOwner(int port) {
    if (port < 1) co_return std::nullopt;
    const QStringList args = {QStringLiteral("-Hltnp")};
    auto listing = diagRun(*runner_, QStringLiteral("ss"), args);
    const QString out = co_await std::move(listing);
    co_return diag::ssListenerName(out, port);
}

// Every platform other than Windows gets the Linux probes. The runner is shared, so it lives as
// long as the probes that use it.
std::unique_ptr<LocalNetworkProbes> makePlatformLocalProbes(std::shared_ptr<CommandRunner> runner) {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsLocalProbes>(std::move(runner));
#else
    return std::make_unique<LinuxLocalProbes>(std::move(runner));
#endif
}

// ---- The verdict --------------------------------------------------------------------------------------

QCoro::Task<LocalDiagnosis> diagnoseLocal(bool isStart, int mixedPort, bool tunEnabled,
                                          LocalNetworkProbes& probes) {
    const AppLocalizations& l10n = currentAppLocalizations();
    // Without a running connection no probe is asked at all; the result has no items and the level
    // info.
    if (!isStart) co_return LocalDiagnosis{{}, l10n.ztNotConnectedTapCircle(), DiagLevel::info, false};

    auto listing = probes.processLines();
    const QStringList processes = co_await std::move(listing);
    const QStringList others = diag::scanThirdParty(processes);
    auto routing = probes.routeTable();
    const QString routes = co_await std::move(routing);
    auto targeting = probes.systemProxyTarget();
    const DiagProxySetting setting = co_await std::move(targeting);
    const std::optional<QString>& target = setting.target;
    auto owning = probes.portOwner(mixedPort);
    const std::optional<QString> owner = co_await std::move(owning);
    bool portInUse = owner.has_value();
    // Connecting is the fallback for a port whose owner could not be named; a named owner already
    // proves that the port is taken.
    if (!owner) {
        auto checking = probes.portInUse(mixedPort);
        portInUse = co_await std::move(checking);
    }

    const bool tunSeen =
        routes.contains(QLatin1String("198.18.")) || routes.contains(QLatin1String("198.19."));
    const bool pointsToUs = target && target->contains(QLatin1Char(':') + QString::number(mixedPort));
    const bool hijacked = target && !pointsToUs;
    // A port that answers while no owner can be named counts as the client's.
    const bool portIsOwn = owner ? diag::isOurs(*owner) : portInUse;
    // True only when owner has a value, since without one portIsOwn equals portInUse. The uses of
    // *owner below depend on this.
    const bool portHeldByOther = portInUse && !portIsOwn;

    LocalDiagnosis out;
    out.systemProxyHijacked = hijacked;

    if (tunSeen)
        out.items << DiagItem{l10n.ztVirtualNicTun(), l10n.ztZentorraInControl(),
                              l10n.ztRouteTableSeesOurTun(), DiagLevel::ok};
    else if (!tunEnabled)
        out.items << DiagItem{l10n.ztVirtualNicTun(), l10n.ztNotEnabled(), l10n.ztTunOffUsingCompatMode(),
                              DiagLevel::info};
    else
        out.items << DiagItem{l10n.ztVirtualNicTun(), l10n.ztNotInControl(), l10n.ztTunOnButNotInRouteTable(),
                              DiagLevel::bad};

    // A desktop without proxy settings: nothing points anywhere, and the client could set nothing there.
    const bool unsettable = !target && setting.noDesktopSettings && !tunSeen;
    // Must come before the plain !target case, which would otherwise take it and report a proxy
    // that is simply not enabled.
    if (unsettable)
        out.items << DiagItem{l10n.ztSystemProxy(), l10n.ztNotSetNoDesktopSettings(), std::nullopt,
                              DiagLevel::warn};
    else if (!target)
        out.items << DiagItem{l10n.ztSystemProxy(),
                              tunSeen ? l10n.ztNotNeededTunCovers() : l10n.ztNotEnabled(), std::nullopt,
                              DiagLevel::info};
    else if (pointsToUs)
        out.items << DiagItem{l10n.ztSystemProxy(), l10n.ztPointsToZentorraWith(*target), std::nullopt,
                              DiagLevel::ok};
    else
        out.items << DiagItem{
            l10n.ztSystemProxy(), l10n.ztTakenByOtherAppWith(*target),
            l10nJoin({l10n.ztSystemProxySingleSlot(*target, mixedPort),
                      tunSeen ? l10n.ztTunUnaffectedNote() : l10n.ztTunAlsoNotInControlNote()}),
            DiagLevel::warn};

    const QString portTitle = l10n.ztLocalPortNum(mixedPort);
    if (portInUse && portIsOwn)
        out.items << DiagItem{portTitle, l10n.ztZentorraListening(), std::nullopt, DiagLevel::ok};
    else if (portInUse)
        out.items << DiagItem{
            portTitle, l10n.ztTakenByOtherProcessWith(*owner),
            l10nJoin({l10n.ztPortHeldByOther(*owner, mixedPort), l10n.ztPortHeldByOther2()}), DiagLevel::bad};
    else
        out.items << DiagItem{portTitle, l10n.ztNotListening(), l10n.ztCoreFailedToBindPort(),
                              DiagLevel::bad};

    // Other programs produce a warning item only; they affect neither the summary nor the overall
    // level.
    if (others.isEmpty())
        out.items << DiagItem{l10n.ztRunningAlongside(), l10n.ztNoOtherProxyDetected(), std::nullopt,
                              DiagLevel::info};
    else
        out.items << DiagItem{l10n.ztRunningAlongside(), others.join(QStringLiteral("、")),
                              l10n.ztCoexistFine(), DiagLevel::warn};

    // The first case that holds gives the summary, so the order ranks the findings. The unsettable
    // case has to precede the test for a missing path: it implies that neither the adapter nor the
    // proxy leads to the client, and would otherwise always be reported as bad.
    if (portHeldByOther) {
        out.summary = l10n.ztLocalPortHeldSuggestChange(*owner);
        out.level = DiagLevel::bad;
    } else if (unsettable && portInUse) {
        // What the connection told the user: the applications pointed at the core's port go through it.
        out.summary = l10n.ztDesktopProxyNotSet(QStringLiteral("127.0.0.1:") + QString::number(mixedPort));
        out.level = DiagLevel::warn;
    } else if (!tunSeen && !pointsToUs) {
        out.summary = l10n.ztNoPathCarryingTraffic();
        out.level = DiagLevel::bad;
    } else if (hijacked) {
        // Reached only with the adapter's routes present, since a proxy pointing elsewhere without
        // them was caught by the case before. That is why a foreign proxy is a warning here.
        out.summary = l10n.ztOnlineViaTunProxyTaken();
        out.level = DiagLevel::warn;
    } else {
        // Here at least one of the two paths leads to the client; the adapter is named when both
        // do.
        out.summary = l10n.ztLocalEnvOkInControl(tunSeen ? l10n.ztVirtualNic() : l10n.ztSystemProxy());
        out.level = DiagLevel::ok;
    }
    co_return out;
}

} // namespace qv
