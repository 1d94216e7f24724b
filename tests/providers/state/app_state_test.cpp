/*
 * Checks the app state providers, both in a bare container and in one seeded from
 * AppState::initial: starting values, bounded lists, when listeners are told, and values derived
 * from other values. The tests mostly write through a notifier and read the result back through
 * the container, often with a listener that counts or collects the changes. Loading flags depend
 * on time, so a fake clock drives them instead of real waiting.
 */
#include "models/issue_log.h"
#include "providers/shell/permissions.h"
#include "providers/state/app_state.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_device.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"

#include "support/test_support.h"

using namespace qv;

namespace {

Log entry(LogLevel level, const QString& text) {
    Log l;
    l.logLevel = level;
    l.payload = text;
    return l;
}

// A container with a light system and version 10. Its overrides replace the defaults a bare
// container shows, such as a log bound of 1000 instead of 0.
StateContainer seeded() {
    return StateContainer(buildAppStateOverrides(AppState::initial(Brightness::light, 10)));
}

} // namespace

TEST(AppStateTest, SeedsAndOwnInitialValues) {
    StateContainer c(buildAppStateOverrides(AppState::initial(Brightness::light, 10)));
    // The number of overrides is fixed here, so a provider added to the seeding must be counted in
    // this line too.
    EXPECT_EQ(buildAppStateOverrides(AppState{}).size(), 22);
    EXPECT_EQ(c.read(coreStatusProvider), CoreStatus::connecting); // until the core link is first set up
    EXPECT_EQ(c.read(versionProvider), 10);
    EXPECT_EQ(c.read(systemBrightnessProvider), Brightness::light);
    EXPECT_EQ(c.read(logsProvider).maxLength(), 1000);
    EXPECT_EQ(c.read(trafficsProvider).maxLength(), 30);

    StateContainer bare;
    EXPECT_EQ(bare.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(bare.read(systemBrightnessProvider), Brightness::dark);
    EXPECT_EQ(bare.read(logsProvider).maxLength(), 0);
    EXPECT_EQ(bare.read(locationPermissionsProvider), WifiSsidPermission::denied);
}

TEST(AppStateTest, LogsKeepTheirBoundAndFeedTheIssueLog) {
    StateContainer c = seeded();
    auto& logs = c.notifier(logsProvider);
    // The issue log is one shared instance and may already hold lines from other tests, so the
    // checks compare with its size before.
    const qsizetype issuesBefore = ZentorraIssueLog::instance().lines().size();
    int told = 0;
    auto sub = c.listen(logsProvider, [&](const FixedList<Log>&) { ++told; });

    // One more than the bound of 1000: adding entry 1001 pushes out entry 1, so the list begins
    // with 2.
    for (int i = 1; i <= 1001; ++i)
        logs.add(entry(LogLevel::info, QString::number(i)));
    EXPECT_EQ(told, 1001);
    EXPECT_EQ(logs.value().size(), 1000);
    EXPECT_EQ(logs.value().first().payload, QStringLiteral("2"));
    EXPECT_EQ(ZentorraIssueLog::instance().lines().size(), issuesBefore); // info stays out of it

    logs.add(entry(LogLevel::warning, QStringLiteral("careful")));
    logs.add(entry(LogLevel::error, QStringLiteral("broken")));
    // The issue log leaves out debug as it does info, so these three writes add two lines and the
    // error is the last.
    logs.add(entry(LogLevel::debug, QStringLiteral("noise")));
    const QStringList& issues = ZentorraIssueLog::instance().lines();
    ASSERT_EQ(issues.size(), issuesBefore + 2);
    EXPECT_TRUE(issues.last().endsWith(QStringLiteral("broken")));

    // A profile switch restarts the list with 500 entries.
    logs.setValue(FixedList<Log>(500));
    // The bound belongs to the list value: 501 entries in a list made for 500 again lose the first
    // one.
    for (int i = 1; i <= 501; ++i)
        logs.add(entry(LogLevel::info, QString::number(i)));
    EXPECT_EQ(logs.value().size(), 500);
    EXPECT_EQ(logs.value().first().payload, QStringLiteral("2"));
}

TEST(AppStateTest, ListOperationsWriteNewInstancesOnlyForChanges) {
    StateContainer c = seeded();
    int providers = 0, delays = 0, traffics = 0;
    auto a = c.listen(providersProvider, [&](const QList<ExternalProvider>&) { ++providers; });
    auto b = c.listen(delayDataSourceProvider, [&](const DelayMap&) { ++delays; });
    auto t = c.listen(trafficsProvider, [&](const FixedList<Traffic>&) { ++traffics; });

    ExternalProvider rules;
    rules.name = QStringLiteral("rules");
    c.notifier(providersProvider).setValue({rules});
    ExternalProvider other;
    other.name = QStringLiteral("other");
    c.notifier(providersProvider).setProvider(other); // not in the list: never added
    // Neither this call nor the unknown provider tells the listener, so the count stays at the one
    // from setValue.
    c.notifier(providersProvider).setProvider(std::nullopt);
    EXPECT_EQ(providers, 1);
    rules.count = 3;
    // Matched by name with the entry in the list, although the count differs. The replacement
    // tells the listener once.
    c.notifier(providersProvider).setProvider(rules);
    EXPECT_EQ(providers, 2);
    EXPECT_EQ(c.read(providersProvider).first().count, 3);

    auto& d = c.notifier(delayDataSourceProvider);
    d.setDelay({QStringLiteral("node-a"), QStringLiteral("u"), std::nullopt}); // none for a missing entry
    EXPECT_EQ(delays, 0);
    d.setDelay({QStringLiteral("node-a"), QStringLiteral("u"), 120});
    // Writing 120 over 120 is no change, so the two calls give one notification.
    d.setDelay({QStringLiteral("node-a"), QStringLiteral("u"), 120}); // the stored value again
    EXPECT_EQ(delays, 1);
    // A negative delay is stored like any other value, here as a second entry under the same url.
    d.setDelay({QStringLiteral("node-b"), QStringLiteral("u"), -1});
    EXPECT_EQ(delays, 2);
    EXPECT_EQ(c.read(delayDataSourceProvider).find(QStringLiteral("u"))->size(), 2);

    auto& tr = c.notifier(trafficsProvider);
    tr.clear(); // already empty, but a new list
    tr.addTraffic({1, 2});
    EXPECT_EQ(traffics, 2);
    EXPECT_EQ(tr.value().maxLength(), 30);
    // Clearing drops the entries but keeps the bound of 30, so traffic added later is still
    // limited.
    tr.clear();
    EXPECT_TRUE(tr.value().isEmpty());
    EXPECT_EQ(tr.value().maxLength(), 30);
}

// A delay write changes the stored map in place; whoever copied it before keeps what they copied.
TEST(AppStateTest, DelayWritesLeaveEarlierCopiesAloneAndAreReadAtOnce) {
    StateContainer c = seeded();
    auto& d = c.notifier(delayDataSourceProvider);
    const QString u = QStringLiteral("u"), v = QStringLiteral("v");
    // Looks up the url and then the name. A missing url, a missing name and a stored empty delay
    // all give nullopt.
    auto delayOf = [](const DelayMap& m, const QString& url, const QString& name) -> std::optional<qint64> {
        const auto* inner = m.find(url);
        const auto* value = inner ? inner->find(name) : nullptr;
        return value ? *value : std::nullopt;
    };
    for (int i = 0; i < 3; ++i)
        d.setDelay({QStringLiteral("p%1").arg(i), u, 100 + i});
    // Taken while p1 is 101 and before v exists, which is what this copy must still show at the
    // end.
    const DelayMap before = c.read(delayDataSourceProvider);
    QList<std::optional<qint64>> seen;
    // The first function selects the delay of p1, and the second is told when that selection
    // changes. The write for p9 alters the map but not the selection, so seen ends as 0 and 80.
    auto sub = c.listen(
        delayDataSourceProvider, [&](const DelayMap& m) { return delayOf(m, u, QStringLiteral("p1")); },
        [&](const std::optional<qint64>& value) { seen.append(value); });

    d.setDelay({QStringLiteral("p1"), u, 0});
    EXPECT_EQ(delayOf(c.read(delayDataSourceProvider), u, QStringLiteral("p1")), 0);
    // A second copy, taken between two writes while p1 is 0. It must keep that 0 when 80 is
    // written and must not gain the url v.
    const DelayMap running = c.read(delayDataSourceProvider);
    d.setDelay({QStringLiteral("p1"), u, 80});
    d.setDelay({QStringLiteral("p9"), v, -1});

    const DelayMap& now = c.read(delayDataSourceProvider);
    EXPECT_EQ(delayOf(now, u, QStringLiteral("p1")), 80);
    EXPECT_EQ(delayOf(now, v, QStringLiteral("p9")), -1);
    EXPECT_EQ(now.find(u)->size(), 3);
    EXPECT_EQ(seen, (QList<std::optional<qint64>>{0, 80}));
    EXPECT_EQ(delayOf(before, u, QStringLiteral("p1")), 101);
    EXPECT_EQ(before.find(v), nullptr);
    EXPECT_EQ(delayOf(running, u, QStringLiteral("p1")), 0);
    EXPECT_EQ(running.size(), 1);
    // The comparison must tell the copies from the current map even though writes happen in place,
    // or a change could pass for none.
    EXPECT_FALSE(stateEqual(before, now));
    EXPECT_FALSE(stateEqual(running, now));
}

TEST(AppStateTest, LoadingStaysOnForAtLeastOneSecond) {
    qvtest::FakeClock clock;
    StateContainer c = seeded();
    auto& loading = c.notifier(loadingProvider(LoadingTag::profiles));

    loading.start(); // 0 ms
    clock.advance(200);
    // Stopped 200 ms after the start, so the flag stays on for the remaining 800 ms: still on at
    // 999 and off at 1000.
    loading.stop(); // 200 ms
    EXPECT_TRUE(loading.value());
    clock.advance(799);
    EXPECT_TRUE(loading.value());
    clock.advance(1);
    EXPECT_FALSE(loading.value()); // 1000 ms

    loading.start(); // 0 ms
    clock.advance(200);
    loading.stop(); // 200 ms
    clock.advance(300);
    // That timer was due at 1000 ms. The new start makes it void, so the flag is still on at 2500
    // ms.
    loading.start(); // 500 ms: the first stop's timer changes nothing
    clock.advance(2000);
    EXPECT_TRUE(loading.value());
    loading.stop(); // more than a second after the last start: at once
    EXPECT_FALSE(loading.value());

    auto& other = c.notifier(loadingProvider(LoadingTag::proxies));
    other.setValue(true);
    other.stop(); // no start before: false at once
    EXPECT_FALSE(other.value());
}

TEST(AppStateTest, ThePermissionCheckStoresTheAnswerAndClearsItsBusyFlag) {
    qvtest::FakeClock clock;
    StateContainer c = seeded();
    // Set to true first, so that the false read below can come only from the check.
    c.notifier(batteryOptimizationDisableProvider).setValue(true);
    auto& busy = c.notifier(loadingProvider(LoadingTag::batteryOptimization));
    busy.start();
    // Past the one second minimum, so the flag can clear at once when the check ends, with no
    // further clock step.
    clock.advance(1500);

    checkPermissions(c);
    EXPECT_FALSE(c.read(batteryOptimizationDisableProvider)); // no such query here: the answer is no
    EXPECT_FALSE(busy.value());
    EXPECT_EQ(c.read(locationPermissionsProvider), WifiSsidPermission::denied);
}

TEST(AppStateTest, ViewModeByWidth) {
    StateContainer c = seeded();
    // Each limit belongs to the narrower mode: 600 is still mobile and 840 still laptop. Ordering
    // comparisons with NaN are false, so a width that is no number ends at desktop.
    const std::pair<double, ViewMode> table[] = {{600, ViewMode::mobile},
                                                 {600.5, ViewMode::laptop},
                                                 {840, ViewMode::laptop},
                                                 {840.5, ViewMode::desktop},
                                                 {std::nan(""), ViewMode::desktop}};
    for (const auto& [width, mode] : table) {
        // Only the width varies. The mode and the mobile flag are both derived from the size, so
        // they must agree after each write.
        c.notifier(viewSizeProvider).setValue({width, 500});
        EXPECT_EQ(c.read(viewModeProvider), mode) << width;
        EXPECT_EQ(c.read(isMobileViewProvider), mode == ViewMode::mobile) << width;
    }
}
