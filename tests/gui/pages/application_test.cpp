#include "application.h"
#include "manager/status_manager.h"
#include "providers/config_state.h"
#include "providers/global_services.h"
#include "support/test_support.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QTest>

using namespace qv;

namespace {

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
    ASSERT_EQ(r.app->window().status()->shown().size(), 1);
    EXPECT_EQ(r.app->window().status()->queued(), 0);

    auto answer = r.services.showMessage(QStringLiteral("Sure?"));
    OverlayHost* overlay = r.app->window().overlay();
    ASSERT_EQ(overlay->depth(), 1);
    // The message card stays above the dialog.
    auto* card = r.app->window().findChild<StatusCard*>(QStringLiteral("statusCard"));
    const QPoint onCard = card->mapTo(&r.app->window(), QPoint(card->width() / 2, 20));
    QWidget* hit = r.app->window().childAt(onCard);
    EXPECT_TRUE(hit == card || card->isAncestorOf(hit));
    // The last action is the confirmation.
    const auto actions = overlay->findChildren<QWidget*>(QStringLiteral("dialogAction"));
    ASSERT_EQ(actions.size(), 2);
    QTest::mouseClick(actions.last(), Qt::LeftButton, {}, actions.last()->rect().center());
    EXPECT_TRUE(qvtest::waitUntil([&] { return answer.isReady(); }));
    EXPECT_EQ(qvtest::run(std::move(answer)), std::optional<bool>(true));

    auto dismissed = r.services.showMessage(QStringLiteral("Again?"));
    EXPECT_TRUE(r.app->window().back()); // a back request closes the top layer first
    EXPECT_TRUE(qvtest::waitUntil([&] { return dismissed.isReady(); }));
    EXPECT_EQ(qvtest::run(std::move(dismissed)), std::nullopt);
    EXPECT_FALSE(r.app->window().back()); // nothing left: the caller hides or exits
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
    r.state.notifier(appSettingProvider).update([](const AppSettingProps& s) {
        AppSettingProps next = s;
        next.locale = QStringLiteral("en");
        return next;
    });

    int closes = 0;
    r.app->setCloseHandler([&] { ++closes; });
    r.app->window().close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(r.app->window().isVisible());
}
