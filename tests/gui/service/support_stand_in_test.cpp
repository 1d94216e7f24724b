// Support over the real session against the stand-in service: the feedback sheet files its report as a
// ticket (and shows the client's retries while no origin answers), the tickets page lists it and a reply and
// a close reach the service; a notice newer than the seen marker sets the unread flag until the
// announcements page has shown it, and one published later sets it again at the next check.

#include "app_element_host.h"
#include "database/storage_notifiers.h"
#include "gui/service/browsing_port.h"
#include "gui/service/recording_host.h"
#include "gui/service/stand_in_suite.h"
#include "models/utils.h"
#include "providers/action_fakes.h"
#include "storage/preferences.h"
#include "storage/preferences_store.h"
#include "support/stand_in_service.h"
#include "support/view_harness.h"
#include "views/support/zentorra_feedback_sheet.h"
#include "views/support/zentorra_notice.h"
#include "views/support/zentorra_tickets.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_auth.h"

#include <QTest>
#include <QTextEdit>

using namespace qv;

namespace support_stand_in_test_parts {

class SupportStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new qvtest::StandInService();
        (void)qvtest::serveStandIn(*service_); // each case asserts it runs
    }
    // Also nulls the pointer and has the built-in origins read again, so later suites in this
    // process do not keep the service's addresses.
    static void TearDownTestSuite() { qvtest::endStandIn(service_); }
    void SetUp() override {
        // A failure here ends SetUp with h_, port_ and screens_ still null. GoogleTest then skips
        // the case but still runs TearDown.
        ASSERT_TRUE(service_->running()) << service_->error().toStdString();
        service_->control("POST", "/control/reset");
        h_ = std::make_unique<qvtest::ActionHome>();
        qvtest::useStandInApi(*h_->container);
        port_ = std::make_shared<qvtest::BrowsingPort>(*h_->container, QString());
        // The state now reports its messages and dialogs to show_, where the cases read them. It
        // holds a plain pointer, which TearDown takes back.
        h_->global->setShowHost(&show_);
        screens_ = std::make_unique<qvtest::StandInScreens>(*h_, *port_);
        nav_ = screens_->nav;
        ASSERT_TRUE(qvtest::signInToStandIn(*h_->container, *service_));
        // Kept so that a case can search an outgoing report for it. Reading through the optional
        // relies on the sign-in asserted just above.
        token_ = *h_->container->read(zentorraAuthProvider).token;
    }
    void TearDown() override {
        // Drops a case's fake clock before anything else is torn down; one made as a local of the
        // test body is already destroyed by now.
        Clock::setInstance(nullptr);
        // Closes the open layers and processes pending events while the port and the state they
        // use still exist.
        screens_.reset();
        // The state is null when SetUp stopped at its first assertion.
        if (h_) h_->global->setShowHost(nullptr);
        port_.reset();
        h_.reset();
    }
    ViewContext& ctx() { return screens_->view.ctx; }
    // Asks the service through the port, so the answer does not depend on what a page has loaded.
    QList<ZentorraTicket> tickets() { return qvtest::run(port_->support.loadTickets()).value(); }
    // Pushes the sheet as a page over the root, which makes the navigator's depth 2. The result of
    // the push is not awaited; a case sees the sheet close by the depth falling back to 1.
    ZentorraFeedbackBody* feedbackBody() {
        auto* body = new ZentorraFeedbackBody(ctx());
        auto pushing = nav_->push(body);
        Q_UNUSED(pushing);
        return body;
    }

    static qvtest::StandInService* service_;
    std::unique_ptr<qvtest::FakeClock> clock_; // outlives the state, whose timers may run on it
    std::unique_ptr<qvtest::ActionHome> h_;
    std::shared_ptr<qvtest::BrowsingPort> port_;
    RecordingHost show_;
    std::unique_ptr<qvtest::StandInScreens> screens_;
    // Borrowed from screens_, whose window is the navigator's parent.
    Navigator* nav_ = nullptr;
    QString token_;
};
qvtest::StandInService* SupportStandIn::service_ = nullptr;

} // namespace support_stand_in_test_parts
using namespace support_stand_in_test_parts;

TEST_F(SupportStandIn, FeedbackBecomesATicketThatIsListedRepliedToAndClosed) {
    // Later counts are relative to this one, so tickets the service already holds do not matter.
    const qsizetype before = tickets().size();
    ZentorraFeedbackBody* body = feedbackBody();
    body->field()->setText(QStringLiteral("Pages do not load after connecting"));
    QTest::mouseClick(body->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return show_.messages.contains(QStringLiteral("Submitted. Support will follow up shortly.")); },
        20'000));
    ASSERT_TRUE(qvtest::waitUntil([&] { return nav_->depth() == 1; })); // the sheet's page closed
    const QList<ZentorraTicket> list = tickets();
    ASSERT_EQ(list.size(), before + 1);
    const ZentorraTicket filed = list.first(); // the newest first
    EXPECT_TRUE(filed.subject.startsWith(QStringLiteral("App 日志 · ") + osPlatformName() + QLatin1Char(' ')))
        << filed.subject.toStdString();
    // The messages are read from the ticket's detail, fetched by the id that the list gave.
    const std::optional<ZentorraTicket> detail = qvtest::run(port_->support.fetchTicketDetail(filed.id));
    ASSERT_TRUE(detail && !detail->messages.isEmpty());
    const QString text = detail->messages.first().message;
    // The user's words come first, then a blank line, then the diagnostics.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Pages do not load after connecting\n\n=== Diagnostics")));
    EXPECT_TRUE(text.contains(QStringLiteral("【摘要】未连接")));
    EXPECT_TRUE(text.contains(QStringLiteral("--- recent logs ---")));
    EXPECT_FALSE(text.contains(token_)); // the session token never goes out in the report

    // The list shows it awaiting a reply; its conversation takes a reply and a close.
    auto* page = new ZentorraTicketsPage(ctx());
    auto pushing = nav_->push(page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }, 10'000));
    ASSERT_EQ(page->tickets().size(), before + 1);
    EXPECT_EQ(zentorraTicketState(page->tickets().first()), ZentorraTicketState::awaitingReply);
    // The row is found by id; it stays at -1 when the ticket is not listed, which the assertion
    // catches before the click.
    int row = -1;
    for (int r = 0; r < page->tickets().size(); ++r)
        if (page->tickets()[r].id == filed.id) row = r;
    ASSERT_GE(row, 0);
    // The click goes to the viewport, the widget in whose coordinates the row's rectangle is
    // given.
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, page->list()->rowRect(row).center());
    ZentorraTicketDetailPage* conversation = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            conversation = screens_->window.findChild<ZentorraTicketDetailPage*>();
            return conversation && !conversation->loading();
        },
        10'000));
    ASSERT_TRUE(conversation->ticket());
    EXPECT_TRUE(conversation->closeButton()->isVisible());

    // Blanks are not sent.
    conversation->replyField()->setText(QStringLiteral("   "));
    // Run to its end instead of clicked, so the count below is taken after the send has finished
    // and not before it began.
    qvtest::run(conversation->send());
    EXPECT_EQ(conversation->ticket()->messages.size(), 1);
    conversation->replyField()->setText(QStringLiteral("It happens on every network"));
    QTest::mouseClick(conversation->sendButton(), Qt::LeftButton);
    // Two messages are the filed report and this reply. Waiting for sending and loading to end as
    // well means the checks below see the settled page.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return !conversation->sending() && !conversation->loading() && conversation->ticket() &&
                   conversation->ticket()->messages.size() == 2;
        },
        10'000));
    EXPECT_TRUE(conversation->replyField()->text().isEmpty());
    // Messages run from oldest to newest, the reverse of the ticket list.
    EXPECT_EQ(conversation->ticket()->messages.last().message, QStringLiteral("It happens on every network"));

    QTest::mouseClick(conversation->closeButton(), Qt::LeftButton);
    QWidget* confirm = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        confirm = screens_->window.findChild<QWidget*>(QStringLiteral("closeTicketDialog"));
        return confirm != nullptr;
    }));
    CommonButton* yes = nullptr;
    // Searched inside the dialog by label, so the page's own close button cannot be taken for it.
    for (CommonButton* b : confirm->findChildren<CommonButton*>())
        if (b->text() == QStringLiteral("Close ticket")) yes = b;
    ASSERT_TRUE(yes);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return conversation->ticket() && conversation->ticket()->status == 1 && !conversation->loading();
        },
        10'000));
    EXPECT_FALSE(conversation->closeButton()->isVisible());
    EXPECT_TRUE(screens_->window.findChild<QWidget*>(QStringLiteral("ticketClosedBar"))->isVisible());

    // Back on the list, which loads again: closed.
    nav_->pop();
    // The old list may still be there when the wait begins, so the wait is for the closed state
    // itself; the emptiness test guards first() in between.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] {
            return !page->loading() && !page->tickets().isEmpty() &&
                   zentorraTicketState(page->tickets().first()) == ZentorraTicketState::closed;
        },
        10'000));
}

TEST_F(SupportStandIn, FeedbackWithNoOriginAnsweringShowsEachRetryAndKeepsTheText) {
    // The clock is set in microseconds, hence the factor 1000 on the current milliseconds, while
    // advance() takes milliseconds.
    qvtest::FakeClock clock(QDateTime::currentMSecsSinceEpoch() * 1000);
    Clock::setInstance(&clock);
    // As many failing hosts as there are origins leaves none to fall over to, so each attempt
    // fails as a whole.
    service_->setFaults({{"failing_hosts", service_->origins().size()}, {"fail_mode", "refuse"}});
    ZentorraFeedbackBody* body = feedbackBody();
    body->field()->setText(QStringLiteral("No network"));
    QTest::mouseClick(body->submitButton(), Qt::LeftButton);
    // Both hold as soon as the click returns, so a second click cannot file the report twice.
    EXPECT_TRUE(body->submitting());
    EXPECT_FALSE(body->submitButton()->isEnabled());
    ASSERT_TRUE(qvtest::waitUntil([&] { return body->progressText().has_value(); }, 20'000));
    // The first attempt has failed and the second is due. The fake clock stands still, so the wait
    // between attempts ends when the case advances it; waitUntil itself runs in real time.
    EXPECT_EQ(*body->progressText(), QStringLiteral("Network unstable, retrying (2/3)…"));
    clock.advance(3'000);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return body->progressText() == QStringLiteral("Network unstable, retrying (3/3)…"); }, 20'000));
    clock.advance(3'000);
    // The third attempt is the last: its failure ends the submission with one dialog.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !body->submitting(); }, 20'000));
    ASSERT_EQ(show_.dialogs.size(), 1);
    EXPECT_EQ(show_.dialogs[0].title, QStringLiteral("Not sent"));
    EXPECT_TRUE(show_.dialogs[0].message.startsWith(QStringLiteral("Network error: ")));
    EXPECT_EQ(body->field()->text(), QStringLiteral("No network"));
    EXPECT_TRUE(body->submitButton()->isEnabled());
    // The service outlives this case, so its origins are made to answer again.
    service_->setFaults({{"failing_hosts", 0}});
}

TEST_F(SupportStandIn, ANoticeNewerThanTheSeenMarkerShowsUnreadUntilThePageShowsIt) {
    // The stand-in publishes notice 2 (a day old) and notice 1 (ten days old). The flag's checks run on
    // the fake clock, made before the flag.
    clock_ = std::make_unique<qvtest::FakeClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
    auto& unread = h_->container->notifier(zentorraNoticeUnreadProvider);
    PreferencesStore* store = h_->preferences.store();
    ASSERT_TRUE(store);
    Subscription keep = h_->container->listen(zentorraNoticeUnreadProvider, [](bool) {});
    clock_->advance(0); // the first check runs once the current work is done
    ASSERT_TRUE(qvtest::waitUntil([&] { return h_->container->read(zentorraNoticeUnreadProvider); }, 10'000));
    // With the marker at 1, notice 2 counts as newer, which is why the flag is set.
    EXPECT_EQ(store->getInt(QString::fromLatin1(kZentorraNoticeSeenKey)), 1);
    EXPECT_TRUE(unread.checking());

    auto* page = new ZentorraNoticePage(ctx());
    auto pushing = nav_->push(page);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }, 10'000));
    EXPECT_EQ(page->notices().size(), 2);
    EXPECT_FALSE(h_->container->read(zentorraNoticeUnreadProvider));
    // Showing the page moved the marker to 2; no notice is above it now, so the flag fell.
    EXPECT_EQ(store->getInt(QString::fromLatin1(kZentorraNoticeSeenKey)), 2);

    // A notice published later is unread from the next check, 1800 s on, and not before it.
    const auto fetches = [&] {
        int n = 0;
        // Each comparison adds 0 or 1, so n is the number of logged requests for notices; a record
        // without a path adds 0.
        for (const auto& r : service_->requests())
            n += r.value("path", "").find("notice/fetch") != std::string::npos;
        return n;
    };
    service_->control("POST", "/control/notice", {{"id", 3}, {"title", "New nodes"}});
    // Taken after the page's own fetch, so that one is not counted as a check.
    const int before = fetches();
    // No fake time has passed since the first check, so the next is due at 1,800,000 ms: 1,799,999
    // is one short and the single millisecond below reaches it.
    clock_->advance(ZentorraNoticeUnreadNotifier::kCheckMs - 1);
    EXPECT_EQ(fetches(), before);
    EXPECT_FALSE(h_->container->read(zentorraNoticeUnreadProvider));
    clock_->advance(1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return h_->container->read(zentorraNoticeUnreadProvider); }, 10'000));
    EXPECT_EQ(fetches(), before + 1);
    EXPECT_EQ(store->getInt(QString::fromLatin1(kZentorraNoticeSeenKey)), 2); // a check never moves it

    // Signing out: false, and no more checks.
    h_->container->notifier(zentorraAuthProvider).logout();
    // The result of logout() is not awaited, so the end of the checks is polled for.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !unread.checking(); }));
    EXPECT_FALSE(h_->container->read(zentorraNoticeUnreadProvider));
}
