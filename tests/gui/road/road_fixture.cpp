#include "gui/road/road_fixture.h"

#include "application.h"
#include "enum/enum.h"
#include "manager/status_manager.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "run/state.h"
#include "support/run_task.h"
#include "views/backup_and_restore/backup_and_restore_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "views/service/zentorra_overlay.h"
#include "views/tools/advanced_tools_view.h"
#include "views/tools/tools_subscription_card.h"
#include "views/tools/tools_view.h"
#include "widgets/list_item.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"
#include "zentorra/support/zentorra_feedback_report.h"

#include <QTest>

namespace clienttest {

Road::~Road() {
    // The client ends while the service still runs, so what it has under way keeps its server to
    // the end.
    stopClient();
    // A road that never called startService left the origins alone and has nothing to put back.
    if (service_) {
        // Its environment goes with it; the origins then read the built-in ones again.
        service_.reset();
        qv::reloadZentorraBuiltInOrigins();
    }
}

bool Road::startService(const QStringList& args) {
    service_ = std::make_unique<qvtest::StandInService>(args);
    // service_ stays set on failure, so the caller can still read its error.
    if (!service_->start()) return false;
    // The environment comes before the reload, which takes the origins from it.
    service_->applyClientEnv();
    qv::reloadZentorraBuiltInOrigins();
    return true;
}

::testing::AssertionResult Road::startClient(const qv::Config& config, DesktopProxy proxy, bool serviceGate) {
    if (!home.saveConfig(config)) return ::testing::AssertionFailure() << "the settings were not saved";
    // The client is built over the road's own home, recorder and credentials, so credentials must
    // be set before this call. A null proxy leaves the desktop to the client's own layer.
    whole_ = std::make_unique<WholeClient>(home, proxy == DesktopProxy::recorded ? &systemProxy : nullptr,
                                           serviceGate, credentials);
    if (!whole_->start()) return ::testing::AssertionFailure() << "the client's state did not come up";
    window().resize(1040, 760);
    // The report's domestic sites are public hosts: here a loopback port that nothing serves.
    if (auto* feedback = dynamic_cast<qv::ClientFeedbackPort*>(context().ports().feedback))
        feedback->domesticSites = {QStringLiteral("https://127.0.0.1:9/"),
                                   QStringLiteral("https://127.0.0.1:9/")};
    // As the connection's context object, this ends the recording when it is reset.
    noticesWatch_ = std::make_unique<QObject>();
    qv::StatusManager* status = window().status();
    QObject::connect(status, &qv::StatusManager::shownChanged, noticesWatch_.get(), [this, status] {
        // shown() is read whole at each change, so a text equal to the last one noted is skipped;
        // the same notice twice in a row counts once.
        for (const qv::CommonMessage& m : status->shown())
            if (notices_.isEmpty() || notices_.last() != m.text) notices_ << m.text;
    });
    return ::testing::AssertionSuccess();
}

void Road::stopClient() {
    // Makes a second stop harmless: the destructor calls this even after a test has done so.
    if (!whole_) return;
    // Cut first, so that nothing is recorded while the window comes down.
    noticesWatch_.reset();
    whole_.reset(); // once what it has under way has ended
    // The installed ports are let go last, since the client may use them until it has ended.
    installed_.clear();
}

qv::ViewContext& Road::context() {
    return whole_->client.root()->context();
}

const qv::AppLocalizations& Road::l10n() {
    return context().l10n();
}

::testing::AssertionResult Road::signIn() {
    auto& auth = state().notifier(qv::zentorraAuthProvider);
    // The restore of a remembered session finishes first, so that it does not overlap the login.
    qvtest::run(auth.restored());
    if (!qvtest::run(auth.login(service_->email(), service_->password())))
        return ::testing::AssertionFailure() << "the sign-in failed";
    const bool imported = qvtest::waitUntil(
        [&] {
            const std::optional<qv::Profile> current = state().read(qv::currentProfileProvider);
            // Being the current profile is not enough: the import must be over too.
            return current && qv::isZentorraProfile(*current) && !state().read(qv::zentorraImportingProvider);
        },
        15000);
    if (!imported)
        return ::testing::AssertionFailure() << "the account's subscription is not the current profile";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Road::signInWithoutPlan() {
    auto& auth = state().notifier(qv::zentorraAuthProvider);
    qvtest::run(auth.restored());
    if (!qvtest::run(auth.login(service_->email(), service_->password())))
        return ::testing::AssertionFailure() << "the sign-in failed";
    QWidget* onboarding = waitShown(window(), QStringLiteral("zentorraOnboarding"), 15000);
    if (!onboarding) return ::testing::AssertionFailure() << "the plan guidance offers no onboarding sheet";
    QWidget* close = waitShown(*onboarding, QStringLiteral("sheetClose"));
    if (!close) return ::testing::AssertionFailure() << "the onboarding sheet has no close button";
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    // lastShown counts visible widgets only, so a sheet that is hidden but not yet deleted passes
    // as closed.
    if (!qvtest::waitUntil([&] { return !lastShown(window(), QStringLiteral("zentorraOnboarding")); }))
        return ::testing::AssertionFailure() << "the onboarding sheet stays";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Road::waitForBoughtPlan(qint64 planId) {
    const auto& auth = state().notifier(qv::zentorraAuthProvider);
    const bool bought = qvtest::waitUntil(
        [&] {
            const std::optional<qv::Profile> current = state().read(qv::currentProfileProvider);
            // Read anew at each poll, and tested before its plan is looked at, because there may
            // be no user.
            const std::optional<qv::ZentorraUser>& user = auth.value().user;
            return !lastShown(window(), QStringLiteral("zentorraPaymentWait")) && user &&
                   user->currentPlanId == planId && current && qv::isZentorraProfile(*current) &&
                   !state().read(qv::zentorraImportingProvider);
        },
        20000);
    if (!bought)
        return ::testing::AssertionFailure()
               << "the wait does not end with the bought plan's subscription as the current profile";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Road::signOutFromAccount() {
    // Opens the account page through its state, with no click on the way there.
    state().notifier(qv::contentOverlayProvider).setValue(qv::ContentOverlay::userCenter);
    QWidget* signOut = waitShown(window(), QStringLiteral("userCenterSignOut"));
    if (!signOut) return ::testing::AssertionFailure() << "the account page shows no sign-out";
    QTest::mouseClick(signOut, Qt::LeftButton, {}, signOut->rect().center());
    QWidget* question = waitShown(window(), QStringLiteral("signOutDialog"));
    // Searched inside the question, so that a button of the same name elsewhere in the window is
    // not taken.
    QWidget* exit = question ? waitShown(*question, QStringLiteral("confirmYes")) : nullptr;
    if (!exit) return ::testing::AssertionFailure() << "the sign-out asks no question with an exit";
    QTest::mouseClick(exit, Qt::LeftButton, {}, exit->rect().center());
    const bool ended = qvtest::waitUntil(
        [&] { return state().read(qv::zentorraAuthProvider).status == qv::ZentorraAuthStatus::loggedOut; },
        10000);
    if (!ended) return ::testing::AssertionFailure() << "the session did not end";
    return ::testing::AssertionSuccess();
}

qv::ToolsView* Road::showHub() {
    state().notifier(qv::currentPageLabelProvider).setValue(qv::PageLabel::tools);
    return waitShown<qv::ToolsView>(window());
}

qv::BackupAndRestore* Road::openBackupPage() {
    qv::ToolsView* hub = showHub();
    if (!hub) return nullptr;
    hub->entry(QStringLiteral("advancedItem"))->tap();
    auto* list = waitShown<qv::AdvancedToolsView>(window());
    if (!list) return nullptr;
    list->entry(QStringLiteral("backupItem"))->tap();
    return waitShown<qv::BackupAndRestore>(window());
}

qv::ProfilesView* Road::openProfilesPage(int cards) {
    qv::ProfilesView* page = nullptr;
    // A page opened earlier may still cover the hub: it is the page.
    if (!lastShown<qv::ProfilesView>(window())) {
        qv::ToolsView* hub = showHub();
        if (!hub) return nullptr;
        QTest::mouseClick(hub->subscription()->manageButton(), Qt::LeftButton);
    }
    const bool shown = qvtest::waitUntil(
        [&] {
            page = lastShown<qv::ProfilesView>(window());
            // The count must match exactly: with cards = 1, a page still empty keeps the wait
            // going, and so does one with two cards.
            return page && page->grid()->model()->rowCount() == cards;
        },
        10000);
    // After a timeout page may still point to a page with another count, so shown decides.
    return shown ? page : nullptr;
}

} // namespace clienttest
