/*
 * Drives the dashboard's cards for mode, route and intranet address with simulated clicks and
 * provider writes, and checks the helpers that read a rate or flag from a name. Each test builds
 * its own DashFrame, whose state the cards follow and whose window holds them. A click on a mode
 * leaves through the ports of the view context, answered either by FakeModes, which records the
 * requested modes, or by SetupActions behind a ClientConnectionPort. Ports are therefore installed
 * before the first click, and notices are awaited because they may appear after the click has
 * returned.
 */
#include "dashboard_frame.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/setup/setup_services.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "providers/state/show_host.h"
#include "support/view_harness.h"
#include "views/dashboard/address_cards.h"
#include "views/dashboard/mode_cards.h"
#include "views/dashboard/route_cards.h"

#include <QTest>

using namespace qv;

// A rate is read from a bracketed 【3x】 or from an x directly before 中转, and the bracket wins when
// a name has both: "【2x】 5x中转" gives 2. A bare "3x" gives 1, like a name without a rate, and so
// does 99999999999, which does not fit a 32-bit int.
TEST(RouteCards, RateAndFlagFromNames) {
    for (const auto& [name, rate] :
         std::vector<std::pair<QString, int>>{{QStringLiteral("香港 【3x】"), 3},
                                              {QStringLiteral("3x"), 1},
                                              {QStringLiteral("日本 2x中转"), 2},
                                              {QStringLiteral("【2x】 5x中转"), 2},
                                              {QStringLiteral("US 01"), 1},
                                              {QStringLiteral("【99999999999x】"), 1}})
        EXPECT_EQ(zentorraRouteRate(name), rate) << name.toStdString();
    // The length 2 counts UCS-4 code points; in the QString each of them takes two UTF-16 units.
    const QString us = QString::fromUcs4(U"\U0001F1FA\U0001F1F8", 2);
    EXPECT_EQ(countryFlagOrCode(QStringLiteral("us")), us);
    EXPECT_EQ(countryFlagOrCode(QStringLiteral("uS")), us);
    EXPECT_EQ(countryFlagOrCode(QStringLiteral("usa")), QStringLiteral("usa"));
    EXPECT_EQ(countryFlagOrCode(QStringLiteral("u")), QStringLiteral("u"));
}

TEST(RouteCards, RoutingRowsNoticeOnlyOnASwitchIntoGlobal) {
    DashFrame f(true);
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    auto* card = new OutboundMode(f.ctx, &f.window);
    card->resize(240, 174);
    f.window.show();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(Mode::global).center());
    EXPECT_EQ(modes.changes, QList<Mode>{Mode::global});
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.globalNotices() == 1; }));
    EXPECT_EQ(card->mode(), Mode::global);
    // Clicking the selected row still sends a change, so the list grows to two, but it is no
    // switch into global and must not bring a second notice.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(Mode::global).center());
    EXPECT_EQ(modes.changes.size(), 2);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(Mode::rule).center());
    EXPECT_EQ(modes.changes.last(), Mode::rule);
    // A negative wait: the count has to stay at one for the full 200 ms, which covers both the
    // repeated click and the move to rule.
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.globalNotices() > 1; }, 200));
    // The old mode comes first, then the new one.
    EXPECT_FALSE(showGlobalModeNoticeIfNeeded(f.ctx, Mode::global, Mode::direct));
    EXPECT_TRUE(showGlobalModeNoticeIfNeeded(f.ctx, Mode::direct, Mode::global));
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.globalNotices() == 2; }));
}

// The cards' default road is the setup action's, through the modes port.
TEST(RouteCards, TheDefaultModeChangeStoresTheModeAndAsksForANewAddressCheck) {
    DashFrame f;
    const auto services = std::make_shared<ActionServices>();
    const auto setup = std::make_shared<SetupServices>();
    // The providers and the actions share the same two service objects, so both see one set of
    // services.
    f.state.notifier(actionServicesProvider).setValue(services);
    f.state.notifier(setupServicesProvider).setValue(setup);
    SetupActions actions(f.state, *services, *setup);
    ClientConnectionPort ports(actions);
    f.ctx.setPorts({nullptr, &ports});
    auto* card = new OutboundMode(f.ctx, &f.window);
    card->resize(240, 174);
    f.window.show();
    // Only the difference matters, so the test does not depend on the counter's starting value.
    const int before = f.state.read(checkIpNumProvider);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(Mode::rule).center());
    EXPECT_EQ(f.state.read(checkIpNumProvider), before + 1);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rowRect(Mode::global).center());
    EXPECT_EQ(f.state.read(patchClashConfigProvider).mode, Mode::global);
    showGlobalModeNotice(f.ctx); // no window services: nothing to show, nothing thrown
}

TEST(RouteCards, CurrentRouteLeadsToProxiesAndWarnsInGlobalMode) {
    DashFrame f;
    FakeModes modes(&f.state);
    modes.install(f.ctx);
    auto* card = new CurrentRoute(f.ctx, &f.window);
    card->resize(400, card->heightForWidth(400));
    f.window.show();
    EXPECT_EQ(card->shown(), f.ctx.l10n().ztNoRouteSelected());
    EXPECT_FALSE(card->bannerShown());
    const int plain = card->heightForWidth(400);
    f.state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
    EXPECT_EQ(card->shown(), f.ctx.l10n().ztAutoSelecting());

    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::proxies);

    modes.changeMode(Mode::global);
    EXPECT_TRUE(card->bannerShown());
    EXPECT_EQ(card->rate(), 1);
    EXPECT_EQ(card->bannerText(), f.ctx.l10n().ztGlobalBanner());
    EXPECT_GT(card->heightForWidth(400), plain);
    // The banner made the card taller; without this resize the switch could lie outside the widget
    // and miss the click.
    card->resize(400, card->heightForWidth(400));
    // A click elsewhere on the card opens the proxies page, so the label is reset to show that the
    // switch does not.
    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    QTest::mouseClick(card, Qt::LeftButton, {}, card->switchRect().center());
    EXPECT_EQ(modes.changes.last(), Mode::rule);
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::dashboard);
    EXPECT_FALSE(card->bannerShown());
}

TEST(RouteCards, IntranetAddressSpinsUntilKnownAndNamesAMissingNetwork) {
    DashFrame f;
    auto* card = new IntranetIP(f.ctx, &f.window);
    card->resize(200, 80);
    f.window.show();
    // No value yet means the spinner and no text, while an empty value is a known answer: no
    // network.
    EXPECT_NE(card->findChild<QWidget*>(QStringLiteral("intranetIpLoading")), nullptr);
    EXPECT_TRUE(card->text().isEmpty());
    f.state.notifier(localIpProvider).setValue(QString());
    EXPECT_EQ(card->text(), f.ctx.l10n().noNetwork());
    f.state.notifier(localIpProvider).setValue(QStringLiteral("192.168.1.23"));
    EXPECT_EQ(card->text(), QStringLiteral("192.168.1.23"));
}

// The global-mode notice is acknowledged, not chosen: one button, no Cancel.
TEST(RouteCards, TheGlobalModeNoticeHasOneButton) {
    DashFrame f;
    GlobalServices services(f.state);
    DialogRecorder host;
    services.setShowHost(&host);
    qvtest::ViewHarness view({.state = &f.state, .services = &services, .clock = &f.clock});
    ViewContext& ctx = view.ctx;
    showGlobalModeNotice(ctx);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !host.dialogs.isEmpty(); }));
    EXPECT_EQ(host.dialogs[0].title, ctx.l10n().ztSwitchedToGlobal());
    ASSERT_EQ(host.dialogs[0].actions.size(), 1);
    EXPECT_EQ(host.dialogs[0].actions[0].label, ctx.l10n().ztGotIt());
    // host is declared after services and so destroyed before it; the pointer is taken out while
    // it is still valid.
    services.setShowHost(nullptr);
}
