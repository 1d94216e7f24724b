// The tools hub over the real settings state and the client's screen registry: its sections and entries, the
// pages it pushes, the subscription card's line, the language, the version check, routing and sign-out.

#include "database/storage_notifiers.h"
#include "gui/config/config_frame.h"
#include "pages/app_screens.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "support/fake_zentorra_port.h"
#include "views/hints/zentorra_tour.h"
#include "views/tools/about_view.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/developer_view.h"
#include "views/tools/tools_view.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/list_section.h"
#include "zentorra/session/session_port.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

using namespace qv;

namespace {

constexpr char kToolsTestServiceUrl[] = "https://sub.zentorra.test/subscribe?token=t";

// Members are built in the order they stand, after the ConfigFrame base, so the constructor's body
// can already use the port and the registry. Every test starts signed in and with the client's
// screens registered, before the first hub is made from them.
struct ToolsFrame : ConfigFrame {
    ScreenRegistry screens;
    // The one fake port: the tour's replay only counted, the update check long enough for the taps that
    // follow at once to land while it runs.
    std::shared_ptr<qvtest::FakeZentorraPort> port = view.installZentorraFake();
    ToolsFrame() {
        port->updateCheckMs = 150;
        registerAppScreens(screens);
        state()
            .notifier(zentorraSessionViewProvider)
            .setValue({ZentorraAuthStatus::loggedIn, QStringLiteral("token"), ZentorraUser{}});
    }
    ToolsView* hub() { return show(new ToolsView(ctx, screens)); }
    // The search is repeated on each poll, since a pushed page may not exist yet at the first one.
    // False means that the wait ran out.
    bool shown(const QString& name) {
        return qvtest::waitUntil([&] {
            QWidget* w = window.findChild<QWidget*>(name);
            return w && w->isVisible();
        });
    }
};

// The rows under each section header, in page order, by object name.
QStringList sectionOrder(ToolsView* hub) {
    QStringList out;
    auto* list = hub->findChild<QScrollArea*>(QStringLiteral("toolsList"));
    // Qt keeps children in the order they were added, which is the page order as long as the rows
    // are made from top to bottom.
    for (QObject* o : list->widget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isHidden() tells only of a widget hidden itself, so rows scrolled out of view still
        // count, while a row the hub hides, such as the developer entry, is left out.
        if (!w || w->objectName().isEmpty() || w->isHidden()) continue;
        out << w->objectName();
    }
    return out;
}

// Without a date lastUpdateDate stays as Profile::normal made it, which gives the subtitle of a
// profile whose nodes were not fetched yet.
Profile serviceProfile(std::optional<QDateTime> updated) {
    Profile p = Profile::normal(QStringLiteral("Zentorra"), QString::fromLatin1(kToolsTestServiceUrl));
    if (updated) p.lastUpdateDate = DateTime::fromMillis(updated->toMSecsSinceEpoch());
    return p;
}

} // namespace

TEST(ToolsHub, ListsItsSectionsAndEntriesInOrderAndDisablesThoseWithoutAPage) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    EXPECT_EQ(sectionOrder(hub), (QStringList{"toolsAccount",      "toolsSubscriptionBox",
                                              "toolsQuickActions", "servicesSection",
                                              "userCenterItem",    "referralItem",
                                              "announcementsItem", "dataUsageItem",
                                              "helpSection",       "feedbackItem",
                                              "myTicketsItem",     "logsItem",
                                              "tourReplayItem",    "settingsSection",
                                              "routingItem",       "localeItem",
                                              "themeItem",         "advancedItem",
                                              "otherSection",      "aboutItem",
                                              "versionItem",       "logoutItem"}))
        << "developer mode off: no single node, no developer row";
    EXPECT_EQ(hub->entry(QStringLiteral("advancedItem"))->title(), f.ctx.l10n().advancedTools());
    EXPECT_EQ(hub->entry(QStringLiteral("versionItem"))->subtitle(),
              f.ctx.l10n().ztVersionTapToCheck(QCoreApplication::applicationVersion()));
    // Every entry has what it opens.
    for (const char* on :
         {"userCenterItem", "referralItem", "dataUsageItem", "logsItem", "advancedItem", "routingItem",
          "localeItem", "themeItem", "aboutItem", "developerItem", "versionItem", "logoutItem",
          "tourReplayItem", "feedbackItem", "myTicketsItem", "announcementsItem"})
        EXPECT_TRUE(hub->entry(QString::fromLatin1(on))->isEnabled()) << on;

    // The developer entry was already found enabled above while out of the list; the same open hub
    // now has to show it without being built again.
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.developerMode = true;
        return a;
    });
    const QStringList withDeveloper = sectionOrder(hub);
    // The single node lies on the developer page, not here.
    EXPECT_EQ(withDeveloper.indexOf("customNodesItem"), -1);
    EXPECT_EQ(withDeveloper.indexOf("developerItem"), withDeveloper.indexOf("otherSection") + 1);
}

// The replay shows the dashboard first and starts the tour a moment later, whatever the first run did.
TEST(ToolsHub, TheTourReplayShowsTheDashboardAndThenTheTour) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    // A place of the tour on screen, standing for the connect button.
    auto* place = new QWidget(&f.window);
    place->setGeometry(0, 0, 200, 80);
    place->show();
    // The key is reached through a free function and outlives this frame, so the place is detached
    // again at the end, before the window deletes it.
    zentorraTourConnectKey().attach(place);
    // Put on the tools page first, so that the move to the dashboard is a real change.
    f.state().notifier(currentPageLabelProvider).setValue(PageLabel::tools);
    hub->entry(QStringLiteral("tourReplayItem"))->tap();
    EXPECT_EQ(f.state().read(currentPageLabelProvider), PageLabel::dashboard);
    // Read right after the tap: the page changes at once, the tour layer comes only later, which
    // is why the next line waits.
    EXPECT_EQ(f.window.findChild<ZentorraTourLayer*>(), nullptr);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.window.findChild<ZentorraTourLayer*>() != nullptr; }, 3000));
    f.overlay->closeAll();
    zentorraTourConnectKey().attach(nullptr);
}

TEST(ToolsHub, AdvancedSettingsPushesItsListAndTheCoreSettingsPagesOpenFromIt) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    hub->entry(QStringLiteral("advancedItem"))->tap();
    ASSERT_TRUE(f.shown(QStringLiteral("advancedToolsView")));
    auto* advanced = f.window.findChild<AdvancedToolsView*>();
    for (const char* off : {"loopbackItem"})
        EXPECT_FALSE(advanced->entry(QString::fromLatin1(off))->isEnabled()) << off;
    advanced->entry(QStringLiteral("applicationItem"))->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("applicationSettingView")));
    // The advanced list is the page below the popped one, so the pointer to it stays good for the
    // rows that follow.
    Navigator::of(advanced)->pop();
    advanced->entry(QStringLiteral("hotkeyItem"))->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("hotKeyView")));
    Navigator::of(advanced)->pop();
    advanced->entry(QStringLiteral("backupItem"))->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("backupAndRestoreView")));
    Navigator::of(advanced)->pop();
    advanced->entry(QStringLiteral("configItem"))->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("configView")));
    Navigator::of(advanced)->pop();
    advanced->entry(QStringLiteral("advancedConfigItem"))->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("advancedConfigView")));
    Navigator::of(advanced)->pop();
    // The navigation page of the "more" place, the geo resources, is the last row.
    ListItem* resources = advanced->entry(QStringLiteral("more_resources"));
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->title(), QStringLiteral("Resources"));
    EXPECT_EQ(resources->subtitle(), QStringLiteral("External resource related info"));
    resources->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("resourcesView")));
}

TEST(ToolsHub, FiveTapsOnTheAboutHeaderBringTheDeveloperRowsWhoseEntryOpensTheDeveloperPage) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    Navigator* nav = Navigator::of(hub);
    hub->entry(QStringLiteral("aboutItem"))->tap();
    ASSERT_TRUE(f.shown(QStringLiteral("aboutView")));
    auto* about = f.window.findChild<AboutView*>();
    // The number of taps comes from the detector itself, and they follow without a pause, so the
    // count is not reset between them.
    for (int i = 0; i < DeveloperModeDetector::kTaps; ++i)
        about->detector()->tap();
    EXPECT_TRUE(f.state().read(appSettingProvider).developerMode);
    nav->pop();
    // The page may still be on the stack right after pop(), so the depth is awaited.
    ASSERT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 1; }));
    ListItem* developer = hub->entry(QStringLiteral("developerItem"));
    // isVisible() also asks for visible ancestors, so this says both that the row appeared and
    // that the hub is on screen again.
    EXPECT_TRUE(developer->isVisible());
    developer->tap();
    ASSERT_TRUE(f.shown(QStringLiteral("developerView")));
    // The developer page leads to the custom nodes.
    auto* page = f.window.findChild<DeveloperView*>();
    ListItem* nodes = page->row(QStringLiteral("customNodesItem"));
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->title(), QStringLiteral("Add a single node"));
    EXPECT_TRUE(nodes->isEnabled());
    nodes->tap();
    EXPECT_TRUE(f.shown(QStringLiteral("customNodesView")));
}

TEST(ToolsHub, ManageSubscriptionPushesTheProfilesPageWhoseBackPopsIt) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    Navigator* nav = Navigator::of(hub);
    ConfigFrame::click(hub->subscription()->manageButton());
    ASSERT_TRUE(f.shown(QStringLiteral("toolsProfilesPage")));
    EXPECT_EQ(nav->depth(), 2);
    // Looked for inside the profiles page, so that the back button of another page in the window
    // is not taken.
    auto* back = f.window.findChild<QWidget*>(QStringLiteral("toolsProfilesPage"))
                     ->findChild<QAbstractButton*>(QStringLiteral("scaffoldBack"));
    ASSERT_TRUE(back);
    back->click();
    EXPECT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 1; }));
}

TEST(ToolsHub, TheSubscriptionLineSaysWhenTheServiceProfileWasUpdated) {
    ToolsFrame f;
    const AppLocalizations& l = f.ctx.l10n();
    // A fixed present is handed to the function, so the expected lines do not depend on the day
    // the test runs.
    const QDateTime now(QDate(2026, 7, 14), QTime(18, 30));
    // Today means the calendar day, not the last 24 hours: 13 July 23:59 is only 18 hours 31
    // minutes before 14 July 18:30 and still gets its date. The year is not shown, so 3 March 2025
    // reads 03-03.
    const struct {
        std::optional<Profile> profile;
        QString line;
    } cases[] = {
        {std::nullopt, l.ztNoSubscriptionImported()},
        {serviceProfile(std::nullopt), l.ztTapBelowToFetchNodes()},
        {serviceProfile(QDateTime(QDate(2026, 7, 14), QTime(9, 5))), "Last updated · today 09:05"},
        {serviceProfile(QDateTime(QDate(2025, 3, 3), QTime(21, 40))), "Last updated · 03-03 21:40"},
        {serviceProfile(QDateTime(QDate(2026, 7, 13), QTime(23, 59))), "Last updated · 07-13 23:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolsSubscriptionSubtitle(l, c.profile, now.toMSecsSinceEpoch()), c.line)
            << c.line.toStdString();

    // The card follows the service profile's updating flag, wherever the update was started.
    const Profile service = serviceProfile(QDateTime::currentDateTime());
    qvtest::run(f.state().notifier(profilesProvider).put(service));
    // A second profile, so the card has to pick the service's own.
    qvtest::run(f.state().notifier(profilesProvider).put(Profile::normal("other", "https://a.test/s")));
    ToolsView* hub = f.hub();
    CommonButton* update = hub->subscription()->updateButton();
    EXPECT_TRUE(hub->subscription()->header()->subtitle().startsWith(l.ztLastUpdatedTodayWith(QString())));
    // True only when the ring exists, shows and lies wholly inside the button, since a ring pushed
    // past the edge would be cut off.
    const auto ring = [update] {
        auto* r = update->findChild<CommonCircleLoading*>();
        return r && r->isVisible() && update->rect().contains(r->geometry());
    };
    EXPECT_FALSE(ring());
    f.state().notifier(isUpdatingProvider(service.updatingKey())).setValue(true);
    // The disabled button keeps a second update from being started while one runs.
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(update->text(), l.ztUpdating());
    EXPECT_TRUE(ring()) << "the small progress ring shows while the update runs";
    f.state().notifier(isUpdatingProvider(service.updatingKey())).setValue(false);
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(ring());
    ConfigFrame::click(update);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.host.notices.contains(l.ztSubscriptionUpdated()); }));
    // One refresh in all: setting the flag by hand above started none.
    EXPECT_EQ(f.port->refreshes, 1);
}

// The hub is built again when the window comes back from the tray (its page was released): it opens where
// it was left.
TEST(ToolsHub, AHubBuiltAgainOpensAtItsScrollPosition) {
    ToolsFrame f;
    const auto bar = [](ToolsView* hub) {
        return hub->findChild<QScrollArea*>(QStringLiteral("toolsList"))->verticalScrollBar();
    };
    ToolsView* hub = f.hub();
    // Before the layout is done the bar's maximum may be below 150, and setValue() would clamp the
    // position to it.
    ASSERT_TRUE(qvtest::waitUntil([&] { return bar(hub)->maximum() > 150; }));
    bar(hub)->setValue(150);
    // Takes the whole page stack with the hub in it, so the position can only come from outside
    // the widgets. The old hub pointer is not to be used until it is set again.
    delete Navigator::of(hub);
    hub = f.hub();
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar(hub)->value() == 150; }));
}

TEST(ToolsHub, TheLanguageRowStoresTheChosenLocaleAndNoneForDefault) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    ListItem* locale = hub->entry(QStringLiteral("localeItem"));
    EXPECT_EQ(locale->subtitle(), f.ctx.l10n().defaultText());
    // Stands for a pick in the options dialog: the delegate's callback gets the option's value,
    // and the stored locale is returned.
    const auto choose = [&](const QString& text) {
        std::get<OptionsDelegate>(locale->delegate()).onChanged(QVariant(text));
        return f.state().read(appSettingProvider).locale;
    };
    // Read before the first choose(), as a change of the locale may give the row a new delegate
    // and leave this reference without its object.
    const auto& d = std::get<OptionsDelegate>(locale->delegate());
    QStringList labels;
    for (const QVariant& o : d.options)
        labels << d.textBuilder(o);
    EXPECT_EQ(labels, (QStringList{f.ctx.l10n().defaultText(), "English", "日本語", "Русский", "简体中文",
                                   "繁體中文"}));
    EXPECT_EQ(choose(QStringLiteral("zh_Hant")), std::optional<QString>(QStringLiteral("zh_Hant")));
    EXPECT_EQ(locale->subtitle(), "繁體中文");
    EXPECT_EQ(choose(QString()), std::nullopt) << "Default stores no locale";
    // A locale that is not among the options falls back to its own code.
    EXPECT_EQ(toolsLocaleLabel(f.ctx.l10n(), QStringLiteral("de_AT")), "de_AT");
}

TEST(ToolsHub, RepeatedVersionTapsDuringACheckStartOneCheck) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    ListItem* version = hub->entry(QStringLiteral("versionItem"));
    // No events run between the taps, so the second and third arrive while the first check, 150 ms
    // long, is still under way. They are dropped, not queued: the count stays at one after the
    // check ends and the next tap makes it two.
    version->tap();
    version->tap();
    version->tap();
    EXPECT_TRUE(hub->versionChecking());
    EXPECT_EQ(f.port->updateChecks, 1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !hub->versionChecking(); }));
    version->tap();
    EXPECT_EQ(f.port->updateChecks, 2);
    // The second check ends within the test, so that no coroutine outlives the frame.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !hub->versionChecking(); }));
}

TEST(ToolsHub, RoutingShowsTheDirectWarningAndTheGlobalNoticeOnlyOnASwitchIntoGlobal) {
    ToolsFrame f;
    f.setCore([](PatchClashConfig& c) { c.mode = Mode::direct; });
    ToolsView* hub = f.hub();
    ListItem* routing = hub->entry(QStringLiteral("routingItem"));
    EXPECT_EQ(routing->subtitle(), f.ctx.l10n().ztDirectModeSummary());
    const auto choose = [&](const char* row) {
        hub->openRouting();
        QWidget* sheet = nullptr;
        EXPECT_TRUE(qvtest::waitUntil([&] {
            sheet = f.overlay->findChild<QWidget*>(QStringLiteral("toolsRoutingSheet"));
            return sheet && sheet->isVisible();
        }));
        // EXPECT does not leave the lambda, so a sheet that never came has to be caught before it
        // is used.
        if (!sheet) return;
        // Each description is made of pieces: every joint has its blank.
        for (const char* name : {"smartRouting", "globalRouting"}) {
            const QString text = sheet->findChild<ListItem*>(QString::fromLatin1(name))->subtitle();
            // Matches a mark with a letter directly after it: "a,b" is found, "a, b" is not.
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[,.;/][A-Za-z]"))))
                << text.toStdString();
        }
        // Smart routing is checked in rule and direct mode alike.
        if (f.core().mode != Mode::global) {
            EXPECT_TRUE(sheet->findChild<ListItem*>(QStringLiteral("smartRouting"))
                            ->findChild<QWidget*>(QStringLiteral("routingChecked")));
        }
        sheet->findChild<ListItem*>(QString::fromLatin1(row))->tap();
        // The sheet has to be gone before the next round, or the search by name could return the
        // old one.
        EXPECT_TRUE(f.closed());
    };
    choose("globalRouting");
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.core().mode == Mode::global; }));
    EXPECT_EQ(routing->subtitle(), f.ctx.l10n().ztGlobalModeSummary());
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.host.dialogs.size() == 1; })) << "the notice once";
    if (!f.host.dialogs.isEmpty()) {
        EXPECT_TRUE(f.host.dialogs[0].message.contains(QStringLiteral("banking / domestic")))
            << f.host.dialogs[0].message.toStdString();
    }
    f.closed();
    choose("globalRouting");
    // Gives a notice that is only queued its chance to show; without it the count could be read
    // too early and pass.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.host.dialogs.size(), 1) << "already global: no notice";
    // Smart routing means rule mode, even though the test began in direct mode.
    choose("smartRouting");
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.core().mode == Mode::rule; }));
}

TEST(ToolsHub, SignOutOnlyAfterExitIsConfirmed) {
    ToolsFrame f;
    ToolsView* hub = f.hub();
    // Used up in order, one for each signOut(): a refusal, a dismissal and a yes. Only the last
    // reaches the port.
    f.host.answers = {false, std::nullopt, true};
    for (int i = 0; i < 3; ++i)
        qvtest::run(hub->signOut());
    ASSERT_EQ(f.host.dialogs.size(), 3);
    EXPECT_EQ(f.host.dialogs[0].title, f.ctx.l10n().ztSignOut());
    EXPECT_EQ(f.port->signOuts, 1) << "cancel and dismissal keep the session";
}
