/*
 * Checks, with real processes and a private settings session, that a guard process restores the
 * user's desktop proxy when the client that changed it is killed. The parent case starts this same
 * program as a child, which sets the proxy and prints its guard's process id on standard output;
 * the parent then kills it and compares the settings. Parent, child and guard all act on the same
 * settings, so the order matters: reset the values, start the child, read its line, let another
 * program interfere if the row says so, kill, wait for the guard to end, and only then read. A
 * guard left over from one row could write into the next.
 */
#include "packages/proxy.h"
#include "packages/system_command.h"
#include "support/private_session.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kGuardProxySchema = QStringLiteral("org.gnome.system.proxy");
// Host and port live in this child schema, while mode and ignore-hosts belong to the parent one,
// so a full reading needs both.
const QString kGuardHttpSchema = kGuardProxySchema + QStringLiteral(".http");
// Has to differ from the user's 3128 and the other program's 8118, or the expected states below
// could not be told apart.
constexpr int kGuardTestPort = 17893;
// How long a guard may take to end: a bound for a busy machine, not a speed. The next row must not meet it.
constexpr int kGuardEndBoundMs = 30'000;

// Alive and not a zombie left for a parent that does not reap.
bool guardTestAlive(qint64 pid) {
    // Signal 0 delivers nothing and just tests that the process can be reached. Ids of zero and
    // below address groups of processes, so they are turned away before the call.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process can end between the signal and this open; a missing file then counts as not
    // alive.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain ')', so the last one is taken, and the state
    // letter stands two places after it. In "812 (a) b) Z 1" that is index 9, and index 11 holds
    // Z, a zombie.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// Values stay in the text form gsettings uses, quotes included, so 'manual' is compared with its
// quotes. The aggregates below rely on the order mode, host, port, ignored.
struct DesktopProxy {
    QString mode, host, port, ignored;
    static DesktopProxy read() {
        // Four separate reads and no snapshot: a reading is meaningful only while nobody is
        // writing the settings.
        return {qvtest::PrivateSession::get(kGuardProxySchema, QStringLiteral("mode")),
                qvtest::PrivateSession::get(kGuardHttpSchema, QStringLiteral("host")),
                qvtest::PrivateSession::get(kGuardHttpSchema, QStringLiteral("port")),
                qvtest::PrivateSession::get(kGuardProxySchema, QStringLiteral("ignore-hosts"))};
    }
    bool operator==(const DesktopProxy&) const = default;
};

// GoogleTest finds this through the type's namespace and prints the four values in a failed
// comparison instead of raw bytes.
void PrintTo(const DesktopProxy& p, std::ostream* os) {
    *os << (QStringList{p.mode, p.host, p.port, p.ignored}.join(QLatin1Char(' '))).toStdString();
}

} // namespace

// The stand-in client: run by the cases below as a child of this program (disabled in a run of its own). It
// sets the desktop's proxy through the "proxy" channel as the client does, says so with its guard's process
// id, and then either waits to be killed or clears the proxy first, as a client that exits normally does.
TEST(SystemProxyGuardChild, DISABLED_SetsTheProxy) {
    const QByteArray mode = qgetenv("QV_GUARD_CHILD");
    // Protects a run with disabled tests switched on: without the variable the case would change a
    // desktop's proxy and then sit waiting.
    if (mode.isEmpty()) GTEST_SKIP() << "run by the SystemProxyGuard cases";
    auto layer = std::make_shared<qv::GsettingsProxyLayer>(std::make_shared<qv::ProcessCommandRunner>());
    qv::SystemProxyLayer::install(layer);
    ASSERT_EQ(
        qvtest::run(qv::packages::Proxy::instance().startProxy(kGuardTestPort, {QStringLiteral("lan")})),
        std::optional<bool>(true));
    // Taken while the proxy is still set, because clearing it ends the guard and the parent needs
    // the id to see that happen.
    const qint64 guard = layer->guardPid();
    if (mode == "clear") {
        ASSERT_EQ(qvtest::run(qv::packages::Proxy::instance().stopProxy()), std::optional<bool>(true));
    }
    // Printed after the optional clearing, so the settings are in their final state once the
    // parent reads this line.
    std::printf("SET %lld\n", static_cast<long long>(guard));
    // Output to a pipe is buffered in blocks; without the flush the line would stay in this
    // process while the parent waits for it.
    std::fflush(stdout);
    // 600 waits of 100 ms end the child after about a minute if nobody kills it, longer than the
    // 30 s the parent may spend watching a guard end.
    for (int i = 0; i < 600; ++i)
        QThread::msleep(100); // until killed
}

TEST(SystemProxyGuard, PutsTheDesktopBackOnlyWhenTheClientDiesWithItsProxySet) {
    qvtest::TempHome home;
    qvtest::PrivateSession session(home.path());
    ASSERT_TRUE(session.whyNot().isEmpty()) << session.whyNot().toStdString();
    // The user's own proxy before the client started.
    using S = qvtest::PrivateSession;
    S::set(kGuardHttpSchema, QStringLiteral("host"), QStringLiteral("'corp.example'"));
    S::set(kGuardHttpSchema, QStringLiteral("port"), QStringLiteral("3128"));
    S::set(kGuardProxySchema, QStringLiteral("ignore-hosts"), QStringLiteral("['intranet']"));
    // The mode goes last, so the manual proxy is switched on with its host and port already in
    // place.
    S::set(kGuardProxySchema, QStringLiteral("mode"), QStringLiteral("'manual'"));
    const DesktopProxy users{QStringLiteral("'manual'"), QStringLiteral("'corp.example'"),
                             QStringLiteral("3128"), QStringLiteral("['intranet']")};
    ASSERT_EQ(DesktopProxy::read(), users) << "gsettings keeps no value across processes here";
    const DesktopProxy ours{QStringLiteral("'manual'"), QStringLiteral("'127.0.0.1'"),
                            QString::number(kGuardTestPort), QStringLiteral("['lan']")};
    // Clearing the proxy changes the mode alone; host, port and ignored hosts stay as the client
    // wrote them.
    const DesktopProxy cleared{QStringLiteral("'none'"), ours.host, ours.port, ours.ignored};
    // Differs from the client's own settings in the port only. That is enough for the guard to
    // leave the desktop as it finds it.
    const DesktopProxy takenOver{QStringLiteral("'manual'"), QStringLiteral("'127.0.0.1'"),
                                 QStringLiteral("8118"), QStringLiteral("['lan']")};

    struct Case {
        const char* name;
        // Reaches the child through QV_GUARD_CHILD. The child tells "clear" from any other text,
        // but an empty value would make it skip.
        QByteArray childMode;
        bool otherTakesOver; // another program points the desktop elsewhere before the kill
        DesktopProxy afterKill;
    };
    const Case cases[] = {
        {"killed while set", "hold", false, users},
        {"cleared, then killed", "clear", false, cleared},
        {"taken over, then killed", "hold", true, takenOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave other values behind, such as mode 'none' after the clearing row, so
        // each row sets the user's proxy again before its child starts.
        S::set(kGuardHttpSchema, QStringLiteral("host"), QStringLiteral("'corp.example'"));
        S::set(kGuardHttpSchema, QStringLiteral("port"), QStringLiteral("3128"));
        S::set(kGuardProxySchema, QStringLiteral("ignore-hosts"), QStringLiteral("['intranet']"));
        S::set(kGuardProxySchema, QStringLiteral("mode"), QStringLiteral("'manual'"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_GUARD_CHILD"), QString::fromLatin1(c.childMode));
        // A sharded run hands these variables down. The child would apply them to its single test
        // and might leave it to another shard, running nothing.
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        QProcess child;
        child.setProcessEnvironment(env);
        // Errors go straight to the parent's own stream, while standard output is kept back for
        // the search below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SystemProxyGuardChild.DISABLED_SetsTheProxy"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        QByteArray said;
        // Also ends when the child has exited, so a child that failed early does not cost the full
        // 30 s. GoogleTest prints lines of its own first, hence the search for SET at the start of
        // a line.
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                child.waitForReadyRead(50);
                said += child.readAllStandardOutput();
                return said.contains("\nSET ") || said.startsWith("SET ") ||
                       child.state() == QProcess::NotRunning;
            },
            30000));
        const qsizetype at = said.indexOf("SET ");
        ASSERT_GE(at, 0) << said.toStdString();
        // For "SET 4321" and a newline at index 8, the start is 0 and the length 8 - 0 - 4 = 4,
        // which gives 4321. Text that is no number becomes 0 and is caught by the next assertion.
        const qint64 guard = said.mid(at + 4, said.indexOf('\n', at) - at - 4).trimmed().toLongLong();
        ASSERT_GT(guard, 0) << "no guard was started";

        if (c.childMode == "clear") {
            EXPECT_EQ(DesktopProxy::read(), cleared);
            // The child is still alive here, so it is the clearing and not the child's death that
            // ends the guard.
            EXPECT_TRUE(qvtest::waitUntil([&] { return !guardTestAlive(guard); }, kGuardEndBoundMs))
                << "clearing the proxy ends the guard";
        } else {
            // Establishes that the client's values were in place and the guard alive before the
            // kill; otherwise finding the user's values afterwards would prove nothing.
            EXPECT_EQ(DesktopProxy::read(), ours);
            EXPECT_TRUE(guardTestAlive(guard));
        }
        if (c.otherTakesOver) S::set(kGuardHttpSchema, QStringLiteral("port"), QStringLiteral("8118"));

        // The time is printed for information and not checked, as it also includes collecting the
        // child and polling for the guard.
        QElapsedTimer sinceKill;
        sinceKill.start();
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        // The guard's end marks the moment when it can write no more, so the settings are read
        // after it.
        EXPECT_TRUE(qvtest::waitUntil([&] { return !guardTestAlive(guard); }, kGuardEndBoundMs))
            << "the guard ends with the client";
        if (c.afterKill == users)
            std::printf("[ guard    ] desktop proxy back %lld ms after the kill\n",
                        static_cast<long long>(sinceKill.elapsed()));
        EXPECT_EQ(DesktopProxy::read(), c.afterKill);
    }
}
