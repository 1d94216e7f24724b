#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "providers/action_fakes.h"
#include "providers/ports/profiles_port.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "storage/file.h"
#include "support/refused_writes.h"

#include <QFile>
#include <QUrl>

#include <csignal>
#include <sys/resource.h>

using namespace qv;

namespace {

class ProfilesActionTest : public ::testing::Test {
protected:
    qvtest::ActionHome h;
    ProfilesAction& action() { return h.container->notifier(profilesActionProvider); }
    std::optional<qint64> current() { return h.container->read(currentProfileIdProvider); }
    QList<Profile> profiles() { return h.container->read(profilesProvider); }
    // The stored list once it holds `count` profiles (each write is read back after it is done), or as it
    // stands when it does not come to.
    QList<Profile> stored(qsizetype count) {
        auto now = [&] { return h.container->read(profilesStreamProvider).valueOr({}); };
        qvtest::waitUntil([&] { return now().size() == count; });
        return now();
    }
    Profile local(const QString& label) {
        Profile p = Profile::normal(label);
        p.autoUpdate = false;
        return p;
    }
    // Keeps the profiles list alive as the screens do.
    Subscription watch = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
};

} // namespace

TEST_F(ProfilesActionTest, TheFirstProfileBecomesCurrentAndALaterOneDoesNot) {
    const Profile first = local("first"), second = local("second");
    h.await(action().putProfile(first));
    EXPECT_EQ(current(), std::optional<qint64>(first.id.value()));
    h.await(action().putProfile(second));
    EXPECT_EQ(current(), std::optional<qint64>(first.id.value()));
    EXPECT_EQ(stored(2).size(), 2);
}

TEST_F(ProfilesActionTest, DeletingTheCurrentProfileMovesToTheFirstLeftOrStopsTheConnection) {
    const Profile a = local("a"), b = local("b");
    h.await(action().putProfile(a));
    h.await(action().putProfile(b));
    safeWriteAsString(h.services->paths.getProfilePath(a.id), "x");
    safeWriteAsString(h.services->paths.getProvidersDirPath(a.id) + "/p.yaml", "x");
    const ProfileId firstLeft = profiles().first().id == a.id ? profiles()[1].id : profiles().first().id;

    h.await(action().deleteProfile(a.id));
    EXPECT_EQ(current(), std::optional<qint64>(firstLeft.value()));
    EXPECT_TRUE(qvtest::waitUntil([&] {
        return !QFile::exists(h.services->paths.getProfilePath(a.id)) &&
               !QFile::exists(h.services->paths.getProvidersDirPath(a.id));
    }));
    EXPECT_TRUE(h.connection.statuses.isEmpty());

    h.await(action().deleteProfile(b.id));
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(h.connection.statuses, QList<bool>{false});
}

TEST_F(ProfilesActionTest, AddingFromAUrlDownloadsValidatesAndStores) {
    h.await(action().addProfileFormURL(h.subscriptionUrl("/a")));
    ASSERT_EQ(profiles().size(), 1);
    EXPECT_EQ(h.fetched, QStringList{h.subscriptionUrl("/a")});
    // The profiles page is no page of the navigation (the tools hub opens it): the page shown stays.
    EXPECT_EQ(h.container->read(currentPageLabelProvider), PageLabel::dashboard);
    EXPECT_TRUE(h.shell.calls.contains("firstRoute"));
    QFile f(h.services->paths.getProfilePath(profiles().first().id));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), h.body);

    // A rejected download stores nothing; the runner reports it.
    h.core.verdict = QStringLiteral("bad yaml");
    h.await(action().addProfileFormURL(h.subscriptionUrl("/b")));
    EXPECT_EQ(profiles().size(), 1);
}

TEST_F(ProfilesActionTest, AutomaticUpdateTakesDueProfilesWithAUrlAndSurvivesFailures) {
    auto make = [&](const QString& label, const QString& url, std::optional<qint64> updatedAgoHours) {
        Profile p = Profile::normal(label, url);
        if (updatedAgoHours)
            p.lastUpdateDate =
                DateTime::fromMicros(Clock::instance().nowMicros() - *updatedAgoHours * 3'600'000'000LL);
        return p;
    };
    const Profile never = make("never", h.subscriptionUrl("/never"), std::nullopt);
    const Profile fresh = make("fresh", h.subscriptionUrl("/fresh"), 1);
    const Profile stale = make("stale", h.subscriptionUrl("/stale"), 25);
    const Profile noUrl = make("no url", "", std::nullopt);
    Profile off = make("off", h.subscriptionUrl("/off"), std::nullopt);
    off.autoUpdate = false;
    for (const Profile& p : {never, fresh, stale, noUrl, off})
        h.await(action().putProfile(p));

    h.fetchError = true; // every download fails: each is logged, the next still follows
    h.await(action().autoUpdateProfiles());
    h.fetched.sort();
    EXPECT_EQ(h.fetched, (QStringList{h.subscriptionUrl("/never"), h.subscriptionUrl("/stale")}));

    h.fetchError = false;
    h.fetched.clear();
    h.await(action().autoUpdateProfiles());
    EXPECT_EQ(h.fetched.size(), 2);
    // The current profile is applied again after an update.
    EXPECT_GE(h.connection.debouncedApplies, 1);
    EXPECT_FALSE(h.container->read(isUpdatingProvider(never.updatingKey())));
}

TEST_F(ProfilesActionTest, ServiceProfilesAreRefreshedOverTheServiceAndAppliedAtOnce) {
    h.services->isServiceProfile = [](const Profile& p) {
        return QUrl(p.url.trimmed()).host() == "panel.example";
    };
    int fetches = 0;
    h.services->fetchServiceSubscription = [&](Profile) -> QCoro::Task<std::optional<ServiceSubscription>> {
        ++fetches;
        co_return ServiceSubscription{"proxies: [] # service\n", "https://mirror.example/sub"};
    };
    const Profile p = Profile::normal("service", " https://panel.example/sub ");
    h.await(action().putProfile(p));
    h.await(action().autoUpdateProfiles());
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(h.fetched.isEmpty());
    EXPECT_EQ(h.connection.applies, 1);
    EXPECT_EQ(h.connection.debouncedApplies, 0);
    EXPECT_EQ(profiles().first().url, "https://mirror.example/sub");

    h.services->fetchServiceSubscription = [](Profile) -> QCoro::Task<std::optional<ServiceSubscription>> {
        co_return std::nullopt;
    };
    EXPECT_FALSE(h.await(action().refreshZentorraProfile(profiles().first(), true)));
    EXPECT_FALSE(h.container->read(isUpdatingProvider(p.updatingKey())));
}

TEST_F(ProfilesActionTest, ChoosingTheSelectedProxyAgainWritesNothing) {
    const Profile p = local("p");
    h.await(action().putProfile(p));
    action().updateCurrentSelectedMap("G", "A");
    ASSERT_EQ(h.container->read(currentProfileProvider)->selectedMap.value("G"), "A");
    const QList<Profile> before = profiles();
    action().updateCurrentSelectedMap("G", "A");
    EXPECT_TRUE(profiles().isSharedWith(before));
}

TEST(ProfileExportFileName, TheLabelIsReducedToABaseNameWithTheYamlSuffixOnlyWhereMissing) {
    Profile p = Profile::normal();
    const QString id = p.id.toString();
    const std::pair<QString, QString> cases[] = {
        {"Home", "Home.yaml"},
        {"home.yaml", "home.yaml"},
        {"Home.YML", "Home.YML"},
        {"../../etc/passwd", "passwd.yaml"},
        {"C:\\Users\\me\\sub.yaml", "sub.yaml"},
        {"dir/", id + ".yaml"},
        {"..", id + ".yaml"},
        {"   ", id + ".yaml"},
        {".hidden", "hidden.yaml"},
        {"a:b*c?.yaml", "a_b_c_.yaml"},
        {"name. ", "name.yaml"},
    };
    for (const auto& [label, expected] : cases) {
        p.label = label;
        EXPECT_EQ(profileExportFileName(p), expected) << label.toStdString();
    }
}

TEST_F(ProfilesActionTest, AForeignSubscriptionIsRefreshedFromItsOwnUrlAndTheServiceOnlyGetsItsOwn) {
    h.services->isServiceProfile = [](const Profile& p) {
        return QUrl(p.url.trimmed()).host() == "panel.example";
    };
    QList<Profile> askedService;
    h.services->fetchServiceSubscription = [&](Profile p) -> QCoro::Task<std::optional<ServiceSubscription>> {
        askedService << p;
        co_return ServiceSubscription{"proxies: []\n", p.url};
    };
    const Profile foreign = Profile::normal("foreign", h.subscriptionUrl("/secret/path?token=abc"));
    const Profile own = Profile::normal("service", "https://panel.example/sub");
    h.await(action().putProfile(foreign));
    h.await(action().putProfile(own));

    EXPECT_TRUE(h.await(action().refreshProfile(foreign, true)));
    EXPECT_EQ(h.fetched, QStringList{foreign.url});
    EXPECT_TRUE(askedService.isEmpty());
    EXPECT_TRUE(h.await(action().refreshProfile(own, true)));
    ASSERT_EQ(askedService.size(), 1);
    EXPECT_EQ(askedService.first().url, own.url);
    EXPECT_EQ(h.fetched.size(), 1);

    // A failed download of the foreign one is false, and its flag is down again.
    h.fetchError = true;
    EXPECT_FALSE(h.await(action().refreshProfile(foreign, true)));
    EXPECT_FALSE(h.container->read(isUpdatingProvider(foreign.updatingKey())));
}

TEST_F(ProfilesActionTest, UpdatingAllSkipsFilesAndListsEachFailureWithTheErrorsOwnText) {
    const Profile a = Profile::normal("a", h.subscriptionUrl("/a"));
    const Profile b = Profile::normal("  ", h.subscriptionUrl("/b"));
    const Profile file = local("file");
    for (const Profile& p : {a, b, file})
        h.await(action().putProfile(p));
    h.failing = {b.url};
    const QList<UpdatingMessage> messages = h.await(action().updateProfiles(profiles()));
    h.fetched.sort();
    EXPECT_EQ(h.fetched, (QStringList{a.url, b.url}));
    // The blank label is listed under the id.
    EXPECT_EQ(messages, (QList<UpdatingMessage>{{b.id.toString(), "Bad response: HTTP 503"}}));
}

// A URL profile whose file was saved by hand keeps it through the update of all while its auto update is
// off; with auto update on, or once a download of its own has replaced the file, it is updated again.
TEST_F(ProfilesActionTest, UpdatingAllLeavesAHandEditedProfileWhoseAutoUpdateIsOff) {
    Profile kept = Profile::normal("kept", h.subscriptionUrl("/kept"));
    kept.autoUpdate = false;
    const Profile on = Profile::normal("on", h.subscriptionUrl("/on"));
    Profile off = Profile::normal("off", h.subscriptionUrl("/off")); // off, but never edited
    off.autoUpdate = false;
    for (const Profile& p : {kept, on, off})
        h.await(action().putProfile(p));
    ClientProfilesPort port(*h.container, nullptr);
    const QByteArray mine = "proxies: [] # mine\n";
    for (const Profile& p : {kept, on})
        h.await(port.saveProfileWithFile(p, mine));
    const auto fileOf = [&](const Profile& p) {
        QFile f(h.services->paths.getProfilePath(p.id));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QList<UpdatingMessage> messages = h.await(action().updateProfiles(profiles()));
    h.fetched.sort();
    EXPECT_EQ(h.fetched, (QStringList{off.url, on.url}));
    EXPECT_EQ(messages, (QList<UpdatingMessage>{{"kept", currentAppLocalizations().profileEditsKept()}}));
    EXPECT_EQ(fileOf(kept), mine);
    EXPECT_EQ(fileOf(on), h.body);

    // The card's own refresh takes the server's copy; from then on the profile is updated with the others.
    EXPECT_TRUE(h.await(action().refreshProfile(kept)));
    EXPECT_EQ(fileOf(kept), h.body);
    h.fetched.clear();
    messages = h.await(action().updateProfiles(profiles()));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(h.fetched.contains(kept.url));
}

namespace {

// While it lives, files of the process cannot grow past cap bytes, as on a disk that is full; a write past it
// fails instead of ending the process.
class ProfilesActionFileCap {
public:
    explicit ProfilesActionFileCap(rlim_t cap) {
        getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = before_;
        capped.rlim_cur = cap;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~ProfilesActionFileCap() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
};

} // namespace

// A record the database refuses puts the hand-edited flag and the file back, and its refusal is what the
// caller is told, also when the old file cannot be written again (that failure is a line of its own).
TEST_F(ProfilesActionTest, ARefusedRecordPutsTheFlagAndFileBackAndTheRefusalIsWhatIsTold) {
    for (const bool fileComesBack : {true, false}) {
        Profile p = Profile::normal("p", h.subscriptionUrl("/p"));
        p.autoUpdate = false;
        h.await(action().putProfile(p));
        const QString path = h.services->paths.getProfilePath(p.id);
        const QByteArray old(256 * 1024, '#'); // larger than the cap below, so it cannot be written again
        safeWriteAsBytes(path, old);
        ASSERT_FALSE(action().isHandEdited(p.id));
        ClientProfilesPort port(*h.container, nullptr);
        qvtest::RefusedWrites refused(h.home.file("database.sqlite"), {"profiles"});
        std::optional<ProfilesActionFileCap> cap;
        if (!fileComesBack) cap.emplace(64 * 1024);
        p.label = "renamed";
        QString told;
        try {
            h.await(port.saveProfileWithFile(p, "proxies: [] # mine\n"));
        } catch (const std::exception& e) {
            told = QString::fromUtf8(e.what());
        }
        cap.reset();
        EXPECT_TRUE(told.contains("the disk is full")) << told.toStdString();
        EXPECT_FALSE(action().isHandEdited(p.id)) << fileComesBack;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (fileComesBack) {
            EXPECT_EQ(file.readAll(), old);
            EXPECT_TRUE(refused.linesWith("putting back").isEmpty());
        } else {
            EXPECT_EQ(refused.linesWith("putting back " + path + " failed").size(), 1);
        }
    }
}
