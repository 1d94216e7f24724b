// Adding a subscription that cannot be had, in the whole client (offscreen, no helper service, no sign-in
// gate): the Add Profile dialog's friendly text follows what went wrong and the download's own words stand
// under it. A link the server does not know is no network failure; a file over the size cap is not a broken
// configuration, and the other download routes do not fetch it again.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "providers/state/app_state_shell.h"
#include "support/loopback_http.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/profiles_view.h"
#include "views/tools/tools_view.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextEdit>

using namespace qv;
using namespace clienttest;

namespace {

// The texts of the shown dialog, title first; empty when none came.
QStringList profileErrorsDialogTexts(QWidget& window) {
    QWidget* dialog = waitShown(window, QStringLiteral("rootDialog"), 15000);
    QStringList texts;
    if (!dialog) return texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

void profileErrorsCloseDialog(QWidget& window) {
    QWidget* dialog = waitShown(window, QStringLiteral("rootDialog"), 15000);
    ASSERT_TRUE(dialog);
    QWidget* action = dialog->findChild<QWidget*>(QStringLiteral("dialogAction"));
    ASSERT_TRUE(action);
    QPointer<QWidget> gone(dialog);
    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !gone || !gone->isVisible(); }));
}

} // namespace

TEST(ProfileErrorsRoad, AMissingAndAnOverSizeSubscriptionNameTheirCausesAndTheLargeOneIsFetchedOnce) {
    Road road;
    Config config = systemProxyRoadConfig(freePort());
    config.appSettingProps.developerMode = true;
    const QByteArray huge = "proxies: []\n" + QByteArray(32 * 1024 * 1024, '#');
    qvtest::LoopbackHttp server([&huge](const qvtest::HttpRequestSeen& r) {
        if (r.path == "/huge") return qvtest::HttpAnswer{200, {{"Content-Type", "text/plain"}}, huge};
        return qvtest::HttpAnswer{404, {{"Content-Type", "text/plain"}}, "no such subscription"};
    });
    const auto hits = [&server](const QByteArray& path) {
        int n = 0;
        for (const qvtest::HttpRequestSeen& r : server.requests())
            n += r.path == path;
        return n;
    };

    {
        ASSERT_TRUE(road.startClient(config, DesktopProxy::recorded, false));
        StateContainer& state = road.state();
        MainWindow& window = road.window();
        const AppLocalizations& l = road.l10n();

        ProfilesView* page = road.openProfilesPage(0);
        ASSERT_TRUE(page);

        const auto addByUrl = [&](const QString& url) {
            QWidget* add = page->addButton();
            ASSERT_TRUE(add) << "developer mode: the add button";
            QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
            AddProfileView* sheet = waitShown<AddProfileView>(window, QString(), 15000);
            ASSERT_TRUE(sheet);
            sheet->urlRow()->tap();
            InputDialog* dialog = waitShown<InputDialog>(window, QString(), 15000);
            ASSERT_TRUE(dialog);
            dialog->field()->setText(url);
            QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
        };

        struct Case {
            const char* name;
            QByteArray path;
            QString cause; // the download's own words, under the friendly text
            int fetches;   // over the three routes
        };
        const Case cases[] = {
            {"a link the server does not know", "/missing", QStringLiteral("HTTP 404"), 3},
            {"a file over the size cap", "/huge", QStringLiteral("larger than 33554432 bytes"), 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            addByUrl(server.url() + QString::fromLatin1(c.path));
            const QStringList texts = profileErrorsDialogTexts(window);
            ASSERT_FALSE(texts.isEmpty()) << "a dialog tells";
            EXPECT_EQ(texts.first(), l.addProfile());
            const QString message = texts.mid(1).join(QLatin1Char('\n'));
            EXPECT_TRUE(message.startsWith(l.ztActionFailedRetry())) << message.toStdString();
            EXPECT_TRUE(message.contains(c.cause)) << message.toStdString();
            EXPECT_FALSE(message.contains(l.ztNetUnstableRetry())) << message.toStdString();
            EXPECT_FALSE(message.contains(l.ztConfigParseFailed())) << message.toStdString();
            EXPECT_EQ(hits(c.path), c.fetches);
            profileErrorsCloseDialog(window);
        }
        EXPECT_TRUE(state.read(profilesProvider).isEmpty()) << "nothing was stored";
    }
}
