// The custom proxy-group editor in the whole client, in a real window under a window manager (Xvfb with
// openbox, as a user's desktop has one): a new group's members chosen on the pages pushed over it, and back
// on the group's own page, which the screen shows and which takes clicks only where it shows its controls.

#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "models/config.h"
#include "support/x_server.h"
#include "views/overrides/custom_content.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/group_members_view.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/proxy_group_editor.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "widgets/card.h"
#include "widgets/decorated_list_item.h"
#include "widgets/more_action_button.h"
#include "widgets/popup_menu.h"
#include "widgets/setting_cards.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

const QByteArray kGroupRoadProfile = "proxies:\n"
                                     "  - {name: road-a, type: socks5, server: 127.0.0.1, port: 1}\n"
                                     "  - {name: road-b, type: socks5, server: 127.0.0.1, port: 2}\n"
                                     "proxy-groups:\n"
                                     "  - {name: Road, type: select, proxies: [road-a, road-b]}\n"
                                     "rules:\n"
                                     "  - MATCH,Road\n";

void groupRoadClick(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The shown close (or back) button of a page of the sheet.
QWidget* groupRoadBack(QWidget& page) {
    if (QWidget* close = lastShown<QWidget>(page, QStringLiteral("sheetClose"))) return close;
    return lastShown<QWidget>(page, QStringLiteral("sheetBack"));
}

// The share of the pixels of w that the screen shows otherwise than w draws itself: what the user sees of
// it, read back from the X server.
double groupRoadUnseenShare(QWidget* w) {
    const QImage drawn = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = w->mapToGlobal(QPoint());
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage seen = screen->grabWindow(0, at.x(), at.y(), w->width(), w->height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (seen.size() != drawn.size() || drawn.isNull()) return 1;
    qint64 differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = seen.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) >
                48)
                ++differ;
        }
    return double(differ) / (qint64(drawn.width()) * drawn.height());
}

} // namespace

TEST(GroupEditorRoad, TheGroupsPageAfterItsMembersPagesPaintsAndTakesOnlyItsOwnClicks) {
    if (!qEnvironmentVariableIsSet("QV_GROUP_ROAD_DESKTOP")) {
        qvtest::XServer desktop({QStringLiteral("1280x860"), true});
        ASSERT_FALSE(desktop.display().isEmpty()) << desktop.whyNot().toStdString();
        QProcessEnvironment env;
        env.insert(QStringLiteral("QV_GROUP_ROAD_DESKTOP"), QStringLiteral("1"));
        QString output;
        const int code = desktop.runCaseOn(
            QStringLiteral("GroupEditorRoad.TheGroupsPageAfterItsMembersPagesPaintsAndTakesOnlyItsOwnClicks"),
            env, &output);
        EXPECT_EQ(code, 0) << output.toStdString();
        return;
    }
    Road road;
    const Profile profile = road.home.storeProfile(kGroupRoadProfile);
    Config config = systemProxyRoadConfig(freePort());
    config.currentProfileId = profile.id.value();
    ASSERT_TRUE(road.startClient(config, DesktopProxy::clientsOwn, false));
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();

    // The profiles page, the card's menu, More, Override; Custom, its proxy groups, a new group.
    ProfilesView* page = road.openProfilesPage(1);
    ASSERT_TRUE(page);
    const std::optional<QRect> menu = page->grid()->partRect(0, ProfilesGrid::Part::menu);
    ASSERT_TRUE(menu);
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, menu->center());
    PopupMenuRow* more = waitMenuRow(window, l.more());
    ASSERT_TRUE(more);
    groupRoadClick(more);
    PopupMenuRow* entry = waitMenuRow(window, l.override());
    ASSERT_TRUE(entry);
    groupRoadClick(entry);
    OverwriteView* overrides = waitShown<OverwriteView>(window);
    ASSERT_TRUE(overrides);
    groupRoadClick(overrides->modeCard(OverwriteType::custom));
    CustomContent* custom = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return (custom = qobject_cast<CustomContent*>(overrides->content())) && custom->isVisible();
    }));
    groupRoadClick(custom->groupsRow()->card());
    auto* groups = waitShown<CustomProxyGroupsView>(window);
    ASSERT_TRUE(groups);
    auto* addGroup = waitShown<QWidget>(*groups, QStringLiteral("addProxyGroup"));
    ASSERT_TRUE(addGroup);
    groupRoadClick(addGroup);
    auto* sheet = waitShown<AddOrEditProxyGroupNestedSheet>(window);
    ASSERT_TRUE(sheet);
    EditProxyGroupView* edit = sheet->editPage();
    ASSERT_TRUE(qvtest::waitUntil([&] { return edit->isVisible() && !edit->graphicsEffect(); }));

    // Select proxies, Add, one member, then back twice.
    auto* selectProxies = edit->findChild<DecorationListItem*>(QStringLiteral("selectProxies"));
    ASSERT_TRUE(selectProxies);
    auto* scroll = edit->findChild<QScrollArea*>(QStringLiteral("editProxyGroupScroll"));
    ASSERT_TRUE(scroll);
    scroll->ensureWidgetVisible(selectProxies);
    QCoreApplication::processEvents();
    groupRoadClick(selectProxies->card());
    auto* members = waitShown<EditProxiesView>(*sheet);
    ASSERT_TRUE(members);
    auto* addEntries = waitShown<QWidget>(*members, QStringLiteral("addEntries"));
    ASSERT_TRUE(addEntries);
    groupRoadClick(addEntries);
    auto* add = waitShown<GroupListAddView>(*sheet);
    ASSERT_TRUE(add);
    auto* proxies = waitShown<GroupEntryListView>(*add, QStringLiteral("proxiesList"));
    ASSERT_TRUE(proxies);
    ASSERT_TRUE(qvtest::waitUntil([&] { return proxies->entryModel()->rowCount() == 2; }));
    QTest::mouseClick(proxies->viewport(), Qt::LeftButton, {}, proxies->trailRect(0).center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return proxies->entryModel()->rowCount() == 1; }));
    QWidget* back = groupRoadBack(*add);
    ASSERT_TRUE(back);
    groupRoadClick(back);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !sheet->findChild<GroupListAddView*>(); }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return sheet->working().proxies == QList<QString>{"road-a"}; }));
    back = groupRoadBack(*members);
    ASSERT_TRUE(back);
    groupRoadClick(back);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !sheet->findChild<EditProxiesView*>(); }));

    // The group's page is what shows: nothing lays over it or fades it, and the switch seen at a place is
    // what a click there reaches.
    ASSERT_TRUE(qvtest::waitUntil([&] { return edit->isVisible() && !edit->graphicsEffect(); }));
    for (QWidget* p = edit; p && p != &window; p = p->parentWidget())
        EXPECT_EQ(p->graphicsEffect(), nullptr) << p->metaObject()->className();
    // The screen shows the group's page as it draws itself, not the page behind the sheet.
    double unseen = 1;
    EXPECT_TRUE(qvtest::waitUntil([&] { return (unseen = groupRoadUnseenShare(edit)) < 0.02; }, 5000))
        << unseen * 100 << " % of the page's pixels are not what the page draws";
    auto* udp = edit->findChild<QWidget*>(QStringLiteral("disableUDPSwitch"));
    ASSERT_TRUE(udp);
    scroll->ensureWidgetVisible(udp);
    QCoreApplication::processEvents();
    const QPoint at = udp->mapTo(&window, udp->rect().center());
    EXPECT_EQ(window.childAt(at), udp);
    EXPECT_EQ(edit->markOf(QStringLiteral("selectProxies")), "1");
    groupRoadClick(udp);
    EXPECT_TRUE(qvtest::waitUntil([&] { return sheet->working().disableUDP == std::optional<bool>(true); }));
}
