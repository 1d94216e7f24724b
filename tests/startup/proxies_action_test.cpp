// The proxy actions against the stand-in core: a choice stored in the profile reaches the core after the
// quiet time and comes back in the groups, a burst sends only its last choice, connections are closed or
// reset as the setting says, and the groups refresh retries and fails softly.

#include "database/daos.h"
#include "database/storage_notifiers.h"
#include "providers/action_fakes.h"
#include "providers/profiles/profiles_action.h"
#include "providers/proxies/proxies_action.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"

#include "stand_in_core.h"

using namespace qv;

namespace {

// The real core, with a record of what was asked of it; a scripted failure or empty answer replaces the
// groups reply.
struct RecordingCore final : qvtest::CorePortRelay {
    explicit RecordingCore(CoreController& c) : CorePortRelay(c) {}
    QCoro::Task<QList<Group>> getProxiesGroups(QString url, DelayMap delays,
                                               OrderedMap<QString, QString> selected,
                                               ProxiesSortType sort) override {
        // Counted before the scripted outcomes, so attempts that fail or come back empty are
        // counted as well.
        ++groupCalls;
        // The function is a coroutine, so the exception is kept in the task and comes out where
        // the caller awaits it, as a failure of the core would.
        if (!groupsError.isEmpty()) throw std::runtime_error(groupsError.toStdString());
        if (emptyGroups) co_return QList<Group>{};
        auto asking = inner_.getProxiesGroups(url, delays, selected, sort);
        co_return co_await std::move(asking);
    }
    // Not a coroutine, like the two below: the call is noted the moment it is made and the core's
    // own task is handed on. The order of the list is therefore the order of the calls.
    QCoro::Task<QString> changeProxy(ChangeProxyParams params) override {
        calls << "change " + params.groupName + "=" + params.proxyName;
        return inner_.changeProxy(params);
    }
    QCoro::Task<void> closeConnections() override {
        calls << "close";
        return inner_.closeConnections();
    }
    QCoro::Task<void> resetConnections() override {
        calls << "reset";
        return inner_.resetConnections();
    }

    QStringList calls;
    int groupCalls = 0;
    bool emptyGroups = false;
    QString groupsError;
};

// Sets up a real core behind the recording relay, with one stored profile, for each test. The
// relay has to be in the services before an action runs, or its calls would reach no record. The
// application's directories are global, so SetUp points them into the test's own home and TearDown
// clears them.
class ProxiesActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        appPath().setDirs({h.home.path(), {}});
        ASSERT_TRUE(core.startWith(startuptest::kProfileYaml));
        recording = std::make_unique<RecordingCore>(*core.controller);
        h.services->core = recording.get();
        h.container->notifier(proxiesServicesProvider).setValue(std::make_shared<ProxiesServices>());

        profile = Profile::normal(QStringLiteral("p"));
        profile.autoUpdate = false;
        h.await(h.container->notifier(profilesActionProvider).putProfile(profile));
    }
    void TearDown() override { appPath().setDirs({}); }

    ProxiesAction& action() { return h.container->notifier(proxiesActionProvider); }
    Profile current() { return *h.container->read(currentProfileProvider); }
    std::optional<QString> groupNow(const QString& name) {
        for (const Group& g : h.container->read(groupsProvider))
            if (g.name == name) return g.now;
        return std::nullopt;
    }
    void setCloseConnections(bool on) {
        h.container->notifier(appSettingProvider).update([on](AppSettingProps a) {
            a.closeConnections = on;
            return a;
        });
    }

    qvtest::ActionHome h;
    startuptest::StandInCore core;
    std::unique_ptr<RecordingCore> recording;
    Profile profile;
    // Declared after h, so it is destroyed first and never outlives the container it listens to.
    Subscription watch = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
};

} // namespace

TEST_F(ProxiesActionTest, AChoiceIsStoredReachesTheCoreAfterTheQuietTimeAndComesBackInTheGroups) {
    h.await(action().updateGroups());
    ASSERT_EQ(groupNow("Proxy"), std::optional<QString>("hk"));
    // Kept as a baseline, since setting up the profile and the groups may already have moved the
    // counter.
    const int checksBefore = h.container->read(checkIpNumProvider);

    // A burst of choices, as quick taps on the cards give: only the last one is sent.
    for (const char* name : {"jp", "DIRECT", "jp"}) {
        action().updateCurrentSelectedMap("Proxy", name);
        action().changeProxyDebounce("Proxy", name);
    }
    // The choice is stored at once, without the quiet time; only the message to the core is held
    // back.
    EXPECT_EQ(current().selectedMap.value("Proxy"), "jp");
    EXPECT_TRUE(recording->calls.isEmpty()) << "nothing is sent within the quiet time";

    ASSERT_TRUE(qvtest::waitUntil([&] { return groupNow("Proxy") == std::optional<QString>("jp"); }, 5000));
    EXPECT_EQ(core.nowOf("Proxy"), "jp");
    // Three taps gave a single change, and the connections are closed after it, not before, so
    // that new ones use the new proxy.
    EXPECT_EQ(recording->calls, QStringList({"change Proxy=jp", "close"}));
    // One more IP check for the whole burst, not one for each tap.
    EXPECT_EQ(h.container->read(checkIpNumProvider), checksBefore + 1);
    // The choice is in the stored profile, not only in memory.
    const QList<Profile> stored = h.await(db::database().profilesDao().query().get());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().selectedMap.value("Proxy"), "jp");
}

TEST_F(ProxiesActionTest, WithCloseConnectionsOffAChangeResetsThemInstead) {
    setCloseConnections(false);
    // Called directly, without the quiet time, so both calls are on record once the await returns.
    h.await(action().changeProxy("Proxy", "DIRECT"));
    EXPECT_EQ(recording->calls, QStringList({"change Proxy=DIRECT", "reset"}));
    EXPECT_EQ(core.nowOf("Proxy"), "DIRECT");
}

TEST_F(ProxiesActionTest, TheGroupsRefreshRetriesAnEmptyAnswerAndEmptiesTheListOnAFailure) {
    h.await(action().updateGroups());
    ASSERT_FALSE(h.container->read(groupsProvider).isEmpty());

    recording->emptyGroups = true;
    // Set back to 0 so that the count below covers this refresh alone.
    recording->groupCalls = 0;
    h.await(action().updateGroups());
    EXPECT_EQ(recording->groupCalls, ProxiesAction::kGroupsAttempts);
    // When the last attempt is empty too, that answer is accepted and the old groups do not stay
    // on show.
    EXPECT_TRUE(h.container->read(groupsProvider).isEmpty());

    recording->emptyGroups = false;
    h.await(action().updateGroups());
    // The list must be filled again first; otherwise the empty list at the end could be left over
    // from the empty answers.
    ASSERT_FALSE(h.container->read(groupsProvider).isEmpty());
    recording->groupsError = "pipe closed";
    // The caller sees no exception from a failed refresh, just an empty list.
    EXPECT_NO_THROW(h.await(action().updateGroups()));
    EXPECT_TRUE(h.container->read(groupsProvider).isEmpty());
}

TEST_F(ProxiesActionTest, TheShownGroupIsWrittenOnlyWhenItChangesTheUnfoldedGroupsAlways) {
    int writes = 0;
    Subscription counting = h.container->listen(profilesProvider, [&](const QList<Profile>&) { ++writes; });
    action().updateCurrentGroupName("Proxy");
    EXPECT_EQ(current().currentGroupName, std::optional<QString>("Proxy"));
    // Compared with the count after the first call and not with a fixed number, as one change may
    // notify listeners more than once.
    const int afterFirst = writes;
    action().updateCurrentGroupName("Proxy");
    EXPECT_EQ(writes, afterFirst);

    action().updateCurrentUnfoldSet(OrderedSet<QString>{"Proxy"});
    EXPECT_EQ(current().unfoldSet, OrderedSet<QString>{"Proxy"});
    // The provider has the new values at once, but the database is written later, so it is polled
    // until both fields have arrived.
    EXPECT_TRUE(qvtest::waitUntil([&] {
        const QList<Profile> stored = h.await(db::database().profilesDao().query().get());
        return stored.size() == 1 && stored.first().currentGroupName == std::optional<QString>("Proxy") &&
               stored.first().unfoldSet == OrderedSet<QString>{"Proxy"};
    }));
}

TEST_F(ProxiesActionTest, AProviderTheCoreRefusesGivesItsMessageAndClearsTheFlag) {
    ExternalProvider ghost;
    ghost.name = "ghost";
    Subscription keep = h.container->listen(isUpdatingProvider(ghost.updatingKey()), [](bool) {});
    // Raised by hand beforehand, so finding it false afterwards shows that the action clears it on
    // a failure too.
    h.container->notifier(isUpdatingProvider(ghost.updatingKey())).setValue(true);
    // The refusal comes back as a message instead of an exception, so text here means the update
    // failed.
    EXPECT_FALSE(h.await(action().updateProvider(ghost)).isEmpty());
    EXPECT_FALSE(h.container->read(isUpdatingProvider(ghost.updatingKey())));
}
