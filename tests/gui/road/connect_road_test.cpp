// A start that another program's tunnel refuses, through the whole client: the refusal's dialog ends the
// connect button's wait with it, and no "Starting" is left spinning behind the dialog. The road runs again in
// a network namespace of its own, where an adapter of another proxy program is present, so that the client
// finds it with its own probes. A start whose mixed port another program holds fails at once and says so.

#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/l10n_join.h"
#include "main_window.h"
#include "models/config.h"
#include "providers/setup/start_requests.h"
#include "providers/state/connection_state.h"
#include "support/accessible_read.h"
#include "support/machine_skip.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

constexpr char kConnectRoadInNamespace[] = "QUORVEL_ROAD_FOREIGN_TUN";

// Runs the current case again in a network namespace of its own with the TUN adapter "sing-box0" (another
// proxy program's, by its name) up beside the loopback; the case's output when it did not pass.
std::optional<std::string> connectRoadInNamespace() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.insert(QString::fromLatin1(kConnectRoadInNamespace), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral(
        "ip link set lo up && ip tuntap add dev sing-box0 mode tun && ip addr add 10.9.9.9/24 dev sing-box0 "
        "&& ip link set sing-box0 up && exec \"$0\" \"$1\"");
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    if (!child.waitForFinished(240000)) {
        child.kill();
        child.waitForFinished(5000);
        return "the case in the namespace did not end: " + child.readAll().toStdString();
    }
    const QByteArray output = child.readAll();
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
        output.contains("[  PASSED  ] 1 test"))
        return std::nullopt;
    return output.toStdString();
}

bool connectRoadHasNamespaces() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

} // namespace

TEST(ConnectRoad, AStartThatAnotherProgramsTunnelRefusesEndsTheButtonsWaitWithItsDialog) {
    if (!qEnvironmentVariableIsSet(kConnectRoadInNamespace)) {
        if (!connectRoadHasNamespaces()) QV_SKIP_MACHINE_LACKS(networkNamespace);
        if (const std::optional<std::string> failed = connectRoadInNamespace()) FAIL() << *failed;
        return;
    }

    Road road;
    const Profile profile = road.home.storeProfile("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    Config config = systemProxyRoadConfig(freePort());
    config.networkProps.systemProxy = false;
    config.patchClashConfig.tun.enable = true;
    config.currentProfileId = profile.id.value();
    ASSERT_TRUE(road.startClient(config, DesktopProxy::recorded, false));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    QWidget* connect = window.findChild<QWidget*>(QStringLiteral("connectButton"));
    ASSERT_NE(connect, nullptr);
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());

    // The client finds the other program's adapter and refuses the start with its dialog.
    QPointer<QWidget> dialog = waitShown(window, QStringLiteral("rootDialog"), 15000);
    ASSERT_TRUE(dialog);
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(l.ztOtherProxyBlocksTitle(QStringLiteral("sing-box"))))
        << texts.join(" | ").toStdString();

    // The dialog ends the wait: the button is back to its idle face with its countdown, not 15 s later.
    EXPECT_EQ(state.read(startWaitProvider), StartWait::refused);
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return qvtest::readAccessible(connect).name == l.ztTurnOnZentorra(); }, 5000))
        << qvtest::readAccessible(connect).name.toStdString();
    EXPECT_FALSE(state.read(proxyStateProvider).isStart);
    EXPECT_TRUE(road.notices().isEmpty()) << road.notices().join(" | ").toStdString();

    QWidget* action = dialog->findChild<QWidget*>(QStringLiteral("dialogAction"));
    ASSERT_TRUE(action);
    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !dialog || !dialog->isVisible(); }));
}

// Another program listens on the mixed port (here the test's own listener): the core cannot open it, so the
// start fails at once with a text that names the port and its holder, nothing is connected and the desktop's
// proxy is never set. Once the port is free, the next start connects.
TEST(ConnectRoad, AStartWhoseMixedPortAnotherProgramHoldsFailsNamingItAndTheNextOneConnects) {
    Road road;
    const Profile profile = road.home.storeProfile("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    const int port = freePort();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(port))) << holder.errorString().toStdString();
    Config config = systemProxyRoadConfig(port);
    config.currentProfileId = profile.id.value();
    ASSERT_TRUE(road.startClient(config, DesktopProxy::recorded, false));
    StateContainer& state = road.state();
    const AppLocalizations& l = road.l10n();
    QWidget* connect = road.window().findChild<QWidget*>(QStringLiteral("connectButton"));
    ASSERT_NE(connect, nullptr);
    const auto face = [&] { return qvtest::readAccessible(connect).name; };
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());

    // The machine's tools name a process by its first 15 characters.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    const QString told = l10nJoin({l.ztPortHeldByOther(self, port), l.ztPortHeldByOther2()});
    ASSERT_TRUE(qvtest::waitUntil([&] { return road.notices().contains(told); }, 15000))
        << road.notices().join(" | ").toStdString();
    EXPECT_EQ(road.notices().count(told), 1);
    EXPECT_EQ(state.read(startWaitProvider), StartWait::failed);
    EXPECT_TRUE(qvtest::waitUntil([&] { return face() == l.ztTurnOnZentorra(); }, 5000))
        << face().toStdString();
    EXPECT_FALSE(qvtest::waitUntil(
        [&] {
            return face() == l.ztConnected() || state.read(isStartProvider) || road.systemProxy.starts > 0;
        },
        2000))
        << face().toStdString();

    holder.close();
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    EXPECT_TRUE(qvtest::waitUntil([&] { return face() == l.ztConnected(); }, 15000)) << face().toStdString();
    EXPECT_TRUE(qvtest::waitUntil([&] { return road.systemProxy.started == port; }));
}
