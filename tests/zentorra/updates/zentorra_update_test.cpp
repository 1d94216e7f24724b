// The update check against the stand-in service over its HTTPS origins: the manifest, its vetting and the
// remote values it carries.

#include "models/print.h"
#include "providers/action_fakes.h"
#include "providers/shell/common_actions.h"
#include "storage/preferences_store.h"
#include "support/stand_in_service.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/client/zentorra_remote_config.h"
#include "zentorra/updates/zentorra_update_check.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using namespace qv;

namespace {

using SJson = qvtest::StandInService::Json;

class ZentorraUpdateCheckTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<qvtest::StandInService> service;

    static void SetUpTestSuite() {
        service = std::make_unique<qvtest::StandInService>();
        if (!service->start()) return;
        service->applyClientEnv();
        reloadZentorraBuiltInOrigins();
    }
    static void TearDownTestSuite() {
        service.reset();
        reloadZentorraBuiltInOrigins();
    }

    qvtest::TempHome home;
    std::unique_ptr<PreferencesStore> store = PreferencesStore::open(home.file("shared_preferences.json"));
    std::unique_ptr<ZentorraApi> api;
    QStringList logged;

    void SetUp() override {
        ASSERT_TRUE(service && service->running()) << (service ? service->error().toStdString() : "");
        service->control("POST", "/control/reset");
        service->clearRequests();
        setZentorraRemoteConfigStore([this] { return store.get(); });
        ZentorraApiSettings s;
        s.connectTimeoutMs = 3'000;
        s.receiveTimeoutMs = 5'000;
        api = std::make_unique<ZentorraApi>(s);
        commonPrint().attach([this](const Log& entry) {
            if (entry.logLevel == LogLevel::warning)
                logged << QString(entry.payload).remove(QRegularExpression("^\\[APP\\] "));
        });
    }
    void TearDown() override {
        commonPrint().detach();
        setZentorraRemoteConfigStore({});
    }

    std::optional<Json> check(const QString& running = "1.4.2") {
        return qvtest::run(checkZentorraUpdate(api->transport(), running));
    }
    void setWindows(const SJson& changes) {
        SJson entry = manifestWindows();
        entry.update(changes);
        service->control("POST", "/control/manifest", {{"platforms", {{"windows", entry}}}});
    }
    static SJson manifestWindows() {
        const SJson m = service->control("POST", "/control/manifest", SJson::object());
        return m["platforms"]["windows"];
    }
    QStringList manifestOrigins() {
        QStringList out;
        for (const auto& r : service->requests())
            if (r.value("path", "") == "/downloads/version.json" && r.value("status", 0) == 200)
                out << QString::fromStdString(r.value("origin", ""));
        return out;
    }
};

} // namespace

TEST_F(ZentorraUpdateCheckTest, ANewerVersionIsOfferedWithItsVettedDownloadAndTheRemoteValuesApplied) {
    service->control("POST", "/control/manifest",
                     {{"invite_base", "https://zentorra.net/inv/"},
                      {"panel_hosts", {"https://p1.zentorra.com"}},
                      {"app_config", {{"seq", 7}, {"links", {{"official_site", "https://zentorra.com/"}}}}}});
    const SJson windows = manifestWindows();
    const std::optional<Json> got = check();
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["tag_name"], "v99.0.0");
    EXPECT_EQ((*got)["body"], windows["changelog"]);
    EXPECT_EQ((*got)["download_url"], windows["download_url"]);
    EXPECT_EQ((*got)["download_url"].get<std::string>().rfind(service->origin(0).toStdString(), 0), 0u);
    EXPECT_EQ((*got)["sha256"], windows["sha256"]);
    // The remote values came with it, kept where start-up reads them again.
    EXPECT_EQ(zentorraInviteBase(), "https://zentorra.net/inv/");
    EXPECT_EQ(zentorraRemotePanelHosts(), QStringList{"https://p1.zentorra.com"});
    EXPECT_EQ(zentorraAppConfig().seq, 7);
    EXPECT_EQ(zentorraOfficialSiteUrl(), "https://zentorra.com/");
    EXPECT_TRUE(store->getString(QString::fromLatin1(kZentorraAppConfigKey)));
    // One address sufficed: the first origin of the environment.
    EXPECT_EQ(manifestOrigins(), QStringList{service->origin(0)});
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();

    // The same version, or an older one, is no update (asked of the stand-in alone: the remote host is a
    // public name).
    service->control("POST", "/control/manifest", {{"panel_hosts", SJson::array()}});
    setZentorraRemotePanelHosts({});
    EXPECT_EQ(check("99.0.0"), std::nullopt);
    EXPECT_EQ(check("99.0.0+1"), std::nullopt);
}

TEST_F(ZentorraUpdateCheckTest, ADownloadOutsideTheServiceGivesTheRecordWithoutDownload) {
    const SJson windows = manifestWindows();
    const std::string path = "/downloads/quorvel-setup-99.0.0.exe";
    const std::string port = std::to_string(QUrl(service->origin(0)).port());
    const std::string sha = windows["sha256"].get<std::string>();
    std::string upper = sha;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        SJson url;
        SJson sha;
        bool vetted;
        bool builtIn = false; // judged with the build's origins, the environment naming none
    };
    const Case cases[] = {
        {"https://evil.example" + path, sha, false},
        {"https://dl.zentorra.com" + path, sha, true, true},
        {"https://dl.zentorra.com" + path, sha, false}, // the environment names the download origins
        {"https://DL.Zentorra.NET" + path, sha, true, true},
        {"https://dl.zentorra.com:443" + path, sha, false, true},
        {"https://u:p@dl.zentorra.com" + path, sha, false, true},
        {"http://dl.zentorra.com" + path, sha, false, true},
        {"https://panel.zentorra.com" + path, sha, false, true}, // an own host, but no download host
        {"https://127.0.0.1:" + port + path, sha, true},         // an origin of the environment, its port
        {"https://127.0.0.3:" + port + path, sha, true},         // named by it, though no download origin
        {"https://127.0.0.1:" + port + path, sha, false, true},
        {"https://127.0.0.1:1" + path, sha, false},
        {"https://127.0.0.1" + path, sha, false},
        {"https://dl.zentorra.com" + path, "  " + upper + " ", true, true},
        {"https://dl.zentorra.com" + path, sha.substr(1), false, true},
        {"https://dl.zentorra.com" + path, sha + "0", false, true},
        {"https://dl.zentorra.com" + path, nullptr, false, true},
        {"https://dl.zentorra.com" + path, 7, false, true},
        {7, sha, false},
    };
    const QByteArray origins = qgetenv(kZentorraOriginsEnv);
    for (const Case& c : cases) {
        if (c.builtIn) qunsetenv(kZentorraOriginsEnv);
        reloadZentorraBuiltInOrigins();
        const std::optional<VettedUpdateDownload> v = vetUpdateDownload(c.url, c.sha);
        qputenv(kZentorraOriginsEnv, origins);
        reloadZentorraBuiltInOrigins();
        EXPECT_EQ(v.has_value(), c.vetted) << c.url.dump() << " " << c.sha.dump();
        if (v) {
            EXPECT_EQ(v->sha256.toStdString(), sha);
        }
    }

    // Over the service: the newer version is still reported, without a download, and the manual check
    // then opens the download page.
    setWindows({{"download_url", "https://evil.example" + path}});
    const std::optional<Json> got = check();
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["tag_name"], "v99.0.0");
    EXPECT_TRUE((*got)["download_url"].is_null());
    EXPECT_TRUE((*got)["sha256"].is_null());

    qvtest::ActionHome h;
    struct Host final : ShowHost {
        int shown = 0;
        void showNotifier(const QString&, const std::optional<MessageAction>&) override {}
        QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest) override {
            ++shown;
            co_return QVariant(true);
        }
    } host;
    h.global->setShowHost(&host);
    h.services->packageVersion = [] { return std::optional<QString>("1.4.2"); };
    ZentorraApi* client = api.get();
    h.services->checkForUpdate = [client]() -> QCoro::Task<std::optional<Json>> {
        auto checking = checkZentorraUpdate(client->transport(), QStringLiteral("1.4.2"));
        co_return co_await std::move(checking);
    };
    h.await(h.container->notifier(commonActionProvider).manualCheckUpdate());
    EXPECT_EQ(host.shown, 1);
    EXPECT_EQ(h.shell.calls, QStringList{"downloadPage"});

    // With the service's own download the same check opens the sheet with the digest's version.
    service->control("POST", "/control/reset");
    h.shell.calls.clear();
    h.await(h.container->notifier(commonActionProvider).manualCheckUpdate());
    EXPECT_EQ(h.shell.calls,
              QStringList{"updateSheet " + QString::fromStdString(windows["download_url"]) + " 99.0.0"});
    h.global->setShowHost(nullptr);
}

TEST_F(ZentorraUpdateCheckTest, FailingAddressesAreSkippedAndABadManifestIsANetworkError) {
    // The first origin answers 502: its warning, then the second origin's manifest.
    service->setFaults({{"failing_hosts", 1}, {"fail_mode", "502"}});
    const std::optional<Json> got = check();
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["tag_name"], "v99.0.0");
    EXPECT_EQ(logged, QStringList{"checkForUpdate " + service->origin(0) + "/downloads/version.json failed"});
    EXPECT_EQ(manifestOrigins(), (QStringList{service->origin(1)}));

    // Every origin failing: each logs, and the check says the network failed.
    service->setFaults({{"failing_hosts", 3}, {"fail_mode", "refuse"}});
    logged.clear();
    EXPECT_EQ(check(), zentorraUpdateNetError());
    EXPECT_EQ(logged.size(), 3);
    service->setFaults({{"failing_hosts", 0}});

    // A version given as a number cannot be read.
    logged.clear();
    setWindows({{"latest_version", 99}});
    EXPECT_EQ(check(), zentorraUpdateNetError());
    EXPECT_EQ(logged, QStringList{"checkForUpdate failed"});
    setWindows({{"latest_version", "99.x"}});
    EXPECT_EQ(check(), zentorraUpdateNetError());
    setWindows({{"latest_version", ""}});
    EXPECT_EQ(check(), std::nullopt);

    // Without platforms the remote values still apply, and there is no update.
    service->control("POST", "/control/manifest",
                     {{"platforms", nullptr}, {"invite_base", "https://zentorra.com/r2"}});
    EXPECT_EQ(check(), std::nullopt);
    EXPECT_EQ(zentorraInviteBase(), "https://zentorra.com/r2");
}

TEST_F(ZentorraUpdateCheckTest, ManifestAddressesPutRemoteHostsFirstAndAtMostFourBuiltInOnes) {
    const QStringList env = zentorraBuiltInOrigins();
    ASSERT_GE(env.size(), 3);
    QStringList expected;
    for (const QString& origin : env.mid(0, 4))
        expected << origin + "/downloads/version.json";
    EXPECT_EQ(zentorraManifestUrls(), expected);
    setZentorraRemotePanelHosts({"https://p1.zentorra.com", env.at(1)});
    // A remote host that is also built in is tried once, at its first place.
    EXPECT_EQ(zentorraManifestUrls(), (QStringList{"https://p1.zentorra.com/downloads/version.json",
                                                   expected[1], expected[0], expected[2]}));
    EXPECT_EQ(zentorraDownloadOrigins(), env.mid(0, 2));

    // Five origins of the environment: the first four are tried.
    qputenv(kZentorraOriginsEnv, "https://127.0.0.1:1,https://127.0.0.2:1,https://127.0.0.3:1,"
                                 "https://127.0.0.4:1,https://127.0.0.5:1");
    reloadZentorraBuiltInOrigins();
    setZentorraRemotePanelHosts({});
    EXPECT_EQ(zentorraManifestUrls().size(), 4);
    EXPECT_EQ(zentorraManifestUrls().last(), "https://127.0.0.4:1/downloads/version.json");
    // Download origins the environment names outside its origins count for nothing.
    EXPECT_EQ(zentorraDownloadOrigins(), (QStringList{"https://dl.zentorra.com", "https://dl.zentorra.net"}));
    service->applyClientEnv();
    reloadZentorraBuiltInOrigins();
}
