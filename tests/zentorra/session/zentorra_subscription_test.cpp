#include "database/storage_notifiers.h"
#include "providers/action_fakes.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/config_state.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_device_id.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/fake_panel.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QUrlQuery>

using namespace qv;
using zttest::FakePanel;
using zttest::Json;
using zttest::PanelAnswer;
using zttest::PanelRequest;

namespace {

constexpr char kSubscriptionToken[] = "tok-subscription-0123456789";

// The panels are the origins of the environment, so their loopback host counts as the service's own.
class ZentorraImportTest : public ::testing::Test {
protected:
    qvtest::ActionHome h;
    bool hasPlan = true;
    QByteArray content = "proxies: []\n";
    int subscribeCalls = 0;
    QList<PanelRequest> downloads;
    FakePanel first{[this](const PanelRequest& r) { return answer(r); }};
    FakePanel second{[this](const PanelRequest& r) { return answer(r); }};
    Subscription keepProfiles = h.container->listen(profilesProvider, [](const QList<Profile>&) {});

    ZentorraImportTest() {
        qputenv(kZentorraOriginsEnv, (first.origin() + "," + second.origin()).toUtf8());
        reloadZentorraBuiltInOrigins();
        setZentorraDeviceSources({[this] { return h.preferences.store(); },
                                  [] { return QList<std::optional<QString>>{QString("TEST-PC")}; },
                                  [] { return QString("1.4.2"); }});
        ZentorraApiSettings s;
        s.connectTimeoutMs = 2'000;
        s.receiveTimeoutMs = 2'000;
        h.container->notifier(zentorraApiProvider).setValue(std::make_shared<ZentorraApi>(s));
    }
    ~ZentorraImportTest() override {
        setZentorraDeviceSources({});
        qunsetenv(kZentorraOriginsEnv);
        reloadZentorraBuiltInOrigins();
    }

    PanelAnswer answer(const PanelRequest& r) {
        if (r.path() == "/api/v1/user/getSubscribe") {
            ++subscribeCalls;
            Json data = {{"subscribe_url", "https://foreign.example/api/v1/client/subscribe?token=abc&_t=5"},
                         {"email", "a@b.example"}};
            if (hasPlan) data["plan_id"] = 1;
            return PanelAnswer::data(data);
        }
        if (r.path() == "/api/v1/client/subscribe") {
            downloads << r;
            return PanelAnswer{200, "text/yaml", content};
        }
        return PanelAnswer::json(404, Json::object());
    }
    ZentorraAuthNotifier& auth() { return h.container->notifier(zentorraAuthProvider); }
    void signIn() {
        qvtest::run(auth().restored());
        ASSERT_TRUE(qvtest::run(auth().loginWithToken(kSubscriptionToken)));
        subscribeCalls = 0;
    }
    QList<Profile> profiles() { return h.container->read(profilesProvider); }
    QList<Profile> serviceProfiles() {
        QList<Profile> out;
        for (const Profile& p : profiles())
            if (isZentorraProfile(p)) out << p;
        return out;
    }
    Profile put(const QString& label, const QString& url) {
        Profile p = Profile::normal(label, url);
        qvtest::run(h.container->notifier(profilesActionProvider).putProfile(p));
        return p;
    }
    bool importing() { return h.container->read(zentorraImportingProvider); }
    bool failed() { return h.container->read(zentorraImportFailedProvider); }
};

} // namespace

TEST_F(ZentorraImportTest, TheSubscriptionBecomesTheOneCurrentServiceProfile) {
    signIn();
    const Profile foreign = put("mine", "https://other.example/sub");
    const Profile older = put("old", "https://sub.zentorra.com/s/old");

    EXPECT_TRUE(qvtest::run(importZentorraSubscription(*h.container)));
    EXPECT_FALSE(importing());
    EXPECT_FALSE(failed());
    const QList<Profile> service = serviceProfiles();
    ASSERT_EQ(service.size(), 1);
    const Profile& p = service.first();
    EXPECT_NE(p.id, older.id);
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional<qint64>(p.id.value()));
    EXPECT_EQ(p.label, "Zentorra Residential IP");
    EXPECT_EQ(p.autoUpdateDuration, std::chrono::duration_cast<Duration>(std::chrono::seconds(3600)));
    EXPECT_TRUE(p.autoUpdate);
    EXPECT_TRUE(p.lastUpdateDate);
    const QUrl url(p.url);
    EXPECT_EQ(url.host(), "127.0.0.1");
    EXPECT_EQ(url.port(), QUrl(first.origin()).port());
    EXPECT_EQ(url.path(), "/api/v1/client/subscribe");
    EXPECT_EQ(QUrlQuery(url).queryItemValue("token"), "abc");
    EXPECT_FALSE(QUrlQuery(url).hasQueryItem("_t"));
    bool foreignKept = false;
    for (const Profile& q : profiles())
        foreignKept |= q.id == foreign.id;
    EXPECT_TRUE(foreignKept);

    QFile file(h.services->paths.getProfilePath(p.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);

    // The device header went with the download, and the marker ties the profile to this sign-in.
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(downloads.first().headers.value("x-ob-device").startsWith("v1;"));
    EXPECT_TRUE(downloads.first().headers.value("x-ob-device").endsWith(";windows;TEST-PC;1.4.2"));
    EXPECT_FALSE(downloads.first().headers.contains("authorization"));
    EXPECT_EQ(h.credentials.value(kZentorraProfileOwnerKey), QString(kSubscriptionToken));
    EXPECT_TRUE(qvtest::run(zentorraProfileOwnedByCurrentToken(*h.container)));
}

TEST_F(ZentorraImportTest, CallsWhileOneRunsShareItsResult) {
    signIn();
    auto a = importZentorraSubscription(*h.container);
    auto b = importZentorraSubscription(*h.container);
    EXPECT_TRUE(importing());
    EXPECT_TRUE(qvtest::run(std::move(a)));
    EXPECT_TRUE(qvtest::run(std::move(b)));
    EXPECT_EQ(downloads.size(), 1);
    EXPECT_EQ(serviceProfiles().size(), 1);
}

TEST_F(ZentorraImportTest, WithoutAPlanTheUserIsReloadedOnceAndNothingIsFetched) {
    hasPlan = false;
    signIn();
    EXPECT_FALSE(qvtest::run(importZentorraSubscription(*h.container)));
    EXPECT_EQ(subscribeCalls, 1);
    EXPECT_TRUE(downloads.isEmpty());
    EXPECT_FALSE(failed());
    EXPECT_FALSE(importing());
}

TEST_F(ZentorraImportTest, FailuresLeaveTheProfilesAlone) {
    signIn();
    const Profile older = put("old", "https://sub.zentorra.com/s/old");

    content.clear(); // every host answers nothing
    EXPECT_FALSE(qvtest::run(importZentorraSubscription(*h.container)));
    EXPECT_TRUE(failed());
    EXPECT_EQ(downloads.size(), 2);
    ASSERT_EQ(serviceProfiles().size(), 1);
    EXPECT_EQ(serviceProfiles().first().id, older.id);

    content = "proxies: [\n";
    h.core.verdict = QStringLiteral("yaml: line 1: did not find expected node content");
    EXPECT_FALSE(qvtest::run(importZentorraSubscription(*h.container)));
    EXPECT_FALSE(failed()); // refused content is no failed download
    ASSERT_EQ(serviceProfiles().size(), 1);
    EXPECT_EQ(serviceProfiles().first().id, older.id);
    EXPECT_FALSE(h.credentials.value(kZentorraProfileOwnerKey));
}

TEST_F(ZentorraImportTest, SignOutClearsEveryServiceProfileAndTheMarker) {
    signIn();
    put("plain http", "http://zentorra.com/s/1");
    put("mirror", "https://x.zentorra.xyz/s/2");
    const Profile empty = put("empty", "");
    const Profile foreign = put("foreign", "https://other.example/s");
    ASSERT_TRUE(qvtest::run(importZentorraSubscription(*h.container)));
    ASSERT_TRUE(h.credentials.value(kZentorraProfileOwnerKey));

    qvtest::run(clearZentorraProfiles(*h.container));
    EXPECT_TRUE(serviceProfiles().isEmpty());
    QList<ProfileId> left;
    for (const Profile& p : profiles())
        left << p.id;
    EXPECT_EQ(left.size(), 2);
    EXPECT_TRUE(left.contains(empty.id));
    EXPECT_TRUE(left.contains(foreign.id));
    EXPECT_FALSE(h.credentials.value(kZentorraProfileOwnerKey));
    EXPECT_FALSE(qvtest::run(zentorraProfileOwnedByCurrentToken(*h.container)));
}

TEST_F(ZentorraImportTest, OnceAttachedServiceProfilesAreRefreshedOverThePanels) {
    attachZentorraServices(*h.services, *h.container);
    const Profile p = put("service", "https://sub.zentorra.com/api/v1/client/subscribe?token=abc");
    EXPECT_TRUE(h.services->isServiceProfile(p));
    EXPECT_FALSE(h.services->isServiceProfile(
        Profile::normal(QStringLiteral("other"), QStringLiteral("https://other.example/s"))));
    EXPECT_TRUE(qvtest::run(h.container->notifier(profilesActionProvider).refreshZentorraProfile(p)));
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(downloads.first().headers.contains("x-ob-device"));
    std::optional<Profile> refreshed;
    for (const Profile& q : profiles())
        if (q.id == p.id) refreshed = q;
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(QUrl(refreshed->url).host(), "127.0.0.1");
}
