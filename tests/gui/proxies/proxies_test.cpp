#include "app_element_host.h"
#include "checks/screen_checks.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "providers/proxies/delay_test.h"
#include "providers/proxies/proxies_action.h"
#include "providers/proxies/proxies_control.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"
#include "views/proxies/proxies_layout.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "views/proxies/proxy_card.h"
#include "widgets/buttons.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/setting_cards.h"
#include "widgets/sheet.h"
#include "widgets/target_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include "support/test_support.h"
#include "support/view_harness.h"

#include <QBuffer>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

using namespace qv;

namespace {

struct FakeControl final : ProxiesControl {
    QStringList log;
    OrderedSet<QString> unfolded;
    // Set: the group shown is stored in the current profile, as the client stores it.
    StateContainer* stores = nullptr;
    void updateCurrentSelectedMap(const QString& g, const QString& p) override {
        log << "store " + g + "=" + p;
    }
    void changeProxyDebounce(const QString& g, const QString& p) override { log << "change " + g + "=" + p; }
    void updateCurrentGroupName(const QString& g) override {
        log << "group " + g;
        if (stores) stores->notifier(proxiesActionProvider).updateCurrentGroupName(g);
    }
    void updateCurrentUnfoldSet(const OrderedSet<QString>& names) override { unfolded = names; }
};

struct FakeProbe final : DelayProbe {
    QStringList asked;
    QCoro::Task<Delay> getDelay(QString url, QString name) override {
        asked << name;
        co_return Delay{name, url, 120};
    }
};

QList<Proxy> members(const QString& prefix, int n) {
    QList<Proxy> out;
    for (int i = 0; i < n; ++i)
        out.append(Proxy{prefix + QString::number(i), QStringLiteral("Vmess"), std::nullopt});
    return out;
}

Group group(const QString& name, GroupType type, QList<Proxy> all) {
    Group g;
    g.name = name;
    g.type = type;
    g.all = std::move(all);
    return g;
}

// A database of its own, in place of the process-wide one while it lives.
struct ProxiesDatabase {
    qvtest::TempHome home;
    std::unique_ptr<db::Database> previous =
        db::replaceDatabase(std::make_unique<db::Database>(home.file(QStringLiteral("db.sqlite"))));
    ~ProxiesDatabase() { db::replaceDatabase(std::move(previous)); }
};

struct ProxiesFrame {
    // stored: the profile lies in a database and the current profile is read back from it, so that what
    // the control stores comes back to the views as in the client; otherwise the current profile is fixed.
    explicit ProxiesFrame(bool stored = false) : database(stored ? new ProxiesDatabase : nullptr) {
        if (stored) {
            held = state.listen(currentProfileProvider, [](const auto&) {});
            qvtest::run(db::database().restore({profile}, {}, {}, {}, {}));
            qvtest::waitUntil([this] { return state.read(currentProfileProvider).has_value(); });
            control.stores = &state;
        }
        setGroups();
    }
    std::unique_ptr<ProxiesDatabase> database;
    qvtest::FakeClock clock;
    Profile profile = [] {
        Profile p = Profile::normal(QStringLiteral("p"));
        p.currentGroupName = QStringLiteral("B");
        p.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("a1"));
        return p;
    }();
    StateContainer state{
        database ? QList<StateSeed>{currentProfileIdProvider.seed(profile.id.value()),
                                    isStartProvider.seed(true), viewSizeProvider.seed(Size{1000, 700})}
                 : QList<StateSeed>{currentProfileProvider.seed(profile), isStartProvider.seed(true),
                                    viewSizeProvider.seed(Size{1000, 700})}};
    qvtest::ViewHarness view{{.state = &state, .clock = &clock, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    FakeControl control;
    FakeProbe probe;
    DelayTestEngine engine{state, probe, clock};
    Subscription held;
    void setGroups() {
        state.notifier(groupsProvider)
            .setValue(
                {group(QStringLiteral("A"), GroupType::Selector, members(QStringLiteral("a"), 30)),
                 group(QStringLiteral("B"), GroupType::Selector, members(QStringLiteral("b"), 7)),
                 group(QStringLiteral("Auto"), GroupType::URLTest, members(QStringLiteral("a"), 3)),
                 group(QStringLiteral("Balance"), GroupType::LoadBalance, members(QStringLiteral("l"), 2))});
    }
};

} // namespace

TEST(ProxyCard, NamesTypesAndDelayLooks) {
    EXPECT_EQ(displayProxyName(QStringLiteral("HK 01")), QStringLiteral("🇭🇰 HK 01"));
    EXPECT_EQ(displayProxyName(QStringLiteral("🇯🇵 HK 01")), QStringLiteral("🇯🇵 HK 01"));
    EXPECT_EQ(displayProxyName(QStringLiteral("Paris")), QStringLiteral("Paris"));
    EXPECT_EQ(displayProxyName(QStringLiteral("TW 3")), QStringLiteral("🇨🇳 TW 3"));
    EXPECT_EQ(proxyFlag(QStringLiteral("HK via US")), QStringLiteral("🇭🇰")); // the first row wins
    const QString info = QStringLiteral("━━ 剩余流量：12 GB ━━");
    EXPECT_TRUE(isInfoProxyName(info));
    EXPECT_EQ(infoProxyText(info), QStringLiteral("剩余流量：12 GB"));
    EXPECT_TRUE(isPlainProtocolType(QStringLiteral("VMess")));
    EXPECT_FALSE(isPlainProtocolType(QStringLiteral("URLTest")));

    Theme theme{SchemeRoles::baseline(false), 1.0};
    const auto& l10n = currentAppLocalizations();
    struct Case {
        std::optional<qint64> v;
        DelayLook::Kind kind;
        QColor color;
    };
    for (const Case& c :
         {Case{599, DelayLook::Kind::measured, QColor(0xFF4CAF50)},
          Case{600, DelayLook::Kind::measured, QColor(0xFFC57F0A)},
          Case{-1, DelayLook::Kind::failed, QColor(0xFF9AA0A6)}, Case{0, DelayLook::Kind::running, {}},
          Case{std::nullopt, DelayLook::Kind::untested, {}}}) {
        const DelayLook look = delayLook(c.v, theme, l10n);
        EXPECT_EQ(look.kind, c.kind);
        if (c.color.isValid()) {
            EXPECT_EQ(look.color, c.color);
        }
    }
    EXPECT_EQ(delayLook(-1, theme, l10n).text, l10n.ztTimeout());
    EXPECT_EQ(delayLook(599, theme, l10n).text, QStringLiteral("599 ms"));
    EXPECT_DOUBLE_EQ(proxyItemHeight(theme, ProxyCardType::expand) -
                         proxyItemHeight(theme, ProxyCardType::shrink),
                     theme.lineHeight(TextStyle::labelSmall) + 6);
    EXPECT_DOUBLE_EQ(proxyItemHeight(theme, ProxyCardType::shrink) -
                         proxyItemHeight(theme, ProxyCardType::min),
                     theme.lineHeight(TextStyle::bodyMedium));
}

TEST(ProxyCard, PressFollowsTheGroupType) {
    ProxiesFrame f;
    std::vector<QString> notices;
    auto notify = [&](const QString& t) { notices.push_back(t); };
    pressProxyCard(f.state, f.control, notify, QStringLiteral("Balance"), GroupType::LoadBalance, "l0");
    EXPECT_TRUE(f.control.log.isEmpty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], currentAppLocalizations().notSelectedTip());
    // The pinned member of an automatic group releases the pin; another member is pinned.
    pressProxyCard(f.state, f.control, notify, QStringLiteral("Auto"), GroupType::URLTest, "a1");
    pressProxyCard(f.state, f.control, notify, QStringLiteral("Auto"), GroupType::URLTest, "a2");
    // A manual group sends the change even for the member already chosen.
    pressProxyCard(f.state, f.control, notify, QStringLiteral("B"), GroupType::Selector, "b1");
    EXPECT_EQ(f.control.log, (QStringList{"store Auto=", "change Auto=", "store Auto=a2", "change Auto=a2",
                                          "store B=b1", "change B=b1"}));
}

TEST(ProxiesLayout, RowsPrefixSumsPinnedHeaderAndTargets) {
    // 7 members in 3 columns: rows of 3, 3 and 1, the last card as wide as those above.
    EXPECT_EQ(proxyRowCount(7, 3), 3);
    EXPECT_EQ(proxyCellRect(0, 0, 316, 50, 3, 0).width(), 100);
    EXPECT_EQ(proxyCellRect(0, 0, 316, 50, 3, 2).left(), 216);

    const QList<Group> groups = {group("A", GroupType::Selector, members("a", 7)),
                                 group("B", GroupType::Selector, members("b", 2)),
                                 group("C", GroupType::Selector, members("c", 1))};
    const qreal H = 60, h = 80;
    const ProxiesListLayout folded(groups, {}, 3, H, h);
    EXPECT_EQ(folded.headerOffsets(), (QList<qreal>{0, 68, 136}));
    const ProxiesListLayout layout(groups, OrderedSet<QString>{"A"}, 3, H, h);
    const qreal bOffset = 68 + 3 * (h + 8);
    EXPECT_EQ(layout.headerOffsets(), (QList<qreal>{0, bOffset, bOffset + 68}));
    EXPECT_EQ(layout.items().size(), 6);
    EXPECT_EQ(layout.visible(70, 71), (std::pair<qsizetype, qsizetype>{1, 2}));

    // The pinned header is pushed by the overlap, then the next one takes over.
    EXPECT_EQ(layout.pinned(0).group, 0);
    EXPECT_EQ(layout.pinned(bOffset - 68).push, 0);
    EXPECT_EQ(layout.pinned(bOffset - 30).push, 38);
    EXPECT_EQ(layout.pinned(bOffset).group, 1);
    EXPECT_EQ(layout.pinned(bOffset).push, 0);

    // Selected at position 9 of 4 columns: row 2.
    EXPECT_EQ(scrollToSelectedOffset(members("m", 12), QStringLiteral("m9"), 4, h), 2 * h + 8);
    EXPECT_EQ(scrollToSelectedOffset(members("m", 12), QStringLiteral("m1"), 4, h), -8);

    EXPECT_EQ(ProxiesListLayout::revealTarget(100, 60, 50, 400), std::nullopt);
    EXPECT_EQ(ProxiesListLayout::revealTarget(10, 60, 50, 400), 10);   // above: its top
    EXPECT_EQ(ProxiesListLayout::revealTarget(500, 60, 50, 400), 184); // below: its bottom 24 above the end
}

TEST(ProxiesTabView, OpensOnTheStoredGroupAndAutoTestsAfterATabChange) {
    ProxiesFrame f;
    ProxiesTabView view(f.ctx, &f.engine, &f.control);
    view.resize(1000, 700);
    view.show();
    EXPECT_EQ(view.currentGroupName(), QStringLiteral("B"));
    EXPECT_EQ(view.grid()->groups().first().name, QStringLiteral("B"));
    f.clock.advance(ProxiesTabView::kAutoTestDelayMs);
    EXPECT_EQ(f.probe.asked.size(), 7);

    f.probe.asked.clear();
    QTest::mouseClick(view.tabs(), Qt::LeftButton, {}, view.tabs()->tabRect(0).center().toPoint());
    EXPECT_EQ(view.currentGroupName(), QStringLiteral("A"));
    EXPECT_TRUE(f.control.log.contains(QStringLiteral("group A")));
    f.clock.advance(ProxiesTabView::kAutoTestDelayMs - 1);
    EXPECT_TRUE(f.probe.asked.isEmpty());
    f.clock.advance(1);
    EXPECT_EQ(f.probe.asked.size(), 30);

    // A refresh with the same names keeps the tab.
    auto groups = f.state.read(groupsProvider);
    groups[0].all.removeLast();
    f.state.notifier(groupsProvider).setValue(groups);
    EXPECT_EQ(view.currentGroupName(), QStringLiteral("A"));
    EXPECT_EQ(view.grid()->groups().first().all.size(), 29);
}

// Each group's position is kept under the current profile and the group: it survives the page being built
// again, and a group of the same name under another profile has a position of its own.
TEST(ProxiesTabView, EachGroupKeepsItsScrollPositionUnderTheCurrentProfile) {
    ProxiesFrame f;
    f.state.notifier(currentProfileIdProvider).setValue(qint64(1));
    const auto open = [&f] {
        auto view = std::make_unique<ProxiesTabView>(f.ctx, &f.engine, &f.control);
        view->resize(1000, 300);
        view->show();
        return view;
    };
    auto view = open();
    QScrollBar* bar = view->grid()->verticalScrollBar();
    ASSERT_TRUE(view->pickGroup(QStringLiteral("A")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return bar->maximum() > 300; }));
    bar->setValue(300);
    view->pickGroup(QStringLiteral("B"));
    EXPECT_EQ(bar->value(), 0);
    view->pickGroup(QStringLiteral("A"));
    EXPECT_EQ(bar->value(), 300);

    view = open();
    bar = view->grid()->verticalScrollBar();
    view->pickGroup(QStringLiteral("A"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar->value() == 300; })) << "a rebuild keeps the position";

    f.state.notifier(currentProfileIdProvider).setValue(qint64(2));
    EXPECT_EQ(bar->value(), 0) << "another profile's group A starts at the top";
    bar->setValue(120);
    f.state.notifier(currentProfileIdProvider).setValue(qint64(1));
    EXPECT_EQ(bar->value(), 300);
    f.state.notifier(currentProfileIdProvider).setValue(qint64(2));
    EXPECT_EQ(bar->value(), 120);
}

TEST(ProxiesListView, HeadersFoldTheGroupAndCardsChooseOrTest) {
    ProxiesFrame f;
    ProxiesListView list(f.ctx, ProxiesListView::Mode::list, &f.engine, &f.control);
    list.resize(1000, 700);
    list.show();
    list.setContent(f.state.read(groupsProvider), OrderedSet<QString>{"B"}, 4, ProxyCardType::expand);
    // Unfolding tests the group's untested members, folding stores the smaller set.
    const auto header = list.headerRect(0);
    ASSERT_TRUE(header);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, header->center().toPoint());
    EXPECT_EQ(f.control.unfolded.values(), (QList<QString>{"B", "A"}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.probe.asked.size() == 30; }));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.headerRect(1)->center().toPoint());
    EXPECT_TRUE(f.control.unfolded.isEmpty());

    // A card press chooses; a press on its delay text tests it.
    const auto card = list.cardRect(QStringLiteral("B"), QStringLiteral("b2"));
    ASSERT_TRUE(card);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, card->center().toPoint());
    EXPECT_TRUE(f.control.log.contains(QStringLiteral("change B=b2")));
    f.probe.asked.clear();
    const ProxyCardData data =
        readProxyCard(f.state, f.state.read(groupsProvider)[1], Proxy{"b2", "Vmess", {}});
    const auto delay = proxyDelayHitRect(*card, f.theme, f.ctx.l10n(), data, ProxyCardType::expand);
    ASSERT_TRUE(delay);
    const qsizetype logged = f.control.log.size();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, delay->center().toPoint());
    EXPECT_EQ(f.probe.asked, QStringList{"b2"});
    EXPECT_EQ(f.control.log.size(), logged); // the delay tap does not also choose
}

namespace {
struct PaintCounter final : QObject {
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        count += e->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};
} // namespace

// Results streaming in: the first repaints the cards at once, the rest of the burst together one frame later,
// and then the view stays still.
TEST(ProxiesListView, StreamedDelaysRepaintOnceAFrame) {
    ProxiesFrame f;
    ProxiesListView list(f.ctx, ProxiesListView::Mode::list, &f.engine, &f.control);
    list.resize(1000, 700);
    list.show();
    list.setContent(f.state.read(groupsProvider), OrderedSet<QString>{"A"}, 4, ProxyCardType::expand);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    f.clock.advance(100);
    QCoreApplication::processEvents();
    PaintCounter paints(list.viewport());

    auto& delays = f.state.notifier(delayDataSourceProvider);
    const QString url = f.state.read(appSettingProvider).testUrl;
    for (int i = 0; i < 30; ++i)
        delays.setDelay(Delay{QStringLiteral("a%1").arg(i), url, 0});
    for (int i = 0; i < 30; ++i)
        delays.setDelay(Delay{QStringLiteral("a%1").arg(i), url, 100 + i});
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    f.clock.advance(15);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    f.clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 2);
    const ProxyCardData last =
        readProxyCard(f.state, f.state.read(groupsProvider)[0], Proxy{"a29", "Vmess", {}});
    EXPECT_EQ(last.delay, 129);
    f.clock.advance(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 2);
}

namespace {
QString pngDataUri(QColor color) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}
} // namespace

// Each header shows its group's icon by the icon style; the pinned header shows the icon of the group it
// pins, and no icon of the list shows through it.
TEST(ProxiesListView, HeadersShowTheGroupIconByTheIconStyle) {
    ProxiesFrame f;
    auto groups = f.state.read(groupsProvider);
    for (int i = 0; i < groups.size(); ++i)
        groups[i].icon = pngDataUri(QColor::fromHsv(i * 60, 200, 200));
    f.state.notifier(groupsProvider).setValue(groups);
    ProxiesListView list(f.ctx, ProxiesListView::Mode::list, &f.engine, &f.control);
    list.resize(1000, 400);
    list.show();
    list.setContent(groups, OrderedSet<QString>{"A", "B", "Auto", "Balance"}, 4, ProxyCardType::expand);
    const qreal side = listHeaderHeight(f.theme) - 24;

    struct Case {
        ProxiesIconStyle style;
        qreal iconSize;
    };
    for (const Case& c :
         {Case{ProxiesIconStyle::standard, side - f.theme.ap(12)},
          Case{ProxiesIconStyle::icon, side - f.theme.ap(8)}, Case{ProxiesIconStyle::none, 0}}) {
        SCOPED_TRACE(int(c.style));
        auto style = f.state.read(proxiesStyleSettingProvider);
        style.type = ProxiesType::list;
        style.iconStyle = c.style;
        f.state.notifier(proxiesStyleSettingProvider).setValue(style);
        list.verticalScrollBar()->setValue(0);
        ASSERT_EQ(list.iconStyle(), c.style);
        if (c.style == ProxiesIconStyle::none) {
            EXPECT_EQ(list.pinnedIcon(), nullptr);
            EXPECT_EQ(list.headerIcon(QStringLiteral("B")), nullptr);
            for (QWidget* icon : list.viewport()->findChildren<CommonTargetIcon*>())
                EXPECT_FALSE(icon->isVisible());
            continue;
        }
        // At the top the first group is pinned: its icon is the pinned one, the list's own is covered.
        CommonTargetIcon* pinned = list.pinnedIcon();
        ASSERT_NE(pinned, nullptr);
        EXPECT_EQ(pinned->source(), groups[0].icon);
        EXPECT_EQ(list.headerIcon(QStringLiteral("A")), nullptr);
        EXPECT_NEAR(pinned->height(), c.iconSize, 1);
        const QRectF header = *list.headerRect(0);
        const qreal inset = c.style == ProxiesIconStyle::standard ? f.theme.ap(6) : 0;
        EXPECT_NEAR(pinned->x(), header.left() + 16 + inset, 1);
        EXPECT_NEAR(pinned->geometry().center().y(), header.center().y(), 2);
        ASSERT_TRUE(pinned->image());
        EXPECT_TRUE(pinned->image()->hasImage());
        // Presses on an icon reach the header below it.
        EXPECT_EQ(list.viewport()->childAt(pinned->geometry().center()), nullptr);

        // Group B's header in view: its own icon; scrolled to the top it is pinned and B's icon moves there.
        const qreal bTop = list.layout().headerOffsets()[1];
        list.verticalScrollBar()->setValue(int(bTop) - 250);
        CommonTargetIcon* b = list.headerIcon(QStringLiteral("B"));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->source(), groups[1].icon);
        EXPECT_NEAR(b->geometry().center().y(), list.headerRect(1)->center().y(), 2);
        list.verticalScrollBar()->setValue(int(bTop) + 2);
        EXPECT_EQ(list.headerIcon(QStringLiteral("B")), nullptr);
        ASSERT_NE(list.pinnedIcon(), nullptr);
        EXPECT_EQ(list.pinnedIcon()->source(), groups[1].icon);
        // While the next header pushes the pinned one up, both icons show, each on its own header.
        list.verticalScrollBar()->setValue(int(bTop - listHeaderHeight(f.theme) / 2));
        ASSERT_GT(list.pinned().push, 0);
        ASSERT_EQ(list.pinned().group, 0);
        ASSERT_NE(list.headerIcon(QStringLiteral("B")), nullptr);
        EXPECT_LT(list.pinnedIcon()->geometry().bottom(), list.headerIcon(QStringLiteral("B"))->y());
    }
}

// A row of tabs wider than the bar shows the more button at its end (a chevron to the side, down in the
// mobile view); its sheet lists every group shown, follows them while open, and a choice moves to its tab
// and is stored in the profile, whose change reaches the sheet while the chosen card is still pressed.
TEST(ProxiesTabView, ALongRowOfTabsOffersTheGroupPicker) {
    ProxiesFrame f(true);
    QWidget window;
    window.resize(1000, 700);
    new OverlayHost(f.ctx, &window);
    auto* view = new ProxiesTabView(f.ctx, &f.engine, &f.control, &window);
    view->resize(1000, 700);
    window.show();
    ProxyGroupTabs* tabs = view->tabs();
    EXPECT_FALSE(tabs->overflows());
    EXPECT_FALSE(tabs->moreButton()->isVisible());

    auto groups = f.state.read(groupsProvider);
    for (int i = 0; i < 12; ++i)
        groups.append(group(QStringLiteral("Residential line %1").arg(i), GroupType::Selector,
                            members(QStringLiteral("r%1_").arg(i), 2)));
    f.state.notifier(groupsProvider).setValue(groups);
    ASSERT_TRUE(tabs->overflows());
    CommonIconButton* more = tabs->moreButton();
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->geometry().right(), tabs->width() - 1);
    EXPECT_EQ(more->glyph(), QString(QChar(0xe5cc)));
    // The last tab, once current, is not left under the button.
    const int last = int(tabs->names().size()) - 1;
    view->selectTab(last);
    EXPECT_LE(tabs->tabRect(last).right(), more->geometry().left());

    QTest::mouseClick(more, Qt::LeftButton);
    QPointer<AdaptiveSheetScaffold> sheet;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        sheet = window.findChild<AdaptiveSheetScaffold*>(QStringLiteral("proxyGroupSheet"));
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->title(), f.ctx.l10n().proxyGroup());
    auto* picker = sheet->findChild<ProxyGroupPicker*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->cards().size(), tabs->names().size());
    // The current group as stored: the last tab, chosen above.
    ASSERT_EQ(f.state.read(currentProfileProvider)->currentGroupName, tabs->names().value(last));
    for (int i = 0; i < picker->cards().size(); ++i)
        EXPECT_EQ(picker->cards()[i]->isSelected(), i == last) << i;
    // Every card lies inside the sheet's width.
    for (SettingTextCard* card : picker->cards())
        EXPECT_LE(card->geometry().right(), picker->viewport()->width());

    groups.removeLast();
    f.state.notifier(groupsProvider).setValue(groups);
    ASSERT_EQ(picker->cards().size(), tabs->names().size());

    f.control.log.clear();
    QPointer<ProxyGroupPicker> open(picker);
    QTest::mouseClick(picker->cards()[2], Qt::LeftButton);
    EXPECT_EQ(view->currentGroupName(), QStringLiteral("Auto"));
    EXPECT_TRUE(f.control.log.contains(QStringLiteral("group Auto")));
    EXPECT_EQ(f.state.read(currentProfileProvider)->currentGroupName, QStringLiteral("Auto"));
    if (open) {
        for (int i = 0; i < open->cards().size(); ++i) {
            EXPECT_EQ(open->cards()[i]->isSelected(), i == 2) << i;
        }
    }
    EXPECT_TRUE(qvtest::waitUntil([&] { return !sheet || !sheet->isVisible(); }));

    f.state.notifier(viewSizeProvider).setValue(Size{400, 800});
    EXPECT_EQ(more->glyph(), QString(QChar(0xe313)));
}

// Pressed, the test button shrinks and fades out in 400 ms and cannot be pressed until the test has ended
// and it has come back.
TEST(DelayTestButton, ShrinksAwayWhileTheTestRunsAndComesBack) {
    ProxiesFrame f;
    int presses = 0;
    std::function<void()> finish;
    auto* button = new DelayTestButton(f.ctx, [&](std::function<void()> done) {
        ++presses;
        finish = std::move(done);
    });
    QPointer<DelayTestButton> guard(button);
    button->resize(button->sizeHint());
    button->show();
    QVariantAnimation* anim = button->controller();
    EXPECT_EQ(anim->duration(), DelayTestButton::kDurationMs);
    EXPECT_EQ(button->value(), 1);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(presses, 1);
    anim->pause(); // held part-way, so that the test does not race the clock
    anim->setCurrentTime(200);
    EXPECT_GT(button->value(), 0.2);
    EXPECT_LT(button->value(), 0.8);
    QTest::mouseClick(button, Qt::LeftButton); // on its way out: ignored
    anim->setCurrentTime(DelayTestButton::kDurationMs);
    EXPECT_EQ(anim->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(button->value(), 0);
    QTest::mouseClick(button, Qt::LeftButton); // gone while the test runs
    EXPECT_EQ(presses, 1);

    finish();
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(anim->direction(), QAbstractAnimation::Backward);
    anim->pause();
    anim->setCurrentTime(0);
    EXPECT_EQ(button->value(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 2);

    // A test that ends after the button is gone touches nothing.
    delete button;
    finish();
    EXPECT_FALSE(guard);
}

// The page's floating button tests the group shown; with nothing drawn it moves straight to each end.
TEST(ProxiesView, TheTestButtonTestsTheGroupShown) {
    ProxiesFrame f;
    ProxiesView view(f.ctx, &f.engine, &f.control);
    view.resize(1000, 700);
    view.show();
    auto* button = qobject_cast<DelayTestButton*>(view.scaffold()->floatingActionButton());
    ASSERT_NE(button, nullptr);
    f.clock.advance(ProxiesTabView::kAutoTestDelayMs);
    f.probe.asked.clear();
    f.render.setActive(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.probe.asked.size() == 7; }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return button->value() == 1; }));
    EXPECT_EQ(button->controller()->state(), QAbstractAnimation::Stopped);
}

TEST(ProxyCard, TheRecommendedChipTakesTheNamesSecondLineWhenItsTextWouldNotFitBesideIt) {
    // One card painted on a widget, as the list paints it, in Russian (the longest chip and type).
    struct CardWidget : QWidget {
        const Theme* theme = nullptr;
        ProxyCardData data;
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            paintProxyCard(p, QRectF(rect()), *theme, currentAppLocalizations(), data, ProxyCardType::expand,
                           false);
        }
    };
    AppLocalizations::load(*getLocaleForString(QStringLiteral("ru")));
    Theme theme{SchemeRoles::baseline(false), 1.0};
    struct Case {
        QString name;
        int width;
    };
    // A card of the four-column list at 900 px, where the chip and the type do not share a line, and a
    // roomy one, where they do.
    for (const Case& c : {Case{QStringLiteral("自动选择"), 210}, Case{QStringLiteral("自动选择"), 400}}) {
        CardWidget card;
        card.theme = &theme;
        card.data.recommended = true;
        card.data.proxy.name = c.name;
        card.data.description = currentAppLocalizations().ztGroupUrlTest();
        card.resize(c.width, int(proxyItemHeight(theme, ProxyCardType::expand)));
        TextAudit::setEnabled(true);
        TextAudit::take();
        const QList<PaintedText> painted = paintedTexts(&card);
        const QStringList cuts = cutTextFindings(&card, painted, TextAudit::take());
        TextAudit::setEnabled(false);
        EXPECT_TRUE(cuts.isEmpty()) << c.width << " " << cuts.join(QLatin1Char('\n')).toStdString();
        QStringList drawn;
        for (const PaintedText& t : painted)
            drawn << t.text;
        EXPECT_TRUE(drawn.contains(currentAppLocalizations().ztGroupUrlTest()))
            << drawn.join('|').toStdString();
    }
    AppLocalizations::load(*getLocaleForString(QStringLiteral("en")));
}
