/*
 * Tests the application root, either whole or with hooks in place of its outside effects. Root
 * joins a state container, the services and a shown Application, and its tests raise messages or
 * click in the window and read the overlay and the status cards. The other tests pass no services,
 * count calls in the hooks, and drive the application with a fake clock or with reported network
 * changes. What they check is the order and number of those calls.
 */
#include "application.h"
#include "main_window.h"
#include "manager/status_manager.h"
#include "providers/state/action_services.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "storage/credential_store.h"
#include "support/loopback_http.h"
#include "support/test_support.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/sheet.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/session/zentorra_auth.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "base/clock.h"

using namespace qv;

namespace {

// The application holds pointers to the state and the services, so it is declared last and
// destroyed first.
struct Root {
    StateContainer state;
    GlobalServices services{state};
    std::unique_ptr<Application> app;
    Root() {
        app = std::make_unique<Application>(Application::Parts{&state, &services, {}, nullptr});
        app->window().resize(1040, 760);
        app->show();
    }
};

} // namespace

TEST(Application, ControllerMessagesAndDialogsShowInTheWindow) {
    Root r;
    ASSERT_EQ(r.services.showHost(), &r.app->window());
    r.services.showNotifier(QStringLiteral("hello"));
    r.services.showNotifier(QString()); // ignored by the controller's operation
    // One card and an empty queue: the empty message was neither shown nor put off.
    ASSERT_EQ(r.app->window().status()->shown().size(), 1);
    EXPECT_EQ(r.app->window().status()->queued(), 0);

    auto answer = r.services.showMessage(QStringLiteral("Sure?"));
    OverlayHost* overlay = r.app->window().overlay();
    ASSERT_EQ(overlay->depth(), 1);
    // The message card stays above the dialog.
    const QRect card = r.app->window().status()->cardArea();
    ASSERT_FALSE(card.isEmpty());
    // childAt returns the topmost child at a point, so meeting the card's grip there proves the
    // stacking order and not just that the card is visible. The centre is first mapped from the
    // status manager to the window.
    QWidget* hit = r.app->window().childAt(r.app->window().status()->mapTo(&r.app->window(), card.center()));
    EXPECT_TRUE(hit && hit->objectName() == QStringLiteral("statusCardGrip"));
    // The last action is the confirmation.
    const auto actions = overlay->findChildren<QWidget*>(QStringLiteral("dialogAction"));
    ASSERT_EQ(actions.size(), 2);
    QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center());
    EXPECT_TRUE(qvtest::waitUntil([&] { return answer.isReady(); }));
    EXPECT_EQ(qvtest::run(std::move(answer)), std::optional<bool>(true));

    auto dismissed = r.services.showMessage(QStringLiteral("Again?"));
    EXPECT_TRUE(r.app->window().back()); // a back request closes the top layer first
    EXPECT_TRUE(qvtest::waitUntil([&] { return dismissed.isReady(); }));
    // A dialog closed by back ends with nullopt and not with false, so a caller can tell a missing
    // answer from a no.
    EXPECT_EQ(qvtest::run(std::move(dismissed)), std::nullopt);
    EXPECT_FALSE(r.app->window().back()); // nothing left: the caller hides or exits
}

// Outside words in a message (a path, the service's reply) are shown as they stand, their line breaks kept;
// only a message the client marked up itself is read as rich text.
TEST(Application, TheMessageDialogShowsOutsideTextAsPlainTextWithItsLineBreaks) {
    Root r;
    OverlayHost* overlay = r.app->window().overlay();
    // Polls until the overlay holds a label and returns null if none appears in time, so callers
    // assert on the result.
    const auto shownMessage = [&]() -> QLabel* {
        QLabel* found = nullptr;
        qvtest::waitUntil([&] {
            const auto labels = overlay->findChildren<QLabel*>();
            found = labels.isEmpty() ? nullptr : labels.last(); // the title comes first
            return found != nullptr;
        });
        return found;
    };
    struct Case {
        const char* name;
        QString text;
        bool richText;
        Qt::TextFormat format;
    };
    // The path contains tags and an ampersand on purpose: read as rich text, the tags would vanish
    // and the line break would shrink to a space.
    const Case cases[] = {
        {"a saved file's path", QStringLiteral("Export Success\n/home/u/<b>logs</b> & more.log"), false,
         Qt::PlainText},
        {"the client's own markup", QStringLiteral("<h4>v2</h4><p>- fix</p>"), true, Qt::RichText},
    };
    for (const Case& c : cases) {
        MessageOptions options;
        options.richText = c.richText;
        auto answer = r.services.showMessage(c.text, options);
        QLabel* label = shownMessage();
        ASSERT_TRUE(label) << c.name;
        EXPECT_EQ(label->textFormat(), c.format) << c.name;
        // text() returns the string the label was given, so equality shows that the dialog neither
        // escaped nor rewrote it.
        EXPECT_EQ(label->text(), c.text) << c.name;
        r.app->window().back();
        // The dialog has to be closed before the next case, or its labels would be mixed with the
        // new ones.
        EXPECT_TRUE(qvtest::waitUntil([&] { return answer.isReady() && overlay->depth() == 0; })) << c.name;
    }
    // Two lines take two lines' height.
    auto answer = r.services.showMessage(QStringLiteral("Export Success\n/tmp/a.log"));
    QLabel* twoLines = shownMessage();
    ASSERT_TRUE(twoLines);
    // A single line would need about one line spacing, so at least two show that the break was
    // kept.
    EXPECT_GE(twoLines->heightForWidth(300), 2 * twoLines->fontMetrics().lineSpacing());
    r.app->window().back();
    qvtest::waitUntil([&] { return answer.isReady(); });
}

// Every layer lies under the window's own title bar, as the window's pages do: a sheet, and a page opened
// over it (no navigator of its own below it). The bar stays in sight and takes its own presses; nothing of
// the sheet shows in it.
TEST(Application, TheLayersLeaveTheTitleBar) {
    Root r;
    // The fixed hint of 40 is the bar height all positions below are counted from: in a window 760
    // high, the page starts at y 40 and is 720 high.
    struct Bar final : QWidget {
        QSize sizeHint() const override { return {400, 40}; }
    };
    MainWindow& window = r.app->window();
    auto* bar = new Bar;
    window.setHeader(bar);
    ViewContext& ctx = r.app->context();
    QPointer<QWidget> sheet;
    // The sheet's body is made inside the callback, so the pointer is set when showSheet runs it;
    // the wait below covers both that and the sheet becoming visible.
    auto opened = showSheet(ctx, [&] {
        auto* body = new QWidget;
        sheet = body;
        return body;
    });
    ASSERT_TRUE(qvtest::waitUntil([&] { return sheet && sheet->isVisible(); }));
    auto* page = new QWidget;
    QPointer<QWidget> shown(page);
    auto pushed = pushPage(ctx, sheet, page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return shown && shown->isVisible(); }));
    EXPECT_EQ(page->mapTo(&window, QPoint()), QPoint(0, 40));
    EXPECT_EQ(page->height(), window.height() - 40);
    EXPECT_GE(sheet->mapTo(&window, QPoint()).y(), 40);
    // Probes the bar at half its height, near the left and the right end. Getting the bar itself
    // back means that no layer lies over it there.
    for (const QPoint at : {QPoint(8, 20), QPoint(window.width() - 8, 20)})
        EXPECT_EQ(window.childAt(at), bar) << at.x();
    window.overlay()->closeAll();
}

TEST(Application, LocaleSettingReloadsTextsAndCloseGoesToTheHandler) {
    Root r;
    int retranslated = 0;
    QObject owner;
    onRetranslate(r.app->context(), &owner, [&] { ++retranslated; });
    r.state.notifier(appSettingProvider).update([](const AppSettingProps& s) {
        AppSettingProps next = s;
        next.locale = QStringLiteral("ja");
        return next;
    });
    EXPECT_EQ(AppLocalizations::currentLocaleName(), "ja");
    EXPECT_EQ(retranslated, 2);
    // The loaded language belongs to the whole process, not to this Root, so English is put back
    // for the tests that compare English texts.
    r.state.notifier(appSettingProvider).update([](const AppSettingProps& s) {
        AppSettingProps next = s;
        next.locale = QStringLiteral("en");
        return next;
    });

    int closes = 0;
    r.app->setCloseHandler([&] { ++closes; });
    r.app->window().close();
    EXPECT_EQ(closes, 1);
    // With a handler set, closing the window just calls it; hiding or quitting is left to the
    // handler.
    EXPECT_TRUE(r.app->window().isVisible());
}

// The pause is counted from the end of an update. With a period P and an update of 5 s, the first
// starts at P and ends at P + 5 s, so the second starts at 2P + 5 s and not at 2P.
TEST(Application, AutomaticProfileUpdateRunsEvery1200SecondsCountedFromTheEndOfTheLast) {
    // Declared before the application, which keeps a pointer to the clock and must be gone before
    // it.
    qvtest::FakeClock clock;
    StateContainer state;
    int attached = 0, updates = 0, linksListened = 0;
    Application::Hooks hooks;
    hooks.attach = [&]() -> QCoro::Task<void> {
        ++attached;
        co_return;
    };
    hooks.autoUpdateProfiles = [&]() -> QCoro::Task<void> {
        ++updates;
        co_await sleepFor(5000, clock); // the update itself takes 5 s
    };
    hooks.listenLinks = [&] { ++linksListened; };
    Application app({&state, nullptr, {}, &clock}, hooks);
    app.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return linksListened == 1; }));
    EXPECT_EQ(attached, 1);
    // The fake clock moves only through advance(), so the waiting above used up none of the
    // period. One millisecond short of it nothing may run yet.
    clock.advance(Application::kAutoUpdateMs - 1);
    EXPECT_EQ(updates, 0);
    clock.advance(1);
    EXPECT_EQ(updates, 1);
    clock.advance(Application::kAutoUpdateMs); // 5 s of it went to the update
    EXPECT_EQ(updates, 1);
    // Adds the 5 s the update took from the second period, which is now complete.
    clock.advance(5000);
    EXPECT_EQ(updates, 2);
    clock.advance(5000); // let the running update end before the root goes
    app.show();          // a second show attaches nothing again
    // Waits a little for a second attach that must not come, so running into the timeout is the
    // pass.
    EXPECT_FALSE(qvtest::waitUntil([&] { return attached != 1; }, 10));
}

// A report is compared with the one before it, and the check is skipped when the VPN appears or
// disappears between them. {vpn} alone counts as an appearance, giving 0; {vpn, vpn} skips the
// first and checks on the second, giving 1; {wifi, vpn, wifi} checks on the first and skips both
// changes, giving 1.
TEST(Application, ConnectivityChecksTheExitAddressUnlessAVpnCameOrWent) {
    struct Case {
        QList<QList<ConnectivityKind>> reports;
        int checks;
    };
    const QList<ConnectivityKind> wifi{ConnectivityKind::wifi},
        vpn{ConnectivityKind::wifi, ConnectivityKind::vpn};
    for (const Case& c : {Case{{wifi}, 1}, Case{{vpn}, 0}, Case{{vpn, vpn}, 1}, Case{{wifi, vpn, wifi}, 1}}) {
        StateContainer state;
        int checks = 0, localIp = 0;
        Application::Hooks hooks;
        hooks.checkIp = [&] { ++checks; };
        hooks.updateLocalIp = [&] { ++localIp; };
        Application app({&state, nullptr, {}, nullptr}, hooks);
        for (const QList<ConnectivityKind>& r : c.reports)
            app.connectivityChanged(r);
        EXPECT_EQ(checks, c.checks);
        // The local address is refreshed on each report, whether or not the exit address is
        // checked.
        EXPECT_EQ(localIp, c.reports.size());
    }
}

// A network change asks the service again for an account it did not give; with the account read, it asks
// nothing.
TEST(Application, ANetworkChangeAsksAgainForAnAccountTheServiceDidNotGive) {
    // The handler below reads this flag by reference on each request, so the test can bring the
    // service back halfway through.
    bool answering = false;
    qvtest::LoopbackHttp panel([&](const qvtest::HttpRequestSeen&) {
        if (!answering) return qvtest::HttpAnswer{503, {}, {}};
        return qvtest::HttpAnswer{
            200, {{"Content-Type", "application/json"}}, R"({"data":{"email":"a@b.example","plan_id":3}})"};
    });
    // The services hold a plain pointer to this store, so it is declared before the state
    // container that receives them and outlives it.
    MemoryCredentialStore credentials;
    credentials.setValue(kZentorraAuthTokenKey, QStringLiteral("zt-token"));
    auto services = std::make_shared<ActionServices>();
    services->credentials = &credentials;
    StateContainer state(QList<StateSeed>{actionServicesProvider.seed(services)});
    ZentorraApiSettings settings;
    settings.hosts = [origin = panel.url()] { return QStringList{origin}; };
    state.notifier(zentorraApiProvider).setValue(std::make_shared<ZentorraApi>(settings));
    // With a stored token there is a session to restore, and the 503 leaves it marked unreachable,
    // without a user.
    qvtest::run(state.notifier(zentorraAuthProvider).restored());
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(zentorraAuthProvider).unreachable; }));

    Application::Hooks hooks;
    // An empty hook takes the place of the exit address check that this network change would
    // otherwise set off.
    hooks.checkIp = [] {};
    Application app({&state, nullptr, {}, nullptr}, hooks);
    answering = true;
    // The restore has already sent requests of its own, so the new ones are counted from here.
    const qsizetype asked = panel.requests().size();
    app.connectivityChanged({ConnectivityKind::ethernet});
    ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(zentorraAuthProvider).user.has_value(); }));
    EXPECT_FALSE(state.read(zentorraAuthProvider).unreachable);
    EXPECT_EQ(panel.requests().size(), asked + 1);
    app.connectivityChanged({ConnectivityKind::wifi});
    // The account is known now, so no further request may come: the wait has to run out for the
    // test to pass.
    EXPECT_FALSE(qvtest::waitUntil([&] { return panel.requests().size() != asked + 1; }, 50));
}

// The sign-out question is left in three ways: closed without an answer, cancelled and confirmed.
// Only the last may run the action. The update link then reports true and false with a message
// each and stays silent without a result.
TEST(Application, AccountLinksConfirmSignOutAndReportTheSubscriptionUpdate) {
    Root r;
    int signOuts = 0;
    std::optional<bool> updateResult = true;
    HomeActions actions;
    actions.signOut = [&]() -> QCoro::Task<void> {
        ++signOuts;
        co_return;
    };
    // Reads updateResult when the action runs, so setting the variable before a click decides the
    // outcome of that click.
    actions.updateSubscription = [&]() -> QCoro::Task<std::optional<bool>> { co_return updateResult; };
    HomePage* home = r.app->window().home();
    home->setActions(actions);
    auto* sidebar = home->findChild<HomeSidebar*>(QStringLiteral("homeSidebar"));
    OverlayHost* overlay = r.app->window().overlay();
    const auto click = [&](HomeLink link) {
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, sidebar->linkRect(link).center());
    };

    click(HomeLink::logOut);
    ASSERT_EQ(overlay->depth(), 1);
    overlay->back(); // tapping outside: no answer, still signed in
    EXPECT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 0; }));
    EXPECT_EQ(signOuts, 0);
    click(HomeLink::logOut);
    // A closed dialog lingers until its deferred delete: take the buttons of the open one only.
    auto buttons = overlay->top()->findChildren<QWidget*>(QStringLiteral("dialogAction"));
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons.first(), Qt::LeftButton, {}, buttons.first()->rect().center()); // Cancel
    EXPECT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 0; }));
    EXPECT_EQ(signOuts, 0);
    click(HomeLink::logOut);
    // The buttons are looked up again because the earlier list points into the dialog that has
    // just closed.
    buttons = overlay->top()->findChildren<QWidget*>(QStringLiteral("dialogAction"));
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons.last(), Qt::LeftButton, {}, buttons.last()->rect().center()); // Exit
    EXPECT_TRUE(qvtest::waitUntil([&] { return signOuts == 1; }));

    StatusManager* status = r.app->window().status();
    for (const auto& [result, text] :
         {std::pair{std::optional<bool>(true), QStringLiteral("Subscription updated")},
          std::pair{std::optional<bool>(false), QStringLiteral("Update failed, please try again later")}}) {
        updateResult = result;
        click(HomeLink::updateSubscription);
        ASSERT_FALSE(status->shown().isEmpty());
        EXPECT_EQ(status->shown().last().text, text);
        // Takes the card away, so that last() is the next case's own message and the final check
        // for no message means something.
        status->cancel(status->shown().last().id);
    }
    updateResult = std::nullopt; // guided to a plan: no message
    click(HomeLink::updateSubscription);
    EXPECT_TRUE(status->shown().isEmpty());
}
