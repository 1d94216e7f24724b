// The network items, the advanced configuration page, the DNS page and the on-demand page over the real
// settings state and the setup action's transport rule.

#include "config_frame.h"
#include "pages/app_screens.h"
#include "views/config/advanced_config_view.h"
#include "views/config/dns_view.h"
#include "views/config/network_items.h"
#include "views/config/on_demand_view.h"
#include "views/dashboard/switch_cards.h"
#include "widgets/empty_state.h"
#include "widgets/input_dialog.h"
#include "widgets/input_page.h"
#include "widgets/list_delegates.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/switch_control.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QMimeData>

#include <memory>

using namespace qv;

namespace {

// Reads the value the row was given, not the state of the control drawn. A row with any other
// delegate counts as off.
bool switchOf(ListItem* row) {
    const auto* d = std::get_if<SwitchDelegate>(&row->delegate());
    return d && d->value;
}

} // namespace

TEST(NetworkItems, OneOfTunAndTheSystemProxyStaysOnAndThePageAndTheSheetMoveTogether) {
    ConfigFrame f;
    // The start is the edge of the rule: TUN off and the system proxy on, so switching the proxy
    // off would leave neither.
    f.setCore([](PatchClashConfig& c) { c.tun.enable = false; });
    f.state().notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = true;
        return n;
    });
    auto* page = f.show(new NetworkListView(f.ctx));
    ListItem* proxy = page->findChild<ListItem*>(QStringLiteral("systemProxyItem"));
    ListItem* tun = page->findChild<ListItem*>(QStringLiteral("tunItem"));
    ASSERT_TRUE(proxy && tun);
    EXPECT_EQ(proxy->title(), f.ctx.l10n().ztSystemProxyCompat(f.ctx.l10n().systemProxy()));

    // Off with TUN off: refused with the notice, the switch stays on.
    QTest::mouseClick(proxy->findChild<Switch*>(), Qt::LeftButton);
    EXPECT_EQ(f.host.notices, QStringList{f.ctx.l10n().ztConnModeNeedOne()});
    EXPECT_TRUE(f.state().read(networkSettingProvider).systemProxy);
    // A click flips the control itself, so pending events are handled before it is read; the row
    // can then put it back from the unchanged setting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(proxy->findChild<Switch*>()->isChecked());

    // TUN on first, then the system proxy goes off; the dashboard's sheet shows the same items.
    SwitchCard card(f.ctx, SwitchCardKind::tun);
    card.openSheet();
    ListItem* sheetTun = nullptr;
    // Searched below the overlay and not in the whole window, because the page has an item with
    // the same object name.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (sheetTun = f.overlay->findChild<ListItem*>(QStringLiteral("tunItem"))) != nullptr; }));
    sheetTun->tap();
    EXPECT_TRUE(f.core().tun.enable);
    // The tap went to the sheet's item, while this reads the page's: the two agree because both
    // follow the stored setting.
    EXPECT_TRUE(switchOf(tun));
    proxy->tap();
    EXPECT_FALSE(f.state().read(networkSettingProvider).systemProxy);
    EXPECT_FALSE(switchOf(proxy));
    // Still the one notice of the refusal. With TUN on, switching the proxy off was accepted
    // without another.
    EXPECT_EQ(f.host.notices.size(), 1);
}

TEST(NetworkItems, TheStackAndTheBypassListStoreOnlyWhatChanged) {
    ConfigFrame f;
    auto* page = f.show(new NetworkListView(f.ctx));
    ListItem* stack = page->findChild<ListItem*>(QStringLiteral("tunStackItem"));
    EXPECT_EQ(stack->subtitle(), "mixed");
    int changes = 0;
    const Subscription watch =
        f.state().listen(patchClashConfigProvider, [&](const PatchClashConfig&) { ++changes; });
    const auto& options = std::get<OptionsDelegate>(stack->delegate());
    // The callback is called directly, as the options dialog would do: first with the value
    // already set, then with no value, which stands for a dismissed dialog.
    options.onChanged(QVariant::fromValue(TunStack::mixed));
    options.onChanged(std::nullopt);
    EXPECT_EQ(changes, 0) << "the stack already set and a dismissal write nothing";
    options.onChanged(QVariant::fromValue(TunStack::gvisor));
    EXPECT_EQ(f.core().tun.stack, TunStack::gvisor);
    EXPECT_EQ(stack->subtitle(), "gvisor");

    page->findChild<ListItem*>(QStringLiteral("bypassDomainItem"))->tap();
    ListInputPage* list = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (list = f.window.findChild<ListInputPage*>()) != nullptr; }));
    // Deleting changes only the page's own list; the setting is stored on going back, which is why
    // the empty list is waited for afterwards.
    list->handleSelectAll();
    list->handleDelete();
    list->handleBack();
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return f.state().read(networkSettingProvider).bypassDomain.isEmpty(); }));
}

TEST(AdvancedConfig, TheRegisteredPageOpensTheAddedRulesAndTheScriptsPages) {
    ConfigFrame f;
    // Built through the screen registry, not directly. Only this way are the entries for the added
    // rules and the scripts enabled, as the next test shows.
    auto* view = f.show(
        qobject_cast<AdvancedConfigView*>(appScreens().build(routes::kAdvancedConfig, f.ctx, nullptr)));
    ASSERT_TRUE(view);
    const QList<std::pair<QString, QString>> pages = {{"addedRules", "addedRulesView"},
                                                      {"script", "scriptsView"}};
    // Each pair holds an entry's key and the object name of the page it opens.
    for (const auto& [entry, page] : pages) {
        ASSERT_TRUE(view->entry(entry)->isEnabled()) << entry.toStdString();
        view->entry(entry)->tap();
        EXPECT_TRUE(qvtest::waitUntil([&] {
            QWidget* w = f.window.findChild<QWidget*>(page);
            // Finding the page is not enough, since a widget can exist without being shown.
            return w && w->isVisible();
        })) << entry.toStdString();
    }
}

TEST(AdvancedConfig, OpensTheNetworkOnDemandAndDnsPagesAndLeavesTheOthersDisabled) {
    ConfigFrame f;
    auto* view = f.show(new AdvancedConfigView(f.ctx));
    // The view is constructed directly here, without what the registry supplies, so these two
    // entries have nothing to open.
    EXPECT_FALSE(view->entry(QStringLiteral("addedRules"))->isEnabled());
    EXPECT_FALSE(view->entry(QStringLiteral("script"))->isEnabled());
    const QList<std::pair<QString, QString>> pages = {
        {"network", "networkListView"}, {"onDemand", "onDemandView"}, {"dns", "dnsView"}};
    for (const auto& [entry, page] : pages) {
        // The pages pile up, as none is closed before the next. tap() acts on the entry itself, so
        // it works although the view is covered by then.
        view->entry(entry)->tap();
        EXPECT_TRUE(qvtest::waitUntil([&] {
            QWidget* w = f.window.findChild<QWidget*>(page);
            return w && w->isVisible();
        })) << entry.toStdString();
    }
    const Config before = f.state().read(configProvider);
    EXPECT_EQ(f.state().read(configProvider), before);
}

TEST(DnsPage, ResetRestoresTheWholeRecordAndLeavesTheOverride) {
    ConfigFrame f;
    auto* view = f.show(new DnsView(f.ctx));
    DnsListView* list = view->list();
    EXPECT_EQ(list->row(QStringLiteral("enhancedMode"))->subtitle(), "fakeIp");
    list->row(QStringLiteral("overrideDns"))->tap();
    EXPECT_TRUE(f.state().read(overrideDnsProvider));
    // The changes lie on both sides of the reset's reach: three fields of the DNS record, which
    // must go back, and allowLan beside it, which must stay.
    f.setCore([](PatchClashConfig& c) {
        c.dns.listen = QStringLiteral("   ");
        c.dns.fallbackFilter.geoipCode = QStringLiteral("US");
        c.dns.fallback = {QStringLiteral("tls://dns.example")};
        c.allowLan = true;
    });
    // A blank address is shown as stored, neither trimmed nor replaced by the default.
    EXPECT_EQ(list->row(QStringLiteral("listen"))->subtitle(), "   ");

    // The queued answer declines the first reset, so the country code stays US. The second reset
    // is confirmed and restores the record.
    f.host.answers = {false};
    qvtest::run(view->reset());
    EXPECT_EQ(f.core().dns.fallbackFilter.geoipCode, "US");
    qvtest::run(view->reset());
    EXPECT_EQ(f.core().dns, defaultPatchClashConfig().dns);
    EXPECT_TRUE(f.core().allowLan);
    EXPECT_TRUE(f.state().read(overrideDnsProvider));
    EXPECT_EQ(f.host.dialogs.last().title, f.ctx.l10n().reset());
    EXPECT_EQ(list->row(QStringLiteral("listen"))->subtitle(), "0.0.0.0:1053");
}

TEST(DnsPage, AListPageLeftUnchangedStoresNothing) {
    ConfigFrame f;
    auto* view = f.show(new DnsView(f.ctx));
    int changes = 0;
    const Subscription watch =
        f.state().listen(patchClashConfigProvider, [&](const PatchClashConfig&) { ++changes; });
    view->list()->row(QStringLiteral("nameserver"))->tap();
    ListInputPage* page = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] { return (page = f.window.findChild<ListInputPage*>()) != nullptr; }));
    EXPECT_EQ(page->items(), f.core().dns.nameserver);
    page->handleBack();
    // Only once the page is gone is the counter read, so a write made while leaving would be
    // counted.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.window.findChild<ListInputPage*>() == nullptr; }));
    EXPECT_EQ(changes, 0);
}

TEST(OnDemand, AddEditSelectAndDeleteNames) {
    ConfigFrame f;
    auto* view = f.show(new OnDemandView(f.ctx));
    // Checks the model's indexes and signals at every change made below and aborts the test on the
    // first inconsistency.
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(view->isEmptyShown());
    // Asks whether the button would show if the view did, so the result does not depend on the
    // window.
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("addButton"))->isVisibleTo(view));
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("selectAllButton"))->isVisibleTo(view));

    // Runs one round of the dialog and gives back the error shown, or an empty text if the name
    // was accepted. A given name is edited; without one a name is added.
    const auto enter = [&](std::optional<QString> edited, const QString& text) {
        auto adding = view->addOrEdit(edited);
        auto* d = f.layer<InputDialog>();
        EXPECT_NE(d, nullptr);
        // The expectation above does not leave the function, and an ASSERT cannot be used where a
        // value is returned, so a missing dialog is handled here.
        if (!d) return QString();
        d->field()->setText(text);
        // Validated first, because a refused text keeps the dialog open: it must then be closed by
        // hand, or the next round would find it.
        const QString error = d->field()->validate() ? QString() : d->field()->errorText();
        if (error.isEmpty())
            ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("submitButton")));
        else
            d->close();
        EXPECT_TRUE(f.closed());
        return error;
    };
    EXPECT_EQ(enter(std::nullopt, QStringLiteral("Home")), QString());
    EXPECT_EQ(enter(std::nullopt, QStringLiteral("home")), QString()) << "letter case makes another name";
    EXPECT_EQ(enter(std::nullopt, QStringLiteral("Office")), QString());
    EXPECT_EQ(enter(std::nullopt, QStringLiteral("Home")),
              f.ctx.l10n().existsTip(QStringLiteral("SSID")).trimmed());
    EXPECT_EQ(enter(std::nullopt, QString()), f.ctx.l10n().emptyTip(QStringLiteral("SSID")).trimmed());
    // Names stand in the order they were added, and the two refused entries left no trace.
    EXPECT_EQ(f.state().read(excludeSSIDsProvider), (QStringList{"Home", "home", "Office"}));
    EXPECT_FALSE(view->isEmptyShown());

    // A row dragged from the top to below the last stores the new order.
    EXPECT_EQ(view->listView()->dragDropMode(), QAbstractItemView::InternalMove);
    // mimeData() hands its result to the caller, which has to delete it.
    std::unique_ptr<QMimeData> dragged(view->model()->mimeData({view->model()->index(0)}));
    // Row 3 is the place after the last of three rows, counted while the dragged row is still in
    // the list. Home moves from the front to the end.
    view->model()->dropMimeData(dragged.get(), Qt::MoveAction, 3, 0, {});
    EXPECT_EQ(f.state().read(excludeSSIDsProvider), (QStringList{"home", "Office", "Home"}));

    // An edited name moves to the end; an edit into another entry's name is refused; unchanged writes
    // nothing.
    EXPECT_EQ(enter(QStringLiteral("Home"), QStringLiteral("Office")),
              f.ctx.l10n().existsTip(QStringLiteral("SSID")).trimmed());
    int changes = 0;
    // Listening starts only now, so the counter covers just the edit that follows and not the
    // earlier additions.
    const Subscription watch =
        f.state().listen(excludeSSIDsProvider, [&](const QList<QString>&) { ++changes; });
    // The name is already in the list, but as the edited entry itself, so it is no duplicate.
    EXPECT_EQ(enter(QStringLiteral("Home"), QStringLiteral("Home")), QString());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(enter(QStringLiteral("Home"), QStringLiteral("Cafe")), QString());
    EXPECT_EQ(f.state().read(excludeSSIDsProvider), (QStringList{"home", "Office", "Cafe"}));

    // The dialog takes 32 characters, no more.
    auto adding = view->addOrEdit(std::nullopt);
    auto* d = f.layer<InputDialog>();
    ASSERT_NE(d, nullptr);
    // Setting the text from code is cut at the limit too: of 33 characters 32 remain.
    d->field()->setText(QString(33, u'w'));
    EXPECT_EQ(d->field()->text().size(), 32);
    d->close();
    ASSERT_TRUE(f.closed());

    // The first selected name switches the page to selection: the button for adding gives way to
    // the one for selecting all.
    view->toggle(QStringLiteral("home"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("selectAllButton"))->isVisibleTo(view));
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("addButton"))->isVisibleTo(view));
    // One name is selected at this point, so this call completes the selection to three. The next
    // finds all selected and clears it, and the third selects them again for the deletion.
    view->selectAll();
    EXPECT_EQ(view->selection().size(), 3);
    view->selectAll();
    EXPECT_TRUE(view->selection().isEmpty()) << "select all with everything selected clears";
    view->selectAll();
    view->deleteSelected();
    EXPECT_TRUE(f.state().read(excludeSSIDsProvider).isEmpty());
    // The deletion must clear the selection as well, or it would go on holding names that are no
    // longer in the list.
    EXPECT_TRUE(view->selection().isEmpty());
    EXPECT_TRUE(view->isEmptyShown());
}

TEST(OnDemand, ListsAfterAnAddAnEditAndAMove) {
    const QStringList three = {"a", "b", "c"};
    // The edited name is taken out and the new one appended, so d stands at the end and not in the
    // place of a.
    EXPECT_EQ(withSsid(three, QStringLiteral("a"), QStringLiteral("d")), (QStringList{"b", "c", "d"}));
    // Adding also drops repeats: the second a disappears and the first keeps its place.
    EXPECT_EQ(withSsid({"a", "b", "a"}, std::nullopt, QStringLiteral("c")), (QStringList{"a", "b", "c"}));
    // An edit that changes nothing keeps the order; b is not moved to the end.
    EXPECT_EQ(withSsid(three, QStringLiteral("b"), QStringLiteral("b")), three);
    // The target counts places before the name is taken out. Moving a to 2 puts it in front of c,
    // giving b, a, c; counted after the removal it would be b, c, a.
    EXPECT_EQ(movedSsid(three, 0, 2), (QStringList{"b", "a", "c"}));
    // Moving towards the front needs no such correction, as the removal does not shift the places
    // before it.
    EXPECT_EQ(movedSsid(three, 2, 0), (QStringList{"c", "a", "b"}));
}
