// Connecting and disconnecting against the real stand-in core, and when a configuration is sent again.

#include "connect_support.h"

#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/connection_state.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"

#include <nlohmann/json.hpp>

using namespace qv;
using connecttest::ConnectTest;

// The profile sends everything to DIRECT, so a request through the mixed port reaches the loopback
// target without any outside proxy. The stop has to undo each thing the start is seen to do.
TEST_F(ConnectTest, AStartAppliesTheProfileAndTheMixedPortCarriesTrafficUntilTheStop) {
    addProfile();
    bringCoreUp();

    // The second argument makes the apply part of the call: setups is already 1 when it returns,
    // while a start without it, as in the next test, leaves the apply to come later.
    qvtest::run(action().updateStatus(true, true));
    EXPECT_FALSE(setup->ownGlobals.needInitStatus);
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_TRUE(state().read(runTimeProvider).has_value());
    EXPECT_TRUE(state().read(isStartProvider));
    EXPECT_TRUE(supervision().tickRunning());
    EXPECT_TRUE(supervision().keepaliveRunning());
    // The generated file is what the core loaded, with the user's mixed port.
    EXPECT_TRUE(configText().contains(QStringLiteral("mixed-port: %1").arg(mixedPort)))
        << configText().toStdString();
    // The digest is that of the text on disk. Later unforced applies are measured against it, so
    // it has to belong to what was last sent.
    EXPECT_EQ(setup->ownGlobals.lastConfigDigest, toMd5(configText()));
    EXPECT_EQ(core->setups, 1);
    EXPECT_FALSE(state().read(groupsProvider).isEmpty());

    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
    // The count shows that the body came from the target itself. It must still be 1 after the
    // stop, when a request has to fail before it gets there.
    EXPECT_EQ(target.served(), 1);
    // The tick samples the core's traffic.
    EXPECT_TRUE(qvtest::waitUntil([&] { return state().read(totalTrafficProvider).down > 0; }, 3000));

    qvtest::run(action().updateStatus(false));
    EXPECT_FALSE(action().startTime().has_value());
    EXPECT_FALSE(state().read(runTimeProvider).has_value());
    EXPECT_FALSE(supervision().tickRunning());
    EXPECT_FALSE(supervision().keepaliveRunning());
    EXPECT_EQ(state().read(totalTrafficProvider), Traffic{});
    // Every fetch builds its own network manager, so no connection kept from the earlier request
    // can carry this one.
    EXPECT_EQ(fetchThroughCore(), std::nullopt); // the listener is closed
    EXPECT_EQ(target.served(), 1);
}

TEST_F(ConnectTest, AStartWithTheLinkUpStartsAtOnceAndAppliesAfterTheQuietTime) {
    addProfile();
    bringCoreUp();
    // An apply beforehand gives the core a loaded configuration, so the fetch right after the
    // start need not wait for the start's own apply.
    qvtest::run(apply().applyProfile(true));
    ASSERT_EQ(core->setups, 1);

    qvtest::run(action().updateStatus(true));
    EXPECT_EQ(core->preloads, 1); // no restart: the link was up
    EXPECT_TRUE(supervision().tickRunning());
    EXPECT_EQ(fetchThroughCore(), QByteArray("hello through the core"));
    // The forced apply comes debounced, even though nothing changed.
    EXPECT_TRUE(qvtest::waitUntil([&] { return core->setups == 2; }, 3000));
}

TEST_F(ConnectTest, AnUnchangedConfigurationIsSentAgainOnlyWhenForced) {
    addProfile();
    bringCoreUp();
    qvtest::run(apply().applyProfile());
    ASSERT_EQ(core->setups, 1);
    // With the file gone, a later write would show: the unforced apply has to leave it missing,
    // the forced one brings it back.
    QFile::remove(h.services->paths.configFilePath());

    qvtest::run(apply().applyProfile());
    EXPECT_EQ(core->setups, 1);
    EXPECT_FALSE(QFile::exists(h.services->paths.configFilePath())); // nothing written either

    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(core->setups, 2);
    EXPECT_TRUE(QFile::exists(h.services->paths.configFilePath()));

    // A changed setting changes the text and is sent unforced.
    state().notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
        // Flipped rather than set, so the generated text differs whatever the default is.
        p.allowLan = !p.allowLan;
        return p;
    });
    qvtest::run(apply().applyProfile());
    EXPECT_EQ(core->setups, 3);
}

TEST_F(ConnectTest, ARejectedConfigurationIsReportedAndStillBecomesTheLastOne) {
    addProfile(QStringLiteral("NO-SUCH-RULE,x,DIRECT"));
    bringCoreUp();
    qvtest::run(apply().applyProfile());
    EXPECT_EQ(core->setups, 1);
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_EQ(host.notices.first(), GlobalServices::friendlyError(QStringLiteral("rule is invalid")));
    // The digest is kept although the core refused the text. That is why the second unforced apply
    // below sends nothing and setups stays at 1: the same configuration goes out again only when
    // forced.
    EXPECT_EQ(setup->ownGlobals.lastConfigDigest, toMd5(configText()));
    EXPECT_TRUE(state().read(groupsProvider).isEmpty()); // the apply went no further

    qvtest::run(apply().applyProfile());
    EXPECT_EQ(core->setups, 1);
}

TEST_F(ConnectTest, WithoutAProfileAnEmptyConfigurationIsWrittenAndSent) {
    bringCoreUp();
    qvtest::run(apply().applyProfile());
    EXPECT_EQ(core->setups, 1);
    // configText() also gives an empty string when the file cannot be opened, so its existence is
    // checked on its own.
    EXPECT_TRUE(QFile::exists(h.services->paths.configFilePath()));
    EXPECT_EQ(configText(), QString());
    EXPECT_TRUE(host.notices.isEmpty()) << host.notices.join("; ").toStdString();
}

TEST_F(ConnectTest, AppliesAskedForDuringAnApplyRunOnceAfterIt) {
    addProfile();
    bringCoreUp();
    // A QCoro task starts running when it is called, so the first apply is under way before the
    // other two are asked for. The second is unforced and the text is unchanged; alone it would
    // send nothing. The merged run has to keep the third's force, which gives 1 + 1 = 2 setups.
    auto first = apply().applyProfile(true);
    auto second = apply().applyProfile(false);
    auto third = apply().applyProfile(true);
    qvtest::run(std::move(first));
    qvtest::run(std::move(second));
    qvtest::run(std::move(third));
    EXPECT_EQ(core->setups, 2); // the two waiting requests ran as one, forced
}

TEST_F(ConnectTest, TheStartUpsLastStepAppliesOnlyOrStartsAsAutoRunSaysAndRunsOnce) {
    addProfile();
    bringCoreUp();
    // With autoRun still off this applies and does not start, and it leaves the step open: the
    // next call still acts. Once a start has cleared needInitStatus, a further call is only logged
    // as cancelled.
    qvtest::run(action().initStatus());
    EXPECT_EQ(core->setups, 1);
    EXPECT_FALSE(action().startTime().has_value());

    state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoRun = true;
        return a;
    });
    qvtest::run(action().initStatus());
    EXPECT_EQ(core->setups, 2);
    EXPECT_TRUE(action().startTime().has_value());
    EXPECT_FALSE(setup->ownGlobals.needInitStatus);

    logs.clear();
    qvtest::run(action().initStatus());
    EXPECT_TRUE(logged(QStringLiteral("init status cancel")));
    EXPECT_EQ(core->setups, 2);
}

TEST_F(ConnectTest, AProfileSwitchReappliesWithFreshBoundedListsAndAPreviewGeneratesWithoutSending) {
    addProfile();
    bringCoreUp();
    state().notifier(logsProvider).setValue(FixedList<Log>(1000));
    qvtest::run(apply().applyProfile());
    ASSERT_EQ(core->setups, 1);

    apply().fullSetup();
    EXPECT_EQ(state().read(logsProvider).maxLength(), ConfigApplyAction::kListBoundAfterSwitch);
    EXPECT_EQ(state().read(requestsProvider).maxLength(), ConfigApplyAction::kListBoundAfterSwitch);
    EXPECT_TRUE(qvtest::waitUntil([&] { return core->setups == 2; })); // forced, though unchanged

    const QString yaml = qvtest::run(apply().getProfileWithId(*profileId));
    EXPECT_TRUE(yaml.contains(QStringLiteral("MATCH,DIRECT"))) << yaml.toStdString();
    EXPECT_EQ(qvtest::run(connection->generatedProfile(*profileId)), yaml); // the preview's port
    EXPECT_EQ(core->setups, 2);

    // A profile whose file is gone: the error as a notifier and an empty text.
    QFile::remove(h.services->paths.getProfilePath(*profileId));
    host.notices.clear();
    EXPECT_EQ(qvtest::run(apply().getProfileWithId(*profileId)), QString());
    EXPECT_EQ(host.notices.size(), 1);
}

TEST_F(ConnectTest, TheRealProbeFailsThroughAPortNobodyListensOn) {
    setup->probeThroughProxy = nullptr;
    EXPECT_FALSE(qvtest::run(supervision().probeThroughProxy(connecttest::freePort())));
}

// Takes links through parsing, storing and generation into the core. Members are read from the
// groups the core reports, so a node that was written to the file but not loaded would fail the
// test.
TEST_F(ConnectTest, DeveloperModesCustomNodesBecomeProxiesOfTheSelectionGroupsTheCoreRuns) {
    addProfileText(QStringLiteral("proxies: []\nproxy-groups:\n"
                                  "  - {name: \"🌐 全局线路·总开关\", type: select, proxies: [DIRECT]}\n"
                                  "  - {name: Other, type: select, proxies: [DIRECT]}\n"
                                  "rules:\n  - MATCH,DIRECT\n"));
    // The generation's hook as the client installs it.
    const QString profiles = h.services->paths.profilesPath();
    setup->injectCustomNodes = [profiles](Json raw) {
        return injectStoredZentorraCustomNodes(profiles, std::move(raw));
    };
    const QString vmess = QString::fromLatin1(
        QByteArray(R"({"add":"v.example","port":"443","id":"0b7d-uuid","ps":"Six"})").toBase64());
    // Seven links, one a line. The last has no port and is counted as failed without spoiling the
    // others, which leaves six nodes. The vmess link differs in carrying its fields, the name
    // included, as base64 of a JSON object.
    const auto [failed, nodes] = parseZentorraNodeInput(
        "vless://uuid-1@1.2.3.4:443?security=reality&pbk=PUB&type=grpc&serviceName=s#One\n"
        "trojan://pw@t.example:443#Two\n"
        "ss://aes-128-gcm:pw@s.example:8388#Three\n"
        "hysteria2://pw@h.example:8443#Four\n"
        "hy2://pw@h2.example:8443#Five\n"
        "vmess://" +
        vmess +
        "\n"
        "trojan://pw@no-port.example#Bad\n");
    ASSERT_EQ(failed, 1);
    ASSERT_EQ(nodes.size(), 6u);
    qvtest::run(saveZentorraCustomNodes(profiles, nodes));
    // Taken from the parsed nodes in their order, so the comparison with the group's members
    // checks the order as well.
    QStringList names;
    for (const Json& n : nodes)
        names << QString::fromStdString(n.at("name").get<std::string>());

    bringCoreUp();
    auto membersOf = [this](const QString& group) {
        QStringList out;
        for (const Group& g : state().read(groupsProvider))
            if (g.name == group)
                for (const Proxy& p : g.all)
                    out << p.name;
        return out;
    };
    // Off: the file stays but nothing is added.
    qvtest::run(apply().applyProfile(true));
    EXPECT_EQ(membersOf(QStringLiteral("🌐 全局线路·总开关")), QStringList{"DIRECT"});
    for (const QString& name : names)
        EXPECT_FALSE(configText().contains(name)) << name.toStdString();

    state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.developerMode = true;
        return a;
    });
    qvtest::run(apply().applyProfile(true));
    // The group's own member stays first and the six nodes follow it. Other is a select group too
    // and gets none, so the type alone does not decide.
    EXPECT_EQ(membersOf(QStringLiteral("🌐 全局线路·总开关")), QStringList{"DIRECT"} + names);
    EXPECT_EQ(membersOf(QStringLiteral("Other")), QStringList{"DIRECT"});
    for (const QString& name : names)
        EXPECT_TRUE(configText().contains(name)) << name.toStdString();
    EXPECT_FALSE(configText().contains(QStringLiteral("no-port.example")));
}
