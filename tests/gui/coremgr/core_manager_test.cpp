// The core manager on a fake clock: crash recovery and its limit, the notices, the log filter, delays and
// loaded providers, and the core's settings kept in step.

#include "manager/core_manager.h"

#include "l10n/app_localizations.h"
#include "models/print.h"
#include "providers/action_fakes.h"
#include "providers/proxies/delay_test.h"
#include "providers/setup/config_apply_action.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/transport_action.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "support/run_task.h"

#include <QUrl>

#include "support/core_port_stub.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Counts the calls the manager makes to the core. The provider it returns is empty until a test
// sets one.
struct FakeManagerCore final : qvtest::CorePortStub {
    int shutdowns = 0, startLogs = 0;
    QStringList fetched;
    std::optional<ExternalProvider> provider;
    QCoro::Task<bool> shutdown(bool) override {
        ++shutdowns;
        co_return true;
    }
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name) override {
        fetched << name;
        co_return provider;
    }
    void startLog() override { ++startLogs; }
};

// Plays all three sides of the connection that the manager drives, so one object sees the calls
// for crashes, for setups and for settings. It changes the state just as far as the tests need it.
struct FakeManagerConnection final : SetupCrashSteps, SetupReapplySteps, SetupConfigUpdateSteps {
    explicit FakeManagerConnection(StateContainer& state) : state(state) {}
    StateContainer& state;
    int recoveries = 0, stops = 0, fullSetups = 0;
    // Holds one entry for each update: nothing when the mode stayed the same, the old mode when it
    // changed.
    QList<std::optional<Mode>> updates;
    QCoro::Task<void> recoverAfterCoreCrash() override {
        ++recoveries;
        // Puts the core back to connected, as a restart that worked leaves it.
        state.notifier(coreStatusProvider).setValue(CoreStatus::connected);
        co_return;
    }
    void stopWithoutCore() override {
        ++stops;
        // Clearing the run time is what marks the connection as off in these tests.
        state.notifier(runTimeProvider).setValue(std::nullopt);
    }
    void fullSetup() override { ++fullSetups; }
    void reapplyRulesSoon() override {}
    void autoApplyProfile() override {}
    void updateConfigDebounce(std::optional<Mode> oldMode) override { updates << oldMode; }
};

struct RecordingHost final : ShowHost {
    QStringList notices;
    QList<DialogRequest> dialogs;
    void showNotifier(const QString& text, const std::optional<MessageAction>&) override { notices << text; }
    QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest request) override {
        dialogs << request;
        // Ends each dialog at once without a choice, so that a crash or log test does not hang on
        // it.
        co_return std::nullopt;
    }
};

// The delay engine needs a probe to be built. The tests here send their delays as core events
// instead, so its -1 is not what they look for.
struct ZeroProbe final : DelayProbe {
    QCoro::Task<Delay> getDelay(QString url, QString name) override { co_return Delay{name, url, -1}; }
};

Json logEvent(LogLevel level, const QString& payload) {
    // Indexed by the number of the level, so the order of the names must follow that of the
    // LogLevel enumeration.
    static const char* names[] = {"debug", "info", "warning", "error", "silent"};
    return Json{{"LogLevel", names[static_cast<int>(level)]},
                {"Payload", payload.toStdString()},
                {"dateTime", "2024-01-01 00:00:00"}};
}

// Wires a real manager to the fakes. A test sets the state, sends a core event, moves the fake
// clock and reads the counters, so each delay is checked to the millisecond without waiting.
class CoreManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These notices are remembered by the class, not by one manager, so what an earlier test
        // has shown would otherwise keep them quiet here.
        CoreManager::resetRunNotices();
        h.global->setShowHost(&host);
        commonPrint().attach([this](const Log& entry) { printed << entry.payload; });
        // The two listeners do nothing with the values. Their subscriptions are members, so both
        // lists are listened to for the whole test.
        keepLogs = state().listen(logsProvider, [](const FixedList<Log>&) {});
        keepRequests = state().listen(requestsProvider, [](const FixedList<TrackerInfo>&) {});
        manager = std::make_unique<CoreManager>(state(), wired(), services());
    }
    // A new manager (no recovery stamps) and counters.
    void freshManager() {
        CoreManagerServices s = services();
        // The old manager goes before the new one is made, so that two of them do not answer the
        // same event.
        manager.reset();
        manager = std::make_unique<CoreManager>(state(), wired(), s);
        // The counters of recoveries, stops and shutdowns start again, but the clock and the state
        // carry on.
        connection.recoveries = connection.stops = 0;
        core.shutdowns = 0;
    }
    CoreManagerConnection wired() { return {connection, connection, connection}; }
    CoreManagerServices services() {
        CoreManagerServices s;
        s.core = &core;
        s.delays = &delays;
        s.events = &events;
        s.clock = &clock;
        s.debouncer = &debouncer;
        s.inForeground = [this] { return foreground; };
        s.updateGroups = [this] { ++groupUpdates; };
        return s;
    }
    void TearDown() override {
        // The manager goes first, then the print listener, which writes into this fixture and must
        // not outlive it.
        manager.reset();
        commonPrint().detach();
    }

    StateContainer& state() { return *h.container; }
    void send(CoreEventType type, Json data) {
        events.sendEvent(CoreEvent{type, std::move(data)});
        // Advancing by 0 lets work that is due at once run, without using up any of the time a
        // test counts.
        clock.advance(0);
    }
    // A connected core whose connection runs.
    void connected() {
        state().notifier(coreStatusProvider).setValue(CoreStatus::connected);
        // Whether the connection runs depends on a run time being present; the tests do not use
        // the value 1000 itself.
        state().notifier(runTimeProvider).setValue(1000);
    }
    QStringList listed() const {
        QStringList out;
        for (const Log& l : h.container->read(logsProvider).list())
            out << l.payload;
        return out;
    }
    int printedCount(const QString& part) const {
        // Counts the printed lines that contain the text, so a line is found whatever stands
        // around it.
        return static_cast<int>(std::count_if(printed.begin(), printed.end(),
                                              [&](const QString& p) { return p.contains(part); }));
    }

    qvtest::ActionHome h;
    qvtest::FakeClock clock;
    Debouncer debouncer;
    CoreEventManager events;
    FakeManagerCore core;
    // The order of the members matters from here on: this one takes the state from the home above,
    // and the delay engine takes the probe and the clock.
    FakeManagerConnection connection{state()};
    ZeroProbe probe;
    DelayTestEngine delays{state(), probe, clock};
    RecordingHost host;
    bool foreground = true;
    int groupUpdates = 0;
    QStringList printed;
    Subscription keepLogs, keepRequests;
    // Last, so that even without TearDown it would be destroyed before the fakes it points to.
    std::unique_ptr<CoreManager> manager;
};

TEST_F(CoreManagerTest, CrashesWhileConnectedRestartAtMostThreeTimesInFiveMinutes) {
    // A restart raises the recoveries by one and "off" raises the stops by one, both as running
    // totals within a case.
    enum Outcome { restart, nothing, off };
    struct Crash {
        // Seconds since the case began, not since the crash before.
        qint64 atSec;
        Outcome outcome;
    };
    struct Case {
        const char* name;
        QList<Crash> crashes;
    };
    // The limit is three stamps no older than 300 s. In the second case the stamps 0, 100 and 200
    // all count at 300, so the connection goes off. In the third, the stamp 0 is dropped at 301,
    // leaving two and allowing a restart; at 302 the stamps 100, 200 and 301 make three again. A
    // stamp bears the time of the crash, not of the restart two seconds later.
    const QList<Case> cases = {
        {"the fourth within the window turns the connection off",
         {{0, restart}, {10, restart}, {20, restart}, {30, off}}},
        {"a stamp exactly 300 s old still counts",
         {{0, restart}, {100, restart}, {200, restart}, {300, off}}},
        {"a stamp older than 300 s is dropped",
         {{0, restart}, {100, restart}, {200, restart}, {301, restart}, {302, off}}},
        {"spread crashes restart every time",
         {{0, restart}, {301, restart}, {602, restart}, {903, restart}, {1204, restart}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock runs on from case to case, so the stamps must not; a fresh manager makes the
        // times relative to this case.
        freshManager();
        qint64 now = 0;
        int restarts = 0, stops = 0;
        for (const Crash& crash : c.crashes) {
            // Closes the gap to the next crash. After the crash at 0 the checks have used 2 s, so
            // the one at 10 needs an advance of 8000 ms.
            clock.advance((crash.atSec - now) * 1000);
            now = crash.atSec + 2;
            // Needed before each crash, because the crash itself sets the core to disconnected.
            connected();
            send(CoreEventType::crash, "core done");
            EXPECT_EQ(state().read(coreStatusProvider), CoreStatus::disconnected);
            // One millisecond short of the delay no restart may have run; the next advance reaches
            // the 2000 ms exactly.
            clock.advance(1999);
            EXPECT_EQ(connection.recoveries, restarts) << "at " << crash.atSec << " s: restarted before 2 s";
            clock.advance(1);
            if (crash.outcome == restart) ++restarts;
            if (crash.outcome == off) ++stops;
            EXPECT_EQ(connection.recoveries, restarts) << "at " << crash.atSec << " s";
            EXPECT_EQ(connection.stops, stops) << "at " << crash.atSec << " s";
        }
        // The core is shut down on each of these crashes, also on the one that turns the
        // connection off.
        EXPECT_EQ(core.shutdowns, c.crashes.size());
    }

    // The warnings count the restarts 1, 2, 3 and then give up.
    freshManager();
    printed.clear();
    // Crashes at 0, 2, 4 and 6 s of this round: three restarts, then the limit.
    for (int i = 0; i < 4; ++i) {
        connected();
        send(CoreEventType::crash, "core done");
        clock.advance(2000);
    }
    EXPECT_EQ(printedCount(QStringLiteral("(第 1 次)")), 1);
    EXPECT_EQ(printedCount(QStringLiteral("(第 3 次)")), 1);
    EXPECT_EQ(printedCount(QStringLiteral("5 分钟内已自动重启 3 次")), 1);
    EXPECT_EQ(printedCount(QStringLiteral("Core crash event: core done (wasConnected=true)")), 4);
}

TEST_F(CoreManagerTest, CrashesThatRestartNothing) {
    // Not connected (a failed start): only the status and the notice.
    state().notifier(coreStatusProvider).setValue(CoreStatus::connecting);
    // The run time is set although the core is still connecting, which shows that the status of
    // the core decides whether it was connected.
    state().notifier(runTimeProvider).setValue(1000);
    send(CoreEventType::crash, "core-process-start-failed");
    // Well past the 2 s delay, so a restart that was wrongly planned would have been counted.
    clock.advance(5000);
    EXPECT_EQ(core.shutdowns, 0);
    EXPECT_EQ(connection.recoveries, 0);
    EXPECT_EQ(state().read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(printedCount(QStringLiteral("(wasConnected=false)")), 1);

    // Connected, but the connection is off: the core is stopped, nothing restarts.
    state().notifier(coreStatusProvider).setValue(CoreStatus::connected);
    state().notifier(runTimeProvider).setValue(std::nullopt);
    send(CoreEventType::crash, "core done");
    clock.advance(5000);
    EXPECT_EQ(core.shutdowns, 1);
    EXPECT_EQ(connection.recoveries, 0);

    // The connection turned off during the 2 s: no restart.
    connected();
    send(CoreEventType::crash, "core done");
    // The crash has already been handled and its restart is waiting. Whether the connection still
    // runs must be looked at again when the 2 s are over.
    state().notifier(runTimeProvider).setValue(std::nullopt);
    clock.advance(2000);
    EXPECT_EQ(connection.recoveries, 0);
    // One stamp after three crashes: the last one counted although its restart was dropped, while
    // the two before it left none.
    EXPECT_EQ(manager->recoveryStamps().size(), 1u);
}

TEST_F(CoreManagerTest, CrashNoticesFollowTheMessageAndOnlyShowInTheForeground) {
    const AppLocalizations& l = currentAppLocalizations();
    // The message that comes with the crash picks the notice. The core is not set to connected
    // before these crashes, so no restart takes the notice's place.
    const QList<std::pair<QString, QString>> cases = {
        {"core-start-timeout", l.ztCoreFailedToBindPort()},
        {"core-process-start-failed", l.ztCoreStartFailed()},
        {"core done", l.ztCoreStoppedUnexpectedly()},
    };
    for (const auto& [message, notice] : cases) {
        host.notices.clear();
        send(CoreEventType::crash, message.toStdString());
        EXPECT_EQ(host.notices, QStringList{notice}) << message.toStdString();
    }

    // A running connection that is restarted says nothing; giving up on it says it stopped.
    host.notices.clear();
    // Uses up the allowed restarts, which must all stay silent.
    for (int i = 0; i < CoreManager::kMaxRecoveries; ++i) {
        connected();
        send(CoreEventType::crash, "core done");
        clock.advance(2000);
    }
    EXPECT_EQ(connection.recoveries, CoreManager::kMaxRecoveries);
    EXPECT_TRUE(host.notices.isEmpty());
    connected();
    send(CoreEventType::crash, "core done");
    // No clock is advanced after this last crash: giving up happens at once, without the 2 s
    // delay.
    EXPECT_EQ(connection.stops, 1);
    EXPECT_EQ(host.notices, QStringList{l.ztCoreStoppedUnexpectedly()});

    // In the background: no notice, the recovery still runs.
    freshManager();
    // The fresh manager above has no stamps, so this crash is the first one again and not one past
    // the limit.
    host.notices.clear();
    foreground = false;
    connected();
    send(CoreEventType::crash, "core done");
    clock.advance(2000);
    EXPECT_TRUE(host.notices.isEmpty());
    EXPECT_EQ(connection.recoveries, 1);
}

TEST_F(CoreManagerTest, CoreLogLinesAreListedFilteredAndRationTheirNotices) {
    const QString errorNotice = currentAppLocalizations().ztCoreErrorNotice();
    // Taken from the app's default test address, so the line built with it below stays noise if
    // that default changes.
    const QString noisyHost = QUrl(AppSettingProps::defaultTestUrl()).host();

    // Of these six lines three are dropped as noise, two of them at error level and one at info,
    // so the level does not decide what is noise. A dropped error line raises no notice either.
    send(CoreEventType::log, logEvent(LogLevel::info, "dial tcp ok"));
    send(CoreEventType::log, logEvent(LogLevel::warning, "dns slow"));
    send(CoreEventType::log, logEvent(LogLevel::error, "generate_204 timed out"));
    send(CoreEventType::log, logEvent(LogLevel::info, "failed to get the second response from x"));
    send(CoreEventType::log, logEvent(LogLevel::error, "dial " + noisyHost + ":80 refused"));
    send(CoreEventType::log,
         logEvent(LogLevel::info, "GENERATE_204 is not noise: the test is case-sensitive"));
    EXPECT_EQ(listed(), (QStringList{"dial tcp ok", "dns slow",
                                     "GENERATE_204 is not noise: the test is case-sensitive"}));
    EXPECT_TRUE(host.notices.isEmpty()) << "neither noise nor lines below error raise the notice";

    // Error lines: one notice per 300 s.
    send(CoreEventType::log, logEvent(LogLevel::error, "dial failed"));
    EXPECT_EQ(host.notices, QStringList{errorNotice});
    clock.advance(10'000);
    // 10 s after the first notice this line is still listed but raises no second one.
    send(CoreEventType::log, logEvent(LogLevel::error, "dial failed again"));
    EXPECT_EQ(host.notices.size(), 1);
    // 10 s and 291 s make 301 s since the first notice, just past the 300 s, so the next error
    // line may raise one again.
    clock.advance(291'000);
    send(CoreEventType::log, logEvent(LogLevel::error, "dial failed later"));
    EXPECT_EQ(host.notices.size(), 2);
    // The three lines from before and these three errors: holding back a notice does not hold back
    // the line.
    EXPECT_EQ(listed().size(), 6);

    // Another VPN's routes: one dialog per run, in any case of the words; not the error notice.
    host.notices.clear();
    // Three forms of the same trouble: mixed case, another wording, and a line at warning level.
    // The first opens the dialog and the other two find it already shown in this run.
    send(CoreEventType::log, logEvent(LogLevel::error, "add Route: File Exists"));
    send(CoreEventType::log, logEvent(LogLevel::error, "route 10.0.0.0/8 already exists"));
    send(CoreEventType::log, logEvent(LogLevel::warning, "route: file exists"));
    ASSERT_EQ(host.dialogs.size(), 1);
    EXPECT_EQ(host.dialogs[0].title, currentAppLocalizations().ztOtherVpnActiveTitle());
    EXPECT_EQ(host.dialogs[0].actions.size(), 1) << "no cancel button";
    EXPECT_TRUE(host.notices.isEmpty());
    // All three route lines are listed as well, on top of the six before.
    EXPECT_EQ(listed().size(), 9);
}

TEST_F(CoreManagerTest,
       DelaysReachTheEngineAndLoadedProvidersTheListAndEachKindRefreshesTheGroups5sAfterItsLastEvent) {
    send(CoreEventType::delay, Json{{"name", "hk"}, {"url", "https://t.test/"}, {"value", 120}});
    // The results are kept by test address first and by proxy name within it.
    const auto* tested = state().read(delayDataSourceProvider).find(QStringLiteral("https://t.test/"));
    ASSERT_NE(tested, nullptr);
    ASSERT_NE(tested->find(QStringLiteral("hk")), nullptr);
    EXPECT_EQ(*tested->find(QStringLiteral("hk")), std::optional<qint64>(120));

    // The first delay came at 0 s, this second one comes at 1 s. It moves the refresh for delays
    // from 5 s to 6 s.
    clock.advance(1000);
    send(CoreEventType::delay, Json{{"name", "jp"}, {"url", "https://t.test/"}, {"value", 80}});

    // The list holds the provider as it was, and the core answers with a copy whose count is 7.
    // The loaded event carries just the name, so the manager has to fetch the provider and replace
    // its entry.
    ExternalProvider old;
    old.name = QStringLiteral("sub");
    state().notifier(providersProvider).setValue({old});
    core.provider = old;
    core.provider->count = 7;
    // The load comes at 3 s, so its own refresh is due at 8 s, apart from that of the delays.
    clock.advance(2000);
    send(CoreEventType::loaded, "sub");
    EXPECT_EQ(core.fetched, QStringList{"sub"});
    EXPECT_EQ(state().read(providersProvider).at(0).count, 7);

    // Brings the time to 5.999 s. The refresh for the delays follows at 6 s, and 2 s later, at 8
    // s, the one for the load.
    clock.advance(2999);
    EXPECT_EQ(groupUpdates, 0) << "the second delay put the first one's refresh off";
    clock.advance(1);
    EXPECT_EQ(groupUpdates, 1) << "one refresh for both delays; the load's is still pending";
    clock.advance(2000);
    EXPECT_EQ(groupUpdates, 2);
}

TEST_F(CoreManagerTest, CoreOptionsProfileSwitchesAndTheLogSwitchReachTheConnection) {
    // This one start comes from building the manager in SetUp, and the count at the end of the
    // test builds on it.
    EXPECT_EQ(core.startLogs, 1) << "the log stream starts at once";

    // One more than the present port, so it is a change whatever the default is. The mode stays,
    // so the update carries no old mode.
    state().notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.mixedPort = p.mixedPort + 1;
        return p;
    });
    clock.advance(0);
    EXPECT_EQ(connection.updates, (QList<std::optional<Mode>>{std::nullopt}));

    // A setting the running core does not carry changes nothing.
    state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.testUrl = QStringLiteral("https://other.test/");
        return a;
    });
    clock.advance(0);
    EXPECT_EQ(connection.updates.size(), 1);

    // Read before the change, because the update must carry the mode that was left and not the new
    // one.
    const Mode before = state().read(patchClashConfigProvider).mode;
    state().notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
        // Picks a mode that differs from the present one, whichever that is.
        p.mode = p.mode == Mode::global ? Mode::rule : Mode::global;
        return p;
    });
    clock.advance(0);
    EXPECT_EQ(connection.updates, (QList<std::optional<Mode>>{std::nullopt, before}));

    // Profile switches: the same id does nothing, another runs the full setup after the frame.
    state().notifier(currentProfileIdProvider).setValue(41);
    clock.advance(0);
    EXPECT_EQ(connection.fullSetups, 1);
    state().notifier(currentProfileIdProvider).setValue(41);
    clock.advance(0);
    EXPECT_EQ(connection.fullSetups, 1);

    // Turning the in-app log off restarts the stream too.
    for (bool on : {true, false}) {
        state().notifier(appSettingProvider).update([on](AppSettingProps a) {
            a.openLogs = on;
            return a;
        });
        clock.advance(0);
    }
    // One start from building the manager and one for each of the two switches.
    EXPECT_EQ(core.startLogs, 3);
}

} // namespace
