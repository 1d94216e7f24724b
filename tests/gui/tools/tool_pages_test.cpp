// The client's own pages the tools hub opens, over the real settings state: application settings, about
// with its developer-mode taps, and the developer page.

#include "base/fixed_list.h"
#include "gui/config/config_frame.h"
#include "models/app_state.h"
#include "providers/shell/common_actions.h"
#include "providers/state/app_state_activity.h"
#include "run/store_action.h"
#include "storage/credential_store.h"
#include "storage/file.h"
#include "support/fake_zentorra_port.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/tools/about_view.h"
#include "views/tools/application_setting_view.h"
#include "views/tools/developer_view.h"
#include "widgets/list_delegates.h"

#include <QDir>

using namespace qv;

namespace {

const AppSettingProps& appOf(ConfigFrame& f) {
    return f.state().read(appSettingProvider);
}

// Goes through the switch's own callback rather than the row's tap, handing it the opposite of the
// value the delegate holds now. The row must carry a SwitchDelegate, as std::get throws for any
// other delegate.
void toggle(ListItem* row) {
    std::get<SwitchDelegate>(row->delegate()).onChanged(!std::get<SwitchDelegate>(row->delegate()).value);
}

} // namespace

TEST(ApplicationSettings, EachSwitchWritesOnlyItsOwnFieldAndFollowsChangesMadeElsewhere) {
    ConfigFrame f;
    // Neither of these two fields has a row in the table below, so a switch that rebuilt the
    // settings from defaults would lose the locale and fail the comparisons of the whole struct.
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.locale = QStringLiteral("ja");
        a.developerMode = true;
        return a;
    });
    auto* view = f.show(new ApplicationSettingView(f.ctx));
    const struct {
        const char* row;
        bool AppSettingProps::*field;
    } switches[] = {{"minimizeOnExit", &AppSettingProps::minimizeOnExit},
                    {"autoLaunch", &AppSettingProps::autoLaunch},
                    {"silentLaunch", &AppSettingProps::silentLaunch},
                    {"autoRun", &AppSettingProps::autoRun},
                    {"isAnimateToPage", &AppSettingProps::isAnimateToPage},
                    {"openLogs", &AppSettingProps::openLogs},
                    {"closeConnections", &AppSettingProps::closeConnections},
                    {"onlyStatisticsProxy", &AppSettingProps::onlyStatisticsProxy},
                    {"autoCheckUpdate", &AppSettingProps::autoCheckUpdate}};
    for (const auto& s : switches) {
        ListItem* row = view->row(QString::fromLatin1(s.row));
        ASSERT_TRUE(row) << s.row;
        const AppSettingProps before = appOf(f);
        EXPECT_EQ(std::get<SwitchDelegate>(row->delegate()).value, before.*s.field) << s.row;
        row->tap(); // a tap on the row writes the negated value, as the switch does
        AppSettingProps expected = before;
        expected.*s.field = !(before.*s.field);
        EXPECT_EQ(appOf(f), expected) << s.row << ": only its field changes";
        // toggle() negates what the delegate holds, so this gets back to the old settings only if
        // the row has already followed the tap: false, tapped to true, toggled to false. The next
        // round then starts from the same settings.
        toggle(row);
        EXPECT_EQ(appOf(f), before) << s.row;
    }
    EXPECT_EQ(appOf(f).locale, std::optional<QString>(QStringLiteral("ja")));

    // The tray changes start at login elsewhere; the row shows it at once.
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.autoLaunch = true;
        return a;
    });
    // Nothing runs the event loop between the write and this read, so the row has to take the new
    // value during the update itself.
    EXPECT_TRUE(std::get<SwitchDelegate>(view->row("autoLaunch")->delegate()).value);
    EXPECT_EQ(view->row("autoLaunch")->title(), f.ctx.l10n().autoLaunch());
    EXPECT_EQ(view->row("autoLaunch")->subtitle(), f.ctx.l10n().autoLaunchDesc());
}

TEST(AboutPage, FiveTapsWithinASecondEachTurnDeveloperModeOn) {
    qvtest::FakeClock clock;
    ConfigFrame f;
    auto* view = f.show(new AboutView(f.ctx));
    DeveloperModeDetector* header = view->detector();
    const QString tip = f.ctx.l10n().developerModeEnableTip();
    // The gap comes before each tap but the first, so taps(4) spans 900 ms and no time has passed
    // since its last tap; a caller that wants a pause between groups advances the clock itself.
    const auto taps = [&](int n, qint64 gapMs = 300) {
        for (int i = 0; i < n; ++i) {
            if (i > 0) clock.advance(gapMs);
            header->tap();
        }
    };

    taps(4);
    clock.advance(1000); // a pause of a second starts the count again
    taps(1);
    EXPECT_FALSE(appOf(f).developerMode);
    EXPECT_EQ(f.host.notices.count(tip), 0);
    clock.advance(1000);

    // The fifth tap lands 3996 ms after the first and still counts: the limit is on the gap
    // between neighbouring taps, not on the whole series.
    taps(4, 999);
    clock.advance(999);
    taps(1);
    EXPECT_TRUE(appOf(f).developerMode) << "five taps, each within a second of the last";
    EXPECT_EQ(f.host.notices.count(tip), 1);
    EXPECT_EQ(header->count(), 0) << "a sixth tap starts a new count";

    taps(10);
    EXPECT_EQ(f.host.notices.count(tip), 3) << "ten quick taps: two more, also with the mode already on";

    // A real click on the header counts as a tap; leaving the page cancels its pending reset.
    const int others = clock.pendingTimers();
    ConfigFrame::click(header);
    EXPECT_EQ(header->count(), 1);
    EXPECT_EQ(clock.pendingTimers(), others + 1);
    delete view;
    EXPECT_EQ(clock.pendingTimers(), others);
}

TEST(AboutPage, ShowsTheCatalogueTaglineAndOpensItsLinks) {
    ConfigFrame f;
    // The links go to an element host that records them instead of opening a browser.
    BasicElementHost links;
    qvtest::ViewHarness harness(
        {.state = f.h.container.get(), .services = f.h.global.get(), .elements = &links});
    ViewContext& ctx = harness.ctx;
    ctx.setOverlay(f.overlay);
    // The service's links and tagline come through its ports.
    qvtest::FakeZentorraPort& port = *harness.installZentorraFake();
    auto* view = f.show(new AboutView(ctx));
    EXPECT_EQ(view->tagline(), f.ctx.l10n().ztAboutTagline()) << "no remote tagline";
    const struct {
        const char* row;
        QString url;
    } rows[] = {{"telegramItem", port.telegram.toString()},
                {"siteItem", port.site.toString()},
                {"avatarCreditItem", QString::fromLatin1(AboutView::kAvatarStyleUrl)},
                {"sourceItem", QString::fromLatin1(AboutView::kSourceCodeUrl)}};
    for (const auto& l : rows) {
        view->row(QString::fromLatin1(l.row))->tap();
        ASSERT_FALSE(links.openedUrls().isEmpty()) << l.row;
        // Compared with the newest recorded address: a row that opened nothing would leave the
        // address of the row before it and fail here.
        EXPECT_EQ(links.openedUrls().last(), QUrl(l.url)) << l.row;
    }
    EXPECT_TRUE(view->row("avatarCreditItem")->subtitle().contains("CC BY 4.0"));
    view->row("licensesItem")->tap();
    EXPECT_TRUE(qvtest::waitUntil([&] {
        QWidget* page = f.window.findChild<QWidget*>(QStringLiteral("licensesPage"));
        return page && page->isVisible();
    }));
    // A tagline the service's remote configuration gives replaces the catalogue's.
    port.remote.insert(QStringLiteral("ztAboutTagline"), QStringLiteral("Fast lanes everywhere"));
    // A new page is made because the first was built before the remote tagline was there; whether
    // an open page follows the change is not tested.
    EXPECT_EQ(f.show(new AboutView(ctx))->tagline(), QStringLiteral("Fast lanes everywhere"));
}

TEST(DeveloperPage, TheSwitchLeavesThePageOpenAndTheTestLogsKeepTheNewestThousand) {
    ConfigFrame f;
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.developerMode = true;
        return a;
    });
    auto* view = f.show(new DeveloperView(f.ctx));
    Navigator* nav = Navigator::of(view);
    ListItem* mode = view->row("developerModeItem");
    EXPECT_TRUE(std::get<SwitchDelegate>(mode->delegate()).value);
    const AppSettingProps before = appOf(f);
    toggle(mode);
    AppSettingProps expected = before;
    expected.developerMode = false;
    EXPECT_EQ(appOf(f), expected);
    // Depth 1 is the page alone: turning the mode off has neither popped it nor put another page
    // over it.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(view->isVisible());

    view->row("messageTestItem")->tap();
    EXPECT_EQ(f.host.notices, QStringList{f.ctx.l10n().messageTestTip()});

    f.state().notifier(logsProvider).setValue(FixedList<Log>(AppState::kMaxLogs)); // bounded as at start-up
    // One tap writes entries numbered from [0] to [999], so the second tap has to push the whole
    // first batch out of the bounded list: what is left starts at [0] again and ends at [999].
    view->row("logsTestItem")->tap();
    view->row("logsTestItem")->tap();
    const FixedList<Log> logs = f.state().read(logsProvider);
    ASSERT_EQ(logs.size(), 1000);
    const QList<Log> all = logs.list();
    EXPECT_TRUE(all.first().payload.startsWith("[0]"));
    EXPECT_TRUE(all.last().payload.startsWith("[999]"));
    for (const Log& l : all)
        EXPECT_EQ(l.logLevel, LogLevel::info);
}

TEST(DeveloperPage, ClearingDataOnlyAfterTheQuestionIsConfirmed) {
    ConfigFrame f;
    // The clearing through the client's port, over the run's store action.
    ClientStorePort store(*f.h.container);
    // The ports are copied, changed in one place and set back whole, so the others stay as the
    // frame made them.
    ViewPorts ports = f.ctx.ports();
    ports.store = &store;
    f.ctx.setPorts(ports);
    auto* view = f.show(new DeveloperView(f.ctx));
    // One mark for each kind of data, so that the checks can tell a partial clearing from none and
    // from a full one.
    safeWriteAsString(f.h.home.file("profiles/1.yaml"), "x");
    safeWriteAsString(f.h.home.file("scripts/2.js"), "x");
    f.h.credentials.setValue(davPasswordKey(), "hunter2");
    // One answer for each question in order: false refuses it, nullopt closes it without an
    // answer. Both must leave the data and the client alone.
    f.host.answers = {false, std::nullopt};
    qvtest::run(view->clearData());
    qvtest::run(view->clearData());
    EXPECT_EQ(f.host.dialogs.size(), 2);
    EXPECT_EQ(f.host.dialogs[0].message.contains(f.ctx.l10n().confirmClearAllData()), true);
    EXPECT_EQ(f.h.shell.exits, 0);
    EXPECT_TRUE(QFile::exists(f.h.home.file("profiles/1.yaml")));
    EXPECT_TRUE(f.h.credentials.value(davPasswordKey()));

    f.host.answers = {true};
    qvtest::run(view->clearData());
    // The confirmed run ends the client once, and the files and the password are already gone when
    // the coroutine finishes.
    EXPECT_EQ(f.h.shell.exits, 1);
    EXPECT_FALSE(QFile::exists(f.h.home.file("profiles/1.yaml")));
    EXPECT_FALSE(QFile::exists(f.h.home.file("scripts/2.js")));
    EXPECT_FALSE(f.h.credentials.value(davPasswordKey()));
}
