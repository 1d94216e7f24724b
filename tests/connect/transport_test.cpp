// The transport switches, the administrator request for TUN, a foreign tunnel, and the outbound mode
// reaching the core.

#include "connect_support.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n_join.h"
#include "providers/setup/restart_requests.h"
#include "providers/setup/start_requests.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "providers/state/proxies_state.h"

using namespace qv;
using connecttest::ConnectTest;

TEST_F(ConnectTest, SwitchingOffTheLastTransportIsRefused) {
    const QString needOne = currentAppLocalizations().ztConnModeNeedOne();
    struct Case {
        const char* name;
        bool tunSetting, systemProxy, running, realTun;
        bool proxyOff; // switch the system proxy off (else TUN off)
        bool allowed;
    };
    const Case cases[] = {
        {"proxy off, TUN off while stopped", false, true, false, false, true, false},
        {"proxy off, TUN set while stopped", true, true, false, false, true, true},
        {"proxy off, TUN set but not granted while running", true, true, true, false, true, false},
        {"proxy off, TUN granted while running", false, true, true, true, true, true},
        {"TUN off, proxy off", true, false, false, false, false, false},
        {"TUN off, proxy off, TUN granted", true, false, true, true, false, false},
        {"TUN off, proxy on", true, true, false, false, false, true},
    };
    const auto watch = state().listen(realTunEnableProvider, [](const bool&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.notices.clear();
        state().notifier(patchClashConfigProvider).update([&](PatchClashConfig p) {
            p.tun.enable = c.tunSetting;
            return p;
        });
        state().notifier(networkSettingProvider).update([&](NetworkProps n) {
            n.systemProxy = c.systemProxy;
            return n;
        });
        state().notifier(runTimeProvider).setValue(c.running ? std::optional<qint64>(5) : std::nullopt);
        state().notifier(realTunEnableProvider).setValue(c.realTun);
        const bool answer =
            c.proxyOff ? transport().setSystemProxyByUser(false) : transport().setEnhancedByUser(false);
        EXPECT_EQ(answer, c.allowed);
        EXPECT_EQ(host.notices, c.allowed ? QStringList{} : QStringList{needOne});
        if (c.proxyOff)
            EXPECT_EQ(state().read(networkSettingProvider).systemProxy, !c.allowed);
        else
            EXPECT_EQ(state().read(patchClashConfigProvider).tun.enable, !c.allowed);
    }
    // Switching the system proxy on is remembered as the user's choice.
    EXPECT_TRUE(transport().setSystemProxyByUser(true));
    EXPECT_TRUE(rememberedProxy);
    EXPECT_TRUE(action().session().systemProxyAutoOffDone);
}

// What a start the user asks for turns on at once: TUN only when neither transport is chosen, and the TUN
// failure marks of the session stay.
TEST_F(ConnectTest, AStartWithNeitherTransportChosenTurnsTunOn) {
    struct Case {
        bool tun, systemProxy, tunAfter;
    };
    for (const Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << "tun " << c.tun << " proxy " << c.systemProxy);
        state().notifier(patchClashConfigProvider).update([&](PatchClashConfig p) {
            p.tun.enable = c.tun;
            return p;
        });
        state().notifier(networkSettingProvider).update([&](NetworkProps n) {
            n.systemProxy = c.systemProxy;
            return n;
        });
        action().session().tunFailedThisSession = true;
        transport().ensureTransportForStart();
        EXPECT_EQ(state().read(patchClashConfigProvider).tun.enable, c.tunAfter);
        EXPECT_EQ(state().read(networkSettingProvider).systemProxy, c.systemProxy);
        EXPECT_TRUE(action().session().tunFailedThisSession);
    }
}

// The stand-in core cannot make the TUN device and refuses TUN at once, as a core without the right to make
// one does: the connection falls back to the system proxy at that first setup, not after TUN checks fail.
TEST_F(ConnectTest, TunIsGrantedOnlyToARunningConnectionAndACoreThatCannotMakeTheDeviceFallsBackAtOnce) {
    const AppLocalizations& l = currentAppLocalizations();
    addProfile();
    bringCoreUp();
    state().notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    ASSERT_TRUE(transport().setEnhancedByUser(true));
    // Nothing watches the granted TUN state: the connection keeps it.

    // Stopped: no rights are asked for and the core runs without TUN.
    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(system.authorizeCalls, 0);
    EXPECT_FALSE(state().read(realTunEnableProvider));
    EXPECT_EQ(core->setupTun, QList<bool>{false});

    // Started with the helper service already answering: TUN is granted and reaches the core, which refuses
    // it; the same start goes on without TUN over the system proxy, with the fall-back notice and no restart.
    qvtest::run(action().updateStatus(true, true));
    EXPECT_EQ(system.authorizeCalls, 1);
    EXPECT_EQ(core->setupTun, (QList<bool>{false, true, false}));
    EXPECT_TRUE(logged(QStringLiteral("[TUN-DIAG] the core refused a configuration with TUN: TUN: cannot "
                                      "create the TUN device")));
    EXPECT_FALSE(state().read(realTunEnableProvider));
    EXPECT_TRUE(action().session().tunSkippedThisSession);
    EXPECT_FALSE(action().session().tunFailedThisSession);
    EXPECT_TRUE(state().read(networkSettingProvider).systemProxy);
    EXPECT_TRUE(action().session().fallbackEnabledSystemProxy);
    EXPECT_EQ(host.notices,
              QStringList{l10nJoin({l.ztTempEnabledSystemProxy(l10nClause(l.ztTunNotAuthorized())),
                                    l.ztCompatModeOnlyProxyAware(), l.ztReopenTunAfterPermission()})})
        << "the fall-back notice only, no failure";
    EXPECT_EQ(core->preloads, 1);
    EXPECT_FALSE(configHasTun());
    EXPECT_TRUE(supervision().tickRunning());
    EXPECT_TRUE(state().read(isStartProvider));
    EXPECT_FALSE(transport().enhancedNow());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));

    // Later applies of the session skip TUN without asking.
    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(system.authorizeCalls, 1);
    EXPECT_EQ(core->setupTun.back(), false);

    // TUN switched on again while running: it is tried once more through the running core's settings,
    // refused there too, and the system proxy keeps carrying the traffic.
    host.notices.clear();
    EXPECT_TRUE(transport().setEnhancedByUser(true));
    ASSERT_TRUE(qvtest::waitUntil([&] { return core->updateTun.size() == 2; }, 3000));
    EXPECT_EQ(core->updateTun, (QList<bool>{true, false}));
    EXPECT_EQ(system.authorizeCalls, 2);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !host.notices.isEmpty(); }));
    EXPECT_EQ(host.notices, QStringList{l.ztKeptSystemProxyCarrying(l10nClause(l.ztTunNotAuthorized()))});
    EXPECT_FALSE(state().read(realTunEnableProvider));
    EXPECT_TRUE(action().session().tunSkippedThisSession);
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

// A configuration refused without TUN too was not refused for TUN: its own error shows, and TUN stays wanted.
TEST_F(ConnectTest, AConfigurationRefusedWithoutTunAsWellShowsItsErrorAndDoesNotGiveUpTun) {
    const AppLocalizations& l = currentAppLocalizations();
    addProfileText(QStringLiteral("proxy-groups:\n  - {name: H, type: select, proxies: [zz]}\nrules:\n"
                                  "  - MATCH,DIRECT\n"));
    bringCoreUp();
    ASSERT_TRUE(transport().setEnhancedByUser(true));
    qvtest::run(action().updateStatus(true, true));
    EXPECT_EQ(core->setupTun, (QList<bool>{true, false}));
    EXPECT_FALSE(action().session().tunSkippedThisSession);
    EXPECT_FALSE(action().session().fallbackEnabledSystemProxy);
    ASSERT_EQ(host.notices.size(), 1) << host.notices.join("; ").toStdString();
    EXPECT_FALSE(host.notices.first().contains(l.ztTunNotAuthorized()));

    // The next apply asks for TUN again.
    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(core->setupTun, (QList<bool>{true, false, true, false}));
}

// A helper service that stayed busy through the client's wait: the fall-back notice says so, and no new
// permission is offered, since none was refused.
TEST_F(ConnectTest, AHelperThatStayedBusyFallsBackToTheSystemProxySayingSo) {
    const AppLocalizations& l = currentAppLocalizations();
    addProfile();
    bringCoreUp();
    system.authorize = AuthorizeCode::error;
    system.helperStayedBusy = true;
    state().notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    ASSERT_TRUE(transport().setEnhancedByUser(true));

    qvtest::run(action().updateStatus(true, true));
    EXPECT_TRUE(state().read(networkSettingProvider).systemProxy);
    EXPECT_EQ(host.notices,
              QStringList{l10nJoin({l.ztTempEnabledSystemProxy(l10nClause(l.ztTunHelperBusy())),
                                    l.ztCompatModeOnlyProxyAware(), l.ztReopenTunAfterPermission()})});
    EXPECT_TRUE(host.dialogs.isEmpty());
    EXPECT_TRUE(state().read(isStartProvider));
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

TEST_F(ConnectTest, RefusedRightsFallBackToTheSystemProxyAndAreNotAskedForAgainInTheSession) {
    const AppLocalizations& l = currentAppLocalizations();
    addProfile();
    bringCoreUp();
    system.authorize = AuthorizeCode::error;
    state().notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    ASSERT_TRUE(transport().setEnhancedByUser(true));

    qvtest::run(action().updateStatus(true, true));
    EXPECT_EQ(system.authorizeCalls, 1);
    EXPECT_FALSE(state().read(realTunEnableProvider));
    EXPECT_TRUE(state().read(networkSettingProvider).systemProxy);
    EXPECT_TRUE(action().session().fallbackEnabledSystemProxy);
    EXPECT_TRUE(action().session().tunFailedThisSession);
    EXPECT_TRUE(
        host.notices.contains(l10nJoin({l.ztTempEnabledSystemProxy(l10nClause(l.ztTunNotAuthorized())),
                                        l.ztCompatModeOnlyProxyAware(), l.ztReopenTunAfterPermission()})))
        << host.notices.join("; ").toStdString();
    // The offer to authorise again (dismissed here).
    ASSERT_EQ(host.dialogs.size(), 1);
    EXPECT_EQ(host.dialogs.first().title, l.ztTunAuthFailedTitle());
    // The connection runs without TUN, over the system proxy.
    EXPECT_FALSE(configHasTun());
    EXPECT_TRUE(state().read(isStartProvider));
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));

    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(system.authorizeCalls, 1);

    // The stop ends the session's refusal; the next start asks again.
    qvtest::run(action().updateStatus(false));
    EXPECT_FALSE(action().session().tunFailedThisSession);
    qvtest::run(action().updateStatus(true, true));
    EXPECT_EQ(system.authorizeCalls, 2);
}

TEST_F(ConnectTest, RightsJustGrantedRestartTheCoreWhichStartsTheConnectionWithTun) {
    addProfile();
    bringCoreUp();
    system.authorize = AuthorizeCode::success;
    ASSERT_TRUE(transport().setEnhancedByUser(true));
    const auto watch = state().listen(realTunEnableProvider, [](const bool&) {});

    qvtest::run(action().updateStatus(true, true));
    EXPECT_EQ(core->setups, 0); // the asking apply sends nothing; the restart applies
    ASSERT_TRUE(qvtest::waitUntil([&] { return supervision().tickRunning(); }, 10000)); // listening
    EXPECT_EQ(core->preloads, 2);
    EXPECT_EQ(system.authorizeCalls, 1);
    // The restart's start sends TUN; this core cannot make the device, so the start goes on without it.
    const AppLocalizations& l = currentAppLocalizations();
    const QString fellBack = l.ztKeptSystemProxyCarrying(l10nClause(l.ztTunNotAuthorized()));
    ASSERT_TRUE(qvtest::waitUntil([&] { return host.notices.contains(fellBack); }, 3000));
    EXPECT_EQ(core->setupTun, (QList<bool>{true, false}));
    EXPECT_FALSE(state().read(realTunEnableProvider));
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

// A restart a step asks for: after the TUN checks it starts the connection, after the grant it applies again
// and leaves a stopped connection stopped.
TEST_F(ConnectTest, AnAskedRestartStartsTheConnectionOnlyAfterTheTunChecks) {
    addProfile();
    bringCoreUp();
    actions->restarts.ask(RestartReason::tunGranted);
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return core->setups == 1 && !coreAction().restartPending(); }, 10000));
    EXPECT_EQ(core->preloads, 2);
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_FALSE(supervision().tickRunning());

    actions->restarts.ask(RestartReason::tunRecovery);
    ASSERT_TRUE(qvtest::waitUntil([&] { return supervision().tickRunning(); }, 10000));
    EXPECT_EQ(core->preloads, 3);
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

// The restart after the grant fails while the user's start waits: the wait ends with the failure's friendly
// text, and the log says which restart failed.
TEST_F(ConnectTest, ARestartAfterTheGrantThatFailsEndsTheStartsWaitWithItsFailure) {
    addProfile();
    bringCoreUp();
    const AppError error(ErrorKind::network, QStringLiteral("the core did not stop"));
    core->shutdownError = error;
    actions->requests.request(true);

    actions->restarts.ask(RestartReason::tunGranted);
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return state().read(startWaitProvider) != StartWait::pending; }, 10000));
    EXPECT_EQ(state().read(startWaitProvider), StartWait::failed);
    EXPECT_EQ(host.notices, QStringList{GlobalServices::friendlyError(std::make_exception_ptr(error))});
    EXPECT_TRUE(logged(QStringLiteral("[TUN-DIAG] restart after the grant failed: the core did not stop")));
    EXPECT_EQ(core->setups, 0);
}

TEST_F(ConnectTest, AForeignTunnelRefusesTheStartWithItsDialog) {
    const AppLocalizations& l = currentAppLocalizations();
    addProfile();
    bringCoreUp();
    ASSERT_TRUE(transport().setEnhancedByUser(true));
    system.tunnelOwner = QStringLiteral("vpn:Elsewhere");

    qvtest::run(action().updateStatus(true));
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_EQ(core->setups, 0);
    EXPECT_TRUE(setup->ownGlobals.lastTunnelConflictAt.has_value());
    ASSERT_EQ(host.dialogs.size(), 1);
    EXPECT_EQ(host.dialogs.first().title, l.ztOtherVpnBlocksTitle(QStringLiteral("Elsewhere")));

    // Another proxy program without a tunnel: one notice per run, and the start goes on.
    system.tunnelOwner.reset();
    system.otherProxies = {QStringLiteral("Other(服务模式)"), QStringLiteral("Other")};
    qvtest::run(action().updateStatus(true));
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_EQ(host.notices.count(l.ztOtherProxyRunningCloseFirst(QStringLiteral("Other"))), 1);
    qvtest::run(action().updateStatus(false));
    qvtest::run(action().updateStatus(true));
    EXPECT_EQ(host.notices.count(l.ztOtherProxyRunningCloseFirst(QStringLiteral("Other"))), 1);
}

TEST_F(ConnectTest, AChangedModeReachesTheRunningCoreAndResetsItsConnections) {
    addProfile(QStringLiteral("MATCH,REJECT"));
    bringCoreUp();
    // What the core manager does on a change of the core options.
    const auto manager =
        state().listen(updateParamsProvider, [this](const UpdateParams& prev, const UpdateParams& next) {
            if (prev.mode != next.mode) action().session().pendingOldMode = prev.mode;
            transport().updateConfigDebounce();
        });
    qvtest::run(action().updateStatus(true, true));
    EXPECT_EQ(fetchThroughCore(), std::nullopt); // the rule rejects it
    EXPECT_EQ(target.served(), 0);

    connection->changeMode(Mode::direct);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return logged(QStringLiteral("[MODE-DIAG] mode Mode.rule -> Mode.direct, "
                                         "connections reset"));
        },
        3000));
    EXPECT_EQ(core->updates, 1);
    EXPECT_FALSE(action().session().pendingOldMode.has_value());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
}

// An open controller keeps the secret of the credential store across an update of the core's settings: the
// update carries the one the configuration was generated with, not a secret of its own.
TEST_F(ConnectTest, AnUpdateOfAnOpenControllerCarriesTheConfigurationsSecret) {
    addProfile(QStringLiteral("MATCH,DIRECT"));
    setup->controllerSecret = [] { return QStringLiteral("stored-secret"); };
    state().notifier(patchClashConfigProvider).update([](PatchClashConfig c) {
        c.externalController = ExternalControllerStatus::open;
        return c;
    });
    bringCoreUp();
    qvtest::run(action().updateStatus(true, true));
    EXPECT_TRUE(configText().contains("stored-secret")) << configText().toStdString();
    transport().updateConfigDebounce();
    ASSERT_TRUE(qvtest::waitUntil([&] { return core->updates > 0; }, 3000));
    EXPECT_EQ(core->updateSecrets.last(), "stored-secret");
}

TEST_F(ConnectTest, InGlobalModeGlobalIsBoundToTheMasterGroup) {
    addProfileText(QStringLiteral("proxies:\n  - {name: hk, type: ss, server: 127.0.0.1, port: 9, cipher: "
                                  "aes-128-gcm, password: x}\nproxy-groups:\n  - {name: Proxy, type: select, "
                                  "proxies: [hk, DIRECT]}\nrules:\n  - MATCH,DIRECT\n"));
    bringCoreUp();
    qvtest::run(apply().applyProfile(true));
    ASSERT_EQ(getGroup(state().read(groupsProvider), "GLOBAL")->now, QStringLiteral("DIRECT"));

    connection->changeMode(Mode::global);
    EXPECT_EQ(proxies->currentGroupNames, QStringList{"GLOBAL"});
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return getGroup(state().read(groupsProvider), "GLOBAL")->now == QStringLiteral("Proxy"); }));
    EXPECT_EQ(state().read(selectedMapProvider).value(QStringLiteral("GLOBAL")), QStringLiteral("Proxy"));
    EXPECT_TRUE(logged(QStringLiteral("[MODE-DIAG] mode=global master=Proxy resolved=Proxy was=DIRECT")));
}

TEST(ResolveConcreteProxy, FollowsSelectionsToAConcreteProxyWithinEightHops) {
    auto group = [](const QString& name, const std::optional<QString>& now) {
        Group g;
        g.name = name;
        g.now = now;
        return g;
    };
    QList<Group> chain;
    for (int i = 0; i < 9; ++i)
        chain << group(QStringLiteral("g%1").arg(i), QStringLiteral("g%1").arg(i + 1));
    const QList<Group> groups = {group("A", "B"),       group("B", "hk"),   group("C", "DIRECT"),
                                 group("Self", "Self"), group("Empty", ""), group("X", "Y"),
                                 group("Y", "X")};
    struct Case {
        QList<Group> groups;
        std::optional<QString> name, expected;
    };
    const Case cases[] = {
        {groups, QStringLiteral("A"), QStringLiteral("hk")},
        {groups, QStringLiteral("hk"), QStringLiteral("hk")},
        {groups, QStringLiteral("C"), std::nullopt},
        {groups, QStringLiteral("REJECT"), std::nullopt},
        {groups, QStringLiteral("Self"), std::nullopt},
        {groups, QStringLiteral("Empty"), std::nullopt},
        {groups, QStringLiteral("X"), std::nullopt}, // a cycle
        {groups, std::nullopt, std::nullopt},
        {chain, QStringLiteral("g2"), QStringLiteral("g9")},
        {chain, QStringLiteral("g0"), std::nullopt}, // nine hops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("none").toStdString());
        EXPECT_EQ(ConfigApplyAction::resolveConcreteProxy(c.groups, c.name), c.expected);
    }
}
