// A sign-out that cannot finish (the database refuses to remove the service's profile, as a full disk would)
// leaves the user signed in. Each place that signs out (the tools hub, the profiles page, the user centre)
// tells it in a dialog with the refusal's words and logs it; once writes go through, a sign-out works.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "main_window.h"
#include "support/refused_writes.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "views/profiles/profiles_view.h"
#include "views/service/zentorra_overlay.h"
#include "views/tools/tools_view.h"
#include "widgets/buttons.h"
#include "widgets/list_item.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/zentorra_auth.h"

#include <QLabel>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The texts of the dialog on top of the window, once there is one with buttons named name.
QStringList refusedSignOutDialog(MainWindow& window, const QString& name, QList<QWidget*>* buttons) {
    QStringList texts;
    qvtest::waitUntil([&] {
        QWidget* top = window.overlay()->top();
        *buttons = top ? top->findChildren<QWidget*>(name) : QList<QWidget*>{};
        texts.clear();
        if (top)
            for (const QLabel* label : top->findChildren<QLabel*>())
                texts << label->text();
        return !buttons->isEmpty();
    });
    return texts;
}

void refusedSignOutClick(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

TEST(RefusedSignOutRoad, EachPlaceThatSignsOutTellsARefusedSignOutAndTheUserStaysSignedIn) {
    Road road;
    ASSERT_TRUE(road.startSignedIn());
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    const auto signedIn = [&] {
        return state.read(zentorraAuthProvider).status == ZentorraAuthStatus::loggedIn;
    };
    qvtest::RefusedWrites refused(road.home.dir.file("database.sqlite"), {"profiles"});

    struct Place {
        const char* name;
        std::function<void()> press; // up to the question, whose "yes" the road then presses
        const char* yes;
    };
    const Place places[] = {
        {"the tools hub",
         [&] {
             ToolsView* hub = road.showHub();
             ASSERT_TRUE(hub);
             hub->entry(QStringLiteral("logoutItem"))->tap();
         },
         "dialogAction"},
        {"the profiles page",
         [&] {
             ProfilesView* page = road.openProfilesPage(1);
             ASSERT_TRUE(page);
             refusedSignOutClick(page->signOutButton());
         },
         "dialogAction"},
        {"the user centre",
         [&] {
             state.notifier(contentOverlayProvider).setValue(ContentOverlay::userCenter);
             QWidget* out = waitShown(window, QStringLiteral("userCenterSignOut"));
             ASSERT_TRUE(out);
             refusedSignOutClick(out);
         },
         "confirmYes"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const qsizetype logged = refused.linesWith(l.ztSignOut() + " ===> ").size();
        place.press();
        QList<QWidget*> buttons;
        refusedSignOutDialog(window, QString::fromLatin1(place.yes), &buttons);
        ASSERT_FALSE(buttons.isEmpty()) << "no question";
        refusedSignOutClick(buttons.last());
        // The question goes; the failure's dialog comes.
        QStringList texts;
        ASSERT_TRUE(qvtest::waitUntil([&] {
            texts = refusedSignOutDialog(window, QStringLiteral("dialogAction"), &buttons);
            return texts.filter(QStringLiteral("the disk is full")).size() == 1;
        })) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains(l.ztSignOut())) << "titled by what failed";
        EXPECT_EQ(refused.linesWith(l.ztSignOut() + " ===> ").size(), logged + 1);
        EXPECT_TRUE(signedIn());
        refusedSignOutClick(buttons.last());
        ASSERT_TRUE(qvtest::waitUntil([&] { return !window.overlay()->top(); }));
    }

    // With writes going through again, the profiles page's sign-out signs out.
    refused.lift();
    auto* page = waitShown<ProfilesView>(window);
    ASSERT_TRUE(page);
    refusedSignOutClick(page->signOutButton());
    QList<QWidget*> buttons;
    refusedSignOutDialog(window, QStringLiteral("dialogAction"), &buttons);
    ASSERT_FALSE(buttons.isEmpty());
    refusedSignOutClick(buttons.last());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !signedIn(); }, 10000));
}
