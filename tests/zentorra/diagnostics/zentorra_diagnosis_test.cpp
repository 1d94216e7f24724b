/*
 * Runs the local network diagnosis against recorded tool output, and in two tests against real
 * processes. A CapturedRunner maps whole command lines to text. WindowsLocalProbes or
 * LinuxLocalProbes turn that text into answers, and diagnoseLocal folds them into four rows, a
 * verdict and a summary. The rows keep a fixed order that the tests index: TUN, system proxy,
 * local port, programs running alongside. Other tests call the parsers in diag directly, or start
 * a listener and a stuck tool to check the probes and the runner's time limit.
 */
#include "core_harness.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "support/run_task.h"
#include "support/test_support.h"
#include "zentorra/diagnostics/zentorra_diagnosis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <map>

using namespace qv;

namespace {

// Chooses the folder from the name: "reg_proxy_enable_on.txt" is read from probes/, "netstat.txt"
// from diagnosis/. A file that cannot be opened records a failure but does not stop the test,
// which goes on with empty text, so later mismatches may only be a consequence of it.
QString diagFixture(const QString& name) {
    const QString dir =
        name.startsWith(QLatin1String("reg_")) ? QStringLiteral("probes") : QStringLiteral("diagnosis");
    QFile f(QDir(QStringLiteral(QUORVEL_TEST_DATA_DIR)).filePath(dir + QLatin1Char('/') + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// "reg query ... /v ProxyServer" as the tool prints it, for a target of the test's choosing.
QString regServerOutput(const QString& target) {
    // Keeps the CRLF line ends and the four-space column gaps, because the parser under test has
    // to cope with both. An empty target still yields the ProxyServer row, with nothing after
    // REG_SZ.
    return QStringLiteral(
               "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
               "    ProxyServer    REG_SZ    %1\r\n\r\n")
        .arg(target);
}

// Answers each command line with captured output; a line it does not know fails to start.
class CapturedRunner final : public CommandRunner {
public:
    // Keyed by the exact joined command line. A changed flag or argument order in a probe misses
    // its entry and shows up as a tool that failed to start, not as an error from this class.
    std::map<QString, QString> outputs;
    // Every line asked for, in order, including those with no captured output, so a test can prove
    // that nothing ran or in which order things ran.
    QStringList calls;
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override {
        // Arguments are joined unquoted, so the single argument "PID eq 8812" and three separate
        // words give the same key. The keys therefore check the text of a command, not how it is
        // split into arguments.
        const QString line = (QStringList{program} + arguments).join(QLatin1Char(' '));
        calls << line;
        const auto it = outputs.find(line);
        // Distinct from a tool that ran and printed nothing: the first field is false here, and
        // true with exit code 0 on a hit.
        if (it == outputs.end()) co_return CommandResult{false, -1, {}, QStringLiteral("not found")};
        co_return CommandResult{true, 0, it->second, {}};
    }
};

// Compared as text with what the probe builds, so the path has single backslashes once the literal
// is unescaped and "Internet Settings" carries no quotes.
const QString kRegEnable = QStringLiteral(
    "reg query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings /v ProxyEnable");
const QString kRegServer = QStringLiteral(
    "reg query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings /v ProxyServer");
const QString kNetstat = QStringLiteral("netstat -ano -p TCP");

// One Windows scenario: what the tools print, then what the diagnosis must make of it. The levels
// follow the row order of LocalDiagnosis::items.
struct DiagCase {
    const char* what;
    const char* routes;      // route print fixture
    bool tunSwitch;          // the TUN setting
    const char* proxyTarget; // nullptr: the proxy is off; "{port}" is the mixed port
    const char* pidRow;      // the tasklist row of PID 8812 (the netstat listener on 7890); nullptr: none
    bool answering;          // another listener answers on the port (when netstat names none)
    QList<DiagLevel> levels; // of the four rows
    // Left empty when the text cannot be written in the table; the comparison is then skipped.
    QString row2;            // the value of the system-proxy row
    DiagLevel verdict;
    QString summary;
    // True just for the case where the proxy is on and points at another program's address.
    bool hijacked;
};

} // namespace

TEST(ZentorraDiagnosis, NotConnectedRunsNothing) {
    auto runner = std::make_shared<CapturedRunner>();
    // The runner has no outputs at all, so a probe that did run would fail quietly; the check on
    // calls is what proves that none was tried.
    WindowsLocalProbes probes(runner);
    const LocalDiagnosis d = qvtest::run(diagnoseLocal(false, 7890, true, probes));
    EXPECT_EQ(
        d, (LocalDiagnosis{{}, currentAppLocalizations().ztNotConnectedTapCircle(), DiagLevel::info, false}));
    EXPECT_TRUE(runner->calls.isEmpty());
}

// The verdict is not simply the worst row. With a TUN route, a bad port row because nothing
// listens still gives ok, while a port held by another program gives bad. A proxy taken by another
// program costs a warning as long as TUN carries the traffic, and with neither path the verdict is
// bad even though the port row is ok.
TEST(ZentorraDiagnosis, VerdictsOverTheWindowsToolsOutput) {
    const AppLocalizations& l = currentAppLocalizations();
    using L = DiagLevel;
    // The cases with a named owner use the netstat fixture's 7890; the others a port of their own.
    const DiagCase cases[] = {
        {"TUN route, TUN on, proxy off, the core on the port",
         "route_tun.txt",
         true,
         nullptr,
         "tasklist_pid_core.csv",
         false,
         {L::ok, L::info, L::ok, L::warn},
         l.ztNotNeededTunCovers(),
         L::ok,
         l.ztLocalEnvOkInControl(l.ztVirtualNic()),
         false},
        {"no TUN, TUN off, proxy to the client, the core on the port",
         "route_plain.txt",
         false,
         "127.0.0.1:{port}",
         "tasklist_pid_core.csv",
         false,
         {L::info, L::ok, L::ok, L::warn},
         l.ztPointsToZentorraWith("127.0.0.1:7890"),
         L::ok,
         l.ztLocalEnvOkInControl(l.ztSystemProxy()),
         false},
        {"TUN route, nothing listening: only the row says so",
         "route_tun.txt",
         true,
         nullptr,
         nullptr,
         false,
         {L::ok, L::info, L::bad, L::warn},
         l.ztNotNeededTunCovers(),
         L::ok,
         l.ztLocalEnvOkInControl(l.ztVirtualNic()),
         false},
        {"TUN route, the proxy taken by another program",
         "route_tun.txt",
         true,
         "127.0.0.1:10808",
         "tasklist_pid_core.csv",
         false,
         {L::ok, L::warn, L::ok, L::warn},
         l.ztTakenByOtherAppWith("127.0.0.1:10808"),
         L::warn,
         l.ztOnlineViaTunProxyTaken(),
         true},
        {"neither TUN nor the proxy",
         "route_plain.txt",
         true,
         nullptr,
         "tasklist_pid_core.csv",
         false,
         {L::bad, L::info, L::ok, L::warn},
         l.ztNotEnabled(),
         L::bad,
         l.ztNoPathCarryingTraffic(),
         false},
        {"the port held by another program, whatever else",
         "route_tun.txt",
         true,
         nullptr,
         "tasklist_pid_other.csv",
         false,
         {L::ok, L::info, L::bad, L::warn},
         l.ztNotNeededTunCovers(),
         L::bad,
         l.ztLocalPortHeldSuggestChange("verge-mihomo.exe"),
         false},
        {"an answering port that netstat names no owner of",
         "route_plain.txt",
         false,
         "127.0.0.1:{port}",
         nullptr,
         true,
         {L::info, L::ok, L::ok, L::warn},
         {},
         L::ok,
         l.ztLocalEnvOkInControl(l.ztSystemProxy()),
         false},
        {"a port number that is a prefix of the target's",
         "route_plain.txt",
         false,
         "127.0.0.1:78900",
         "tasklist_pid_core.csv",
         false,
         {L::info, L::ok, L::ok, L::warn},
         l.ztPointsToZentorraWith("127.0.0.1:78900"),
         L::ok,
         l.ztLocalEnvOkInControl(l.ztSystemProxy()),
         false},
    };
    // Each case gets its own listener, runner and probes, so neither an open port nor a recorded
    // call carries over to the next one.
    for (const DiagCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the branch below so that, once listening, it stays open until the
        // diagnosis of this case has finished.
        QTcpServer other;
        int port = 7890;
        // Without an owner row the case moves off 7890, which the netstat fixture lists, to a free
        // port. Whether something answers there is then decided by the test alone: a listener
        // gives an ok port row, none gives a bad one.
        if (!c.pidRow) {
            port = coretest::freePort();
            if (c.answering) {
                ASSERT_TRUE(other.listen(QHostAddress::LocalHost, quint16(port)));
            }
        }
        auto runner = std::make_shared<CapturedRunner>();
        runner->outputs[QStringLiteral("tasklist")] = diagFixture("tasklist.txt");
        runner->outputs[QStringLiteral("route print -4")] = diagFixture(c.routes);
        runner->outputs[kRegEnable] =
            diagFixture(c.proxyTarget ? "reg_proxy_enable_on.txt" : "reg_proxy_enable_off.txt");
        const QString target =
            QString::fromUtf8(c.proxyTarget ? c.proxyTarget : "").replace("{port}", QString::number(port));
        runner->outputs[kRegServer] = regServerOutput(target);
        runner->outputs[kNetstat] = diagFixture("netstat.txt");
        // The key names PID 8812 because that is the owner netstat.txt gives for port 7890; the
        // row returned here decides whether that process counts as the core or as another program.
        runner->outputs[QStringLiteral("tasklist /FI PID eq 8812 /FO CSV /NH")] =
            diagFixture(c.pidRow ? c.pidRow : "tasklist_pid_none.txt");
        WindowsLocalProbes probes(runner);
        const LocalDiagnosis d = qvtest::run(diagnoseLocal(true, port, c.tunSwitch, probes));
        // Stops the case before items[1] to items[3] are read, which would be out of range in a
        // shorter list.
        ASSERT_EQ(d.items.size(), 4);
        QList<DiagLevel> levels;
        for (const DiagItem& item : d.items)
            levels << item.level;
        EXPECT_EQ(levels, c.levels);
        // Skipped for the answering port without an owner: its number is picked at run time, so
        // the table cannot spell out the row's text.
        if (!c.row2.isEmpty()) {
            EXPECT_EQ(d.items[1].value, c.row2);
        }
        EXPECT_EQ(d.level, c.verdict);
        EXPECT_EQ(d.summary, c.summary);
        EXPECT_EQ(d.systemProxyHijacked, c.hijacked);
        EXPECT_EQ(d.items[2].title, l.ztLocalPortNum(port));
        // The process list names the other programs, never the client's own core.
        EXPECT_EQ(d.items[3].value,
                  QStringLiteral("Clash Verge、Mihomo Party、Tailscale、") + l.ztMihomoCore());
    }
}

// Compares whole rows, notes included, where the table above checks levels and values. TUN is off,
// the proxy is another program's and port 7890 is held, so two rows carry an explanation joined
// from two sentences.
TEST(ZentorraDiagnosis, RowTextsForTheTakenProxyAndTheHeldPort) {
    const AppLocalizations& l = currentAppLocalizations();
    auto runner = std::make_shared<CapturedRunner>();
    runner->outputs[QStringLiteral("route print -4")] = diagFixture("route_plain.txt");
    runner->outputs[kRegEnable] = diagFixture("reg_proxy_enable_on.txt");
    runner->outputs[kRegServer] = diagFixture("reg_proxy_server_schemes.txt");
    runner->outputs[kNetstat] = diagFixture("netstat.txt");
    runner->outputs[QStringLiteral("tasklist /FI PID eq 8812 /FO CSV /NH")] =
        diagFixture("tasklist_pid_other.csv");
    WindowsLocalProbes probes(runner);
    // A tool that does not run (tasklist here) reads as nothing running, with a debug line.
    const LocalDiagnosis d = qvtest::run(diagnoseLocal(true, 7890, false, probes));
    // The expected address comes from the same fixture through diag::regProxyServer, so the row
    // must quote exactly what that parser returns. The parser itself is not judged here.
    const std::optional<QString> server = diag::regProxyServer(diagFixture("reg_proxy_server_schemes.txt"));
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(d.items[1],
              (DiagItem{l.ztSystemProxy(), l.ztTakenByOtherAppWith(*server),
                        l10nJoin({l.ztSystemProxySingleSlot(*server, 7890), l.ztTunAlsoNotInControlNote()}),
                        DiagLevel::warn}));
    EXPECT_EQ(d.items[2],
              (DiagItem{l.ztLocalPortNum(7890), l.ztTakenByOtherProcessWith("verge-mihomo.exe"),
                        l10nJoin({l.ztPortHeldByOther("verge-mihomo.exe", 7890), l.ztPortHeldByOther2()}),
                        DiagLevel::bad}));
    // No captured tasklist output means the last row falls back to info with no note, where
    // programs found would have raised it to warn.
    EXPECT_EQ(d.items[3],
              (DiagItem{l.ztRunningAlongside(), l.ztNoOtherProxyDetected(), std::nullopt, DiagLevel::info}));
}

// The first list gives one name from five lines. "mihomo-party.exe" also contains the shorter
// "mihomo" but counts once, as Mihomo Party. The QuorvelCore and zentorra lines are dropped
// although they contain "mihomo" and "sing-box", and blank lines add nothing.
TEST(ZentorraDiagnosis, ProcessScanTakesTheLongestKeyAndSkipsOwnLines) {
    EXPECT_EQ(diag::scanThirdParty({"mihomo-party.exe  9120 Console", "QuorvelCore.exe 8812 (mihomo inside)",
                                    "", "   ", "zentorra-helper sing-box"}),
              QStringList{"Mihomo Party"});
    // Matching ignores case and a program is reported once, so the two Clash Verge spellings give
    // one entry. The result does not follow the input: tailscaled comes first in the list but last
    // in the answer.
    EXPECT_EQ(diag::scanThirdParty({"tailscaled", "Clash Verge.exe", "clash verge.exe"}),
              (QStringList{"Clash Verge", "Tailscale"}));
}

TEST(ZentorraDiagnosis, HereTheListenerComesFromSsAndTheProcessesFromPs) {
    // The port must match as a whole number: 890 finds nothing although 7890, which ends in the
    // same digits, is in the fixture.
    const QString ss = diagFixture("ss.txt");
    EXPECT_EQ(diag::ssListenerName(ss, 7890), QStringLiteral("QuorvelCore"));
    EXPECT_EQ(diag::ssListenerName(ss, 8080), QStringLiteral("tinyproxy"));
    EXPECT_EQ(diag::ssListenerName(ss, 53), std::nullopt); // another user's: no process shown
    EXPECT_EQ(diag::ssListenerName(ss, 890), std::nullopt);
    // Bare program names are expected, without directories or arguments, and nothing from the
    // folder passed as the last argument.
    EXPECT_EQ(diag::psProgramNames(diagFixture("ps.txt"), 7100, "/opt/quorvel/bin"),
              (QStringList{"init", "systemd-journald", "tinyproxy", "sing-box"}));
}

// Uses real processes and real tools, so it catches output that has drifted from the fixtures. A
// missing tinyproxy fails the test instead of skipping it, and returns before anything is started.
TEST(ZentorraDiagnosis, TheRealToolsNameAListenerAndTheRunningPrograms) {
    if (!coretest::ThirdPartyProxy::available(coretest::ThirdPartyProxy::Kind::http))
        GTEST_FAIL() << "tinyproxy is not installed (scripts/test.sh installs it)";
    coretest::ThirdPartyProxy other(coretest::ThirdPartyProxy::Kind::http, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(other.start());
    // A program of the client's own folder, under a name no other process on the machine has (another test
    // program of this name may run from another tree, and is rightly listed).
    qvtest::TempHome ownDir;
    const QString ownName = QStringLiteral("quorvel-own-%1").arg(QCoreApplication::applicationPid());
    const QString ownProgram = QDir(ownDir.path()).filePath(ownName);
    // A copy of sleep gives a harmless process whose program file lies in ownDir under the unique
    // name; both are needed for the check that the client's own programs are left out.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), ownProgram));
    QProcess own;
    own.start(ownProgram, {QStringLiteral("30")});
    // Without this wait the name could be missing from the list merely because the process had not
    // started yet, and the check below would prove nothing.
    ASSERT_TRUE(own.waitForStarted());
    LinuxLocalProbes probes(makeDiagnosisRunner(), ownDir.path());
    EXPECT_EQ(qvtest::run(probes.portOwner(other.port())), QStringLiteral("tinyproxy"));
    EXPECT_TRUE(qvtest::run(probes.portInUse(other.port())));
    // One listing serves both checks: tinyproxy shows that the scan finds programs, which gives
    // the absence of ownName its meaning.
    const QStringList programs = qvtest::run(probes.processLines());
    EXPECT_TRUE(programs.contains(QStringLiteral("tinyproxy"))) << programs.join(' ').toStdString();
    EXPECT_FALSE(programs.contains(ownName)) << programs.join(' ').toStdString();
    // Ends the sleeper before its 30 seconds are up and waits for it to exit, while the folder
    // holding its program file still exists.
    own.kill();
    own.waitForFinished();
}

// The same four rows and verdict rules, fed by ps, ip, ss and gsettings. Here every port number is
// fixed, because ss.txt names the owner for each port the cases use.
TEST(ZentorraDiagnosis, VerdictsOverTheLinuxToolsOutput) {
    const AppLocalizations& l = currentAppLocalizations();
    using L = DiagLevel;
    // As DiagCase, without an owner row: ss prints the program's name beside the port, so no
    // second lookup by PID is needed.
    struct LinuxCase {
        const char* what;
        const char* routes; // ip route fixture
        bool tunSwitch;     // the TUN setting
        const char* proxy;  // the desktop's http proxy host:port; nullptr: mode none
        int port;           // the mixed port (ss.txt: QuorvelCore on 7890, node on 17890)
        QList<DiagLevel> levels;
        DiagLevel verdict;
        QString summary;
    };
    // In the third case the TUN setting is on but its routes are missing, and the desktop proxy
    // points to 8080 instead of 7890. No path reaches the client, so the verdict is bad, where the
    // same kind of proxy beside a working TUN route gave just a warning on Windows.
    const LinuxCase cases[] = {
        {"the core's TUN table, TUN on, no desktop proxy, the core on the port",
         "ip_route_tun.txt",
         true,
         nullptr,
         7890,
         {L::ok, L::info, L::ok, L::warn},
         L::ok,
         l.ztLocalEnvOkInControl(l.ztVirtualNic())},
        {"no TUN route (a 198.180/16 route is none), TUN off, the desktop proxy on the port",
         "ip_route_plain.txt",
         false,
         "127.0.0.1:7890",
         7890,
         {L::info, L::ok, L::ok, L::warn},
         L::ok,
         l.ztLocalEnvOkInControl(l.ztSystemProxy())},
        {"TUN on without its routes, the desktop proxy elsewhere",
         "ip_route_plain.txt",
         true,
         "127.0.0.1:8080",
         7890,
         {L::bad, L::warn, L::ok, L::warn},
         L::bad,
         l.ztNoPathCarryingTraffic()},
        {"the mixed port held by another program",
         "ip_route_tun.txt",
         true,
         nullptr,
         17890,
         {L::ok, L::info, L::bad, L::warn},
         L::bad,
         l.ztLocalPortHeldSuggestChange("node")},
    };
    for (const LinuxCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto runner = std::make_shared<CapturedRunner>();
        runner->outputs[QStringLiteral("ps -e -o pid=,args=")] = diagFixture("ps.txt");
        runner->outputs[QStringLiteral("ip -4 route show table all")] = diagFixture(c.routes);
        runner->outputs[QStringLiteral("ss -Hltnp")] = diagFixture("ss.txt");
        const QString mode = QStringLiteral("gsettings get org.gnome.system.proxy mode");
        // gsettings prints strings in single quotes and ends with a newline, so the probe has to
        // strip both before comparing.
        runner->outputs[mode] = c.proxy ? QStringLiteral("'manual'\n") : QStringLiteral("'none'\n");
        // With mode none the host and port keys stay without output; a probe that asked for them
        // anyway would get a failed command.
        if (c.proxy) {
            const QStringList hostPort = QString::fromLatin1(c.proxy).split(QLatin1Char(':'));
            runner->outputs[QStringLiteral("gsettings get org.gnome.system.proxy.http host")] =
                QLatin1Char('\'') + hostPort[0] + QStringLiteral("'\n");
            runner->outputs[QStringLiteral("gsettings get org.gnome.system.proxy.http port")] =
                hostPort[1] + '\n';
        }
        LinuxLocalProbes probes(runner, QStringLiteral("/opt/quorvel/bin"));
        const LocalDiagnosis d = qvtest::run(diagnoseLocal(true, c.port, c.tunSwitch, probes));
        ASSERT_EQ(d.items.size(), 4);
        QList<DiagLevel> levels;
        for (const DiagItem& item : d.items)
            levels << item.level;
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(d.level, c.verdict);
        EXPECT_EQ(d.summary, c.summary);
        // A null proxy ends the expression first, so the string is never built from it. The fixed
        // ":7890" suffices because the one case on port 17890 has no proxy.
        EXPECT_EQ(d.systemProxyHijacked, c.proxy && !QString::fromLatin1(c.proxy).endsWith(":7890"));
        // The client's own core and guard beside it are not other programs.
        EXPECT_EQ(d.items[3].value, QStringLiteral("sing-box"));
        // One after another, each a fixed command line; the owner named by ss ends the port's checks.
        EXPECT_EQ(runner->calls.mid(0, 2),
                  (QStringList{"ps -e -o pid=,args=", "ip -4 route show table all"}));
        EXPECT_EQ(runner->calls.last(), QStringLiteral("ss -Hltnp"));
    }
}

TEST(ZentorraDiagnosis, AToolThatOverrunsItsLimitIsEndedAndReadsAsNothing) {
    qvtest::TempHome home;
    const QString pidFile = home.file(QStringLiteral("overrun.pid"));
    // The limit has to run out long before the 60 seconds of sleep the command asks for, or the
    // test would wait for a normal exit.
    ProcessCommandRunner runner(300);
    QStringList logged;
    // The sink writes into a local list by reference, so it is detached again before the
    // assertions, any of which may leave the function. Only lines tagged [DIAG] are kept, which
    // leaves unrelated log output out of the count.
    commonPrint().attach([&](const Log& entry) {
        if (entry.payload.contains(QStringLiteral("[DIAG] "))) logged << entry.payload;
    });
    // The shell writes its own PID and then execs sleep, which keeps that PID, so the file names
    // the very process that overruns. The echoed "partial" proves that output received before the
    // limit is dropped as well.
    const QString out = qvtest::run(diagRun(
        runner, QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; echo partial; exec sleep 60").arg(pidFile)}));
    commonPrint().detach();
    EXPECT_EQ(out, QString());
    // Exactly one line per failed tool, and a guard for reading logged[0].
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("[DIAG] sh 执行失败: "))) << logged[0].toStdString();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(f.readAll()).trimmed();
    // With an empty PID the path below would be /proc/ itself, which exists, and the failure would
    // point at the wrong cause.
    ASSERT_FALSE(pid.isEmpty());
    // Killed and reaped, not left running behind the diagnosis.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/") + pid));
}
