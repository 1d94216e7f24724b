// The referral page, the user centre and the traffic page over a port whose answers the test sets, and the
// panels the sidebar and the account card lay over the content area.

#include "gate_frame.h"
#include "pages/home_page.h"
#include "views/account/zentorra_invite.h"
#include "views/account/zentorra_stat.h"
#include "views/account/zentorra_user_center.h"
#include "views/service/zentorra_overlay.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/buttons.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qv;

namespace account_pages_test_parts {

// A label that is missing or not shown reads as an empty string rather than a null dereference, so
// a check against a non-empty text fails as a plain mismatch and the test goes on.
QString shownText(QWidget& root, const QString& name) {
    auto* l = qvtest::shownChild<QLabel>(root, name);
    return l ? l->text() : QString();
}

// The expiry is noon in local time, which keeps the shown day on 7 March when it is formatted in
// the same zone. The plan has a name but no currentPlanId: the reset test relies on that for its
// row without a plan and sets the id itself for the other rows.
ZentorraUser pagesUser() {
    ZentorraUser user;
    user.email = QStringLiteral("ann@zentorra.test");
    user.currentPlanName = QStringLiteral("Pro");
    user.totalBytes = 2 * kGiB;
    user.expiresAt = QDateTime(QDate(2026, 3, 7), QTime(12, 0)).toSecsSinceEpoch();
    return user;
}

// A window signed in as pagesUser() (unless told otherwise) with the page pushed over a root page, so that
// its back button has a route to pop.
struct PageFrame : NavFrame {
    // With token false the frame gets no user at all, which is how the tests reach the signed-out
    // face of a page.
    explicit PageFrame(bool token = true)
        : NavFrame(token ? std::optional<ZentorraUser>(pagesUser()) : std::nullopt) {}
    // The search covers the whole window, so a dialog is found wherever it is laid, not just
    // inside the page that opened it.
    bool dialogShown(const QString& name) { return qvtest::shownChild(f.window, name) != nullptr; }
    void click(const QString& name) { qvtest::clickShown(f.window, name); }
    // setText replaces whatever the field held. The ASSERT leaves this helper and not the calling
    // test, which carries on without the text; the failure that names the field is then the one to
    // look at, not those after it.
    void type(const QString& field, const QString& text) {
        auto* t = qvtest::shownChild<ZentorraTextField>(f.window, field);
        ASSERT_NE(t, nullptr) << field.toStdString();
        t->setText(text);
    }
};

// Builds one answer of the port. An empty code list stands for an account that has no code yet.
// The fixed count of 4 is what the load test reads as "4 people", and the default rate of 25 is
// what the rules text turns into "Commission = 25%".
ZentorraInviteData invite(QStringList codes, qint64 availableCents, qint64 pendingCents = 0,
                          qint64 rate = 25) {
    ZentorraInviteData d;
    d.codes = std::move(codes);
    d.invitedCount = 4;
    d.availableCents = availableCents;
    d.pendingCents = pendingCents;
    d.ratePercent = rate;
    return d;
}

} // namespace account_pages_test_parts
using namespace account_pages_test_parts;

TEST(InvitePage, AmountsAndLinksAreReadExactly) {
    struct Case {
        const char* text;
        qint64 cents;
    };
    // Blanks around the number and a missing digit on either side of the point are accepted, an
    // exponent is not: "1e2" gives 0 and not 10000. A minus sign passes through as -100, so the
    // lower bound is left to the caller. The thirteen nines give 0 although their cents would
    // still fit in a qint64, so the cap lies below the range of that type.
    for (const Case& c :
         {Case{"0.01", 1}, Case{"0.004", 0}, Case{"0.005", 1}, Case{"12.34", 1234}, Case{" 3 ", 300},
          Case{"12.", 1200}, Case{".5", 50}, Case{"0.015", 2}, Case{"abc", 0}, Case{"", 0}, Case{"1.2.3", 0},
          Case{"1e2", 0}, Case{"-1", -100}, Case{"9999999999999", 0}})
        EXPECT_EQ(ZentorraInvitePage::transferCents(QString::fromLatin1(c.text)), c.cents) << c.text;

    // A code already in the base address is replaced while the other query items stay, so OLD does
    // not survive beside AB12. An absent code and a null string both give an empty link, not an
    // address without a code.
    struct LinkCase {
        const char* base;
        std::optional<QString> code;
        const char* link;
    };
    for (const LinkCase& c :
         {LinkCase{"https://zentorra.com/", QStringLiteral("AB12"), "https://zentorra.com/?code=AB12"},
          LinkCase{"https://zentorra.com/r?from=app&code=OLD", QStringLiteral("AB12"),
                   "https://zentorra.com/r?from=app&code=AB12"},
          LinkCase{"https://zentorra.com/", std::nullopt, ""},
          LinkCase{"https://zentorra.com/", QString(), ""}})
        EXPECT_EQ(ZentorraInvitePage::inviteLink(QString::fromLatin1(c.base), c.code),
                  QString::fromLatin1(c.link))
            << c.base;
}

// A new account gets its first code on the first load; the account's commission balance replaces the
// invite data's, a pending amount shows only from a cent, and the buttons wait for a cent to move.
TEST(InvitePage, LoadMakesTheFirstCodeAndShowsTheFigures) {
    // The rows sit on either side of the one-cent threshold: 0 disables both buttons and hides the
    // pending note, 1 enables the buttons and shows it.
    struct Case {
        const char* name;
        qint64 balance;
        qint64 pending;
        bool buttons;
    };
    for (const Case& c : {Case{"nothing", 0, 0, false}, Case{"one cent", 1, 1, true}}) {
        PageFrame s;
        // The replies are used in order: the first has no code and makes the page ask for one, the
        // second answers the load after that. Both carry 999 as the available amount, which would
        // read ¥9.99, so the later check for ¥0.00 or ¥0.01 proves which source the page shows.
        s.f.port->inviteReplies = {invite({}, 999), invite({QStringLiteral("QV7K2M")}, 999, c.pending)};
        s.f.port->commissionBalance = c.balance;
        auto* page = s.push<ZentorraInvitePage>();
        // The end of loading is not enough by itself, since a failed load ends too. Waiting for
        // the code label as well makes sure the figures have been built before they are read.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return !page->loading() && qvtest::shownChild(*page, "inviteCode");
        })) << c.name;
        // One code and two fetches trace the path load, make, load again. A higher count of either
        // would mean that the page goes on asking after it has its code.
        EXPECT_EQ(s.f.port->codesMade, 1);
        EXPECT_EQ(s.f.port->inviteFetches, 2);
        EXPECT_EQ(shownText(*page, "inviteCode"), "QV7K2M");
        EXPECT_EQ(shownText(*page, "inviteLink"), "https://zentorra.test/register?from=app&code=QV7K2M");
        EXPECT_EQ(shownText(*page, "inviteAvailableValue"), c.balance ? "¥0.01" : "¥0.00");
        EXPECT_EQ(qvtest::shownChild(*page, "inviteAvailableNote") != nullptr, c.pending >= 1) << c.name;
        EXPECT_EQ(shownText(*page, "inviteInvitedValue"), "4 people");
        EXPECT_EQ(qvtest::shownChild(*page, "inviteTransfer")->isEnabled(), c.buttons) << c.name;
        EXPECT_EQ(qvtest::shownChild(*page, "inviteWithdraw")->isEnabled(), c.buttons) << c.name;
        EXPECT_TRUE(shownText(*page, "inviteRules").startsWith("Commission = 25% of what"));

        s.click(QStringLiteral("inviteCopyLink"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  "https://zentorra.test/register?from=app&code=QV7K2M");
        // value(0) gives an empty string for an empty list, where first() would be out of range,
        // so a missing message fails as a mismatch.
        EXPECT_EQ(s.f.host.messages.value(0), "Referral link copied");
    }
}

TEST(InvitePage, SignedOutFailedAndCodelessFaces) {
    {
        // Without a user the page has to settle on its hint without asking the port, hence the
        // zero fetches.
        PageFrame s(false);
        auto* page = s.push<ZentorraInvitePage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(page->shownHint(), QStringLiteral("Not signed in"));
        EXPECT_EQ(s.f.port->inviteFetches, 0);
    }
    {
        // No reply is queued for this frame, so the first load ends as a failure.
        PageFrame s;
        auto* page = s.push<ZentorraInvitePage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(page->shownHint(), QStringLiteral("Loading failed, pull down to retry"));
        // The refresh button loads again.
        s.f.port->inviteReplies = {invite({QStringLiteral("QV1")}, 0)};
        // The reply was queued after the failure had been seen, so the code can come only from the
        // load this click starts. That load must also clear the stored error.
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return !page->loading() && qvtest::shownChild(*page, "inviteCode"); }));
        EXPECT_EQ(page->error(), std::nullopt);
    }
    {
        // The code cannot be made: dashes for code and link, nothing to copy.
        PageFrame s;
        // A refused code does not fail the load: the page still shows its figures and the 25%
        // rules, only with nothing to share.
        s.f.port->inviteReplies = {invite({}, 0)};
        s.f.port->makeCodeResult = false;
        auto* page = s.push<ZentorraInvitePage>();
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return !page->loading() && qvtest::shownChild(*page, "inviteCode"); }));
        EXPECT_EQ(shownText(*page, "inviteCode"), "—");
        EXPECT_EQ(shownText(*page, "inviteLink"), "—");
        // The two copy buttons differ here. The one for the code is not shown at all, while the
        // one for the link keeps its place and is disabled, which is why the next line may
        // dereference it.
        EXPECT_FALSE(qvtest::shownChild(*page, "inviteCopyCode"));
        EXPECT_FALSE(qvtest::shownChild(*page, "inviteCopyLink")->isEnabled());
        EXPECT_TRUE(shownText(*page, "inviteRules").startsWith("Commission = 25%"));
    }
}

// A sum is sent from 1 cent up to the available amount. 12.35 is 1235 against 1234 and is refused;
// 0.004 rounds to 0 and is refused; 0.005 rounds up to the single cent there is and is sent.
// "twelve" reads as 0 and falls under the same rule as a zero.
TEST(InvitePage, TransferSendsOnlyAmountsWithinTheCommission) {
    struct Case {
        const char* typed; // none: the prefilled amount
        qint64 available;
        std::optional<qint64> sent;
    };
    for (const Case& c :
         {Case{nullptr, 1234, 1234}, Case{"0.01", 1, 1}, Case{"0.005", 1, 1}, Case{"0.004", 1, std::nullopt},
          Case{"12.35", 1234, std::nullopt}, Case{"twelve", 1234, std::nullopt}}) {
        const std::string label = c.typed ? c.typed : "prefilled";
        PageFrame s;
        // No commissionBalance is set, so the page offers the amount of the invite data; in the
        // load test a balance takes its place.
        s.f.port->inviteReplies = {invite({QStringLiteral("QV1")}, c.available)};
        auto* page = s.push<ZentorraInvitePage>();
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return !page->loading() && qvtest::shownChild(*page, "inviteTransfer"); }));
        s.click(QStringLiteral("inviteTransfer"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("transferDialog"); })) << label;
        auto* field = qvtest::shownChild<ZentorraTextField>(s.f.window, "transferAmountField");
        // The untouched field has to survive the round trip: 1234 cents are prefilled as "12.34",
        // and confirming that text must send 1234 again.
        if (c.typed)
            field->setText(QString::fromLatin1(c.typed));
        else
            EXPECT_EQ(field->text(), "12.34");
        s.click(QStringLiteral("transferConfirm"));
        // Confirming closes the dialog for a refused amount too; the refusal is told as a message
        // of the host and not inside the dialog.
        ASSERT_TRUE(qvtest::waitUntil([&] { return !s.dialogShown("transferDialog"); }));
        // Work queued by the closing dialog has to run before the refused rows are judged.
        // Otherwise an empty transfer list could merely mean that the page had not got that far.
        QCoreApplication::processEvents();
        if (c.sent) {
            ASSERT_TRUE(qvtest::waitUntil([&] { return s.f.port->inviteFetches == 2; })) << label; // reloaded
            EXPECT_EQ(s.f.port->transfers, QList<qint64>{*c.sent}) << label;
            EXPECT_EQ(s.f.host.messages.value(0), "Transferred to balance");
        } else {
            EXPECT_TRUE(s.f.port->transfers.isEmpty()) << label;
            EXPECT_EQ(s.f.host.messages.value(0), "Invalid amount") << label;
        }
    }
}

// The settings are judged before the dialog opens. Closed withdrawals refuse even 999999 cents,
// and a minimum of 5000 refuses 4999, one cent short. The same 4999 passes in the row that sets
// only methods, so it is the minimum that stops it and not the amount.
TEST(InvitePage, WithdrawFollowsTheCommissionSettings) {
    ZentorraCommConfig closed;
    closed.withdrawClosed = true;
    ZentorraCommConfig minimum;
    minimum.minWithdrawCents = 5000;
    ZentorraCommConfig methods;
    methods.withdrawMethods = {QStringLiteral("Alipay"), QStringLiteral("USDT")};
    struct Case {
        const char* name;
        std::optional<ZentorraCommConfig> config;
        qint64 available;
        const char* message; // shown instead of the dialog; none: the dialog opens
    };
    for (const Case& c : {Case{"closed", closed, 999999,
                               "Withdrawals are currently closed. You can transfer to "
                               "your balance and use it for renewals."},
                          Case{"below minimum", minimum, 4999,
                               "Available commission is below ¥50.00; withdrawal is not available yet"},
                          Case{"methods", methods, 4999, nullptr}}) {
        PageFrame s;
        s.f.port->inviteReplies = {invite({QStringLiteral("QV1")}, c.available)};
        s.f.port->commConfig = c.config;
        auto* page = s.push<ZentorraInvitePage>();
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return !page->loading() && qvtest::shownChild(*page, "inviteWithdraw"); }));
        s.click(QStringLiteral("inviteWithdraw"));
        if (c.message) {
            ASSERT_TRUE(qvtest::waitUntil([&] { return !s.f.host.messages.isEmpty(); })) << c.name;
            EXPECT_EQ(s.f.host.messages.first(), QString::fromUtf8(c.message));
            EXPECT_FALSE(s.dialogShown("withdrawDialog"));
            continue;
        }
        ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("withdrawDialog"); }));
        // Configured methods are offered as a choice box with the first one preselected. The frame
        // at the end of this test has no settings and gets no such list.
        auto* choice = qvtest::shownChild<QComboBox>(s.f.window, "withdrawMethodChoice");
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->currentText(), "Alipay");
        // Three blanks count as no account. Nothing reaches the port, and the second attempt
        // starts from the page's button again.
        s.type(QStringLiteral("withdrawAccountField"), QStringLiteral("   "));
        s.click(QStringLiteral("withdrawSubmit"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !s.f.host.messages.isEmpty(); }));
        EXPECT_EQ(s.f.host.messages.first(), "Please enter your payout account");
        EXPECT_TRUE(s.f.port->withdrawals.isEmpty());

        s.click(QStringLiteral("inviteWithdraw"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("withdrawDialog"); }));
        // Index 1 is USDT. Picking something other than the preselected entry proves that the
        // choice is read and not just the default.
        qvtest::shownChild<QComboBox>(s.f.window, "withdrawMethodChoice")->setCurrentIndex(1);
        s.type(QStringLiteral("withdrawAccountField"), QStringLiteral(" T9xWallet "));
        s.click(QStringLiteral("withdrawSubmit"));
        // The message list still holds the refusal from the first attempt, so a wait for a message
        // would end at once. The second fetch, the reload after a withdrawal, is the sign that the
        // request went through.
        ASSERT_TRUE(qvtest::waitUntil([&] { return s.f.port->inviteFetches == 2; }));
        // The size is asserted because the next line indexes the list. The pair holds the account
        // first and the method second, and the blanks typed around the account are gone.
        ASSERT_EQ(s.f.port->withdrawals.size(), 1);
        EXPECT_EQ(s.f.port->withdrawals[0],
                  std::make_pair(QStringLiteral("T9xWallet"), QStringLiteral("USDT")));
    }
    // Without settings the method is typed; an empty one is refused with its label.
    PageFrame s;
    s.f.port->inviteReplies = {invite({QStringLiteral("QV1")}, 100)};
    auto* page = s.push<ZentorraInvitePage>();
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !page->loading() && qvtest::shownChild(*page, "inviteWithdraw"); }));
    s.click(QStringLiteral("inviteWithdraw"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("withdrawDialog"); }));
    // Only the account is filled in, which leaves the empty method as the one thing to refuse.
    s.type(QStringLiteral("withdrawAccountField"), QStringLiteral("acct"));
    s.click(QStringLiteral("withdrawSubmit"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s.f.host.messages.isEmpty(); }));
    EXPECT_EQ(s.f.host.messages.first(), "Withdrawal method");
    EXPECT_TRUE(s.f.port->withdrawals.isEmpty());
}

// The balance reaches the page from the port, apart from the session's user who supplies the plan,
// data and expiry. When the user is taken away those three fall back to their empty texts, and the
// balance already loaded stays.
TEST(UserCenterPage, ShowsTheAccountAndKeepsTheBalanceWhenTheUserGoes) {
    PageFrame s;
    s.f.port->balance = 1234;
    auto* page = s.push<ZentorraUserCenterPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->balanceCents() == 1234; }));
    EXPECT_EQ(shownText(*page, "userCenterEmail"), "ann@zentorra.test");
    EXPECT_EQ(shownText(*page, "userCenterPlan"), "Current plan: Pro");
    // The cards carry their figure in a "value" property, which is read here in place of a label.
    // A missing card gives an empty string, which matches none of the expected texts.
    const auto figure = [&](const char* name) {
        QWidget* card = qvtest::shownChild(*page, QString::fromLatin1(name));
        return card ? card->property("value").toString() : QString();
    };
    EXPECT_EQ(figure("userCenterBalance"), "¥12.34");
    // 2 GiB is written with one decimal here, while bytesText of the traffic page uses two for
    // gigabytes.
    EXPECT_EQ(figure("userCenterData"), "2.0 GB");
    EXPECT_EQ(figure("userCenterExpiry"), "2026-03-07");

    ZentorraUser planless;
    planless.email = QStringLiteral("ann@zentorra.test");
    planless.currentPlanName = QString();
    // No wait stands between setSession and the checks, so the page has to refresh its texts
    // within the call.
    s.f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), planless);
    EXPECT_EQ(shownText(*page, "userCenterPlan"), "No plan yet");
    // The status is still loggedIn and a token is there, but the page goes by the user: without
    // one it says "Not signed in".
    s.f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), std::nullopt);
    EXPECT_EQ(shownText(*page, "userCenterEmail"), "Not signed in");
    EXPECT_EQ(shownText(*page, "userCenterPlan"), "No plan yet");
    EXPECT_EQ(figure("userCenterData"), "—");
    EXPECT_EQ(figure("userCenterExpiry"), "—");
    EXPECT_EQ(figure("userCenterBalance"), "¥12.34");

    const AppLocalizations& l = s.f.ctx.l10n();
    EXPECT_EQ(ZentorraUserCenterPage::expiryText(l, std::nullopt), "No expiry");
    EXPECT_EQ(ZentorraUserCenterPage::expiryText(l, 0), "No expiry");
    // Half past midnight tells local days from UTC days: in a zone ahead of UTC by an hour or more
    // the same instant still falls on 6 March in UTC, so the text must be formatted in local time.
    EXPECT_EQ(
        ZentorraUserCenterPage::expiryText(l, QDateTime(QDate(2026, 3, 7), QTime(0, 30)).toSecsSinceEpoch()),
        "2026-03-07");
}

// The checks run in order after the dialog: length first, then the match; only then is anything sent.
TEST(UserCenterPage, PasswordChangeChecksLengthThenMatch) {
    // The second row breaks both rules, five characters and no match, and expects the length
    // message, which pins the order. The first row is one character short of the limit; the third
    // has the full eight and differs only in the last one.
    struct Case {
        const char* next;
        const char* again;
        const char* message;
        bool sent;
    };
    for (const Case& c : {Case{"1234567", "1234567", "New password must be at least 8 characters", false},
                          Case{"12345", "abcdefgh", "New password must be at least 8 characters", false},
                          Case{"12345678", "12345679", "The two new passwords do not match", false},
                          Case{"12345678", "12345678", "Password changed", true}}) {
        PageFrame s;
        auto* page = s.push<ZentorraUserCenterPage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(*page, "userCenterPassword"); }));
        s.click(QStringLiteral("userCenterPassword"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("changePasswordDialog"); }));
        EXPECT_EQ(qvtest::shownChild<ZentorraTextField>(s.f.window, "newPasswordField")->edit()->echoMode(),
                  QLineEdit::Password);
        s.type(QStringLiteral("currentPasswordField"), QStringLiteral("old"));
        s.type(QStringLiteral("newPasswordField"), QString::fromLatin1(c.next));
        s.type(QStringLiteral("confirmPasswordField"), QString::fromLatin1(c.again));
        s.click(QStringLiteral("passwordConfirm"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !s.f.host.messages.isEmpty(); })) << c.next;
        EXPECT_EQ(s.f.host.messages.first(), QString::fromLatin1(c.message));
        // The count is read after the message, when the attempt is over. A refused change must
        // leave the list empty.
        EXPECT_EQ(s.f.port->passwords.size(), c.sent ? 1 : 0);
        if (c.sent) {
            // The pair holds the new password first and the current one second.
            EXPECT_EQ(s.f.port->passwords[0],
                      std::make_pair(QStringLiteral("12345678"), QStringLiteral("old")));
        }
    }
}

TEST(UserCenterPage, ResetImportsAgainOnlyWhenItWorkedAndSaysWhenTheImportFailed) {
    // The three ways an import can end: it returns true, returns false or throws. A throw must
    // come out as the same failure message as false and must not escape from the page.
    enum class Import { done, failed, throws };
    struct Case {
        bool confirm;
        bool ok;
        int imports;
        Import import;
        bool hasPlan;
        bool failureSaid; // after the reset's own message
    };
    // The import starts only after a confirmed reset that worked, so the first two rows expect 0
    // imports even though the import is set to throw.
    for (const Case& c :
         {Case{false, true, 0, Import::throws, true, false},
          Case{true, false, 0, Import::throws, true, false}, Case{true, true, 1, Import::throws, true, true},
          Case{true, true, 1, Import::failed, true, true}, Case{true, true, 1, Import::done, true, false},
          // Without a plan there is nothing to import, and nothing failed.
          Case{true, true, 1, Import::failed, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.confirm << c.ok << int(c.import) << c.hasPlan);
        PageFrame s;
        if (c.hasPlan)
            s.f.state.notifier(zentorraSessionViewProvider).update([](ZentorraSessionView v) {
                // v.user may be dereferenced because PageFrame signs a user in by default. Setting
                // the id is what makes the plan count.
                v.user->currentPlanId = 1;
                v.user->expiresAt.reset(); // no expiry: the plan is in force
                return v;
            });
        if (!c.ok)
            s.f.port->resetResult = Failure{ErrorKind::network, QStringLiteral("Network error: refused")};
        // With both flags false the import returns false, which is the failed outcome.
        s.f.port->importThrows = c.import == Import::throws;
        s.f.port->importResult = c.import == Import::done;
        auto* page = s.push<ZentorraUserCenterPage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(*page, "userCenterReset"); }));
        s.click(QStringLiteral("userCenterReset"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("resetSubscriptionDialog"); }));
        s.click(c.confirm ? QStringLiteral("confirmYes") : QStringLiteral("confirmNo"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !s.dialogShown("resetSubscriptionDialog"); }));
        // A cancelled reset says nothing, so waiting for a message there would only run into the
        // timeout.
        if (c.confirm) {
            ASSERT_TRUE(qvtest::waitUntil([&] { return !s.f.host.messages.isEmpty(); }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(s.f.port->resets, c.confirm ? 1 : 0);
        EXPECT_EQ(s.f.port->imports, c.imports);
        QStringList expected;
        if (c.confirm)
            expected << (c.ok ? QStringLiteral("Subscription reset. Fetching new nodes…")
                              : QStringLiteral("Network error: refused"));
        if (c.failureSaid) expected << s.f.ctx.l10n().ztUpdateSubscriptionFailed();
        // Comparing the whole list checks the order as well, and catches a failure message in a
        // row that expects none.
        EXPECT_EQ(s.f.host.messages, expected);
    }
}

TEST(UserCenterPage, TilesOpenTheirPagesAndSignOutLeaves) {
    PageFrame s;
    s.f.port->inviteReplies = {invite({QStringLiteral("QV1")}, 0)};
    auto* page = s.push<ZentorraUserCenterPage>();
    ASSERT_TRUE(qvtest::waitUntil([&] { return qvtest::shownChild(*page, "userCenterInvite"); }));
    s.click(QStringLiteral("userCenterInvite"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.nav->current()->objectName() == "zentorraInvitePage"; }));
    s.nav->pop();
    // The same page object has to be current after the pop: a tile lays its page over the user
    // centre and does not replace it.
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.nav->current() == page; }));
    s.click(QStringLiteral("userCenterOrders"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.nav->current()->objectName() == "zentorraOrdersPage"; }));
    s.nav->pop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.nav->current() == page; }));

    // The overlay is set by hand so that there is something to clear. Signing out has to reset
    // this provider and also pop the pushed page, down to the root at depth 1.
    s.f.state.notifier(contentOverlayProvider).setValue(ContentOverlay::userCenter);
    s.click(QStringLiteral("userCenterSignOut"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.dialogShown("signOutDialog"); }));
    s.click(QStringLiteral("confirmYes"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.f.port->signOuts == 1; }));
    EXPECT_EQ(s.f.state.read(contentOverlayProvider), ContentOverlay::none);
    EXPECT_TRUE(qvtest::waitUntil([&] { return s.nav->depth() == 1; }));
}

// The unit is chosen before the number is rounded: 1048575 bytes are one short of a megabyte, stay
// in KB at 1023.999 and so read "1024.0 KB". Bytes have no decimals, KB and MB one, GB two.
TEST(StatPage, TextsAndBars) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1048575, "1024.0 KB"},
          Case{1048576, "1.0 MB"}, Case{kGiB, "1.00 GB"}, Case{5 * kGiB, "5.00 GB"}})
        EXPECT_EQ(ZentorraStatPage::bytesText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(ZentorraStatPage::dayText(0), "");
    EXPECT_EQ(ZentorraStatPage::dayText(QDateTime(QDate(2026, 3, 5), QTime(0, 30)).toSecsSinceEpoch()),
              "03-05");
    // A bar is the sum of a day's two byte counts over the peak: 600 + 400 of 1000 gives 1.0, and
    // 500 + 0 gives 0.5. A peak of 0, when there was no traffic at all, must give 0.0 and not the
    // result of 0 / 0.
    const ZentorraTrafficLog big{1, 600, 400}, half{2, 500, 0}, none{3, 0, 0};
    EXPECT_EQ(ZentorraStatPage::barFraction(big, 1000), 1.0);
    EXPECT_EQ(ZentorraStatPage::barFraction(half, 1000), 0.5);
    EXPECT_EQ(ZentorraStatPage::barFraction(none, 0), 0.0);
}

TEST(StatPage, LoadsTheMonthOrSaysWhyNot) {
    {
        PageFrame s(false);
        auto* page = s.push<ZentorraStatPage>();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(page->shownHint(), QStringLiteral("Not signed in"));
        EXPECT_EQ(s.f.port->trafficFetches, 0);
    }
    // This frame sets no traffic, and an empty month counts as a good load: it gets its own note
    // and a total of "0 B", not the failure hint.
    PageFrame s;
    auto* page = s.push<ZentorraStatPage>();
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !page->loading() && qvtest::shownChild(*page, "statNoUsage"); }));
    const auto card = [&](const char* name) {
        QWidget* w = qvtest::shownChild(*page, QString::fromLatin1(name));
        return w ? w->property("value").toString() : QString();
    };
    EXPECT_EQ(card("statTotal"), "0 B");
    // The second day adds just 1024 bytes, too little to show at two decimals, so the cards read
    // 1.00, 1.00 and 2.00 GB. The number of logs is what shows that both days arrived.
    s.f.port->traffic = {{1, kGiB, kGiB}, {2, 1024, 0}};
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->loading() && qvtest::shownChild(*page, "statDays"); }));
    EXPECT_EQ(card("statUpload"), "1.00 GB");
    EXPECT_EQ(card("statDownload"), "1.00 GB");
    EXPECT_EQ(card("statTotal"), "2.00 GB");
    EXPECT_EQ(page->logs().size(), 2);
}

// The referral link of the sidebar and the account card's user centre lie over the content area as the
// registered panels; their back button closes them.
TEST(AccountPanels, TheHomePageLaysTheRegisteredPanelsOverItsContent) {
    GateFrame f;
    f.port->setSession(ZentorraAuthStatus::loggedIn, QStringLiteral("tok"), ZentorraUser{});
    // home has the window as its parent and also lives on the stack. Being declared after f, it is
    // destroyed first and leaves its parent, so the window does not delete it a second time.
    HomePage home(f.ctx, {}, &f.window);
    home.resize(1040, 760);
    f.window.show();
    struct Case {
        ContentOverlay value;
        const char* page;
    };
    for (const Case& c : {Case{ContentOverlay::invite, "zentorraInvitePage"},
                          Case{ContentOverlay::userCenter, "zentorraUserCenterPage"}}) {
        // The provider is the one switch for the panels. Setting it must lay the panel at once,
        // without a turn of the event loop, and the back button writes none into it again, so the
        // second row starts without a panel.
        f.state.notifier(contentOverlayProvider).setValue(c.value);
        ASSERT_TRUE(home.overlayPanel()) << c.page;
        EXPECT_EQ(home.overlayPanel()->objectName(), c.page);
        QTest::mouseClick(home.overlayPanel()->findChild<QAbstractButton*>("zoxBack"), Qt::LeftButton);
        EXPECT_EQ(f.state.read(contentOverlayProvider), ContentOverlay::none);
    }
}
