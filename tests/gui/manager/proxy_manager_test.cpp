#include "manager/connectivity_manager.h"
#include "manager/proxy_manager.h"

#include "base/completion.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "packages/proxy.h"
#include "packages/system_command.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_device.h"
#include "providers/state/config_state.h"
#include "support/private_session.h"
#include "support/test_support.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <signal.h>

namespace {

// Records every call; a held start stays open until released.
struct RecordingProxy final : qv::SystemProxyControl {
    QStringList calls;
    std::optional<qv::Completion<>> hold;
    std::optional<bool> answer = true;
    bool throwNext = false;

    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypass) override {
        calls.append(QStringLiteral("start %1 %2").arg(port).arg(bypass.join(QLatin1Char(','))));
        if (hold) {
            auto waiting = *hold;
            co_await waiting;
        }
        calls.append(QStringLiteral("start done"));
        std::optional<bool> out = answer;
        co_return out;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override {
        calls.append(QStringLiteral("stop"));
        if (std::exchange(throwNext, false)) throw std::runtime_error("channel gone");
        std::optional<bool> out = answer;
        co_return out;
    }
};

// Connected (the run time is set) or not, with the system proxy chosen, a bypass list and a mixed port.
void connect(qv::StateContainer& state, bool on) {
    state.notifier(qv::runTimeProvider).setValue(on ? std::optional<qint64>(1) : std::nullopt);
}

void chooseSystemProxy(qv::StateContainer& state, const QList<QString>& bypass) {
    state.notifier(qv::networkSettingProvider).update([&](const qv::NetworkProps& n) {
        auto next = n;
        next.systemProxy = true;
        next.bypassDomain = bypass;
        return next;
    });
    state.notifier(qv::patchClashConfigProvider).update([](const qv::PatchClashConfig& p) {
        auto next = p;
        next.mixedPort = 7893;
        return next;
    });
}

} // namespace

TEST(ProxyManager, FollowsTheConnectionInOrderAndLogsFailures) {
    qv::StateContainer state;
    chooseSystemProxy(state, {QStringLiteral("localhost"), QStringLiteral("*.lan")});
    auto platform = std::make_shared<RecordingProxy>();
    RecordingProxy& proxy = *platform;
    QStringList warnings;
    qv::commonPrint().attach([&](const qv::Log& e) {
        if (e.logLevel == qv::LogLevel::warning) warnings.append(e.payload);
    });

    // Chosen but not connected: cleared once at creation.
    qv::ProxyManager manager(state, proxy);
    qvtest::run(manager.settled());
    EXPECT_EQ(platform->calls, QStringList{QStringLiteral("stop")});

    // Connect, then disconnect while the start is still running: the stop waits for it.
    platform->calls.clear();
    platform->hold.emplace();
    connect(state, true);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !platform->calls.isEmpty(); }));
    connect(state, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(platform->calls, QStringList{QStringLiteral("start 7893 localhost,*.lan")});
    platform->hold->complete();
    platform->hold.reset();
    qvtest::run(manager.settled());
    EXPECT_EQ(platform->calls, (QStringList{QStringLiteral("start 7893 localhost,*.lan"),
                                            QStringLiteral("start done"), QStringLiteral("stop")}));

    // Only the bypass list changes while connected: started again with the new list.
    connect(state, true);
    qvtest::run(manager.settled());
    platform->calls.clear();
    chooseSystemProxy(state, {QStringLiteral("example.org")});
    qvtest::run(manager.settled());
    EXPECT_EQ(platform->calls,
              (QStringList{QStringLiteral("start 7893 example.org"), QStringLiteral("start done")}));

    // A refusal and a failure are logged; no answer is not; the next change still applies.
    platform->answer = false;
    connect(state, false);
    qvtest::run(manager.settled());
    platform->answer = std::nullopt;
    connect(state, true);
    qvtest::run(manager.settled());
    platform->answer = true;
    platform->throwNext = true;
    connect(state, false);
    qvtest::run(manager.settled());
    connect(state, true);
    qvtest::run(manager.settled());
    qv::commonPrint().detach();
    EXPECT_EQ(warnings, (QStringList{QStringLiteral("[APP] update system proxy failed"),
                                     QStringLiteral("[APP] update system proxy failed: channel gone")}));
    EXPECT_EQ(platform->calls.last(), QStringLiteral("start done"));
}

// ---- Connectivity --------------------------------------------------------------------------------------

namespace {

struct FakeConnectivity final : qv::ConnectivitySource {
    void send(QList<qv::ConnectivityKind> kinds) { report(kinds); }
};

} // namespace

TEST(ConnectivityManager, TheWifiNameFollowsEachReportBeforeTheHandlerRuns) {
    using K = qv::ConnectivityKind;
    qv::StateContainer state;
    state.notifier(qv::currentSSIDProvider).setValue(QStringLiteral("stale"));
    FakeConnectivity source;
    std::optional<qv::Completion<std::optional<QString>>> answer;
    int queries = 0;
    QList<std::pair<QList<K>, std::optional<QString>>> handled;
    auto query = [&]() -> QCoro::Task<std::optional<QString>> {
        ++queries;
        answer.emplace();
        auto waiting = *answer;
        auto name = co_await waiting;
        if (name == QStringLiteral("throw")) throw std::runtime_error("nmcli failed");
        co_return name;
    };
    qv::ConnectivityManager manager(state, source, query, [&](const QList<K>& kinds) {
        handled.append({kinds, state.read(qv::currentSSIDProvider)});
    });

    // Without Wi-Fi: the name is cleared before the handler sees the report.
    source.send({K::ethernet});
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled[0].second, std::nullopt);
    source.send({K::ethernet}); // the same report again is no change
    EXPECT_EQ(handled.size(), 1);

    // With Wi-Fi: the handler does not wait; the name comes when the query answers.
    source.send({K::wifi});
    EXPECT_EQ(handled.size(), 2);
    EXPECT_EQ(state.read(qv::currentSSIDProvider), std::nullopt);
    answer->complete(QStringLiteral("Home"));
    EXPECT_EQ(state.read(qv::currentSSIDProvider), QStringLiteral("Home"));

    // A failing query leaves the previous name.
    source.send({K::wifi, K::vpn});
    answer->complete(QStringLiteral("throw"));
    EXPECT_EQ(state.read(qv::currentSSIDProvider), QStringLiteral("Home"));

    // An answer that comes after a later report without Wi-Fi does not bring the old name back.
    source.send({K::wifi});
    auto late = *answer;
    source.send({K::none});
    late.complete(QStringLiteral("Cafe"));
    EXPECT_EQ(state.read(qv::currentSSIDProvider), std::nullopt);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(handled.size(), 5);
}

TEST(ConnectivityManager, ATunnelInterfaceThatIsUpIsReportedAsAVpn) {
    using I = qv::NetworkInterfaceInfo;
    const struct {
        QList<I> interfaces;
        bool vpn;
    } cases[] = {
        {{{QStringLiteral("lo"), true, false}, {QStringLiteral("eth0"), true, false}}, false},
        {{{QStringLiteral("tun0"), true, false}}, true},
        {{{QStringLiteral("wg-office"), true, false}}, true},
        {{{QStringLiteral("ppp0"), true, true}}, true},
        {{{QStringLiteral("corp"), true, true}}, true},   // any point-to-point link
        {{{QStringLiteral("tun0"), false, true}}, false}, // down, or up without a peer on its far side
        {{{QStringLiteral("wlan0"), true, false}, {QStringLiteral("docker0"), true, false}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::hasVpnInterface(c.interfaces), c.vpn) << c.interfaces.first().name.toStdString();
    }

    // The source reads the interfaces on each refresh and reports only a change.
    QList<I> interfaces = {{QStringLiteral("eth0"), true, false}};
    qv::NetworkInformationConnectivity source([&] { return interfaces; });
    EXPECT_FALSE(source.current().contains(qv::ConnectivityKind::vpn));
    QList<QList<qv::ConnectivityKind>> reports;
    source.setListener([&](const QList<qv::ConnectivityKind>& kinds) { reports.append(kinds); });
    interfaces.append({QStringLiteral("tun0"), true, true});
    source.refresh();
    source.refresh();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(qv::ConnectivityKind::vpn));
    EXPECT_FALSE(reports[0].contains(qv::ConnectivityKind::none));
    interfaces.removeLast();
    source.refresh();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[1].contains(qv::ConnectivityKind::vpn));
}

// ---- The real desktop settings -------------------------------------------------------------------------

using qvtest::PrivateSession;

TEST(ProxyManager, SetsAndClearsGnomesProxyAndAnExcludedWifiClearsIt) {
    qvtest::TempHome home;
    PrivateSession session(home.path());
    ASSERT_TRUE(session.whyNot().isEmpty()) << session.whyNot().toStdString();
    qv::SystemProxyLayer::install(
        std::make_shared<qv::GsettingsProxyLayer>(std::make_shared<qv::ProcessCommandRunner>()));
    auto proxy = qv::channelSystemProxy(); // over the "proxy" channel, as the client does
    const QString proxySchema = QStringLiteral("org.gnome.system.proxy");

    // A client that crashed while connected left the desktop pointing at its dead port.
    QProcess::execute(QStringLiteral("gsettings"),
                      {QStringLiteral("set"), proxySchema, QStringLiteral("mode"), QStringLiteral("manual")});
    ASSERT_EQ(PrivateSession::get(proxySchema, QStringLiteral("mode")), QLatin1String("'manual'"))
        << "gsettings keeps no value across processes here (no dconf backend)";

    qv::StateContainer state;
    state.notifier(qv::excludeSSIDsProvider).setValue({QStringLiteral("Office")});
    chooseSystemProxy(state, {QStringLiteral("localhost"), QStringLiteral("it's.lan")});
    qv::ProxyManager manager(state, *proxy);
    qvtest::run(manager.settled());
    EXPECT_EQ(PrivateSession::get(proxySchema, QStringLiteral("mode")), QStringLiteral("'none'"));

    connect(state, true);
    qvtest::run(manager.settled());
    EXPECT_EQ(PrivateSession::get(proxySchema, QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(PrivateSession::get(proxySchema + QStringLiteral(".http"), QStringLiteral("port")),
              QStringLiteral("7893"));
    EXPECT_EQ(PrivateSession::get(proxySchema + QStringLiteral(".http"), QStringLiteral("host")),
              QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(PrivateSession::get(proxySchema, QStringLiteral("ignore-hosts")),
              QStringLiteral("['localhost', \"it's.lan\"]"));

    // Joining the excluded Wi-Fi suspends the connection: the proxy is cleared; leaving it sets it again.
    FakeConnectivity source;
    QString ssid = QStringLiteral("Office");
    qv::ConnectivityManager connectivity(
        state, source, [&]() -> QCoro::Task<std::optional<QString>> { co_return ssid; }, {});
    source.send({qv::ConnectivityKind::wifi});
    qvtest::run(manager.settled());
    EXPECT_EQ(PrivateSession::get(proxySchema, QStringLiteral("mode")), QStringLiteral("'none'"));
    source.send({qv::ConnectivityKind::ethernet});
    qvtest::run(manager.settled());
    EXPECT_EQ(PrivateSession::get(proxySchema, QStringLiteral("mode")), QStringLiteral("'manual'"));

    connect(state, false);
    qvtest::run(manager.settled());
    EXPECT_EQ(PrivateSession::get(proxySchema, QStringLiteral("mode")), QStringLiteral("'none'"));
}
