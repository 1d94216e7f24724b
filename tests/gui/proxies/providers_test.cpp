/*
 * Checks the provider list, its sheet, the proxies settings sheet and the proxies page's menu,
 * without a core or a network. Frame fills a state container with three providers and fixes the
 * clock, so that the texts about elapsed time are the same on each run. The widgets read that
 * container, and the tests change it through its notifiers and expect the widgets to have followed
 * at once. Provider actions end in FakeProviders, which writes down each call as a line of text.
 */
#include "app_element_host.h"
#include "models/config_parts.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "views/proxies/providers_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_setting.h"
#include "views/proxies/proxies_view.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/motion.h"
#include "widgets/popup_menu.h"
#include "widgets/progress.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include "support/test_support.h"
#include "support/view_harness.h"

#include <QTest>

using namespace qv;

namespace {

// The coroutines start running when called and have nothing of their own to wait for, so a call is
// in the list as soon as the click returns, provided the picker does not wait either.
struct FakeProviders final : ProvidersControl {
    QStringList calls;
    QCoro::Task<void> updateProvider(ExternalProvider p) override {
        calls << "update " + p.name;
        co_return;
    }
    QCoro::Task<void> updateProviders() override {
        calls << "update all";
        co_return;
    }
    QCoro::Task<void> sideLoadProvider(ExternalProvider p, PickBytes pick) override {
        std::optional<QByteArray> bytes;
        if (pick) {
            auto picking = pick();
            bytes = co_await std::move(picking);
        }
        calls << "side-load " + p.name + " " + QString::fromUtf8(bytes.value_or("<none>"));
    }
};

// In microseconds, like kNow and the times given to DateTime.
constexpr qint64 kHour = 3600LL * 1000 * 1000;
constexpr qint64 kNow = 1'704'067'200'000'000LL; // the fake clock's start

// updatedAgo is the distance back from kNow in microseconds: 3 * kHour reads as "3 hours ago". A
// negative value stores time zero, which the rows treat as never updated.
ExternalProvider provider(const QString& name, const QString& type, const QString& vehicle, qint64 count,
                          qint64 updatedAgo, std::optional<SubscriptionInfo> quota = {}) {
    ExternalProvider p;
    p.name = name;
    p.type = type;
    p.vehicleType = vehicle;
    p.count = count;
    p.path = QStringLiteral("/home/u/providers/") + name + QStringLiteral(".yaml");
    p.subscriptionInfo = quota;
    p.updateAt = DateTime::fromMicros(updatedAgo < 0 ? 0 : kNow - updatedAgo);
    return p;
}

// The clock and the state come before the view, which is given their addresses: members are built
// in this order and destroyed in reverse. The three providers differ on purpose: a downloaded one
// with a quota, a local file never updated, and a rule provider with a count of zero.
struct Frame {
    qvtest::FakeClock clock{kNow};
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state, .clock = &clock, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    FakeProviders control;
    Frame() {
        state.notifier(providersProvider)
            .setValue(
                {provider("<b>Sub</b>", "Proxy", "HTTP", 120, 3 * kHour, SubscriptionInfo{1, 2, 100, 0}),
                 provider("local", "Proxy", "File", 5, -1), provider("ads", "Rule", "HTTP", 0, kHour)});
    }
};

// The row showing the named provider, or null. It gives the widget itself, so comparing two
// results tells whether a row was kept or built again.
ProviderItem* item(ProvidersView& view, const QString& name) {
    for (ProviderItem* i : view.items())
        if (i->provider().name == name) return i;
    return nullptr;
}

} // namespace

TEST(ProvidersView, RowsShowWhenTheyWereUpdatedTheirQuotaAndTheControlsOfTheirVehicle) {
    Frame f;
    ProvidersView view(f.ctx, &f.control, []() -> QCoro::Task<std::optional<QByteArray>> {
        co_return QByteArray("proxies: []");
    });
    view.resize(420, 700);
    view.show();
    ASSERT_EQ(view.items().size(), 3);
    // Proxy providers first, in the list's order, then rule providers.
    EXPECT_EQ(view.items()[0]->title(), QStringLiteral("<b>Sub</b>")); // the name as it is, painted as text
    EXPECT_EQ(view.items()[2]->title(), QStringLiteral("ads"));

    ProviderItem* sub = item(view, "<b>Sub</b>");
    ProviderItem* local = item(view, "local");
    ProviderItem* ads = item(view, "ads");
    EXPECT_EQ(sub->descText(), QStringLiteral("3 hours ago  ·  120 entries"));
    // The count of 5 is left out too: without an update time the whole line is empty.
    EXPECT_EQ(local->descText(), QString()); // never updated
    // A count of zero drops the entries part and leaves the time alone.
    EXPECT_EQ(ads->descText(), QStringLiteral("1 hour ago"));
    EXPECT_TRUE(sub->hasQuota());
    EXPECT_FALSE(ads->hasQuota());
    // A provider that is not downloaded from a URL has no update control.
    EXPECT_TRUE(local->uploadChip());
    EXPECT_FALSE(local->syncChip());
    EXPECT_FALSE(local->spinner());
    ASSERT_TRUE(sub->syncChip());

    QTest::mouseClick(sub->syncChip(), Qt::LeftButton);
    QTest::mouseClick(local->uploadChip(), Qt::LeftButton);
    // The bytes from the picker given to the view reached the control, and each click made one
    // call.
    EXPECT_EQ(f.control.calls, (QStringList{"update <b>Sub</b>", "side-load local proxies: []"}));
}

TEST(ProvidersView, TheSpinnerFollowsTheUpdatingFlagAndRowsKeepTheirPlaceOnNewFigures) {
    Frame f;
    ProvidersView view(f.ctx, &f.control, {});
    view.resize(420, 700);
    // isVisible is false for a child of a hidden window, so the view has to be shown before the
    // chip and the spinner can be told apart by it.
    view.show();
    ProviderItem* ads = item(view, "ads");
    ASSERT_TRUE(ads && ads->syncChip() && ads->spinner());
    EXPECT_TRUE(ads->syncChip()->isVisible());
    EXPECT_FALSE(ads->spinner()->isVisible());

    // The flag's key is "provider_" followed by the provider's name.
    auto& flag = f.state.notifier(isUpdatingProvider(QStringLiteral("provider_ads")));
    flag.setValue(true);
    EXPECT_FALSE(ads->syncChip()->isVisible());
    EXPECT_TRUE(ads->spinner()->isVisible());
    EXPECT_TRUE(ads->spinner()->isTurning());
    // Nothing turns while the window is not rendered.
    f.render.setActive(false);
    EXPECT_FALSE(ads->spinner()->isTurning());
    f.render.setActive(true);
    flag.setValue(false);
    EXPECT_TRUE(ads->syncChip()->isVisible());
    EXPECT_FALSE(ads->spinner()->isVisible());

    // New figures for the same providers update the rows in place.
    auto list = f.state.read(providersProvider);
    // Index 2 is the rule provider, which had no entries so far; the new count brings that part
    // into its text.
    list[2].count = 42;
    f.state.notifier(providersProvider).setValue(list);
    // The same widget as before the change, so a press or a running spinner on it is not lost.
    EXPECT_EQ(item(view, "ads"), ads);
    EXPECT_EQ(ads->descText(), QStringLiteral("1 hour ago  ·  42 entries"));

    // A list without rule providers has no rule section; an empty list shows nothing.
    list.removeLast();
    // Two proxy providers are left after the rule provider is taken off the end.
    f.state.notifier(providersProvider).setValue(list);
    EXPECT_EQ(view.items().size(), 2);
    f.state.notifier(providersProvider).setValue({});
    EXPECT_TRUE(view.items().isEmpty());
}

TEST(ProvidersView, TheSheetActionUpdatesEveryProvider) {
    Frame f;
    std::unique_ptr<QWidget> sheet(buildProvidersSheet(f.ctx, &f.control, {}));
    sheet->resize(420, 700);
    sheet->show();
    auto* view = sheet->findChild<ProvidersView*>();
    ASSERT_TRUE(view);
    // The button is recognised by the glyph it paints, so a changed icon needs a change here too.
    CommonIconButton* action = nullptr;
    for (auto* b : sheet->findChildren<CommonIconButton*>())
        if (b->glyph() == QString(QChar(0xe627))) action = b;
    ASSERT_TRUE(action);
    QTest::mouseClick(action, Qt::LeftButton);
    // One call for all providers together, not one for each of them.
    EXPECT_EQ(f.control.calls, QStringList{"update all"});
}

TEST(ProxiesSetting, CardsFollowTheStyleAndAPressStoresOneField) {
    Frame f;
    ProxiesSetting sheet(f.ctx);
    sheet.resize(420, 800);
    sheet.show();
    // Defaults: Tab, Default, Standard, Standard; no icon style while the type is tab.
    auto selected = [&](const QString& section) {
        int at = -1;
        const auto cards = sheet.cards(section);
        for (int i = 0; i < cards.size(); ++i)
            if (cards[i]->isSelected()) at = i;
        return at;
    };
    EXPECT_EQ(selected("style"), 0);
    EXPECT_EQ(selected("sort"), 0);
    EXPECT_EQ(selected("layout"), 1);
    EXPECT_EQ(selected("size"), 0);
    EXPECT_FALSE(sheet.hasIconStyle());

    QTest::mouseClick(sheet.cards("style")[1], Qt::LeftButton);
    EXPECT_EQ(f.state.read(proxiesStyleSettingProvider).type, ProxiesType::list);
    EXPECT_TRUE(sheet.hasIconStyle());
    EXPECT_EQ(selected("style"), 1);
    // The icon section appears with its second card selected, though nothing was pressed there.
    EXPECT_EQ(selected("iconStyle"), 1);

    int changes = 0;
    // Listens from here on, so the style press above is not in the count.
    auto sub = f.state.listen(proxiesStyleSettingProvider, [&](const ProxiesStyleProps&) { ++changes; });
    QTest::mouseClick(sheet.cards("layout")[2], Qt::LeftButton);
    QTest::mouseClick(sheet.cards("layout")[2], Qt::LeftButton); // already selected: nothing changes
    EXPECT_EQ(changes, 1);
    // Starts from the defaults and changes the two fields that were pressed. Comparing the whole
    // value shows that no other field was written along with them.
    ProxiesStyleProps expected;
    expected.type = ProxiesType::list;
    expected.layout = ProxiesLayout::tight;
    EXPECT_EQ(f.state.read(proxiesStyleSettingProvider), expected);
    EXPECT_EQ(selected("layout"), 2);
}

// The view gets no controls, as the menu is read but no entry is run. The entries are asked for
// again on each call of labels, so the emptied provider list shows in the second one.
TEST(ProxiesView, TheMenuOffersTheProvidersOnlyWhileTheCoreHasSome) {
    Frame f;
    ProxiesView view(f.ctx, nullptr, nullptr);
    auto labels = [&] {
        QStringList out;
        for (const PopupMenuItemData& item : view.menuItems())
            out << item.label;
        return out;
    };
    const auto& l = f.ctx.l10n();
    EXPECT_EQ(labels(), (QStringList{l.settings(), l.providers()}));
    f.state.notifier(providersProvider).setValue({});
    EXPECT_EQ(labels(), QStringList{l.settings()});
}
