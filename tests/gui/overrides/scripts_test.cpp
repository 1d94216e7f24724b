/*
 * Drives the scripts page and its editor through real widgets and then checks what reached the
 * database and the script files. A test builds a ScriptsFrame, saves the scripts it needs through
 * the port, opens the page and clicks its way from there. Page and editor work asynchronously, so
 * the tests wait for a state before they assert on it. The name dialog is found on the frame's
 * overlay, while questions and messages are recorded in host.dialogs and answered from
 * host.answers. The last two tests have the database refuse writes and check that record and file
 * still agree.
 */
#include "gui/profiles/profiles_frame.h"

#include "database/daos.h"
#include "providers/ports/overrides_port.h"
#include "support/refused_writes.h"
#include "views/config/scripts_view.h"
#include "views/editor/code_editor.h"
#include "views/editor/editor_page.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/decorated_list_item.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace qv;

namespace {

// The scripts page on a navigator of the frame's window, over the real port, database and script files.
struct ScriptsFrame {
    ProfilesFrame f;
    // Must stay below f: members are initialised in the order they are declared, and the port is
    // built from the container inside f. It is also destroyed before that container for the same
    // reason.
    ClientOverridesPort port{*f.h.container, nullptr};
    Navigator* navigator = nullptr;
    // Turns null by itself when the page is deleted, which is how a test can see that going back
    // closed the page.
    QPointer<ScriptsView> page;

    // Replaces the overrides port alone and leaves the others as they were. This has to happen
    // before open(), which builds the view from this context.
    ScriptsFrame() {
        ViewPorts ports = f.ctx.ports();
        ports.overrides = &port;
        f.ctx.setPorts(ports);
    }
    // The body of a destructor runs before the members are destroyed, so the navigator goes while
    // the window and the context it was given still exist. If open() was not called the pointer is
    // null and the delete does nothing.
    ~ScriptsFrame() { delete navigator; }
    // ASSERT_TRUE needs a function that returns void, and it leaves just this function: after a
    // failed wait here the calling test still runs on.
    void open() {
        auto* root = new QWidget;
        navigator = new Navigator(f.ctx, root, &f.window);
        navigator->resize(f.window.size());
        f.window.show();
        page = new ScriptsView(f.ctx);
        // The handler takes the result of the push and drops it, as the tests look at the page and
        // not at what it returns.
        runForView<std::optional<QVariant>>(navigator->push(page), page, [](std::optional<QVariant>) {});
        ASSERT_TRUE(qvtest::waitUntil([&] { return page->isVisible(); }));
    }
    // Waits for the save to end, so record and file are there when it returns. The returned script
    // carries the id that row(), file() and getScript() need.
    Script put(const QString& label, const QString& text) {
        const Script s = Script::create(label);
        f.h.await(port.saveScript(s, text));
        return s;
    }
    // Queries the database on each call instead of asking the page, so a test sees what was stored
    // and not what is displayed.
    QList<Script> stored() { return f.h.await(db::database().scriptsDao().query().get()); }
    QString path(ScriptId id) const { return f.h.services->paths.getScriptPath(id); }
    // A file that cannot be opened gives nullopt and an empty file gives an empty string, so a
    // test can tell a deleted script from one without text.
    std::optional<QString> file(ScriptId id) const {
        QFile file(path(id));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }
    // Hidden files count too, so a leftover whose name starts with a dot would also upset the
    // expected number. A directory that does not exist yet counts as 0.
    int scriptFiles() const {
        return int(QDir(f.h.home.file("scripts")).entryList(QDir::Files | QDir::Hidden).size());
    }
    // Each poll looks the editor up again, and a timeout returns what the last look found. That
    // can be null, so callers assert on the pointer before they use it.
    EditorPage* editor() {
        EditorPage* e = nullptr;
        qvtest::waitUntil([&] { return (e = f.window.findChild<EditorPage*>()) && e->isVisible(); });
        return e;
    }
    // Looks for the widget itself and not for its visibility: as long as a closed editor is still
    // a child of the window, the next call of editor() could pick up the old one.
    bool editorGone() {
        return qvtest::waitUntil([&] { return !f.window.findChild<EditorPage*>(); });
    }
    // qobject_cast gives null for an empty overlay as well as for a top layer of another class, so
    // the wait lasts until the name dialog itself is on top.
    InputDialog* nameDialog() {
        InputDialog* d = nullptr;
        qvtest::waitUntil([&] { return (d = qobject_cast<InputDialog*>(f.overlay->top())) != nullptr; });
        return d;
    }
    // QTest sends the click straight to the widget it is given, hence the row's card and not the
    // row around it. The row must not be null, which is why tests wait for row() first.
    void click(CommonSelectedListItem* row) { QTest::mouseClick(row->card(), Qt::LeftButton); }
};

} // namespace

// A refused save writes nothing: no file without a record, no changed text for the script that runs.
TEST(ScriptsPage, ANewScriptIsWrittenOnlyOnceItHasAName) {
    ScriptsFrame s;
    s.open();
    EXPECT_TRUE(s.page->showsEmptyState());
    EXPECT_TRUE(s.page->addButton()->isVisible());
    EXPECT_FALSE(s.page->editButton()->isVisible());

    QTest::mouseClick(s.page->addButton(), Qt::LeftButton);
    EditorPage* editor = s.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->titleText(), "");
    EXPECT_EQ(editor->text(), "const main = (config) => {\n  return config;\n}");
    editor->editor()->setText("const main = (c) => c;");

    // The title is still empty, so this save opens the name dialog instead of writing.
    editor->save();
    InputDialog* d = s.nameDialog();
    ASSERT_TRUE(d);
    d->field()->setText(QString());
    EXPECT_FALSE(d->field()->validate());
    EXPECT_EQ(d->field()->errorText(), "Name cannot be empty");
    // Closing the dialog without a name gives up the save but not the editor, which has to keep
    // the typed text for the next attempt.
    d->close();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s.f.overlay->top(); }));
    // Lets events queued by the close run, so that a write set off by it would show in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.f.window.findChild<EditorPage*>());
    EXPECT_TRUE(s.stored().isEmpty());
    EXPECT_EQ(s.scriptFiles(), 0);

    editor->save();
    d = s.nameDialog();
    ASSERT_TRUE(d);
    d->field()->setText("first");
    QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("submitButton")), Qt::LeftButton);
    ASSERT_TRUE(s.editorGone());
    ASSERT_EQ(s.stored().size(), 1);
    EXPECT_EQ(s.stored()[0].label, "first");
    // The text was typed before the first, abandoned save, so this also shows that giving up the
    // name loses nothing.
    EXPECT_EQ(s.file(s.stored()[0].id), "const main = (c) => c;");
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s.page->showsEmptyState(); }));
    EXPECT_TRUE(s.page->row(s.stored()[0].id));
}

// The name is compared with those of the other scripts before anything is written. Renaming "one"
// to "two" is refused while the file still reads "A"; saving again as "one" passes, because a
// script does not clash with itself, and then "A2" is written.
TEST(ScriptsPage, ANameOfAnotherScriptIsRefusedBeforeTheFileChangesAndItsOwnNameIsKept) {
    ScriptsFrame s;
    const Script one = s.put("one", "A"), two = s.put("two", "B");
    s.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.page->row(one.id) && s.page->row(two.id); }));
    s.click(s.page->row(one.id));
    QTest::mouseClick(s.page->editButton(), Qt::LeftButton);
    EditorPage* editor = s.editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->titleText(), "one");
    EXPECT_EQ(editor->text(), "A");
    const DateTime firstSaved = getScript(s.stored(), one.id)->lastUpdateTime;

    editor->editor()->setText("A2");
    editor->titleField()->setText("two");
    // The count before the save lets the test wait for exactly one more dialog, and later show
    // that the second save raised none.
    const qsizetype asked = s.f.host.dialogs.size();
    editor->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.f.host.dialogs.size() == asked + 1; }));
    EXPECT_EQ(s.f.host.dialogs.last().message, "Current Name already exists");
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.f.window.findChild<EditorPage*>());
    EXPECT_EQ(s.file(one.id), "A");
    EXPECT_EQ(getScript(s.stored(), one.id)->label, "one");

    editor->titleField()->setText("one");
    editor->save();
    ASSERT_TRUE(s.editorGone());
    EXPECT_EQ(s.f.host.dialogs.size(), asked + 1);
    EXPECT_EQ(s.file(one.id), "A2");
    const std::optional<Script> saved = getScript(s.stored(), one.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->label, "one");
    // Two saves close together may carry the same time, so an equal value passes too.
    EXPECT_GE(saved->lastUpdateTime, firstSaved);
    EXPECT_EQ(s.stored().size(), 2);
}

TEST(ScriptsPage, LeavingTheEditorAsksOnlyWhenTheTextChanged) {
    ScriptsFrame s;
    const Script one = s.put("one", "A");
    s.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.page->row(one.id); }));
    s.click(s.page->row(one.id));
    // Clicks edit without selecting the row again, so it relies on the selection outliving the
    // closed editor.
    const auto reopen = [&] {
        QTest::mouseClick(s.page->editButton(), Qt::LeftButton);
        return s.editor();
    };

    // A changed title alone closes without a question and stores nothing.
    EditorPage* editor = reopen();
    ASSERT_TRUE(editor);
    editor->titleField()->setText("renamed");
    const qsizetype asked = s.f.host.dialogs.size();
    editor->requestPop();
    ASSERT_TRUE(s.editorGone());
    EXPECT_EQ(s.f.host.dialogs.size(), asked);
    EXPECT_EQ(s.stored()[0].label, "one");

    // The order matters. The refusal comes first, while the file holds "A"; once "changed" has
    // been saved, typing "changed" again would be no change and would raise no question.
    const struct {
        bool confirm;
        QString file;
    } answers[] = {{false, "A"}, {true, "changed"}};
    for (const auto& a : answers) {
        editor = reopen();
        ASSERT_TRUE(editor);
        editor->editor()->setText("changed");
        s.f.host.answers = {a.confirm};
        editor->requestPop();
        ASSERT_TRUE(s.editorGone()) << a.confirm;
        EXPECT_EQ(s.f.host.dialogs.last().message, "Do you want to save the changes?");
        EXPECT_EQ(s.file(one.id), a.file) << a.confirm;
    }
}

// At most one script is selected: clicking "two" moves the selection from "one", and clicking
// "two" again clears it. The add button shows without a selection, the edit and delete buttons
// with one.
TEST(ScriptsPage, TapsToggleTheOneSelectionBackClearsItAndDeleteTakesRecordAndFile) {
    ScriptsFrame s;
    const Profile profile = s.f.put("profile", QString());
    const Script one = s.put("one", "A"), two = s.put("two", "B");
    // Gives the profile a reference to "one", so that the end of the test can show that the delete
    // leaves it in place.
    s.f.h.await(s.port.toggleScript(profile.id, one.id));
    s.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.page->row(one.id) && s.page->row(two.id); }));

    s.click(s.page->row(one.id));
    EXPECT_EQ(s.page->selected(), one.id);
    EXPECT_TRUE(s.page->editButton()->isVisible());
    EXPECT_TRUE(s.page->deleteButton()->isVisible());
    EXPECT_FALSE(s.page->addButton()->isVisible());
    s.click(s.page->row(two.id));
    EXPECT_EQ(s.page->selected(), two.id);
    s.click(s.page->row(two.id));
    EXPECT_FALSE(s.page->selected());
    EXPECT_TRUE(s.page->addButton()->isVisible());
    EXPECT_FALSE(s.page->editButton()->isVisible());

    s.click(s.page->row(one.id));
    EXPECT_TRUE(s.navigator->back()); // only clears
    EXPECT_TRUE(s.page);
    EXPECT_FALSE(s.page->selected());

    s.click(s.page->row(one.id));
    s.f.host.answers = {false};
    QTest::mouseClick(s.page->deleteButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.stored().size(), 2);
    EXPECT_EQ(s.page->selected(), one.id);
    // The one queued answer went to the first question. This one finds the list empty, which the
    // host has to treat as a yes for the delete to go on.
    QTest::mouseClick(s.page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.stored().size() == 1 && !s.file(one.id); }));
    EXPECT_EQ(s.f.host.dialogs.last().message, "Are you sure you want to delete the current Script?");
    EXPECT_FALSE(s.page->selected());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s.page->row(one.id); }));
    EXPECT_EQ(s.file(two.id), "B");
    // The profile keeps the id; its generation finds no script and runs none.
    for (const Profile& p : s.f.profiles())
        if (p.id == profile.id) {
            EXPECT_EQ(p.scriptId, one.id);
        }

    // Nothing is selected now, so this time back closes the page itself and the QPointer becomes
    // null.
    s.navigator->back();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s.page; }));
}

// A delete the database refuses keeps the record, its row and its file, and reaches the application's handler
// of uncaught errors; no message of the page's own.
TEST(ScriptsPage, ADeleteTheDatabaseRefusesKeepsTheScriptAndIsLogged) {
    ScriptsFrame s;
    const Script one = s.put("one", "A");
    s.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.page->row(one.id); }));
    // Comes after put(), whose own write to the scripts table must still succeed.
    qvtest::RefusedWrites refused(s.f.h.home.file("database.sqlite"), {"scripts"});
    s.click(s.page->row(one.id));
    const qsizetype asked = s.f.host.dialogs.size();
    QTest::mouseClick(s.page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return !refused.linesWith("uncaught error in deleting a script").isEmpty(); }));
    EXPECT_TRUE(qvtest::waitUntil([&] { return s.page->row(one.id); }));
    EXPECT_EQ(s.stored().size(), 1);
    EXPECT_EQ(s.file(one.id), "A");
    EXPECT_EQ(s.f.host.dialogs.size(), asked + 1) << "only the question";
}

// A save the database refuses leaves the file as its record knows it (an edited script's old text, no file
// for a new one), and reaches the application's handler of uncaught errors.
TEST(ScriptsPage, ASaveTheDatabaseRefusesLeavesEachFileAsItsRecordKnowsIt) {
    ScriptsFrame s;
    const Script one = s.put("one", "A");
    s.open();
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.page->row(one.id); }));
    const DateTime firstSaved = getScript(s.stored(), one.id)->lastUpdateTime;
    qvtest::RefusedWrites refused(s.f.h.home.file("database.sqlite"), {"scripts"});

    s.click(s.page->row(one.id));
    QTest::mouseClick(s.page->editButton(), Qt::LeftButton);
    EditorPage* editor = s.editor();
    ASSERT_TRUE(editor);
    editor->editor()->setText("A2");
    editor->save();
    // The logged lines add up over the test: one after this save and two after the next, which
    // keeps the second failure apart from the first.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return refused.linesWith("uncaught error in saving a script").size() == 1; }));
    EXPECT_EQ(s.file(one.id), "A");
    EXPECT_EQ(getScript(s.stored(), one.id)->lastUpdateTime, firstSaved);
    EXPECT_TRUE(s.f.window.findChild<EditorPage*>()) << "the editor keeps the text for another save";
    // requestPop() would ask about the changed text here, and a yes would start one more refused
    // save and spoil the count of two awaited below.
    safeNestedPop(editor);
    ASSERT_TRUE(s.editorGone());

    // A new script: no file stays behind without a record.
    if (!s.page->addButton()->isVisible()) s.click(s.page->row(one.id)); // the selection goes
    // Adding is offered only without a selection, so the button's return shows that the row is no
    // longer selected.
    ASSERT_TRUE(qvtest::waitUntil([&] { return s.page->addButton()->isVisible(); }));
    QTest::mouseClick(s.page->addButton(), Qt::LeftButton);
    editor = s.editor();
    ASSERT_TRUE(editor);
    // With a title already set, the save goes straight to writing and no name dialog has to be
    // filled in.
    editor->titleField()->setText("two");
    editor->save();
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return refused.linesWith("uncaught error in saving a script").size() == 2; }));
    EXPECT_EQ(s.stored().size(), 1);
    // The one file left belongs to "one". A file written for "two" ahead of the refused record
    // would make it 2.
    EXPECT_EQ(s.scriptFiles(), 1);
}
