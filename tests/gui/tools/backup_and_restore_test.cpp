// The backup and restore page over the real settings state and the real backup port: the sections with and
// without an account, the connectivity check against a loopback server (a change of the file name alone asks
// nothing), the file name's check, the account form's checks, and the restore strategy.

#include "gui/config/config_frame.h"
#include "providers/backup/backup_port.h"
#include "support/loopback_http.h"
#include "views/backup_and_restore/backup_and_restore_view.h"
#include "views/backup_and_restore/backup_dialogs.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"

#include <QFontMetrics>
#include <QLineEdit>

using namespace qv;

namespace {

// Drives the backup page against a remote port that talks to a loopback server, and reads back its
// rows, the stored account and the requests the server saw. Tests write the account into the
// settings state, the page follows that state, and its dialogs are fetched from the frame as
// layers. The page takes its port from the context, so the fixture swaps the port in before a page
// is built. Steps within a test build on the binding the step before left, so their order matters.
struct BackupFrame : ConfigFrame {
    ClientBackupPort backup{*h.container};
    // The handler looks at nothing, because the server keeps the requests itself. A default answer
    // has to count as reachable, which the first test waits for.
    qvtest::LoopbackHttp server{[](const qvtest::HttpRequestSeen&) { return qvtest::HttpAnswer{}; }};
    BackupFrame() {
        // The ports are copied, changed in one place and written back, so the others the base
        // frame set up stay in force.
        ViewPorts ports = ctx.ports();
        ports.backup = &backup;
        ctx.setPorts(ports);
    }
    BackupAndRestore* page() { return show(new BackupAndRestore(ctx)); }
    // Built anew with the same values on each call, so a test can bind one copy and compare
    // against another.
    DAVProps account() const {
        return DAVProps{server.url(), QStringLiteral("me"), QStringLiteral("pw"),
                        QStringLiteral("backup.zip")};
    }
    // Writes the provider directly, past the form and its checks; std::nullopt removes the
    // account.
    void bind(std::optional<DAVProps> props) {
        state().notifier(davSettingProvider).setValue(std::move(props));
    }
    std::optional<DAVProps> bound() { return state().read(davSettingProvider); }
    qsizetype pings() const { return server.requests().size(); }
};

// A row that does not exist and one that is hidden both count as not shown. isHidden asks for the
// row's own flag, so the answer does not depend on the window being on screen, as it would with
// isVisible.
bool shownRow(BackupAndRestore* view, const char* name) {
    ListItem* r = view->row(QString::fromLatin1(name));
    return r && !r->isHidden();
}

} // namespace

TEST(BackupAndRestore, TheRemoteSectionFollowsTheBindingAndOnlyItsAccountChangesPing) {
    BackupFrame f;
    BackupAndRestore* view = f.page();
    EXPECT_TRUE(shownRow(view, "bindItem"));
    for (const char* name : {"accountItem", "fileItem", "remoteBackupItem", "remoteRestoreItem"})
        EXPECT_FALSE(shownRow(view, name)) << name;
    for (const char* name : {"localBackupItem", "localRestoreItem", "strategyItem"})
        EXPECT_TRUE(shownRow(view, name)) << name;
    EXPECT_EQ(f.pings(), 0);

    f.bind(f.account());
    EXPECT_FALSE(shownRow(view, "bindItem"));
    EXPECT_EQ(view->row(QStringLiteral("accountItem"))->title(), QStringLiteral("me"));
    // The answer comes through the event loop. Once the state is reachable the request has surely
    // been recorded, so the count below is settled.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return view->connectivity() == BackupAndRestore::Connectivity::reachable; }));
    EXPECT_EQ(f.pings(), 1);
    EXPECT_EQ(f.server.requests()[0].method, "OPTIONS");

    DAVProps renamed = f.account();
    renamed.fileName = QStringLiteral("other.zip");
    f.bind(renamed);
    // Runs pending events first, so that work the change may have queued has its chance to show in
    // the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.pings(), 1) << "a new file name alone sends no request";
    EXPECT_EQ(view->row(QStringLiteral("fileItem"))->subtitle(), QStringLiteral("other.zip"));

    // The unary plus turns each lambda into a plain function pointer. Without it the two have
    // different types and the list has no common element type.
    for (const auto& change : {+[](DAVProps& p) { p.user = QStringLiteral("you"); },
                               +[](DAVProps& p) { p.password = QStringLiteral("pw2"); }}) {
        // Counting from the value before each change asks for exactly one more request: 1 to 2 for
        // the user, then 2 to 3 for the password.
        const qsizetype before = f.pings();
        DAVProps next = *f.bound();
        change(next);
        f.bind(next);
        EXPECT_TRUE(qvtest::waitUntil([&] { return f.pings() == before + 1; }));
    }

    // A name wider than the row stays on one line, cut with an ellipsis, the whole name in the tooltip.
    DAVProps longName = *f.bound();
    // 160 letters and the 12 characters of the ending make 172 without a space, so there is no
    // blank to wrap at.
    longName.user = QString(160, QLatin1Char('x')) + QStringLiteral("@example.org");
    f.bind(longName);
    QCoreApplication::processEvents();
    auto* title = view->findChild<TooltipText*>(QStringLiteral("accountTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isOverflowing());
    EXPECT_EQ(title->toolTip(), longName.user);
    EXPECT_LT(title->height(), 2 * QFontMetrics(f.theme.font(TextStyle::bodyLarge)).lineSpacing());
    EXPECT_LE(title->geometry().right(), view->row(QStringLiteral("accountItem"))->width());

    f.bind(std::nullopt);
    EXPECT_TRUE(shownRow(view, "bindItem"));
    EXPECT_FALSE(shownRow(view, "accountItem"));
}

TEST(BackupAndRestore, TheFileNameRefusesFoldersAndKeepsTheAccount) {
    BackupFrame f;
    f.bind(f.account());
    BackupAndRestore* view = f.page();
    view->row(QStringLiteral("fileItem"))->tap();
    auto* d = f.layer<InputDialog>();
    ASSERT_NE(d, nullptr);
    // A slash, a backslash and the parent folder itself: only a plain file name passes.
    for (const char* bad : {"old/x.zip", "..\\x.zip", ".."}) {
        d->field()->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(d->field()->validate()) << bad;
        EXPECT_EQ(d->field()->errorText(), f.ctx.l10n().davFileNameTip());
    }
    d->field()->setText(QStringLiteral("mine.zip"));
    ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("submitButton")));
    // Saving ends after the click returns. Testing bound() first keeps the dereference valid if no
    // account is stored.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.bound() && f.bound()->fileName == "mine.zip"; }));
    DAVProps expected = f.account();
    expected.fileName = QStringLiteral("mine.zip");
    EXPECT_EQ(*f.bound(), expected);
}

TEST(BackupAndRestore, TheFormChecksItsFieldsAndStoresANewBindingWithTheDefaultFileName) {
    BackupFrame f;
    DAVProps old = f.account();
    // Differs from the default name, so the later backup.zip can be told from a name that was
    // merely kept.
    old.fileName = QStringLiteral("kept.zip");
    f.bind(old);
    BackupAndRestore* view = f.page();
    // Each call opens a new form filled from the binding of that moment, so the pointer is taken
    // again after a form has closed.
    const auto open = [&] {
        ConfigFrame::click(view->findChild<QWidget*>(QStringLiteral("editButton")));
        return f.layer<WebDAVFormDialog>();
    };

    WebDAVFormDialog* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->address()->text(), old.uri);
    EXPECT_TRUE(d->password()->isMasked());
    EXPECT_EQ(d->password()->edit()->echoMode(), QLineEdit::Password);
    // A good address has the scheme http or https and a host. The last three fail on another
    // scheme, no scheme and no host. Plain http to another machine passes here, because its
    // warning belongs to saving and not to the field's check.
    const struct {
        const char* uri;
        bool ok;
    } addresses[] = {{"https://dav.invalid/remote.php/dav", true},
                     {"http://127.0.0.1:8080/", true},
                     {"http://dav.invalid/", true},
                     {"ftp://dav.invalid/", false},
                     {"dav.invalid/path", false},
                     {"https://", false}};
    for (const auto& a : addresses) {
        d->address()->setText(QString::fromLatin1(a.uri));
        EXPECT_EQ(d->address()->validate(), a.ok) << a.uri;
        if (!a.ok) {
            EXPECT_EQ(d->address()->errorText(), f.ctx.l10n().addressTip());
        }
    }
    // The loop left the address at a refused value. It is made good below, so the empty account
    // alone can stop the save.
    d->account()->setText(QString());
    d->address()->setText(QStringLiteral("https://dav.invalid/"));
    ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("saveButton")));
    QCoreApplication::processEvents();
    EXPECT_EQ(d->account()->errorText(), f.ctx.l10n().emptyTip(f.ctx.l10n().account()));
    EXPECT_EQ(*f.bound(), old) << "a refused form stores nothing";

    d->account()->setText(QStringLiteral(" new "));
    ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(f.closed());
    // The blanks around the name are stored as typed, the untouched password comes from the old
    // binding, and the file name falls back from kept.zip to the default.
    EXPECT_EQ(*f.bound(), (DAVProps{QStringLiteral("https://dav.invalid/"), QStringLiteral(" new "),
                                    QStringLiteral("pw"), QStringLiteral("backup.zip")}));
    EXPECT_TRUE(f.host.dialogs.isEmpty());

    // Plain http to another machine only after the warning; refusing it keeps the dialog and the binding.
    for (const bool agree : {false, true}) {
        // Queued before the click, so the answer is ready when the question is asked.
        f.host.answers.push_back(agree);
        d = open();
        ASSERT_NE(d, nullptr);
        d->address()->setText(QStringLiteral("http://dav.invalid/"));
        ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("saveButton")));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !f.host.dialogs.isEmpty(); }));
        EXPECT_EQ(f.host.dialogs.last().message, f.ctx.l10n().davCleartextTip(QStringLiteral("dav.invalid")));
        // Emptied so that the next round's wait sees its own question and not this one.
        f.host.dialogs.clear();
        if (!agree) {
            QCoreApplication::processEvents();
            EXPECT_EQ(f.bound()->uri, QStringLiteral("https://dav.invalid/"));
            // A refused save leaves the form open, so it has to go before the next round opens
            // another.
            d->close();
            ASSERT_TRUE(f.closed());
        }
    }
    ASSERT_TRUE(f.closed());
    EXPECT_EQ(f.bound()->uri, QStringLiteral("http://dav.invalid/"));

    d = open();
    ASSERT_NE(d, nullptr);
    ConfigFrame::click(d->findChild<QWidget*>(QStringLiteral("deleteButton")));
    ASSERT_TRUE(f.closed());
    EXPECT_FALSE(f.bound().has_value());
    EXPECT_TRUE(shownRow(view, "bindItem"));
}

TEST(BackupAndRestore, TheStrategyRowWritesOnlyTheStrategyAndACancelledRestoreChangesNothing) {
    BackupFrame f;
    BackupAndRestore* view = f.page();
    // A copy from before the change; with the strategy alone altered it shows below that no other
    // setting moved.
    const AppSettingProps before = f.state().read(appSettingProvider);
    ListItem* strategy = view->row(QStringLiteral("strategyItem"));
    EXPECT_EQ(strategy->subtitle(), f.ctx.l10n().forRestoreStrategy(QStringLiteral("compatible")));
    f.state().notifier(appSettingProvider).update([](AppSettingProps a) {
        a.restoreStrategy = RestoreStrategy::override;
        return a;
    });
    EXPECT_EQ(strategy->subtitle(), f.ctx.l10n().forRestoreStrategy(QStringLiteral("override")));
    AppSettingProps expected = before;
    expected.restoreStrategy = RestoreStrategy::override;
    EXPECT_EQ(f.state().read(appSettingProvider), expected);

    // Dismissing the restore question shows nothing and runs nothing.
    auto restoring = view->restoreOnLocal();
    // The task runs up to its question before the call returns, so the dialog is there without a
    // wait.
    auto* question = f.layer<CommonDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->objectName(), QStringLiteral("restoreOptionsDialog"));
    question->close();
    ASSERT_TRUE(f.closed());
    // Awaited only after the close: the task must come to its end by itself once the question is
    // dismissed.
    qvtest::run(std::move(restoring));
    EXPECT_TRUE(f.host.dialogs.isEmpty());
}
