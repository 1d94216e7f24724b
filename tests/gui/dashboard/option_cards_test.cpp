/*
 * Tests the dashboard's option cards: transport switches, the segmented mode card, the exit
 * address card, and the pausing of animations. A tap goes from the card to the context's modes
 * port, which changes the providers or refuses, and the card then shows what is stored. Most tests
 * install FakeModes as that port; two use ClientConnectionPort over SetupActions to run the
 * client's own rules. Ports and starting state are set before the taps that depend on them, and
 * sheets, notices and closing overlays are waited for because they complete through the event
 * loop.
 */
#include "base/fixed_list.h"
#include "dashboard_frame.h"
#include "providers/setup/network_detection.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/setup/setup_services.h"
#include "providers/state/action_services.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/global_services.h"
#include "providers/state/show_host.h"
#include "support/accessible_read.h"
#include "views/dashboard/address_cards.h"
#include "views/dashboard/connect_button.h"
#include "views/dashboard/mode_cards.h"
#include "views/dashboard/switch_cards.h"
#include "views/dashboard/traffic_cards.h"
#include "widgets/charts.h"
#include "widgets/input_page.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/switch_control.h"
#include "widgets/tab_bar.h"

#include <QTest>

using namespace qv;

namespace {

// Writes the provider directly and so bypasses the modes port: no refusal applies and no counter
// moves. Tests use it to set up states and to change a value behind a card's back.
void setTun(StateContainer& s, bool on) {
    s.notifier(patchClashConfigProvider).update([on](PatchClashConfig c) {
        c.tun.enable = on;
        return c;
    });
}
void setSystemProxy(StateContainer& s, bool on) {
    s.notifier(networkSettingProvider).update([on](NetworkProps n) {
        n.systemProxy = on;
        return n;
    });
}

// Clicks the toggle itself, because a press elsewhere on the card opens its sheet instead of
// switching.
void clickSwitch(SwitchCard* card) {
    QTest::mouseClick(card->toggle(), Qt::LeftButton);
}

} // namespace

TEST(SwitchCards, ARefusedSwitchShowsItsOldPositionAgain) {
    struct Case {
        SwitchCardKind kind;
        bool tun, proxy;
    };
    // Turning one transport off while the other is off is refused; with the other on it goes through.
    for (const Case& c :
         {Case{SwitchCardKind::tun, true, false}, Case{SwitchCardKind::systemProxy, false, true}}) {
        DashFrame f;
        FakeModes modes(&f.state);
        modes.install(f.ctx);
        setTun(f.state, c.tun);
        setSystemProxy(f.state, c.proxy);
        auto* card = new SwitchCard(f.ctx, c.kind, {}, &f.window);
        card->resize(240, 80);
        f.window.show();
        ASSERT_TRUE(card->toggle()->isChecked());
        // For the TUN case the port is asked for off while the system proxy is off, so FakeModes
        // counts a refusal and writes nothing. No provider change follows that could correct the
        // toggle; the card has to put it back itself.
        clickSwitch(card);
        EXPECT_EQ(modes.refusals, 1);
        EXPECT_TRUE(card->toggle()->isChecked());
        EXPECT_TRUE(card->stored());

        // With the other transport on, the same tap turns it off; the switch follows the stored value.
        if (c.kind == SwitchCardKind::tun)
            setSystemProxy(f.state, true);
        else
            setTun(f.state, true);
        clickSwitch(card);
        // The count stays at 1, so the second tap was accepted and not merely ignored.
        EXPECT_EQ(modes.refusals, 1);
        EXPECT_FALSE(card->stored());
        EXPECT_FALSE(card->toggle()->isChecked());
        // Turning a transport on is accepted whatever the other one is, so this tap needs no
        // further setup.
        clickSwitch(card);
        EXPECT_TRUE(card->toggle()->isChecked());
    }
}

TEST(SwitchCards, TheVpnSwitchKeepsTheOtherVpnSettingsAndTheSheetListsItsRows) {
    DashFrame f;
    // Sets a neighbouring field first, so that a switch which wrote a fresh VpnProps instead of
    // changing the stored one would lose it.
    f.state.notifier(vpnSettingProvider).update([](VpnProps v) {
        v.ipv6 = true;
        return v;
    });
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    auto* card = new VpnButton(f.ctx, {}, &f.window);
    card->resize(240, 80);
    f.window.show();
    EXPECT_TRUE(card->toggle()->isChecked());
    clickSwitch(card);
    EXPECT_FALSE(f.state.read(vpnSettingProvider).enable);
    EXPECT_TRUE(f.state.read(vpnSettingProvider).ipv6);
    EXPECT_FALSE(card->toggle()->isChecked());

    // Pressing the card (not its switch) opens the sheet with the builder's rows.
    int built = 0;
    auto* tun = new TUNButton(
        f.ctx,
        [&built](ViewContext& ctx, SwitchCardKind kind) -> QList<QWidget*> {
            ++built;
            EXPECT_EQ(kind, SwitchCardKind::tun);
            auto* row = new ListItem(ctx);
            row->setObjectName(QStringLiteral("builtRow"));
            return {row};
        },
        &f.window);
    tun->setGeometry(0, 100, 240, 80);
    tun->show();
    // A point near the card's left edge, away from the switch; the position is relative to the
    // card, not the window.
    QTest::mouseClick(tun, Qt::LeftButton, {}, QPoint(30, 20));
    // The builder has run by the time the click returns, while its row may join the window's tree
    // only later, hence the wait on the next line.
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.window.findChild<QWidget*>(QStringLiteral("builtRow")); }));
    // The press opened the sheet only; the transport itself has not been switched.
    EXPECT_FALSE(f.state.read(patchClashConfigProvider).tun.enable);
    f.ctx.overlay()->closeAll();
    // Closing takes time, and the test should not end with an overlay still on the stack.
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.ctx.overlay()->depth() == 0; }));
}

// Without a builder each sheet lists the card's own rows; the stack row writes the TUN stack and the bypass
// row's page replaces the stored list, while leaving it without a list changes nothing.
TEST(SwitchCards, OwnSheetsListTheSwitchWithTheStackOrBypassRowsThatWriteTheirSetting) {
    DashFrame f;
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    const AppLocalizations& l = f.ctx.l10n();
    struct Case {
        SwitchCardKind kind;
        QStringList titles;
    };
    // The cases share one frame and therefore one state and one overlay, so each pass has to leave
    // the settings and the overlay as the next one expects them.
    for (const Case& c :
         {Case{SwitchCardKind::tun, {l.ztTunDeviceWide(l.tun()), l.stackMode()}},
          Case{SwitchCardKind::systemProxy, {l.ztSystemProxyCompat(l.systemProxy()), l.bypassDomain()}},
          Case{SwitchCardKind::vpn, {QStringLiteral("VPN"), l.systemProxy(), l.stackMode()}}}) {
        auto* card = new SwitchCard(f.ctx, c.kind, {}, &f.window);
        card->resize(240, 80);
        f.window.show();
        card->openSheet();
        QList<ListItem*> rows;
        ASSERT_TRUE(qvtest::waitUntil([&] {
            // Collects the rows across the whole overlay, not from one sheet. The titles match
            // only if the sheet of the previous case is entirely gone, which the end of the loop
            // sees to.
            rows = f.ctx.overlay()->findChildren<ListItem*>();
            return !rows.isEmpty();
        }));
        QStringList titles;
        for (ListItem* row : rows)
            titles << row->title();
        EXPECT_EQ(titles, c.titles);

        for (ListItem* row : rows) {
            // Rows are told apart by their delegate type: the TUN and VPN sheets have the options
            // row for the stack, the system proxy sheet has the row that opens the bypass page.
            if (const auto* options = std::get_if<OptionsDelegate>(&row->delegate())) {
                EXPECT_EQ(options->textBuilder(options->value), "mixed");
                QStringList names;
                for (const QVariant& o : options->options)
                    names << options->textBuilder(o);
                EXPECT_EQ(names, QStringList({"gvisor", "system", "mixed"}));
                // An empty optional means the choice was dismissed, so the stored stack must stay
                // mixed.
                options->onChanged(std::nullopt);
                EXPECT_EQ(f.state.read(patchClashConfigProvider).tun.stack, TunStack::mixed);
                options->onChanged(QVariant::fromValue(TunStack::gvisor));
                EXPECT_EQ(f.state.read(patchClashConfigProvider).tun.stack, TunStack::gvisor);
                // Puts mixed back, because the VPN case later in the loop reads the same setting
                // and expects to find it there.
                f.state.notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
                    p.tun.stack = TunStack::mixed;
                    return p;
                });
            }
            if (const auto* open = std::get_if<OpenDelegate>(&row->delegate())) {
                const QStringList stored = f.state.read(networkSettingProvider).bypassDomain;
                // The caller owns the page that view() creates; here no overlay takes it over, so
                // the unique_ptr deletes it.
                std::unique_ptr<QWidget> page(open->view());
                auto* list = qobject_cast<ListInputPage*>(page.get());
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(list->items(), stored);
                open->onChanged(std::nullopt);
                EXPECT_EQ(f.state.read(networkSettingProvider).bypassDomain, stored);
                // An empty list is a real answer, unlike the empty optional above: it clears the
                // stored domains instead of leaving them.
                open->onChanged(QVariant(QStringList{}));
                EXPECT_TRUE(f.state.read(networkSettingProvider).bypassDomain.isEmpty());
            }
        }
        f.ctx.overlay()->closeAll();
        ASSERT_TRUE(qvtest::waitUntil([&] {
            // Closed sheets are released through deferred deletion, which plain event processing
            // may leave pending. Sending those events explicitly lets the old rows vanish, so the
            // next case does not find them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return f.ctx.overlay()->depth() == 0 && f.ctx.overlay()->findChildren<ListItem*>().isEmpty();
        }));
        delete card;
    }
}

TEST(RouteCards, SegmentedCardSwitchesModesAndShowsNoThumbForDirect) {
    // Window services are switched on here so that the notice about global mode reaches the
    // recording host, where globalNotices() counts it by title.
    DashFrame f(true);
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    auto* card = new OutboundModeV2(f.ctx, &f.window);
    card->resize(320, 80);
    f.window.show();
    CommonTabBar* bar = card->tabBar();
    EXPECT_EQ(bar->highlightedIndex(), 0);
    EXPECT_GE(bar->height(), 28);
    // The bar has two equal segments, so three quarters of the width is the middle of the second,
    // global, and one quarter is the middle of the first, rule.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_EQ(modes.changes, QList<Mode>{Mode::global});
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.globalNotices() == 1; }));
    EXPECT_EQ(bar->highlightedIndex(), 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, bar->height() / 2));
    EXPECT_EQ(modes.changes.last(), Mode::rule);
    // Going back to rule must not raise another notice. One could still arrive late, so this
    // watches for 200 ms and expects the wait to fail.
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.globalNotices() > 1; }, 200));
    modes.changeMode(Mode::direct);
    // Direct has no segment in this bar, so no index is highlighted. The change comes from outside
    // the card, which shows that the bar follows the stored mode and not only its own clicks.
    EXPECT_EQ(bar->highlightedIndex(), -1);
}

TEST(AddressCards, ExitAddressLoadingFoundAndTimedOut) {
    DashFrame f;
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    auto* card = new NetworkDetectionCard(f.ctx, &f.window);
    card->resize(240, 80);
    f.window.show();
    // Detection results are written straight into the provider, so each state is reached without
    // any network request.
    auto& detection = f.state.notifier(networkDetectionProvider);
    EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("networkDetectionLoading")), nullptr);
    EXPECT_TRUE(card->text().isEmpty());
    EXPECT_TRUE(card->flag().isEmpty());

    detection.setValue(
        NetworkDetectionState{false, IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("us")}});
    EXPECT_EQ(card->text(), QStringLiteral("203.0.113.7"));
    // A two-letter country code becomes a flag by turning each letter into its regional indicator
    // symbol: u and s give U+1F1FA and U+1F1F8.
    EXPECT_EQ(card->flag(), QString::fromUcs4(U"\U0001F1FA\U0001F1F8", 2));
    detection.setValue(
        NetworkDetectionState{false, IpInfo{QStringLiteral("203.0.113.8"), QStringLiteral("usa")}});
    EXPECT_EQ(card->text(), QStringLiteral("203.0.113.8"));
    // A code that is not two letters long has no such pair and is shown as it stands.
    EXPECT_EQ(card->flag(), QStringLiteral("usa"));

    // Not loading and no address together mean that the check ended without a result, which the
    // card shows as a timeout.
    detection.setValue(NetworkDetectionState{false, std::nullopt});
    EXPECT_TRUE(card->timedOut());
    EXPECT_EQ(card->text(), QStringLiteral("Timeout"));
    EXPECT_TRUE(card->flag().isEmpty());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 60));
    // The fake only counts the request and leaves the detection state alone, so the card is still
    // timed out when the client's port takes over below.
    EXPECT_EQ(modes.checks, 1);

    // The client's modes port asks for a new check only after one that ended without an address.
    ActionServices services;
    SetupServices setup;
    SetupActions actions(f.state, services, setup);
    ClientConnectionPort ports(actions);
    f.ctx.setPorts({nullptr, &ports});
    const int before = f.state.read(checkIpNumProvider);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 60));
    // Raising this counter is how the port asks for a check, so comparing it with the earlier
    // value counts the requests that got through.
    EXPECT_EQ(f.state.read(checkIpNumProvider), before + 1);
    detection.setValue(NetworkDetectionState{true, std::nullopt});
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 60));
    detection.setValue(
        NetworkDetectionState{false, IpInfo{QStringLiteral("203.0.113.7"), QStringLiteral("us")}});
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 60));
    // Neither tap counted: the first came while a check was running, the second after one had
    // found an address.
    EXPECT_EQ(f.state.read(checkIpNumProvider), before + 1);
}

// The rendering pause: what a card animates or polls stops while it is hidden or the window is not drawn,
// and comes back when it is shown again.
TEST(DashboardPause, CardsStopTheirTickersWhileHiddenOrPaused) {
    DashFrame f;
    f.state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
    auto* button = new ConnectButton(f.ctx, &f.window);
    button->resize(320, button->sizeHint().height());
    auto* usage = new TrafficUsage(f.ctx, &f.window);
    usage->setGeometry(0, 240, 260, 174);
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    auto* tun = new TUNButton(f.ctx, {}, &f.window);
    tun->setGeometry(0, 420, 240, 80);
    // The button already exists but its window has not been shown, so the animation must not have
    // started.
    EXPECT_FALSE(qvtest::readAccessible(button).state.animated);
    f.window.show();
    EXPECT_FALSE(qvtest::readAccessible(button).state.busy); // idle: the halo breathes
    EXPECT_TRUE(qvtest::readAccessible(button).state.animated);

    f.render.setActive(false);
    EXPECT_FALSE(qvtest::readAccessible(button).state.animated);
    f.state.notifier(totalTrafficProvider).setValue(Traffic{2048, 4096});
    // The new totals arrive while drawing is paused. The chart has to take them without starting
    // an animation that nobody would see.
    EXPECT_FALSE(usage->chart()->animating());
    f.render.setActive(true);
    EXPECT_TRUE(qvtest::readAccessible(button).state.animated);
    // Minimised or wholly covered by other windows: the halo draws nothing, and breathes again in sight.
    f.render.setCovered(true);
    EXPECT_FALSE(qvtest::readAccessible(button).state.animated);
    f.render.setCovered(false);
    EXPECT_TRUE(qvtest::readAccessible(button).state.animated);

    // Hidden with the window still drawn (another page in front): the same.
    button->hide();
    usage->hide();
    tun->hide();
    EXPECT_FALSE(qvtest::readAccessible(button).state.animated);
    f.state.notifier(totalTrafficProvider).setValue(Traffic{8192, 4096});
    EXPECT_FALSE(usage->chart()->animating());
    setTun(f.state, true);
    // Hiding stops motion, not updates: the switch still follows the stored value, so it is right
    // as soon as the card is shown again.
    EXPECT_TRUE(tun->toggle()->isChecked());
    button->show();
    EXPECT_TRUE(qvtest::readAccessible(button).state.animated);
    usage->show();
    // The totals have to change again after the card is shown, since the update made while it was
    // hidden started no animation that could resume.
    f.state.notifier(totalTrafficProvider).setValue(Traffic{9000, 4096});
    EXPECT_TRUE(usage->chart()->animating());

    // Removed: nothing of the button is left running.
    delete button;
    f.clock.advance(20000);
    // The other two cards are still alive on the same clock, so zero means that they hold no timer
    // either.
    EXPECT_EQ(f.clock.pendingTimers(), 0);
}

namespace {
// Keeps the text of each short notice and answers dialogs at once with no choice, so code awaiting
// a dialog is not left hanging.
struct Notices final : ShowHost {
    QStringList texts;
    void showNotifier(const QString& text, const std::optional<MessageAction>&) override { texts << text; }
    QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest) override { co_return std::nullopt; }
};
} // namespace

// Through the connection's own switch logic: the last transport stays on, with its notice.
TEST(SwitchCards, TheSetupActionRefusesTheLastTransportAndTheSwitchSpringsBack) {
    DashFrame f;
    // Declared before the services that keep a pointer to it: locals are destroyed in reverse
    // order, so the host outlives them.
    Notices host;
    GlobalServices global(f.state);
    global.setShowHost(&host);
    auto services = std::make_shared<ActionServices>();
    // The setup action reports a refusal through these services, so they must lead to the
    // recording host for the notice to be seen.
    services->global = &global;
    f.state.notifier(actionServicesProvider).setValue(services);
    auto setup = std::make_shared<SetupServices>();
    // An optional separates a callback that was never made from one made with false; only a call
    // with true satisfies the check further down.
    std::optional<bool> remembered;
    setup->rememberUserSystemProxy = [&remembered](bool on) { remembered = on; };
    f.state.notifier(setupServicesProvider).setValue(setup);
    SetupActions actions(f.state, *services, *setup);
    ClientConnectionPort ports(actions);
    f.ctx.setPorts({nullptr, &ports});
    setTun(f.state, true);
    setSystemProxy(f.state, false);
    auto* tun = new TUNButton(f.ctx, {}, &f.window);
    tun->resize(240, 80);
    auto* proxy = new SystemProxyButton(f.ctx, {}, &f.window);
    proxy->setGeometry(0, 90, 240, 80);
    f.window.show();
    // TUN is the only transport on at this point, so turning it off is refused: one notice, with
    // both the switch and the stored value still on.
    clickSwitch(tun);
    EXPECT_EQ(host.texts, QStringList{f.ctx.l10n().ztConnModeNeedOne()});
    EXPECT_TRUE(tun->toggle()->isChecked());
    EXPECT_TRUE(f.state.read(patchClashConfigProvider).tun.enable);

    clickSwitch(proxy);
    EXPECT_TRUE(proxy->toggle()->isChecked());
    EXPECT_EQ(remembered, true);
    // The same tap as before now succeeds, because the system proxy was turned on in between.
    clickSwitch(tun);
    EXPECT_FALSE(tun->toggle()->isChecked());
    clickSwitch(proxy);
    // The proxy has become the last transport, so its tap is refused in turn. Two notices in all
    // also shows that the two accepted taps before it raised none.
    EXPECT_EQ(host.texts.size(), 2);
    EXPECT_TRUE(proxy->toggle()->isChecked());
}
