#include "corelink/request.h"
#include "database/storage_notifiers.h"
#include "models/record_json.h"
#include "providers/action_fakes.h"
#include "providers/config/overwrite_state.h"
#include "providers/setup/network_detection.h"
#include "providers/shell/log_export.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"

#include <QFile>

using namespace qv;

namespace {

class DataStateTest : public ::testing::Test {
protected:
    qvtest::FakeClock clock;
    qvtest::ActionHome h;
};

Json profileConfig() {
    return Json::parse(R"({
        "proxies": [{"name": "HK", "type": "ss"}, {"name": "Auto", "type": "vmess"}],
        "proxy-groups": [{"name": "Auto", "type": "url-test", "proxies": ["HK"]}, {"name": "Own", "type": "select", "proxies": ["HK"]}],
        "proxy-providers": {"sub": {}},
        "sub-rules": {"inner": []},
        "rules": ["MATCH,Own"]
    })");
}

} // namespace

TEST_F(DataStateTest, OverrideReferencesAreCheckedAgainstTheProfileAndItsCustomGroups) {
    const qint64 id = 77;
    h.core.config = profileConfig();
    Subscription keep =
        h.container->listen(customOverwriteDateProvider(id), [](const CustomOverwriteDate&) {});
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return !h.container->read(customOverwriteDateProvider(id)).proxies.isEmpty(); }));
    ProxyGroup custom;
    custom.name = "Mine";
    custom.proxies = QList<QString>{"HK"};
    Subscription groups = h.container->listen(proxyGroupsProvider(ProfileId(id)), [](const auto&) {});
    h.await(h.container->notifier(proxyGroupsProvider(ProfileId(id))).put(custom));
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return h.container->read(customOverwriteDateProvider(id)).ruleTargets.contains("Mine"); }));

    auto target = [&](std::optional<QString> name) {
        return h.container->read(customOverwriteTargetIsValidProvider({id, name}));
    };
    EXPECT_TRUE(target("DIRECT"));
    EXPECT_TRUE(target("Mine")); // a custom group of the profile
    EXPECT_TRUE(target("HK"));   // a proxy of its configuration
    EXPECT_FALSE(target("Own")); // a group of its configuration, not a custom one
    EXPECT_FALSE(target(std::nullopt));
    EXPECT_TRUE(h.container->read(customOverwriteProxyProviderIsValidProvider({id, QString("sub")})));

    struct Case {
        std::optional<QList<QString>> proxies, use;
        bool valid;
    };
    for (const Case& c :
         {Case{std::nullopt, std::nullopt, true}, Case{QList<QString>{"HK", "REJECT"}, std::nullopt, true},
          Case{QList<QString>{"HK"}, QList<QString>{"other"}, false},
          Case{QList<QString>{"nowhere"}, QList<QString>{"sub"}, false}}) {
        ProxyGroup g;
        g.name = "G";
        g.proxies = c.proxies;
        g.use = c.use;
        EXPECT_EQ(h.container->read(customOverwriteGroupIsValidProvider({id, g})), c.valid);
    }
    EXPECT_TRUE(h.container->read(customOverwriteUseIsValidProvider({id, {}})));
    EXPECT_FALSE(h.container->read(customOverwriteProxiesIsValidProvider({id, {"HK", "gone"}})));
    EXPECT_EQ(h.container->read(clashConfigProvider(id)).valueOrNull()->proxyTypeMap.value("Auto"),
              "url-test"); // the group wins over the proxy of the same name
}

TEST_F(DataStateTest, AProfileTheCoreCannotParseLeavesOnlyTheBaseTargets) {
    h.core.configError = "yaml: line 3";
    Subscription keep =
        h.container->listen(customOverwriteDateProvider(5), [](const CustomOverwriteDate&) {});
    ASSERT_TRUE(qvtest::waitUntil([&] { return h.container->read(clashConfigProvider(5)).hasError(); }));
    EXPECT_TRUE(h.container->read(customOverwriteTargetIsValidProvider({5, QString("REJECT")})));
    EXPECT_FALSE(h.container->read(customOverwriteTargetIsValidProvider({5, QString("HK")})));
    EXPECT_EQ(h.container->read(overwriteTypeProvider(std::optional<qint64>(5))), OverwriteType::standard);
}

TEST_F(DataStateTest, EditingSlotsHoldTheirRecordOnlyInsideTheSheetsScope) {
    EXPECT_THROW(h.container->read(proxyGroupProvider), std::logic_error);
    ProxyGroup g;
    g.name = "edited";
    StateContainer sheet(*h.container, {proxyGroupProvider.seed(g)});
    EXPECT_EQ(sheet.read(proxyGroupProvider).name, "edited");
}

namespace {

using IpCheck = Outcome<std::optional<IpInfo>>;

// The exit-address lookups, answered by the test.
struct Lookups {
    QList<std::pair<CancelToken, std::function<void(IpCheck)>>> pending;
    QCoro::Task<IpCheck> check(CancelToken token) {
        std::optional<IpCheck> answer;
        pending.append({token, [&answer](IpCheck r) { answer = r; }});
        while (!answer)
            co_await sleepFor(10);
        co_return *answer;
    }
};

} // namespace

TEST_F(DataStateTest, BurstsStartOneCheckAndALateAnswerIsDropped) {
    Lookups lookups;
    h.services->checkIp = [&](CancelToken t) { return lookups.check(t); };
    h.container->notifier(initProvider).setValue(true);
    auto& detection = h.container->notifier(networkDetectionProvider);
    for (int i = 0; i < 3; ++i) {
        detection.startCheck();
        clock.advance(100);
    }
    clock.advance(200);
    ASSERT_EQ(lookups.pending.size(), 1);

    detection.startCheck(); // a second check while the first waits
    clock.advance(300);
    ASSERT_EQ(lookups.pending.size(), 2);
    EXPECT_TRUE(lookups.pending[0].first.isCancelled());
    lookups.pending[0].second(IpCheck(IpInfo{"1.1.1.1", "AU"}));
    clock.advance(10);
    EXPECT_TRUE(detection.value().isLoading);
    EXPECT_FALSE(detection.value().ipInfo);

    // No address: loading for 2 s, then the time-out.
    lookups.pending[1].second(IpCheck(std::nullopt));
    clock.advance(10);
    clock.advance(NetworkDetection::kTimeoutDisplayMs - 20);
    EXPECT_TRUE(detection.value().isLoading);
    clock.advance(20);
    EXPECT_FALSE(detection.value().isLoading);
    EXPECT_FALSE(detection.value().ipInfo);
}

TEST_F(DataStateTest, NoCheckBeforeStartUpAndNoneWhileStoppedWithAnAddressShown) {
    Lookups lookups;
    h.services->checkIp = [&](CancelToken t) { return lookups.check(t); };
    auto& detection = h.container->notifier(networkDetectionProvider);
    h.await(detection.checkIp());
    EXPECT_TRUE(lookups.pending.isEmpty());

    h.container->notifier(initProvider).setValue(true);
    auto first = detection.checkIp(); // the first one after start-up runs, stopped or not
    ASSERT_EQ(lookups.pending.size(), 1);
    lookups.pending[0].second(IpCheck(IpInfo{"2.2.2.2", "DE"}));
    clock.advance(10);
    EXPECT_EQ(detection.value().ipInfo->ip, "2.2.2.2");
    h.await(detection.checkIp());
    EXPECT_EQ(lookups.pending.size(), 1);
}

TEST_F(DataStateTest, TheExportHasTheSnapshotAnEmptyLineAndTheMaskedLog) {
    h.container->notifier(logsProvider)
        .add(Log{LogLevel::info, "GET https://sub.example/a?token=s3cr3t", "2024-01-01 00:00:00"});
    Profile p = Profile::normal("");
    p.url = "https://sub.example/a";
    Subscription watch = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
    h.await(h.container->notifier(profilesProvider).put(p));
    h.container->notifier(currentProfileIdProvider).setValue(p.id.value());

    h.shell.saveAnswer = std::nullopt; // the dialog is cancelled
    const std::optional<QString> path = h.await(exportLogs(*h.container));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->startsWith(h.home.file("downloads")));
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.first(), "==== 环境快照 / Snapshot ====");
    EXPECT_TRUE(lines.contains("订阅 Profile: " + p.id.toString() + " · 来源 sub.example · 上次更新 -"));
    const qsizetype closing = lines.indexOf("=============================");
    ASSERT_GT(closing, 0);
    EXPECT_EQ(lines[closing + 1], "");
    EXPECT_TRUE(lines[closing + 2].contains("token=***"));
    EXPECT_FALSE(text.contains("s3cr3t"));
    EXPECT_FALSE(text.contains("节点选择")); // no selection map, no heading
}

TEST_F(DataStateTest, TheSnapshotNamesEachGroupsChoiceAndDelay) {
    Profile p = Profile::normal("Home");
    p.selectedMap.insert("Proxy", "HK");
    p.selectedMap.insert("Video", "JP");
    Subscription watch = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
    h.await(h.container->notifier(profilesProvider).put(p));
    h.container->notifier(currentProfileIdProvider).setValue(p.id.value());
    h.container->notifier(delayDataSourceProvider).setDelay(Delay{"HK", "https://t.example", -1});
    const QString snapshot = buildLogSnapshot(*h.container);
    EXPECT_TRUE(snapshot.contains("  Proxy -> HK · 超时\n"));
    EXPECT_TRUE(snapshot.contains("  Video -> JP · 未测\n"));
    EXPECT_TRUE(snapshot.contains("订阅 Profile: Home · 来源 - · 上次更新 -"));
}
