// The custom proxy-group editor in the whole client, in a real window under a window manager (Xvfb with
// openbox, as a user's desktop has one), reached through the X server as a user reaches it: a stored group's
// members page and its add page, each clicked only once the screen shows it, left by every way back in turn,
// and the page below, which the screen must show as it draws itself and which takes clicks only where it
// shows its controls; then the group saved with its ✓.

#include "base/snowflake.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "models/config.h"
#include "providers/ports/overrides_port.h"
#include "support/run_task.h"
#include "support/x_server.h"
#include "views/overrides/custom_content.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/group_members_view.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/proxy_group_editor.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/decorated_list_item.h"
#include "widgets/icons.h"
#include "widgets/more_action_button.h"
#include "widgets/popup_menu.h"
#include "widgets/setting_cards.h"
#include "widgets/sheet.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QProcess>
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

// The desktop's own pointer and keyboard: xdotool on the display the case runs on, so that a press goes
// through the X server to what the screen shows there, and the pointer stays over the sheet as a user's does.
bool groupRoadXdotool(const QStringList& args) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

bool groupRoadPress(QWidget* w, QPoint at) {
    at = w->mapToGlobal(at);
    return groupRoadXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                             QStringLiteral("click"), QStringLiteral("1")});
}

bool groupRoadPress(QWidget* w) {
    return groupRoadPress(w, w->rect().center());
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

// The first of w and its ancestors that fades or lies partly outside its parent, with where it lies and how
// it fades; empty when none does.
QString groupRoadAstray(QWidget* w) {
    for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
        const QRect at = p->geometry(), in = p->parentWidget()->rect();
        if (!p->graphicsEffect() && in.contains(at)) continue;
        QString how = QStringLiteral("%1 at (%2, %3) %4x%5 in %6x%7")
                          .arg(QString::fromLatin1(p->metaObject()->className()))
                          .arg(at.x())
                          .arg(at.y())
                          .arg(at.width())
                          .arg(at.height())
                          .arg(in.width())
                          .arg(in.height());
        if (const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(p->graphicsEffect()))
            how += QStringLiteral(", at opacity %1").arg(fade->opacity());
        else if (p->graphicsEffect())
            how += QStringLiteral(", under an effect");
        return how;
    }
    return {};
}

// Whether the screen comes to show w whole as it draws itself, where it lands: not fading, not partly out
// of its sheet, each pixel what w draws (a user waits for that before pressing on it).
::testing::AssertionResult groupRoadSeenAsDrawn(QWidget* w) {
    double unseen = 1;
    QString astray;
    const bool seen = qvtest::waitUntil(
        [&] {
            astray = groupRoadAstray(w);
            unseen = groupRoadUnseenShare(w);
            return astray.isEmpty() && unseen < 0.02;
        },
        5000);
    if (seen) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << w->metaObject()->className()
           << (astray.isEmpty() ? QStringLiteral(" lies whole in sight")
                                : QStringLiteral(" is fading or partly out of sight: ") + astray)
                  .toStdString()
           << ", and " << unseen * 100 << " % of its pixels on the screen are not what it draws";
}

// The ways back from a page of the sheet: its close button, the window's back request, the Escape key.
enum class GroupRoadWay { close, back, escape };

::testing::AssertionResult groupRoadGoBack(MainWindow& window, QWidget& page, GroupRoadWay way) {
    switch (way) {
    case GroupRoadWay::close: {
        QWidget* close = groupRoadBack(page);
        if (!close || !groupRoadPress(close))
            return ::testing::AssertionFailure() << "no close button pressed";
        break;
    }
    case GroupRoadWay::back:
        if (!window.back()) return ::testing::AssertionFailure() << "the window took no back request";
        break;
    case GroupRoadWay::escape:
        // The key goes to the window that has the keyboard.
        if (!qvtest::waitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }) ||
            !groupRoadXdotool({QStringLiteral("key"), QStringLiteral("Escape")}))
            return ::testing::AssertionFailure() << "no Escape pressed in the window";
        break;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(GroupEditorRoad, EveryWayBackFromTheMembersPagesLeavesThePageBelowSeenAsItDrawsItself) {
    if (!qEnvironmentVariableIsSet("QV_GROUP_ROAD_DESKTOP")) {
        qvtest::XServer desktop({QStringLiteral("1280x860"), true});
        ASSERT_FALSE(desktop.display().isEmpty()) << desktop.whyNot().toStdString();
        QProcessEnvironment env;
        env.insert(QStringLiteral("QV_GROUP_ROAD_DESKTOP"), QStringLiteral("1"));
        QString output;
        const int code = desktop.runCaseOn(
            QStringLiteral(
                "GroupEditorRoad.EveryWayBackFromTheMembersPagesLeavesThePageBelowSeenAsItDrawsItself"),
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
    // Where a desktop puts it: away from the screen's corner.
    window.move(120, 50);
    const AppLocalizations& l = road.l10n();
    ProxyGroup mine;
    mine.id = snowflake().next<ProxyGroupIdTag>();
    mine.name = QStringLiteral("Mine");
    mine.proxies = QList<QString>{"road-a"};
    ASSERT_TRUE(qvtest::run(road.context().ports().overrides->putProxyGroup(profile.id, mine)));

    // The profiles page, the card's menu, More, Override; Custom, its proxy groups, the stored group.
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
    ASSERT_TRUE(qvtest::waitUntil([&] { return groups->groups().size() == 1; }));
    ASSERT_TRUE(groupRoadSeenAsDrawn(groups));
    ASSERT_TRUE(groupRoadPress(groups->list()->viewport(), groups->list()->cardRect(0).center()));
    auto* sheet = waitShown<AddOrEditProxyGroupNestedSheet>(window);
    ASSERT_TRUE(sheet);
    EditProxyGroupView* edit = sheet->editPage();
    auto* selectProxies = edit->findChild<DecorationListItem*>(QStringLiteral("selectProxies"));
    ASSERT_TRUE(selectProxies);
    auto* scroll = edit->findChild<QScrollArea*>(QStringLiteral("editProxyGroupScroll"));
    ASSERT_TRUE(scroll);
    scroll->ensureWidgetVisible(selectProxies);

    // Select proxies, Add, maybe a member, then back twice the same way; each page is pressed on once the
    // screen shows it, as a user sees it before pressing.
    const struct {
        GroupRoadWay way;
        const char* name;
        bool pick; // road-b added on the add page
    } ways[] = {
        {GroupRoadWay::close, "close", false},
        {GroupRoadWay::back, "back", false},
        {GroupRoadWay::escape, "Escape", true},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(groupRoadSeenAsDrawn(edit));
        ASSERT_TRUE(groupRoadPress(selectProxies->card()));
        auto* members = waitShown<EditProxiesView>(*sheet);
        ASSERT_TRUE(members);
        ASSERT_TRUE(groupRoadSeenAsDrawn(members));
        ASSERT_TRUE(groupRoadPress(members->addButton()));
        auto* add = waitShown<GroupListAddView>(*sheet);
        ASSERT_TRUE(add);
        ASSERT_TRUE(groupRoadSeenAsDrawn(add));
        if (w.pick) {
            GroupEntryListView* proxies = add->section(QStringLiteral("proxies"));
            ASSERT_TRUE(proxies);
            ASSERT_EQ(proxies->entryModel()->rowCount(), 1);
            ASSERT_TRUE(groupRoadPress(proxies->viewport(), proxies->trailRect(0).center()));
            ASSERT_TRUE(qvtest::waitUntil([&] { return proxies->entryModel()->rowCount() == 0; }));
        }
        ASSERT_TRUE(groupRoadGoBack(window, *add, w.way));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !lastShown<GroupListAddView>(*sheet); }));
        EXPECT_TRUE(groupRoadSeenAsDrawn(members));
        ASSERT_TRUE(groupRoadGoBack(window, *members, w.way));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !lastShown<EditProxiesView>(*sheet); }));
        EXPECT_TRUE(groupRoadSeenAsDrawn(edit));
    }
    ASSERT_TRUE(qvtest::waitUntil([&] {
        return sheet->working().proxies == QList<QString>{"road-a", "road-b"};
    }));
    EXPECT_EQ(edit->markOf(QStringLiteral("selectProxies")), "2");

    // Nothing lays over the group's page or fades it, and the switch seen at a place is what a press there
    // reaches.
    for (QWidget* p = edit; p && p != &window; p = p->parentWidget())
        EXPECT_EQ(p->graphicsEffect(), nullptr) << p->metaObject()->className();
    auto* udp = edit->findChild<QWidget*>(QStringLiteral("disableUDPSwitch"));
    ASSERT_TRUE(udp);
    scroll->ensureWidgetVisible(udp);
    ASSERT_TRUE(groupRoadSeenAsDrawn(edit));
    EXPECT_EQ(window.childAt(udp->mapTo(&window, udp->rect().center())), udp);
    ASSERT_TRUE(groupRoadPress(udp));
    EXPECT_TRUE(qvtest::waitUntil([&] { return sheet->working().disableUDP == std::optional<bool>(true); }));

    // ✓ stores the group and closes the sheet; the screen shows the groups page, nothing of the sheet.
    CommonIconButton* save = nullptr;
    for (auto* b : edit->scaffold()->bar()->findChildren<CommonIconButton*>())
        if (b->isVisible() && b->glyph() == icons::glyph(icons::check)) save = b;
    ASSERT_TRUE(save);
    ASSERT_TRUE(groupRoadPress(save));
    EXPECT_TRUE(qvtest::waitUntil([&] {
        const QList<ProxyGroup>& stored = groups->groups();
        return stored.size() == 1 && stored[0].proxies == QList<QString>{"road-a", "road-b"} &&
               stored[0].disableUDP == std::optional<bool>(true);
    }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !lastShown<AddOrEditProxyGroupNestedSheet>(window); }));
    EXPECT_TRUE(groupRoadSeenAsDrawn(groups));
}
