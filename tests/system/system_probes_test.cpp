/*
 * Feeds recorded command output and hand-set lists to the OS probes and checks what System
 * concludes about the desktop's proxy, proxy variables, tunnel adapters and other proxy programs.
 * A question goes from System to the probes, from them to a command runner as one command line,
 * and the parsed answer comes back as a bool, an optional or a list. The probes keep no earlier
 * answer, so a test changes the runner's answers or the lists between two calls to move the
 * machine into another state. What System reports along the way gathers in the fixture's log list,
 * and several cases check that it stays empty. The closing cases swap the process-wide proxy layer
 * and destroy objects while their coroutines still wait.
 */
#include "corelink/system.h"
#include "corelink/system_os_probes.h"
#include "corelink/system_probes.h"
#include "packages/proxy.h"

#include "captured_text.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace {

// Answers commands from captured output, keyed by the whole command line; unknown commands do not start.
class CapturedRunner final : public qv::CommandRunner {
public:
    // The key is the program and its arguments joined by single spaces, so a probe that reorders
    // or rewords its arguments misses its answer and sees a command that did not start.
    std::map<QString, qv::CommandResult> answers;
    // Every line asked for, including those without an answer, because run() records before it
    // looks up.
    QStringList ran;

    // Replaces any earlier answer for the line. A non-zero exit code still means that the command
    // started; erasing the key is how a test says that it could not be run at all.
    void answer(const QString& line, const QString& output, int exitCode = 0) {
        answers[line] = qv::CommandResult{true, exitCode, output, {}};
    }
    QCoro::Task<qv::CommandResult> run(QString program, QStringList arguments) override {
        const QString line = (QStringList{program} + arguments).join(QLatin1Char(' '));
        ran << line;
        const auto it = answers.find(line);
        if (it == answers.end()) co_return qv::CommandResult{false, -1, {}, QStringLiteral("not found")};
        co_return qv::CommandResult(it->second); // a copy: QCoro moves from an lvalue that is co_returned
    }
};

// Interface and process lists as a test sets them.
class ListedProbes final : public qv::OsProbes {
public:
    QStringList interfaces;
    QStringList processes;
    // Makes the process listing fail. The throw happens inside a coroutine, so it reaches the
    // caller where the task is awaited, not where it is created.
    bool processesFail = false;
    QCoro::Task<std::optional<qv::OsProxySetting>> systemProxy() override { co_return std::nullopt; }
    // Returns a copy, since co_return would move from the member and leave it empty; the tests ask
    // twice for one list, first for the transport and then for the foreign owner.
    QCoro::Task<QStringList> interfaceNames() override { co_return QStringList(interfaces); }
    QCoro::Task<QStringList> processImageNames() override {
        if (processesFail) throw std::runtime_error("tasklist: not found");
        co_return QStringList(processes);
    }
    QCoro::Task<QStringList> userEnvironmentProxyVars() override { co_return QStringList{}; }
};

// These must match word for word what the Windows probes run, as they serve as keys into the
// runner's answers.
const QString kEnableQuery = "reg query " + qv::WindowsOsProbes::internetSettingsKey() + " /v ProxyEnable";
const QString kServerQuery = "reg query " + qv::WindowsOsProbes::internetSettingsKey() + " /v ProxyServer";

// Members are built in the order they are declared, and windows takes control and helper, so it
// has to stay below them. Each test gets a new fixture, which is why logged starts out empty in
// each.
struct SystemProbesTest : ::testing::Test {
    CapturedRunner runner;
    qv::BackgroundServiceControl control{QStringLiteral("/nonexistent/ZentorraHelperService")};
    qv::HelperRequest helper{qv::HelperEndpoint{}};
    qv::Windows windows{control, helper, QStringLiteral("/nonexistent/ZentorraHelperService")};
    QStringList logged;
    qv::SystemLogSink sink = [this](qv::LogLevel, const QString& text) { logged << text; };
};

// Takes one System through the registry's states in turn: proxy on with a single server, on with a
// server per scheme, off, a query that fails, and a query that cannot start.
TEST_F(SystemProbesTest, SystemProxyFromTheRegistry) {
    qv::WindowsOsProbes probes(runner);
    qv::System system(probes, windows, sink);
    runner.answer(kEnableQuery, captured("reg_proxy_enable_on.txt"));
    runner.answer(kServerQuery, captured("reg_proxy_server.txt"));
    EXPECT_TRUE(qvtest::run(system.verifyDesktopSystemProxy(7890)));
    // The same registry answers with another port: a proxy that is on counts only if it points at
    // the port asked for.
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(27890)));
    EXPECT_EQ(qvtest::run(system.readOsSystemProxy()), "127.0.0.1:7890");
    // Only the server's answer changes, while the enable query keeps its "on" answer. The expected
    // port turns round from 7890 to 27890, which also shows that the value is read anew on each
    // call.
    runner.answer(kServerQuery, captured("reg_proxy_server_schemes.txt"));
    EXPECT_TRUE(qvtest::run(system.verifyDesktopSystemProxy(27890)));
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(7890)));

    runner.answer(kEnableQuery, captured("reg_proxy_enable_off.txt"));
    runner.ran.clear();
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(7890)));
    EXPECT_EQ(runner.ran, QStringList{kEnableQuery}); // the server is not asked when the proxy is off
    EXPECT_EQ(qvtest::run(system.readOsSystemProxy()), std::nullopt);

    // A query that ran and ended with 1 is an ordinary "no proxy" and leaves the log empty, unlike
    // the query further down that cannot be started.
    runner.answer(kEnableQuery, {}, 1);
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(7890)));
    EXPECT_TRUE(logged.isEmpty());

    runner.answers.erase(kEnableQuery); // reg cannot be run at all
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(7890)));
    EXPECT_EQ(qvtest::run(system.readOsSystemProxy()), std::nullopt);
    // Two calls failed but one line is expected. The assertion stops the test before the indexing
    // below could run past an empty list.
    ASSERT_EQ(logged.size(), 1); // readOsSystemProxy fails silently
    EXPECT_TRUE(logged[0].startsWith("desktop system proxy probe failed: ")) << logged[0].toStdString();
}

// Variables come from the process and from the user's registry environment. The result is trimmed,
// leaves out the blank http_proxy and names HTTPS_PROXY once; ALL_PROXY, which this test does not
// set in the process, is expected from the registry text.
TEST_F(SystemProbesTest, ProxyEnvironmentWithoutRepeats) {
    qv::WindowsOsProbes probes(runner);
    qv::System system(probes, windows, sink);
    runner.answer("reg query HKCU\\Environment", captured("reg_environment.txt"));
    // Kept to put the variable back after the read. A null value means that it was not set, and
    // then it is unset again rather than left behind as an empty variable.
    const QByteArray saved = qgetenv("HTTPS_PROXY");
    qputenv("HTTPS_PROXY", "  http://127.0.0.1:7890 ");
    qputenv("http_proxy", "   ");
    const QStringList vars = qvtest::run(system.readProxyEnvVars());
    qunsetenv("http_proxy");
    saved.isNull() ? qunsetenv("HTTPS_PROXY") : qputenv("HTTPS_PROXY", saved);
    EXPECT_EQ(vars, (QStringList{"HTTPS_PROXY=http://127.0.0.1:7890", "ALL_PROXY=socks5://127.0.0.1:7891"}));
}

// The tunnel counts as working when the client's own adapter is there and no other proxy program's
// adapter is. A missing adapter gives a silent false; a rival beside it gives false and one
// diagnostic line.
TEST_F(SystemProbesTest, TunTransportAndForeignOwner) {
    ListedProbes probes;
    qv::System system(probes, windows, sink);

    probes.interfaces = {"Ondril zentorra", "Ethernet"};
    EXPECT_TRUE(qvtest::run(system.verifyDesktopTunTransport()));
    EXPECT_EQ(qvtest::run(system.foreignTunAdapterOwner()), std::nullopt);

    probes.interfaces = {"Ethernet"};
    EXPECT_FALSE(qvtest::run(system.verifyDesktopTunTransport()));
    EXPECT_TRUE(logged.isEmpty());

    probes.interfaces = {"Ondril zentorra", "Mihomo"};
    EXPECT_FALSE(qvtest::run(system.verifyDesktopTunTransport()));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(
        logged[0],
        QStringLiteral("[TUN-DIAG] windows: Ondril网卡喺度,但「Clash 类代理软件」嘅虚拟网卡都喺度(抢网络)"));

    // The generic owner is named after the first other proxy program that runs, without its service suffix.
    probes.processes = {"explorer.exe", "zivur-edazo-service.exe", "v2rayN.exe"};
    // The interfaces still hold Mihomo, which names no single program, so the processes decide.
    // explorer.exe is passed over, and zivur-edazo-service.exe stands before v2rayN.exe in the
    // list, which gives "Clash Verge".
    EXPECT_EQ(qvtest::run(system.detectThirdPartyTunnel()), "Clash Verge");
    // With no process to name, the adapter is still reported, under the generic name.
    probes.processes = {};
    EXPECT_EQ(qvtest::run(system.foreignTunAdapterOwner()), qv::genericClashOwnerName());
    // A scan that throws must not hide the adapter that was found: the generic name comes back as
    // with an empty list, and the failure goes to the log.
    probes.processesFail = true;
    EXPECT_EQ(qvtest::run(system.foreignTunAdapterOwner()), qv::genericClashOwnerName());
    EXPECT_TRUE(logged.last().startsWith("other proxy process scan failed: "));

    // This adapter name identifies its program by itself. The process scan is still set to fail,
    // and the answer does not depend on it.
    probes.interfaces = {"Hiddify"};
    EXPECT_EQ(qvtest::run(system.foreignTunAdapterOwner()), "Hiddify");
}

// The listing keeps the service mode as an entry of its own, where the adapter owner's name drops
// that suffix.
TEST_F(SystemProbesTest, WindowsProcessListing) {
    qv::WindowsOsProbes probes(runner);
    qv::System system(probes, windows, sink);
    runner.answer("tasklist /FO CSV /NH", captured("tasklist.txt"), 1); // counted whatever the exit code
    EXPECT_EQ(qvtest::run(system.listOtherProxyProcesses()),
              (QStringList{"Clash Verge", "v2rayN", "Clash Verge(服务模式)", "Quorvel(官方版)"}));
}

// Builds a small process tree and an environment directory on disk, then runs the same System
// questions through the Linux probes.
TEST_F(SystemProbesTest, LinuxEquivalents) {
    qvtest::TempHome home;
    QDir(home.path()).mkpath("proc/42");
    QDir(home.path()).mkpath("proc/43");
    // Not a number, so not a process id; such an entry must leave the listing unchanged.
    QDir(home.path()).mkpath("proc/self-ish");
    QDir(home.path()).mkpath("env");
    // Opening a file does not create its directories, so the mkpath calls come first. A failed
    // ASSERT leaves just this lambda; the test itself goes on with the failure recorded.
    auto write = [&](const QString& rel, const QByteArray& bytes) {
        QFile f(home.file(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Arguments in a cmdline file are separated by NUL bytes. sizeof takes all 30 bytes with the
    // closing NUL, where a plain string conversion would stop after the 23 of the program path.
    static const char kCmdline[] = "/opt/verge/verge-mihomo\0-d\0/x";
    write("proc/42/cmdline", QByteArray(kCmdline, sizeof kCmdline));
    // With an empty cmdline the name has to come from comm, whose closing newline must not spoil
    // the match: process 43 is expected as "sing-box".
    write("proc/43/cmdline", "");
    write("proc/43/comm", "sing-box\n");
    // The client's own process is never another proxy program.
    const QString self = "proc/" + QString::number(QCoreApplication::applicationPid());
    QDir(home.path()).mkpath(self);
    static const char kSelf[] = "/usr/bin/quorvel\0--hidden";
    write(self + "/cmdline", QByteArray(kSelf, sizeof kSelf));
    write("env/10-proxy.conf",
          "# proxies\nHTTP_PROXY=\"http://127.0.0.1:7890\"\nPATH=/usr/bin\nall_proxy=socks5://h:1\n");

    qv::LinuxOsProbes probes(runner, home.file("proc"), home.file("env"));
    qv::System system(probes, windows, sink);
    EXPECT_EQ(qvtest::run(system.listOtherProxyProcesses()), (QStringList{"Clash Verge", "sing-box"}));
    // The quotes around the value go, all_proxy comes back in upper case, and the comment line and
    // PATH are left out.
    EXPECT_EQ(qvtest::run(probes.userEnvironmentProxyVars()),
              (QStringList{"HTTP_PROXY=http://127.0.0.1:7890", "ALL_PROXY=socks5://h:1"}));

    // gsettings prints strings in single quotes and numbers bare, each with a newline, so the
    // probe has to strip both before it compares host and port.
    runner.answer("gsettings get org.gnome.system.proxy mode", "'manual'\n");
    runner.answer("gsettings get org.gnome.system.proxy.http host", "'127.0.0.1'\n");
    runner.answer("gsettings get org.gnome.system.proxy.http port", "7890\n");
    EXPECT_TRUE(qvtest::run(system.verifyDesktopSystemProxy(7890)));
    // Host and port still answer as before; the mode alone turns the result to false.
    runner.answer("gsettings get org.gnome.system.proxy mode", "'none'\n");
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(7890)));

    // The real listing of this machine reads without failing.
    EXPECT_NO_THROW(qv::listedInterfaceNames());
    EXPECT_TRUE(logged.isEmpty());
}

// A desktop without proxy settings (no schema for gsettings, the client's own layer the one for such a
// desktop): what that layer keeps sets nothing, so the check says so rather than passing, however the layer
// was asked; desktop settings, where they can be read, still decide.
TEST_F(SystemProbesTest, WithoutDesktopSettingsNothingIsTheMachinesProxy) {
    // The installed layer is shared by the whole process, so the earlier one is kept and put back
    // at the end for the tests that follow.
    const std::shared_ptr<qv::SystemProxyLayer> before = qv::SystemProxyLayer::installed();
    auto layer = std::make_shared<qv::MemoryProxyLayer>();
    // The runner has no answers yet, so each gsettings command behaves as one that cannot start.
    qv::LinuxOsProbes probes(runner);
    qv::System system(probes, windows, sink);
    using Check = qv::DesktopProxyCheck;

    qv::SystemProxyLayer::install(layer);
    EXPECT_EQ(qvtest::run(system.checkDesktopSystemProxy(7890)), Check::noDesktopSettings);
    qvtest::run(layer->start(7890, {}));
    EXPECT_EQ(qvtest::run(system.checkDesktopSystemProxy(7890)), Check::noDesktopSettings);
    // The yes-or-no form folds the three results of the check into two: having no desktop settings
    // becomes false.
    EXPECT_FALSE(qvtest::run(system.verifyDesktopSystemProxy(7890)));
    EXPECT_EQ(qvtest::run(system.readOsSystemProxy()), std::nullopt);

    runner.answer("gsettings get org.gnome.system.proxy mode", "'none'\n");
    EXPECT_EQ(qvtest::run(system.checkDesktopSystemProxy(7890)), Check::notInEffect)
        << "the desktop's own settings decide";
    // Makes the settings unreadable again, so that the next check differs from the first one in
    // the installed layer alone.
    runner.answers.clear();

    // Unreadable settings under the desktop's own layer are no proof of a desktop without them.
    qv::SystemProxyLayer::install(
        std::make_shared<qv::GsettingsProxyLayer>(std::make_shared<CapturedRunner>()));
    EXPECT_EQ(qvtest::run(system.checkDesktopSystemProxy(7890)), Check::notInEffect);
    if (before) qv::SystemProxyLayer::install(before);
}

// Answers every command after a real one of 0.2 s, so that its caller waits.
class SlowRunner final : public qv::CommandRunner {
public:
    QString output;
    QCoro::Task<qv::CommandResult> run(QString, QStringList) override {
        // Copied into the coroutine's own frame before it waits, so that nothing after the wait
        // reads a member of this runner.
        const QString answer = output;
        auto waiting = real_.run(QStringLiteral("sleep"), {QStringLiteral("0.2")});
        co_await std::move(waiting);
        co_return qv::CommandResult{true, 0, answer, {}};
    }

private:
    // A real process, so that the wait passes through the event loop and leaves the caller
    // suspended for a while.
    qv::ProcessCommandRunner real_;
};

// A client that ends while a command or a read of the settings runs: the work ends without touching the
// runner or the probes that went.
TEST(SystemProbesLifetime, ARunOrAReadWhoseOwnerWentEndsWithoutTouchingIt) {
    auto runner = std::make_unique<qv::ProcessCommandRunner>();
    // A QCoro task starts running when it is called, so sleep is already under way when the runner
    // is destroyed on the next line.
    auto running = runner->run(QStringLiteral("sleep"), {QStringLiteral("0.2")});
    runner.reset();
    const qv::CommandResult ran = qvtest::run(std::move(running));
    EXPECT_TRUE(ran.started);
    EXPECT_EQ(ran.exitCode, 0);

    SlowRunner slow;
    slow.output = QStringLiteral("'manual'\n");
    auto probes = std::make_unique<qv::LinuxOsProbes>(slow);
    // The read is suspended inside its first command when the probes go. The runner stays alive
    // until the end of the test; only the probes are taken away.
    auto reading = probes->systemProxy();
    probes.reset();
    // The answer 'manual' would normally lead on to the host and port. With its owner gone the
    // read gives up with no value.
    EXPECT_EQ(qvtest::run(std::move(reading)), std::nullopt);
}

} // namespace
