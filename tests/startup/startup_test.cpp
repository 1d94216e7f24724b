// The start-up against real files and the stand-in core: init seeds the state
// from the stored settings (adjusted on every start, saved on the first),
// attach brings the core up once and applies the connection state, the window
// follows silentLaunch, start at login follows its setting, and a choice of
// proxy made after the start reaches the core.

#include "base/throttle.h"
#include "corelink/request.h"
#include "database/daos.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "models/record_json.h"
#include "models/utils.h"
#include "providers/action_fakes.h"
#include "providers/profiles/profiles_action.h"
#include "providers/proxies/proxies_action.h"
#include "providers/setup/network_detection.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_device.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "run/state.h"
#include "storage/credential_store.h"
#include "storage/launch.h"
#include "storage/preferences.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"
#include "zentorra/session/zentorra_auth.h"

#include "stand_in_core.h"
#include "support/free_port.h"
#include "support/loopback_http.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace qv;

namespace {

// Fixture in which each test has its own home directory, settings file, database, credential store
// and core. A test usually writes its settings first, then calls make(), init(), setShell() and
// attach() in that order, since init() reads what is on disk. The members below outlive the
// GlobalState, so a test can destroy that and build another over the same files to play a restart.
class StartupTest : public ::testing::Test {
protected:
    // The members are constructed by now, the core service included; only the process-wide
    // directories and the database still have to be pointed at this test's home. Profile paths and
    // the core's home directory are derived from these directories, so nothing may ask for them
    // earlier.
    void SetUp() override {
        appPath().setDirs({home.path(), home.file("downloads")});
        db::replaceDatabase(std::make_unique<db::Database>(home.file("database.sqlite")));
    }
    // The state goes first because it works with pointers to fixture members and with the
    // process-wide database. The database is let go next, while the temporary home that holds its
    // file still exists, as the members are destroyed only after TearDown().
    void TearDown() override {
        global.reset();
        db::replaceDatabase(nullptr);
        appPath().setDirs({});
    }

    // The settings file as another program would find it.
    Json storedConfig() {
        // Reads the disk and not `prefs`, so a test sees what was really saved. A missing file,
        // text that is not JSON, or an object without "config" all give a null Json.
        QFile f(home.file("shared_preferences.json"));
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        // The last argument turns parse exceptions off: broken text gives a discarded value, which
        // is_object() then rejects.
        const Json all = Json::parse(f.readAll().toStdString(), nullptr, false);
        if (!all.is_object() || !all.contains("config")) return nullptr;
        const Json& config = all["config"];
        // The entry may be a string that holds JSON or the object itself. {"config": "{\"a\":1}"}
        // and {"config": {"a":1}} both come back as {"a":1}.
        return config.is_string() ? Json::parse(config.get<std::string>(), nullptr, false) : config;
    }

    // Writes through a Preferences object of its own and leaves the fixture's `prefs` untouched.
    // It has to run before make() and init(). A failed ASSERT_TRUE here ends only this helper; the
    // calling test is marked as failed but goes on.
    void storeConfig(const Config& config) {
        Preferences prefs([this] { return home.file("shared_preferences.json"); });
        ASSERT_TRUE(prefs.saveConfig(config));
        prefs.setVersion();
    }

    // Hands out plain pointers to fixture members, which the fixture keeps owning. When an earlier
    // state exists, the new one is built before the assignment destroys the old one, so tests that
    // start twice call global.reset() first.
    GlobalState& make() {
        GlobalState::Parts parts;
        // 64 characters, the length of a SHA-256 digest in hexadecimal.
        parts.coreSHA256 = QStringLiteral("ab").repeated(32);
        parts.preferences = &prefs;
        parts.credentials = &credentials;
        parts.core = core.controller.get();
        parts.autoLaunch = launch.get();
        global = std::make_unique<GlobalState>(parts);
        return *global;
    }

    // A stored profile with its file, made current.
    Profile storeProfile() {
        Profile p = Profile::normal(QStringLiteral("local"));
        p.autoUpdate = false;
        // The file is found by the profile's id, so the same `p` has to go to the file, the
        // database row and currentProfileId.
        startuptest::writeFile(appPath().getProfilePath(p.id), startuptest::kProfileYaml);
        qvtest::run(db::database().restore({p}, {}, {}, {}, {}));
        Config config;
        config.currentProfileId = p.id.value();
        // This replaces the whole stored configuration. A test that needs further settings stores
        // its own afterwards and must set currentProfileId again, as the Wi-Fi test does.
        storeConfig(config);
        return p;
    }

    // Valid only between make() and global.reset(), as it dereferences `global`.
    StateContainer& state() { return global->container(); }

    qvtest::TempHome home;
    qvtest::TempHome configHome;
    Preferences prefs{[this] { return home.file("shared_preferences.json"); }};
    // Lives in the fixture, not in the state, so secrets are still there when a test drops the
    // state and makes a new one.
    MemoryCredentialStore credentials;
    startuptest::StandInCore core;
    std::unique_ptr<XdgAutoLaunch> launch =
        std::make_unique<XdgAutoLaunch>(configHome.path(), QStringLiteral("/usr/bin/quorvel"));
    qvtest::FakeShell shell;
    // Declared last and therefore destroyed before the members it points to, even without the
    // reset in TearDown().
    std::unique_ptr<GlobalState> global;
};

} // namespace

TEST_F(StartupTest, AFirstRunStartsWithTunInsteadOfTheSystemProxyAndSavesThatAtOnce) {
    GlobalState& g = make();
    qvtest::run(g.init(6));
    EXPECT_TRUE(g.isFirstRun());
    EXPECT_TRUE(state().read(patchClashConfigProvider).tun.enable);
    EXPECT_FALSE(state().read(networkSettingProvider).systemProxy);
    // Read straight after init(), with no flush and no wait, so the first save has to be on disk
    // by the time init() is done.
    const Json stored = storedConfig();
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["patchClashConfig"]["tun"]["enable"], true);
    EXPECT_EQ(stored["networkProps"]["systemProxy"], false);
    EXPECT_EQ(g.coreSHA256(), QStringLiteral("ab").repeated(32));
    EXPECT_FALSE(g.crashTestEnabled());
    EXPECT_THROW(qvtest::run(g.init(6)), std::logic_error) << "the digest is set once";
}

TEST_F(StartupTest, EveryStartPutsTheFixedDnsPolicyOverTheStoredOneAndEmptiesTheFallbackWithoutSaving) {
    Config config;
    // The opposite of what a first run sets, so treating this start as a first run by mistake
    // would show.
    config.networkProps.systemProxy = true;
    // One pattern is taken from the fixed policy itself and stored with another server, to prove
    // that the fixed value wins. "+.mine.test" is the user's own entry and has to come through the
    // merge unchanged.
    const QString pattern = GlobalState::fixedNameserverPolicy().keys().first();
    config.patchClashConfig.dns.nameserverPolicy = {
        {pattern, QStringLiteral("1.1.1.1")}, {QStringLiteral("+.mine.test"), QStringLiteral("10.0.0.1")}};
    config.patchClashConfig.dns.fallback = {QStringLiteral("tls://9.9.9.9")};
    storeConfig(config);

    GlobalState& g = make();
    qvtest::run(g.init(6));
    EXPECT_FALSE(g.isFirstRun());
    EXPECT_TRUE(state().read(networkSettingProvider).systemProxy) << "only a first run changes the transport";
    const Dns dns = state().read(patchClashConfigProvider).dns;
    EXPECT_EQ(dns.nameserverPolicy.value(pattern), GlobalState::fixedNameserverPolicy().value(pattern));
    EXPECT_EQ(dns.nameserverPolicy.value("+.mine.test"), "10.0.0.1");
    for (const auto& [p, server] : GlobalState::fixedNameserverPolicy())
        EXPECT_EQ(dns.nameserverPolicy.value(p), server) << p.toStdString();
    EXPECT_TRUE(dns.fallback.isEmpty());
    // The state's fallback list is empty while the file still has its one entry: the adjustment
    // exists in memory only.
    EXPECT_EQ(storedConfig()["patchClashConfig"]["dns"]["fallback"].size(), 1u)
        << "the adjustment is not saved";
}

TEST_F(StartupTest, AttachStartsTheCoreOnceAppliesTheProfileAndAChoiceReachesTheCore) {
    const Profile profile = storeProfile();
    GlobalState& g = make();
    qvtest::run(g.init(6));
    // The shell has to be in place before attach(), which shows or hides the window through it.
    g.setShell(&shell);
    ASSERT_EQ(state().read(currentProfileProvider).value_or(Profile{}).id, profile.id);

    qvtest::run(g.attach());
    EXPECT_TRUE(g.isAttached());
    EXPECT_TRUE(state().read(initProvider));
    EXPECT_TRUE(core.controller->isCompleted());
    EXPECT_TRUE(qvtest::run(core.controller->isInit()));
    // filter() picks the recorded calls that contain "show"; exactly one means the window was not
    // shown twice.
    EXPECT_EQ(shell.calls.filter("show").size(), 1);
    // The profile's groups came back from the core.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state().read(groupsProvider).isEmpty(); }, 10000));
    // The configuration handed to the core carries the user agent of the client's own downloads.
    QFile written(home.file("config.yaml"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString expectedUa = ua(QCoreApplication::applicationVersion()).trimmed();
    // Every string contains the empty string, so an empty user agent would let the check below
    // pass without proving anything.
    ASSERT_FALSE(expectedUa.isEmpty());
    const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
    // Anchored at the start of the line, so only a top-level key counts and not an indented one or
    // a mention inside a value.
    const QStringList uaLines = lines.filter(QRegularExpression(QStringLiteral("^global-ua:")));
    ASSERT_EQ(uaLines.size(), 1);
    EXPECT_TRUE(uaLines[0].contains(expectedUa)) << uaLines[0].toStdString();
    // A restarted core would be another process, so an unchanged process id shows that the second
    // attach() left the running one alone.
    const qint64 pid = core.service->coreProcessId();
    qvtest::run(g.attach());
    EXPECT_EQ(core.service->coreProcessId(), pid) << "a second attach starts nothing";

    ProxiesAction& proxies = state().notifier(proxiesActionProvider);
    // The choice takes two steps: this one records it in the current profile's selectedMap, the
    // next one sends it to the core after a delay, hence the wait. "jp" is not the first entry of
    // the group, and nowOf() asks the core itself, so the answer does not come from the client's
    // own state.
    proxies.updateCurrentSelectedMap("Proxy", "jp");
    proxies.changeProxyDebounce("Proxy", "jp");
    ASSERT_TRUE(qvtest::waitUntil([&] { return core.nowOf("Proxy") == "jp"; }, 5000));
    EXPECT_EQ(state().read(currentProfileProvider)->selectedMap.value("Proxy"), "jp");
}

TEST_F(StartupTest, SilentLaunchKeepsTheWindowHiddenAndStartAtLoginFollowsItsSetting) {
    Config config;
    config.appSettingProps.silentLaunch = true;
    config.appSettingProps.autoLaunch = true;
    storeConfig(config);
    GlobalState& g = make();
    qvtest::run(g.init(6));
    g.setShell(&shell);
    qvtest::run(g.attach());
    EXPECT_EQ(shell.calls.filter("show").size(), 0);
    EXPECT_EQ(shell.calls.filter("hide").size(), 1);
    EXPECT_TRUE(launch->isEnable());

    // The setting is changed in the running client, without another attach(). The login entry
    // follows a little later, so its removal is waited for.
    state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = false;
        return a;
    });
    EXPECT_TRUE(qvtest::waitUntil([&] { return !launch->isEnable(); }, 3000));
}

TEST_F(StartupTest, AnUnreadableSettingsFileEndsTheClientWithoutStartingTheCore) {
    startuptest::writeFile(home.file("shared_preferences.json"), "{not json");
    GlobalState& g = make();
    qvtest::run(g.init(6));
    g.setShell(&shell);
    qvtest::run(g.attach());
    EXPECT_EQ(shell.exits, 1);
    EXPECT_FALSE(core.controller->isCompleted());
    EXPECT_FALSE(state().read(initProvider));
    // Compared as raw bytes, because storedConfig() gives null for any unreadable file and could
    // not tell an untouched one from one with other damage.
    QFile f(home.file("shared_preferences.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "{not json") << "nobody confirmed clearing it";
}

// The WebDAV password lives in the credential store alone: a restart reads it back, and a later save of
// another setting keeps it.
TEST_F(StartupTest, TheWebDavPasswordSurvivesRestartsAndSavesOfOtherSettings) {
    // The settings name the account with an empty password and the secret sits only in the
    // credential store, so the password read below can have come from nowhere else.
    Config config;
    config.davProps = DAVProps{QStringLiteral("https://dav.example.net/"), QStringLiteral("ann"), QString()};
    storeConfig(config);
    credentials.setValue(davPasswordKey(), QStringLiteral("s3cret-pass"));
    // The second pass starts from the file that the first pass saved, so it also shows that the
    // save did not lose the password.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        GlobalState& g = make();
        qvtest::run(g.init(6));
        ASSERT_TRUE(state().read(davSettingProvider).has_value());
        EXPECT_EQ(state().read(davSettingProvider)->password, QStringLiteral("s3cret-pass"));
        // Flipping the value makes a real change in both passes, whatever the default is; setting
        // a fixed value would change nothing the second time.
        state().notifier(appSettingProvider).update([](AppSettingProps a) {
            a.closeConnections = !a.closeConnections;
            return a;
        });
        // A change is saved with a delay. flush() writes it now, so the checks below see the new
        // file.
        ASSERT_TRUE(g.configSaver().isSavePending());
        qvtest::run(g.configSaver().flush());
        EXPECT_EQ(credentials.value(davPasswordKey()), QStringLiteral("s3cret-pass"));
        EXPECT_EQ(storedConfig()["davProps"]["password"], "");
        global.reset();
    }
}

// The core's controller secret is made once and kept in the credential store: a later start over the same
// store uses the same one, and the settings never carry it.
TEST_F(StartupTest, TheControllerSecretIsMadeOnceAndKeptInTheCredentialStore) {
    QString first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        GlobalState& g = make();
        qvtest::run(g.init(6));
        const QString secret = state().read(setupServicesProvider)->controllerSecret();
        EXPECT_EQ(secret.size(), 64);
        // The first pass only records the secret; the comparison that counts is the one in the
        // second pass, made by a new GlobalState over the same credential store.
        if (run == 0) first = secret;
        EXPECT_EQ(secret, first);
        EXPECT_EQ(credentials.value(controllerSecretKey()), secret);
        EXPECT_EQ(storedConfig().dump().find(secret.toStdString()), std::string::npos);
        global.reset();
    }
}

// The generation's custom-nodes hook reads the nodes file of the profiles directory at every call.
TEST_F(StartupTest, TheCustomNodesHookAddsTheStoredNodesToAConfiguration) {
    GlobalState& g = make();
    qvtest::run(g.init(6));
    // The same hook object is called before and after the nodes are saved, so the second result
    // shows that it does not hold on to what it read first.
    const auto hook = state().read(setupServicesProvider)->injectCustomNodes;
    ASSERT_TRUE(hook);
    const Json config = Json::parse(R"({"proxies": [], "proxy-groups": []})");
    EXPECT_EQ(qvtest::run(hook(config)).at("proxies"), Json::array());
    const auto [failed, nodes] = parseZentorraNodeInput("trojan://pw@t.example:443#T");
    qvtest::run(saveZentorraCustomNodes(appPath().profilesPath(), nodes));
    // The configuration starts with an empty proxy list, so the result has to equal the stored
    // nodes exactly.
    EXPECT_EQ(qvtest::run(hook(config)).at("proxies"), nodes);
    global.reset();
}

// The exit-address card's check runs on the client's own lookup: once start-up is over, again when the window
// comes back into view and when the card, timed out, is pressed.
TEST_F(StartupTest, TheExitAddressCardIsCheckedAfterStartUpOnReturnToViewAndOnAPressAfterATimeOut) {
    // Captured by reference, so the test can turn the server from failing to answering while it
    // runs. It is declared before the server and so outlives it.
    bool answering = false;
    qvtest::LoopbackHttp lookup([&](const qvtest::HttpRequestSeen&) {
        if (!answering) return qvtest::HttpAnswer{503, {}, {}};
        return qvtest::HttpAnswer{200, {}, R"({"ip":"203.0.113.7","country_code":"NL"})"};
    });
    // The list of lookup services belongs to the process-wide Request instance. The destructor
    // puts the defaults back even when an ASSERT leaves the test early, so later tests do not ask
    // a server that is gone.
    struct Services {
        explicit Services(QList<ExitAddressService> s) { Request::instance().setExitAddressServices(s); }
        ~Services() { Request::instance().setExitAddressServices(Request::defaultExitAddressServices()); }
    } services({{lookup.url() + QStringLiteral("/json"), IpInfo::fromIpCountryCodeJson}});
    Config config;
    config.appSettingProps.dashboardWidgets.append(DashboardWidget::networkDetection);
    storeConfig(config);
    GlobalState& g = make();
    qvtest::run(g.init(6));
    g.setShell(&shell);
    EXPECT_TRUE(state().read(networkDetectionProvider).isLoading);
    qvtest::run(g.attach());

    ASSERT_TRUE(qvtest::waitUntil([&] { return !state().read(networkDetectionProvider).isLoading; }, 10000))
        << "a failed lookup turns into the time-out";
    EXPECT_FALSE(state().read(networkDetectionProvider).ipInfo);
    // Request counts are compared with a baseline and not with fixed numbers, since one check may
    // ask more than once.
    const qsizetype asked = lookup.requests().size();
    EXPECT_GE(asked, 1);

    // Back from the tray with no address shown, the window asks again.
    g.setInBackground(true);
    EXPECT_TRUE(state().read(setupServicesProvider)->inBackground());
    EXPECT_EQ(lookup.requests().size(), asked);
    g.setInBackground(false);
    EXPECT_FALSE(state().read(setupServicesProvider)->inBackground());
    ASSERT_TRUE(qvtest::waitUntil([&] { return lookup.requests().size() > asked; }));
    // The check caused by the return has to end before the next baseline is taken; otherwise its
    // late requests could pass for those of the press.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state().read(networkDetectionProvider).isLoading; }));
    const qsizetype resumed = lookup.requests().size();

    answering = true;
    g.ports().tryCheckIp();
    ASSERT_TRUE(qvtest::waitUntil([&] { return state().read(networkDetectionProvider).ipInfo.has_value(); }));
    EXPECT_EQ(*state().read(networkDetectionProvider).ipInfo, (IpInfo{"203.0.113.7", "NL"}));
    EXPECT_FALSE(state().read(networkDetectionProvider).isLoading);
    EXPECT_GT(lookup.requests().size(), resumed);
}

// A stored sign-in whose account the service does not give is asked for again each time the window comes
// back into view, and the first answer with the account clears the unreachable mark.
TEST_F(StartupTest, AnAccountThatCouldNotBeReadIsAskedForAgainOnReturnToView) {
    bool answering = false;
    qvtest::LoopbackHttp panel([&](const qvtest::HttpRequestSeen& r) {
        // Every path but the account's fails, even once `answering` is set, so the exit-address
        // lookup sent to "/json" gets a 503 throughout.
        if (!answering || !r.path.endsWith("/user/getSubscribe")) return qvtest::HttpAnswer{503, {}, {}};
        return qvtest::HttpAnswer{
            200, {{"Content-Type", "application/json"}}, R"({"data":{"email":"a@b.example","plan_id":3}})"};
    });
    // Counts the account requests alone, as the exit-address lookups reach the same server and
    // would blur the number.
    const auto reads = [&panel] {
        qsizetype n = 0;
        for (const qvtest::HttpRequestSeen& r : panel.requests())
            n += r.path.endsWith("/user/getSubscribe");
        return n;
    };
    // The exit-address check that comes back with the window asks the same loopback server, and fails.
    struct Lookups {
        explicit Lookups(const QString& url) {
            Request::instance().setExitAddressServices(
                {{url + QStringLiteral("/json"), IpInfo::fromIpCountryCodeJson}});
        }
        ~Lookups() { Request::instance().setExitAddressServices(Request::defaultExitAddressServices()); }
    } lookups(panel.url());
    // The token has to be stored before the sign-in is restored; it is what makes the client ask
    // for the account at all.
    credentials.setValue(kZentorraAuthTokenKey, QStringLiteral("zt-token"));
    GlobalState& g = make();
    qvtest::run(g.init(6));
    g.setShell(&shell);
    ZentorraApiSettings settings;
    // Captures a copy of the address, so the function does not depend on `panel` itself.
    settings.hosts = [origin = panel.url()] { return QStringList{origin}; };
    // The API is swapped for one that talks to the loopback server before restored() runs, so that
    // the restore asks this server.
    state().notifier(zentorraApiProvider).setValue(std::make_shared<ZentorraApi>(settings));
    qvtest::run(state().notifier(zentorraAuthProvider).restored());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state().read(zentorraAuthProvider).unreachable; }));
    const qsizetype asked = reads();

    answering = true;
    g.setInBackground(true);
    EXPECT_EQ(reads(), asked);
    g.setInBackground(false);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state().read(zentorraAuthProvider).unreachable; }));
    EXPECT_GT(reads(), asked);
    const ZentorraAuthState s = state().read(zentorraAuthProvider);
    EXPECT_EQ(s.status, ZentorraAuthStatus::loggedIn);
    ASSERT_TRUE(s.user);
    EXPECT_EQ(s.user->email, QString("a@b.example"));
}

// An excluded Wi-Fi network suspends the running connection: the core's listener closes and opens again when
// the machine leaves that network, each time followed by an exit-address check. Leaving it just before a
// disconnect opens nothing once the quiet time is over.
TEST_F(StartupTest, AnExcludedWifiNetworkClosesTheListenerWhileConnectedAndLeavingItOpensItAgain) {
    const Profile profile = storeProfile();
    const int mixedPort = qvtest::freePort();
    Config config;
    // storeProfile() has already saved a configuration with this id; the one built here replaces
    // it and has to name the profile again.
    config.currentProfileId = profile.id.value();
    config.networkProps.systemProxy = true;
    // Stays off because a stored configuration makes this no first run, which would turn tun on.
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = mixedPort;
    config.excludeSSIDs = {QStringLiteral("Cafe")};
    storeConfig(config);
    GlobalState& g = make();
    qvtest::run(g.init(6));
    g.setShell(&shell);
    qvtest::run(g.attach());
    qvtest::run(g.ports().updateStatus(true, false));
    ASSERT_TRUE(qvtest::waitUntil([&] { return state().read(isStartProvider); }, 10000));
    // Tries a real connection with a new socket on every call, so it reports the core's listener
    // itself and not what the client believes about it.
    const auto listening = [mixedPort] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(mixedPort));
        return socket.waitForConnected(1000);
    };
    ASSERT_TRUE(qvtest::waitUntil(listening, 5000));

    // checkIpNumProvider is a counter that moves with each requested check. The baseline is taken
    // anew before each change of network, so one change cannot be credited with the check of
    // another.
    int checks = state().read(checkIpNumProvider);
    state().notifier(currentSSIDProvider).setValue(QStringLiteral("Cafe"));
    // The suspension shows in the state at once; the listener closes only later, so that is waited
    // for.
    EXPECT_TRUE(state().read(suspendProvider));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !listening(); }, 5000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return state().read(checkIpNumProvider) > checks; }, 3000));

    checks = state().read(checkIpNumProvider);
    state().notifier(currentSSIDProvider).setValue(QStringLiteral("Home"));
    ASSERT_TRUE(qvtest::waitUntil(listening, 5000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return state().read(checkIpNumProvider) > checks; }, 3000));

    state().notifier(currentSSIDProvider).setValue(QStringLiteral("Cafe"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !listening(); }, 5000));
    state().notifier(currentSSIDProvider).setValue(QStringLiteral("Home"));
    // Makes sure the reopening is still waiting when the disconnect comes. Had it already run, the
    // rest would not test that order of events.
    ASSERT_TRUE(debouncer().isPending(FunctionTag::suspend));
    qvtest::run(g.ports().updateStatus(false, false));
    ASSERT_FALSE(state().read(isStartProvider));
    // Only after the delayed call is over can it be told whether it opened anything. The next line
    // then watches the port for the full 1500 ms, as a listener that stays closed never ends the
    // wait early.
    ASSERT_TRUE(qvtest::waitUntil([] { return !debouncer().isPending(FunctionTag::suspend); }, 3000));
    EXPECT_FALSE(qvtest::waitUntil(listening, 1500)) << "the disconnected core's listener stays closed";
}
