/*
 * Drives the profiles page, its edit sheet, the text editor and the preview against a
 * ProfilesFrame, which joins a real database, a loopback server and a fake host that answers
 * dialogs and records notices. A test stores profiles with put, builds a Page over them, clicks or
 * calls the widgets, then reads the outcome back from the state, the profile files, the server's
 * requests or the host's records. Most work ends in coroutines, so results are waited for with
 * waitUntil before they are checked. Fake answers, such as a dialog's reply, a picked file or the
 * core's verdict, must be set before the action that consumes them.
 */
#include "profiles_frame.h"

#include "gui/service/gate_frame.h"

#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "storage/file.h"
#include "support/connection_port_stub.h"
#include "support/refused_writes.h"
#include "views/editor/code_editor.h"
#include "views/editor/editor_page.h"
#include "views/editor/preview_profile_view.h"
#include "views/profiles/add_profile_view.h"
#include "views/profiles/edit_profile_view.h"
#include "views/profiles/profiles_grid.h"
#include "views/profiles/profiles_view.h"
#include "widgets/buttons.h"
#include "widgets/floating_action_button.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "zentorra/session/session_port.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

using namespace qv;

namespace {

// The regions the grid's viewport is asked to paint.
struct ProfilesGridPaints : QObject {
    // One region per paint event, in viewport coordinates and in the order the events came.
    QList<QRegion> regions;
    // When set, where the ring is as each paint happens (the grid may still be settling its columns).
    std::function<QRect()> ring;
    // Filled in the same event as regions, so rings[i] belongs to regions[i] as long as ring is
    // set before the filter is installed.
    QList<QRect> rings;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            regions.append(static_cast<QPaintEvent*>(e)->region());
            if (ring) rings.append(ring());
        }
        // The event goes on to the grid, which still has to paint. The filter runs first, so what
        // it records is what is about to be painted.
        return false;
    }
};

// Clicks the middle of one part of a row's card. The rectangle is in viewport coordinates, hence
// the click on the viewport and not on the grid. A part the card does not have fails the test
// here, but the assertion returns from this helper alone and the caller carries on.
void clickPart(ProfilesGrid* grid, int row, ProfilesGrid::Part part) {
    const auto rect = grid->partRect(row, part);
    ASSERT_TRUE(rect);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect->center());
}

// Flattens a menu to its labels so that one comparison covers entries, order and nesting. A
// submenu follows its entry in brackets: an entry "More" holding "A" and "B" becomes "More(A,B)".
QStringList labels(const QList<PopupMenuItemData>& items) {
    QStringList out;
    for (const PopupMenuItemData& i : items)
        out << i.label + (i.subItems.isEmpty() ? QString() : "(" + labels(i.subItems).join(",") + ")");
    return out;
}

// The bytes stored on disk for a profile, found by its id. A file that cannot be opened gives an
// empty array, the same as an empty file.
QByteArray fileOf(ProfilesFrame& f, const Profile& p) {
    QFile file(f.h.services->paths.getProfilePath(p.id));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The connection's generation of a profile's configuration: one fixed text.
class ProfilesYamlConnection final : public qvtest::ConnectionPortStub {
public:
    // The ids in the order they were asked for, so a test can tell both which profile was
    // generated and how many times.
    QList<ProfileId> asked;
    const QString yaml = QStringLiteral("mixed-port: 7890\nproxies:\n  - {name: far-away, type: socks5}\n");

    QCoro::Task<QString> generatedProfile(ProfileId id) override {
        asked.append(id);
        co_return yaml;
    }
};

// A ProfilesView laid over the frame's window and shown, with one round of events processed so
// that a test starts from a laid-out page. The view is a child of the window and goes with it,
// unless a test deletes it earlier to build a second page over the same frame. The frame has to
// outlive the Page, which holds a reference to it.
struct Page {
    ProfilesFrame& f;
    ProfilesView* view;
    explicit Page(ProfilesFrame& frame, ProfileEditorHooks hooks = {})
        : f(frame), view(new ProfilesView(f.ctx, &f.port, std::move(hooks), &f.window)) {
        // The view lies in no layout, so it gets the window's size by hand.
        view->resize(f.window.size());
        f.window.show();
        QCoreApplication::processEvents();
    }
    ProfilesGrid* grid() const { return view->grid(); }
};

} // namespace

// Starts with an empty store and adds one profile with a URL and one without, so the same page is
// seen in both states. The sync part and the update and copy-link entries depend on the URL, while
// the menu part is there for a file card too.
TEST(ProfilesPage, AFileCardHasNoSyncButtonNorItsUpdateAndCopyLinkEntries) {
    ProfilesFrame f;
    Page page(f);
    EXPECT_TRUE(page.view->showsEmptyState());
    EXPECT_FALSE(page.view->updateAllButton());
    EXPECT_TRUE(page.view->signOutButton());
    EXPECT_FALSE(page.view->addButton());

    // Attached before the first put, so the row changes the puts cause are checked as they happen.
    // In Fatal mode a model that breaks its contract aborts the run at that point.
    QAbstractItemModelTester tester(page.grid()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Profile url = f.put("sub", "/a");
    const Profile file = f.put("local", QString());
    ASSERT_EQ(page.grid()->model()->rowCount(), 2);
    EXPECT_FALSE(page.view->showsEmptyState());
    EXPECT_TRUE(page.view->updateAllButton());
    const int urlRow = page.grid()->rowOf(url.id), fileRow = page.grid()->rowOf(file.id);
    EXPECT_TRUE(page.grid()->partRect(urlRow, ProfilesGrid::Part::sync));
    EXPECT_FALSE(page.grid()->partRect(fileRow, ProfilesGrid::Part::sync));
    EXPECT_TRUE(page.grid()->partRect(fileRow, ProfilesGrid::Part::menu));

    const AppLocalizations& l = f.ctx.l10n();
    const QString more = l.more() + "(%1)";
    // The override, copy-link and export entries sit in a submenu, so they show up inside the
    // brackets of the "more" label.
    EXPECT_EQ(labels(page.view->menuItems(url)),
              (QStringList{l.edit(), l.preview(), l.updateSubscription(),
                           more.arg(QStringList{l.override(), l.copyLink(), l.exportFile()}.join(",")),
                           l.delete_()}));
    EXPECT_EQ(labels(page.view->menuItems(file)),
              (QStringList{l.edit(), l.preview(),
                           more.arg(QStringList{l.override(), l.exportFile()}.join(",")), l.delete_()}));

    // A tap on a card makes it current; developer mode brings the add button without leaving the page.
    clickPart(page.grid(), fileRow, ProfilesGrid::Part::card);
    EXPECT_EQ(f.current(), std::optional<qint64>(file.id.value()));
    f.h.container->notifier(appSettingProvider).update([](AppSettingProps s) {
        s.developerMode = true;
        return s;
    });
    EXPECT_TRUE(page.view->addButton());
}

// Builds the page twice over the same two profiles, once before and once after developer mode is
// switched on. The service card can still be synced without its menu, and the file card keeps its
// menu throughout.
TEST(ProfilesPage, TheServiceCardHasAMenuOnlyInDeveloperMode) {
    ProfilesFrame f;
    // The profile put with a path points at the loopback server and so counts as the service's.
    // The file profile has an empty URL, hence an empty host, and does not.
    f.h.services->isServiceProfile = [](const Profile& p) {
        return QUrl(p.url.trimmed()).host() == "127.0.0.1";
    };
    const Profile service = f.put("service", "/subscribe");
    const Profile file = f.put("local", QString());
    {
        Page page(f);
        EXPECT_FALSE(page.grid()->partRect(page.grid()->rowOf(service.id), ProfilesGrid::Part::menu));
        EXPECT_TRUE(page.grid()->partRect(page.grid()->rowOf(service.id), ProfilesGrid::Part::sync));
        EXPECT_TRUE(page.grid()->partRect(page.grid()->rowOf(file.id), ProfilesGrid::Part::menu));
        // Removes the first page from the window before the second is built, so that two pages
        // never lie over each other.
        delete page.view;
    }
    f.h.container->notifier(appSettingProvider).update([](AppSettingProps s) {
        s.developerMode = true;
        return s;
    });
    Page page(f);
    EXPECT_TRUE(page.grid()->partRect(page.grid()->rowOf(service.id), ProfilesGrid::Part::menu));
}

TEST(ProfilesPage, SignOutEndsTheSessionOnlyAfterTheQuestionIsConfirmed) {
    ProfilesFrame f;
    auto port = f.view.installZentorraFake();
    f.put("sub", "/a");
    Page page(f);
    // One reply for each question, in order: the first press is cancelled, the second confirmed.
    f.host.answers = {false, true};
    QTest::mouseClick(page.view->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.host.dialogs.size() == 1; }));
    // Lets the code waiting on the answer run on. Without this the zero below could pass simply
    // because the sign-out had not been reached yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.host.dialogs.first().title, f.ctx.l10n().ztSignOutAccount());
    EXPECT_EQ(port->signOuts, 0) << "Cancel keeps the session";
    EXPECT_EQ(f.profiles().size(), 1);
    QTest::mouseClick(page.view->signOutButton(), Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return port->signOuts == 1; }));
}

TEST(ProfilesPage, TheExportWritesTheProfileWhereTheSaveDialogSays) {
    ProfilesFrame f;
    const Profile file = f.put("local", QString());
    // put hands over a record without any content, so the profile's bytes are written straight to
    // its path.
    safeWriteAsBytes(f.h.services->paths.getProfilePath(file.id), "mine: 1\n");
    Page page(f);
    const QString chosen = f.h.home.file("chosen/export.yaml");
    QDir().mkpath(f.h.home.file("chosen"));
    f.h.shell.saveAnswer = chosen;
    page.view->exportProfile(file);
    // Waits for the success notice and not for the file to appear, since a file can exist before
    // its bytes are complete.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.host.notices.contains(f.ctx.l10n().exportSuccess()); }));
    QFile written(chosen);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "mine: 1\n");
    EXPECT_EQ(fileOf(f, file), "mine: 1\n") << "the profile's own file stays";
}

// Five cards are the fewest that fill a line of four, the widest case, and still leave one for the
// next line.
TEST(ProfilesPage, TheColumnsFollowTheContentWidth) {
    ProfilesFrame f;
    for (int i = 0; i < 5; ++i)
        f.put(QString::number(i), QString());
    Page page(f);
    // Widths and the columns expected of them. The order goes down and then up again, so the grid
    // has to drop columns as well as gain them.
    const std::pair<double, int> cases[] = {{600, 2}, {279, 1}, {1040, 3}, {1200, 4}};
    for (const auto& [width, columns] : cases) {
        // The view size in the state and the widget's own size are changed together, so the page
        // never sees two different widths.
        f.h.container->notifier(viewSizeProvider).setValue({width, 760});
        page.view->resize(int(width), 760);
        QCoreApplication::processEvents();
        // With n columns, card n is the first of the second line. At 1200 that is card 4, the last
        // of the five; at 279 it is card 1, directly below card 0.
        EXPECT_EQ(page.grid()->columns(), columns) << width;
        // The cards of a line side by side, the next one below the first.
        EXPECT_EQ(page.grid()->cardRect(columns).left(), page.grid()->cardRect(0).left()) << width;
        EXPECT_GT(page.grid()->cardRect(columns).top(), page.grid()->cardRect(0).bottom()) << width;
        // With a single column, card 1 is on the next line and there is no neighbour to compare.
        if (columns > 1) {
            EXPECT_GT(page.grid()->cardRect(1).left(), page.grid()->cardRect(0).right()) << width;
        }
    }
}

// Sets the updating flag by hand, without a download, and compares each painted region with the
// place of the ring at that moment. A frame that reached outside the ring would mean the cards are
// repainted for as long as an update runs.
TEST(ProfilesPage, AnUpdatingCardTurnsItsRingAndAFrameOfItRepaintsOnlyTheRing) {
    ProfilesFrame f;
    const Profile busy = f.put("busy", "/a");
    f.put("idle", "/b");
    // The stored order replaces the one the puts showed at once (the newest first): a change of every card
    // that would otherwise come among the ring's frames.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.showsStored(); }));
    Page page(f);
    ProfilesGrid* grid = page.grid();
    EXPECT_FALSE(grid->isTurning());
    // The first paint after the change is the change's own frame (with whatever was still due before it,
    // such as the window's first paint and its columns); the frames after it are the ring's.
    ProfilesGridPaints paints;
    // The ring takes the place of the card's menu part. The row is looked up at each paint, so a
    // card that moves is still followed.
    paints.ring = [&] { return *grid->partRect(grid->rowOf(busy.id), ProfilesGrid::Part::menu); };
    grid->viewport()->installEventFilter(&paints);
    f.h.container->notifier(isUpdatingProvider(busy.updatingKey())).setValue(true);
    ASSERT_TRUE(grid->isUpdating(busy));
    ASSERT_TRUE(grid->isTurning());
    // Four paints are the change's own frame and three frames of the ring.
    ASSERT_TRUE(qvtest::waitUntil([&] { return paints.regions.size() >= 4; }));
    grid->viewport()->removeEventFilter(&paints);
    // Starts at 1 to leave out the change's own frame. Subtracting the ring from the painted
    // region leaves whatever was painted outside it, which has to be nothing.
    for (qsizetype i = 1; i < paints.regions.size(); ++i)
        EXPECT_TRUE(paints.regions[i].subtracted(paints.rings[i]).isEmpty()) << "frame " << i;

    f.h.container->notifier(isUpdatingProvider(busy.updatingKey())).setValue(false);
    EXPECT_FALSE(grid->isTurning());
}

// The second press arrives while the first run is still going, and the request counts show that it
// starts no second download. The file profile has no URL to fetch, and the failing one must not
// keep the others from being stored.
TEST(ProfilesPage, UpdateAllPressedTwiceUpdatesEachUrlProfileOnceAndListsTheOneFailure) {
    ProfilesFrame f;
    f.put("a", "/a");
    f.put("b", "/b");
    f.put("c", "/fail-c");
    f.put("file", QString());
    Page page(f);
    QTest::mouseClick(page.view->updateAllButton(), Qt::LeftButton);
    QTest::mouseClick(page.view->updateAllButton(), Qt::LeftButton);
    EXPECT_TRUE(page.view->isUpdatingAll());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page.view->isUpdatingAll(); }));
    EXPECT_EQ(f.requestsTo("/a"), 1);
    EXPECT_EQ(f.requestsTo("/b"), 1);
    // (A failed download is tried over each of the download's routes; it is still one update.)
    EXPECT_GE(f.requestsTo("/fail-c"), 1);
    // The failures of one run are gathered into a single dialog, with one message for each failed
    // profile.
    ASSERT_EQ(f.host.dialogs.size(), 1);
    ASSERT_EQ(f.host.dialogs.first().updatingMessages.size(), 1);
    EXPECT_EQ(f.host.dialogs.first().updatingMessages.first().label, "c");
    // The ones that came are stored.
    for (const Profile& p : f.profiles())
        if (p.label == "a") {
            // The server puts the request path into its answer, so this text shows that the answer
            // to /a ended up in the file of profile a.
            EXPECT_EQ(fileOf(f, p), "proxies: [] # /a\n");
        }
}

TEST(ProfilesPage, TheCardRefreshOfAForeignSubscriptionGoesToItsOwnUrlAndAFailureSaysSo) {
    ProfilesFrame f;
    int serviceFetches = 0;
    // Neither profile is on this host, so both count as foreign and have to be fetched from their
    // own URLs.
    f.h.services->isServiceProfile = [](const Profile& p) {
        return QUrl(p.url.trimmed()).host() == "panel.example";
    };
    // Counts its calls, because a refresh that wrongly took the service's way would otherwise be
    // hard to tell from an ordinary failure.
    f.h.services->fetchServiceSubscription = [&](Profile) -> QCoro::Task<std::optional<ServiceSubscription>> {
        ++serviceFetches;
        co_return std::nullopt;
    };
    const Profile good = f.put("good", "/sub/secret?token=1");
    const Profile bad = f.put("bad", "/fail");
    Page page(f);
    clickPart(page.grid(), page.grid()->rowOf(good.id), ProfilesGrid::Part::sync);
    // The request path includes the query, so this also checks that the token reaches the server
    // unchanged.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.requestsTo("/sub/secret?token=1") == 1; }));
    clickPart(page.grid(), page.grid()->rowOf(bad.id), ProfilesGrid::Part::sync);
    const QString failed = f.ctx.l10n().ztUpdateSubscriptionFailed();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.host.notices.contains(failed); }));
    // The download may try several routes, yet the user is told once.
    EXPECT_EQ(f.host.notices.count(failed), 1);
    EXPECT_EQ(serviceFetches, 0);
    // The good card turns until its refresh has stored the profile too; a refresh still running would
    // resume into the next case once this frame has gone.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page.grid()->isUpdating(good); }));
    EXPECT_EQ(fileOf(f, good), "proxies: [] # /sub/secret?token=1\n");
}

TEST(ProfilesPage, DeletingTheCurrentProfileMovesTheCurrentOnAndCancelChangesNothing) {
    ProfilesFrame f;
    const Profile first = f.put("first", QString());
    const Profile second = f.put("second", QString());
    // The first profile stored became current by itself and the second did not take over, which is
    // what the deletion below relies on.
    ASSERT_EQ(f.current(), std::optional<qint64>(first.id.value()));
    Page page(f);
    // Runs the menu's entry marked as dangerous, which is the deletion, so the test does not
    // depend on its label or position. The menu is built anew on each call.
    const auto remove = [&] {
        for (const PopupMenuItemData& item : page.view->menuItems(first))
            if (item.danger) item.onPressed();
    };
    f.host.answers = {false};
    remove();
    // Gives a deletion that ignored the answer the chance to happen before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.profiles().size(), 2);

    // No answer is queued for this second question; the test relies on the host confirming in that
    // case.
    remove();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.current() == std::optional<qint64>(second.id.value()); }));
    EXPECT_EQ(f.profiles().size(), 1);
    EXPECT_EQ(page.grid()->model()->rowCount(), 1);
    // Both attempts asked, the cancelled one and the confirmed one.
    EXPECT_EQ(f.host.dialogs.size(), 2);
}

// Saves the same picked file twice, first with the core refusing it and then with the core
// accepting it. The refusal has to leave the sheet, the file and the record as they were, so that
// the second Save works without picking again.
TEST(EditProfile, ARefusedUploadKeepsTheSheetAndTheOldFileAndAnAcceptedOneReplacesIt) {
    ProfilesFrame f;
    const Profile file = f.put("local", QString());
    safeWriteAsBytes(f.h.services->paths.getProfilePath(file.id), "old: 1\n");
    Page page(f);
    page.view->openEditProfile(file);
    EditProfileView* sheet = nullptr;
    // The sheet is created some time after the call, and its file row may show later still, so
    // both are waited for before the row is read.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        sheet = f.window.findChild<EditProfileView*>();
        return sheet && sheet->isVisible() && sheet->fileRow()->isVisible();
    }));
    // A file profile has the name, the file row and Save only.
    EXPECT_FALSE(sheet->urlField());
    EXPECT_FALSE(sheet->intervalField());
    // "old: 1\n" is six characters and a newline.
    EXPECT_EQ(sheet->fileInfo()->size, 7);

    f.h.shell.picked = PickedFile{"new.yaml", "new: 22\n"};
    QTest::mouseClick(sheet->uploadChip(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return sheet->pendingBytes().has_value(); }));
    EXPECT_EQ(sheet->fileInfo()->size, 8); // the picked bytes' size

    // A verdict with text is the core's reason for refusing a configuration; an empty one, set
    // further down, accepts it.
    f.h.core.verdict = QStringLiteral("yaml: line 1: bad");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.host.notices.isEmpty(); }));
    QCoreApplication::processEvents();
    QPointer<EditProfileView> alive(sheet);
    EXPECT_TRUE(alive && alive->isVisible());
    EXPECT_EQ(fileOf(f, file), "old: 1\n");
    // The record has no update date either, so the refused upload left no trace in the database.
    EXPECT_FALSE(f.profiles().first().lastUpdateDate);

    f.h.core.verdict = QString();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The QPointer turns null when the sheet is destroyed, so the wait ends when it is really gone
    // and not merely hidden.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !alive; }));
    EXPECT_EQ(fileOf(f, file), "new: 22\n");
    EXPECT_TRUE(f.profiles().first().lastUpdateDate);
    // However the sheet closed, the current profile is applied again.
    EXPECT_EQ(f.port.applies, 1);
}

// A save whose record the database refuses is shown, changes neither the file nor the record, and leaves the
// sheet ready for another Save, with and without a new file.
TEST(EditProfile, AFailedSaveIsShownChangesNothingAndTheSheetStaysUsable) {
    ProfilesFrame f;
    const Profile file = f.put("local", QString());
    safeWriteAsBytes(f.h.services->paths.getProfilePath(file.id), "old: 1\n");
    Page page(f);
    page.view->openEditProfile(file);
    EditProfileView* sheet = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        sheet = f.window.findChild<EditProfileView*>();
        return sheet && sheet->isVisible() && sheet->fileRow()->isVisible();
    }));
    QPointer<EditProfileView> alive(sheet);
    // Counts notices and dialogs together, since the test asks that a failure is shown and not in
    // which form.
    const auto shown = [&] { return f.host.notices.size() + f.host.dialogs.size(); };
    // Makes the database refuse writes to the profiles table for as long as the object lives. It
    // is held by pointer so that the refusal can be lifted in the middle of the test.
    auto refused = std::make_unique<qvtest::RefusedWrites>(f.h.home.file("database.sqlite"),
                                                           std::vector<std::string>{"profiles"});

    sheet->nameField()->setText("renamed");
    // Taken before the click, so that the wait needs something new. Taken again for the second
    // failure, as the first one stays in the count.
    qsizetype before = shown();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return shown() > before; })) << "the failure is shown";
    EXPECT_TRUE(alive && alive->isVisible());
    EXPECT_FALSE(sheet->isBusy());
    EXPECT_EQ(f.profiles().first().label, "local");

    f.h.shell.picked = PickedFile{"new.yaml", "new: 22\n"};
    QTest::mouseClick(sheet->uploadChip(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return sheet->pendingBytes().has_value(); }));
    before = shown();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return shown() > before; }));
    EXPECT_TRUE(alive && alive->isVisible());
    EXPECT_EQ(fileOf(f, file), "old: 1\n") << "the file stays with the record that names it";
    EXPECT_FALSE(f.profiles().first().lastUpdateDate);
    // The picked bytes survive the failure and need not be picked again.
    EXPECT_TRUE(sheet->pendingBytes().has_value());

    // Writes go through from here. The third Save is pressed with nothing entered again, and has
    // to store both the name and the bytes the sheet still holds.
    refused.reset();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !alive; }));
    EXPECT_EQ(fileOf(f, file), "new: 22\n");
    EXPECT_EQ(f.profiles().first().label, "renamed");
    EXPECT_TRUE(f.profiles().first().lastUpdateDate);
}

TEST(EditProfile, LeavingWithANewFileAsksAndCancelDropsItWhileTheFormChecksItsFields) {
    ProfilesFrame f;
    // Not made with put, which switches the automatic update off: the interval field has to be in
    // use for its text to be checked.
    const Profile sub = Profile::normal("sub", f.server.url() + "/a"); // updated automatically
    f.h.await(f.port.putProfile(sub));
    Page page(f);
    page.view->openEditProfile(sub);
    EditProfileView* sheet = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        sheet = f.window.findChild<EditProfileView*>();
        return sheet && sheet->isVisible();
    }));
    QPointer<EditProfileView> alive(sheet);
    // Invalid fields stop Save with their messages; a hidden interval is not checked.
    const AppLocalizations& l = f.ctx.l10n();
    // All three fields are wrong at once, so the check must not stop at the first error but give
    // each field its own message.
    sheet->nameField()->setText(QString());
    sheet->urlField()->setText("not a url");
    sheet->intervalField()->setText("1.5");
    sheet->save();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->nameField()->errorText(), l.profileNameNullValidationDesc());
    EXPECT_EQ(sheet->urlField()->errorText(), l.profileUrlInvalidValidationDesc());
    EXPECT_EQ(sheet->intervalField()->errorText(), l.profileAutoUpdateIntervalInvalidValidationDesc());
    EXPECT_TRUE(alive);
    // Zero is a whole number and passes, unlike the 1.5 above.
    EXPECT_EQ(profileIntervalError(QString("0"), l), std::nullopt);

    // With new bytes waiting, leaving asks; Cancel closes and stores nothing.
    f.h.shell.picked = PickedFile{"new.yaml", "new: 2\n"};
    sheet->upload();
    ASSERT_TRUE(qvtest::waitUntil([&] { return sheet->pendingBytes().has_value(); }));
    f.host.answers = {false};
    // False means that the sheet does not leave yet: it asks first and closes after the answer,
    // which the wait below picks up.
    EXPECT_FALSE(sheet->requestLeave());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !alive; }));
    EXPECT_EQ(f.host.dialogs.last().message, l.fileIsUpdate());
    // The whole record is compared, so the wrong texts typed above must not have been stored
    // either.
    EXPECT_EQ(f.profiles().first(), sub);
}

// Opens the editor from the sheet three times: left unchanged, saved with a text first refused and
// then accepted, and left with changes that are confirmed. An accepted text goes to the sheet and
// not to the profile's file, and each later opening starts from what the sheet holds.
TEST(EditProfile, TheEditChipOpensTheEditorOverTheSheetWhichTakesOnlyATextTheCoreAccepts) {
    ProfilesFrame f;
    const Profile file = f.put("local", QString());
    safeWriteAsBytes(f.h.services->paths.getProfilePath(file.id), "old: 1\n");
    Page page(f, profileEditorHooks());
    page.view->openEditProfile(file);
    EditProfileView* sheet = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        sheet = f.window.findChild<EditProfileView*>();
        return sheet && sheet->isVisible() && sheet->fileRow()->isVisible();
    }));
    // Gives back a null pointer when no editor was found. The callers assert on it, since an
    // ASSERT cannot stand in a lambda that returns a value.
    const auto openEditor = [&]() -> QPointer<EditorPage> {
        QTest::mouseClick(sheet->editChip(), Qt::LeftButton);
        EditorPage* editor = nullptr;
        qvtest::waitUntil([&] {
            editor = f.window.findChild<EditorPage*>();
            return editor && editor->isVisible();
        });
        return editor;
    };
    QPointer<EditorPage> editor = openEditor();
    ASSERT_TRUE(editor);
    // Over the whole window, the sheet's part included, with a way back; the sheet waits under it.
    EXPECT_EQ(f.overlay->depth(), 2);
    EXPECT_TRUE(f.overlay->top()->isAncestorOf(editor));
    // The editor's origin falls on the window's origin; together with the equal size this means
    // that it covers the whole window.
    EXPECT_EQ(editor->mapTo(&f.window, QPoint()), QPoint());
    EXPECT_EQ(editor->size(), f.window.size());
    EXPECT_TRUE(sheet->isVisible());
    // Where the side sheet lies, along the window's right edge.
    QWidget* hit = f.window.childAt(QPoint(f.window.width() - 100, f.window.height() / 2));
    EXPECT_TRUE(hit && editor->isAncestorOf(hit));
    auto* back = editor->findChild<QWidget*>(QStringLiteral("appBarBack"));
    EXPECT_TRUE(back && back->isVisible());
    const AppLocalizations& l = f.ctx.l10n();
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_FALSE(editor->titleField()->isEnabled());
    EXPECT_EQ(editor->titleText(), "local");
    EXPECT_EQ(editor->text(), "old: 1\n");
    EXPECT_EQ(editor->editor()->language(), Language::yaml);
    EXPECT_EQ(labels(editor->menuItems()), (QStringList{l.search(), l.undo(), l.redo()}));

    // The window's back leaves the editor, not the sheet: unchanged, without a question or a text.
    EXPECT_TRUE(f.overlay->back());
    // The editor has to be destroyed and its overlay entry gone, leaving the sheet as the one
    // entry.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !editor && f.overlay->depth() == 1; }));
    EXPECT_TRUE(f.host.dialogs.isEmpty());
    EXPECT_FALSE(sheet->pendingBytes());

    // A text the core refuses: its words, and the editor stays.
    editor = openEditor();
    ASSERT_TRUE(editor);
    editor->editor()->setText("new: 22\n");
    f.h.core.verdict = QStringLiteral("yaml: line 1: bad");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // No dialog had been shown up to here, so the first one is this refusal.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.host.dialogs.isEmpty(); }));
    EXPECT_EQ(f.host.dialogs.last().message, "yaml: line 1: bad");
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor && editor->isVisible());
    EXPECT_FALSE(sheet->pendingBytes());

    // Accepted: the editor closes with it, and the sheet holds it (stored only by its Save).
    f.h.core.verdict = QString();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !editor && f.overlay->depth() == 1; }));
    EXPECT_TRUE(sheet->isVisible());
    // The same text twice: as the string the editor gave back and as the bytes that Save would
    // write.
    EXPECT_EQ(sheet->cachedText(), std::optional<QString>("new: 22\n"));
    EXPECT_EQ(sheet->pendingBytes(), std::optional<QByteArray>("new: 22\n"));
    EXPECT_EQ(sheet->fileInfo()->size, 8);
    EXPECT_EQ(fileOf(f, file), "old: 1\n");

    // Leaving with changes and Confirm keeps the text once the core accepts it.
    editor = openEditor();
    ASSERT_TRUE(editor);
    // The editor opens with the text the sheet holds, although the file on disk still says "old:
    // 1\n".
    EXPECT_EQ(editor->text(), "new: 22\n");
    editor->editor()->setText("new: 333\n");
    f.host.answers = {true};
    editor->requestPop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !editor && f.overlay->depth() == 1; }));
    EXPECT_EQ(f.host.dialogs.last().message, l.hasCacheChange());
    // The text arrived without a press on the editor's save button; confirming the question was
    // enough.
    EXPECT_EQ(sheet->pendingBytes(), std::optional<QByteArray>("new: 333\n"));
}

// Uses a Navigator where the other tests use a Page, because the preview is a page of its own and
// is found as the navigator's current one.
TEST(ProfilesPage, ThePreviewEntryShowsTheGeneratedConfigurationReadOnly) {
    ProfilesFrame f;
    const Profile file = f.put("local", QString());
    ProfilesYamlConnection connection;
    // Takes a copy of the ports and sets the connection in it, so that the profiles port the frame
    // installed stays in place.
    ViewPorts ports = f.ctx.ports();
    ports.connection = &connection;
    f.ctx.setPorts(ports);
    auto* view = new ProfilesView(f.ctx, &f.port, profileEditorHooks());
    auto* nav = new Navigator(f.ctx, view, &f.window);
    nav->setGeometry(f.window.rect());
    f.window.show();
    for (const PopupMenuItemData& item : view->menuItems(file))
        if (item.label == f.ctx.l10n().preview()) item.onPressed();
    PreviewProfileView* preview = nullptr;
    ASSERT_TRUE(qvtest::waitUntil([&] {
        // The cast gives null while the list is still the current page, so this one wait covers
        // both the change of page and the loading of the text.
        preview = qobject_cast<PreviewProfileView*>(nav->current());
        return preview && !preview->isLoading();
    }));
    // Asked exactly once, and for the profile whose menu was used.
    EXPECT_EQ(connection.asked, QList<ProfileId>{file.id});
    EXPECT_TRUE(preview->isReadOnly());
    EXPECT_FALSE(preview->saveButton());
    EXPECT_EQ(preview->titleText(), "local");
    EXPECT_EQ(preview->text(), connection.yaml);
}

TEST(AddProfile, TheUrlDialogRefusesEmptyTextsAndTextsWithoutAHost) {
    ProfilesFrame f;
    const AppLocalizations& l = f.ctx.l10n();
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"", QString("cannot be empty")},         {"https://", QString("must be a url")},
        {"plain text", QString("must be a url")}, {"ftp://files.example/sub.yaml", std::nullopt},
        {"https://sub.example/a", std::nullopt},
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ(addProfileUrlError(text, l), error) << text.toStdString();
}

// The page is built again when shown after a release, or pushed anew from the hub: it opens where it was
// left.
TEST(ProfilesPage, APageBuiltAgainOpensAtItsScrollPosition) {
    ProfilesFrame f;
    // Enough cards to make the grid taller than the window, without which there would be nothing
    // to scroll.
    for (int i = 0; i < 30; ++i)
        f.put(QStringLiteral("p%1").arg(i), QString());
    {
        Page page(f);
        QScrollBar* bar = page.grid()->verticalScrollBar();
        // A scroll bar cuts a value down to its current maximum, so the position is set once the
        // layout has made room for 200.
        ASSERT_TRUE(qvtest::waitUntil([&] { return bar->maximum() > 200; }));
        bar->setValue(200);
        // The first page is destroyed completely. The position has to come from what the two pages
        // share, the frame and its state.
        delete page.view;
    }
    Page again(f);
    QScrollBar* bar = again.grid()->verticalScrollBar();
    // Waited for, as the new grid cannot reach 200 before its own range has grown that far.
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar->value() == 200; }));
}
