/*
 * Drives the text editor page through typing, loading, imports, find, scrolling, saving and
 * leaving. EditorPageFrame owns the state, the view context and a window with a navigator; open()
 * pushes a page made from editable() props, type() and rightClick() send it events, and saves
 * collects what its save callback hands back. The page compares title and text with what it was
 * given, and that difference decides whether it can save. Loaded content resets the comparison and
 * the undo history, while an import is an ordinary edit that can be undone. Most checks follow the
 * action directly, and waits stand where the result comes on a later turn.
 */
#include "app_element_host.h"
#include "checks/screen_checks.h"
#include "corelink/request.h"
#include "providers/state/app_state_shell.h"
#include "storage/file.h"
#include "support/loopback_http.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "views/editor/code_editor.h"
#include "views/editor/editor_find.h"
#include "views/editor/editor_page.h"
#include "views/editor/editor_selection_menu.h"
#include "widgets/buttons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/popup_menu.h"
#include "widgets/scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace editor_page_test {

struct EditorSave {
    QString title;
    QString text;
};

// A window at 1040x760 with a navigator whose root is a label, and an overlay host for the URL dialog.
struct EditorPageFrame {
    // Declared first because view is given its address; theme and ctx are in turn references into
    // view, so the order of these members matters.
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    // Declared after view, so that it and its child widgets, which were built with ctx, are
    // destroyed while ctx still exists.
    QWidget window;
    Navigator* nav = nullptr;
    EditorPage* page = nullptr;
    QList<EditorSave> saves;
    // Whether the window became active before the wait timed out. Keyboard focus cannot be checked
    // without it, so the find test asserts it first.
    bool active = false;

    EditorPageFrame() {
        // Set by hand to match the window. The page's layout follows this provider: the mobile
        // test overwrites it with 420x800 and gets the taller find bar without resizing the
        // window.
        state.notifier(viewSizeProvider).setValue(Size{1040, 760});
        window.resize(1040, 760);
        nav = new Navigator(ctx, new QLabel, &window);
        nav->setGeometry(window.rect());
        new OverlayHost(ctx, &window);
        window.show();
        window.activateWindow();
        active = QTest::qWaitForWindowActive(&window);
    }
    // The props of an editable page that records its saves.
    EditorPageProps editable(std::optional<QString> content, QString title = QStringLiteral("profile")) {
        EditorPageProps props;
        props.title = std::move(title);
        props.content = std::move(content);
        props.languages = {Language::yaml};
        props.titleEditable = true;
        props.supportRemoteDownload = true;
        // The callback holds the frame's address, so the frame must outlive the page. A test that
        // clears onSave before open() gets a read-only page.
        props.onSave = [this](EditorPage&, const QString& t, const QString& text) {
            saves.append({t, text});
        };
        return props;
    }
    // The result of push is kept but not awaited, because the page has to stay open for the test;
    // one turn of the event loop lets it settle.
    EditorPage* open(EditorPageProps props) {
        page = new EditorPage(ctx, std::move(props));
        auto pushed = nav->push(page);
        QCoreApplication::processEvents();
        return page;
    }
    CodeEditor* editor() const { return page->editor(); }
    // Sends key events instead of setting the text, so the read-only state, the undo history and
    // the change signals take part as they do for a user.
    void type(const QString& keys) {
        editor()->setFocus();
        QTest::keyClicks(editor(), keys);
    }
    // The labels of the menu's entries, a disabled one in brackets, sub-menus after a colon.
    QStringList menu() const {
        // Tests also read entries by position: 0 is Search, 1 undo, 2 redo and, on an editable
        // page, 3 the external fetch.
        QStringList out;
        for (const PopupMenuItemData& item : page->menuItems()) {
            QString label = item.enabled() ? item.label : QStringLiteral("[%1]").arg(item.label);
            for (const PopupMenuItemData& sub : item.subItems)
                label += QStringLiteral(":") + sub.label;
            out << label;
        }
        return out;
    }
    // A secondary click in the text, and the names of the selection menu's entries then shown.
    QStringList rightClick() {
        // Only the context menu event is sent, with no mouse press before it, so a selection made
        // by the test is still there when the menu is built.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(60, 20),
                                editor()->viewport()->mapToGlobal(QPoint(60, 20)));
        QApplication::sendEvent(editor()->viewport(), &event);
        // Stays empty when no menu is shown. An entry's name is its object name without the
        // prefix: "selection_copy" gives "copy".
        QStringList names;
        if (QWidget* menu = page->selectionMenu()->menu())
            for (auto* button : menu->findChildren<CommonButton*>())
                names << button->objectName().mid(int(qstrlen("selection_")));
        return names;
    }
    QString findResult() const { return page->findPanel()->resultText(); }
};

// A YAML text with n lines that each hold one "proxy".
QString editorProxyLines(int n) {
    // Numbering starts at 0, so n = 12 ends with proxy-11, and a search for "proxy-1" finds three
    // lines: 1, 10 and 11.
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("- name: proxy-%1\n").arg(i);
    return text;
}

} // namespace editor_page_test

using editor_page_test::EditorPageFrame;
using editor_page_test::editorProxyLines;
using editor_page_test::EditorSave;

TEST(EditorPage, SaveIsEnabledOnlyByADifferenceAndHandsTitleAndTextBack) {
    EditorPageFrame f;
    f.open(f.editable(QStringLiteral("mixed-port: 7890\n")));
    ASSERT_TRUE(f.page->saveButton());
    EXPECT_FALSE(f.page->saveButton()->isEnabled());

    // A character typed and deleted again leaves nothing to save.
    f.type(QStringLiteral("x"));
    EXPECT_TRUE(f.page->saveButton()->isEnabled());
    QTest::keyClick(f.editor(), Qt::Key_Backspace);
    EXPECT_EQ(f.page->text(), QStringLiteral("mixed-port: 7890\n"));
    EXPECT_FALSE(f.page->saveButton()->isEnabled());
    // Called directly, past the disabled button: save() has to check for a difference itself, or
    // an unchanged document would reach the callback.
    f.page->save();
    EXPECT_TRUE(f.saves.isEmpty());

    // Only the title changed.
    f.page->titleField()->setText(QStringLiteral("renamed"));
    EXPECT_TRUE(f.page->saveButton()->isEnabled());
    QTest::mouseClick(f.page->saveButton(), Qt::LeftButton);
    ASSERT_EQ(f.saves.size(), 1);
    EXPECT_EQ(f.saves[0].title, QStringLiteral("renamed"));
    EXPECT_EQ(f.saves[0].text, QStringLiteral("mixed-port: 7890\n"));
    EXPECT_EQ(f.nav->current(), f.page); // saving leaves the page open

    // The title holds at most 20 characters; an emptied one shows the hint.
    f.page->titleField()->setText(QString(30, QLatin1Char('t')));
    // A longer value set from code is cut, not rejected: 30 characters become 20.
    EXPECT_EQ(f.page->titleText().size(), 20);
    f.page->titleField()->clear();
    EXPECT_EQ(f.page->titleField()->placeholderText(), f.ctx.l10n().unnamed());
}

TEST(EditorPage, EveryKindOfChangeIsReportedOnceWithTheLinesWhenTheirCountChanged) {
    EditorPageFrame f;
    f.open(f.editable(QStringLiteral("a: 1\n")));
    // The spies start after the page has its content, so loading it is not part of the counts.
    QSignalSpy text(f.editor(), &QsciScintilla::textChanged);
    QSignalSpy lines(f.editor(), &QsciScintilla::linesChanged);
    // Typed and called changes before they return, a plain library call on the next turn.
    f.type(QStringLiteral("x"));
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(lines.count(), 0);
    QTest::keyClick(f.editor(), Qt::Key_Return);
    EXPECT_EQ(text.count(), 2);
    EXPECT_EQ(lines.count(), 1);
    // The undo takes the new line away again, so linesChanged fires for a falling count as well as
    // for a rising one.
    f.editor()->undo();
    EXPECT_EQ(text.count(), 3);
    EXPECT_EQ(lines.count(), 2);
    // The whole text is replaced, yet it counts as one change. The text goes from two lines to
    // three, counting the empty last one, which raises the lines count to 3; the append below
    // makes it 4.
    f.editor()->setText(QStringLiteral("b: 2\nc: 3\n"));
    EXPECT_EQ(text.count(), 4);
    // The message goes straight to Scintilla, past the editor's own methods, so the report comes
    // with the next turn of the event loop: the count is still 4 here and 5 after it. The 2 is the
    // byte length of "d\n".
    f.editor()->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, 2UL, "d\n");
    EXPECT_EQ(text.count(), 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(text.count(), 5);
    EXPECT_EQ(lines.count(), 4);
    EXPECT_EQ(f.page->text(), QStringLiteral("b: 2\nc: 3\nd\n"));
    // Another turn must not report the same change again.
    QCoreApplication::processEvents();
    EXPECT_EQ(text.count(), 5);
}

TEST(EditorPage, ReadOnlyOffersNoSaveNoImportAndTheSelectionMenuOnlyCopies) {
    // One row for each kind of page: the entries of the page menu, then those of the selection
    // menu with nothing, a part and the whole text selected. Select all is offered only for a
    // partial selection.
    struct Case {
        bool readOnly;
        QStringList menu;
        QStringList noSelection, partSelection, wholeSelection;
    };
    const QString fetch = QStringLiteral("External fetch:Import from URL:Import from file");
    const QList<Case> cases = {
        {true,
         {QStringLiteral("Search"), QStringLiteral("[undo]"), QStringLiteral("[redo]")},
         {},
         {QStringLiteral("copy"), QStringLiteral("selectAll")},
         {QStringLiteral("copy")}},
        {false,
         {QStringLiteral("Search"), QStringLiteral("[undo]"), QStringLiteral("[redo]"), fetch},
         {QStringLiteral("paste")},
         {QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("cut"),
          QStringLiteral("selectAll")},
         {QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("cut")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly ? "read-only" : "editable");
        EditorPageFrame f;
        EditorPageProps props = f.editable(QStringLiteral("rules:\n  - MATCH,DIRECT\n"));
        // Dropping the save callback is what makes the page read-only. supportRemoteDownload stays
        // true, yet the fetch entry has to go as well.
        if (c.readOnly) props.onSave = nullptr;
        f.open(std::move(props));
        EXPECT_EQ(f.page->isReadOnly(), c.readOnly);
        EXPECT_EQ(f.page->saveButton() == nullptr, c.readOnly);
        EXPECT_EQ(f.menu(), c.menu);

        f.type(QStringLiteral("#"));
        EXPECT_EQ(f.page->text().startsWith(QLatin1Char('#')), !c.readOnly);

        EXPECT_EQ(f.rightClick(), c.noSelection);
        f.editor()->setSelection(0, 0, 0, 3);
        EXPECT_EQ(f.rightClick(), c.partSelection);
        f.editor()->selectAll();
        EXPECT_EQ(f.rightClick(), c.wholeSelection);
        // An emptied selection removes the menu.
        f.editor()->setCursorPosition(1, 0);
        EXPECT_EQ(f.page->selectionMenu()->menu(), nullptr);
    }
}

TEST(EditorPage, LoadedContentCannotBeUndoneWhileAnImportIsOneUndoStep) {
    EditorPageFrame f;
    // Without content the page opens in its loading state, which ends with setContent().
    f.open(f.editable(std::nullopt));
    EXPECT_TRUE(f.page->isLoading());
    QWidget* cover = f.page->findChild<QWidget*>(QStringLiteral("editorLoading"));
    ASSERT_TRUE(cover);
    EXPECT_TRUE(cover->isVisible());

    // This text becomes the bottom of the undo history; otherwise undo could lead back to the
    // blank page behind the loading cover.
    f.page->setContent(QStringLiteral("mode: rule\n"));
    EXPECT_EQ(f.page->text(), QStringLiteral("mode: rule\n"));
    EXPECT_FALSE(f.editor()->isUndoAvailable());
    EXPECT_EQ(f.menu()[1], QStringLiteral("[undo]"));
    EXPECT_FALSE(f.page->canSave()); // the loaded text is what the page now compares with
    // The cover may outlast the loading state, so its hiding is awaited.
    EXPECT_TRUE(qvtest::waitUntil([&] { return cover->isHidden(); }));

    // A file read from the picker replaces the whole text as one step.
    ViewPorts ports;
    std::optional<QByteArray> picked = QByteArray("mode: global\nport: 7890\n");
    // picked is held by reference, so resetting it later turns the same port into one that fails.
    // The exception is thrown inside the coroutine and reaches the page where it awaits the task.
    ports.pickFile = [&picked]() -> QCoro::Task<std::optional<QByteArray>> {
        if (!picked) throw FileSystemError(QStringLiteral("a.yaml"), QStringLiteral("unreadable"));
        co_return picked;
    };
    f.ctx.setPorts(ports);
    // The picker answers without suspending, so the import is finished when the call returns and
    // needs no wait.
    f.page->importFromFile();
    EXPECT_EQ(f.page->text(), QStringLiteral("mode: global\nport: 7890\n"));
    EXPECT_TRUE(f.page->canSave());
    EXPECT_EQ(f.menu()[1], QStringLiteral("undo"));
    f.editor()->undo();
    EXPECT_EQ(f.page->text(), QStringLiteral("mode: rule\n"));
    EXPECT_FALSE(f.editor()->isUndoAvailable());
    f.editor()->redo();
    EXPECT_EQ(f.page->text(), QStringLiteral("mode: global\nport: 7890\n"));

    // A file that cannot be read leaves the text as it was.
    picked.reset();
    f.page->importFromFile();
    EXPECT_EQ(f.page->text(), QStringLiteral("mode: global\nport: 7890\n"));
}

TEST(EditorPage, UrlImportTakesOnlyHttpAndRefusesWhatTheDownloadLimitsRefuse) {
    const AppLocalizations& l10n = currentAppLocalizations();
    EXPECT_EQ(EditorPage::urlError(QString()), l10n.emptyTip(l10n.value()));
    // Blanks alone get the message for an empty value, not the one for a bad address. A valid
    // address gives nullopt.
    EXPECT_EQ(EditorPage::urlError(QStringLiteral("  ")), QStringLiteral("Value cannot be empty"));
    for (const char* refused :
         {"ftp://127.0.0.1/a.yaml", "file:///etc/passwd", "javascript:alert(1)", "a.yaml"})
        EXPECT_EQ(EditorPage::urlError(QString::fromLatin1(refused)), QStringLiteral("Value must be a url"))
            << refused;
    EXPECT_EQ(EditorPage::urlError(QStringLiteral("https://example.com/a.yaml")), std::nullopt);

    // The client's download limits, with a small cap so that an oversize answer is quick to send.
    const RequestLimits before = Request::instance().limits();
    RequestLimits small = before;
    small.maxBytes = 4096;
    Request::instance().setLimits(small);
    // The path picks the answer: /big is 4097 bytes, one more than the cap allows, /gone is a 404,
    // and any other path gives a short YAML text.
    qvtest::LoopbackHttp server([small](const qvtest::HttpRequestSeen& r) {
        qvtest::HttpAnswer a;
        if (r.path == "/big")
            a.body = QByteArray(small.maxBytes + 1, 'x');
        else if (r.path == "/gone")
            a.status = 404;
        else
            a.body = "proxies: []\n";
        return a;
    });

    EditorPageFrame f;
    f.open(f.editable(QStringLiteral("mode: rule\n")));
    struct Case {
        QString url;
        bool replaced;
    };
    // The accepted address comes last, so each refused one is compared with the text the page was
    // opened with.
    const QList<Case> cases = {{QStringLiteral("ftp://127.0.0.1/a.yaml"), false},
                               {QStringLiteral("file:///etc/hostname"), false},
                               {server.url() + QStringLiteral("/big"), false},
                               {server.url() + QStringLiteral("/gone"), false},
                               {server.url() + QStringLiteral("/ok"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(qvtest::run(f.page->importUrl(c.url)), c.replaced);
        EXPECT_EQ(f.page->text(),
                  c.replaced ? QStringLiteral("proxies: []\n") : QStringLiteral("mode: rule\n"));
    }
    Request::instance().setLimits(before);
    // Five addresses are tried, and /big, /gone and /ok account for the three requests.
    EXPECT_EQ(server.requests().size(), 3); // the refused schemes never left the client
    f.editor()->undo();
    EXPECT_EQ(f.page->text(), QStringLiteral("mode: rule\n"));
}

TEST(EditorPage, FindCountsTheMatchesAndStepsRoundThem) {
    EditorPageFrame f;
    // Twelve lower-case matches and one in capitals: 13 when case is ignored, 12 when it counts.
    f.open(f.editable(editorProxyLines(12) + QStringLiteral("PROXY\n")));
    FindPanel* panel = f.page->findPanel();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->height(), 0);

    ASSERT_TRUE(f.active);
    f.page->menuItems()[0].onPressed(); // Search
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), 52 + 8);
    EXPECT_TRUE(panel->input()->hasFocus());
    EXPECT_EQ(f.findResult(), QStringLiteral("none"));
    EXPECT_FALSE(panel->nextButton()->isEnabled());
    EXPECT_FALSE(panel->previousButton()->isEnabled());

    QTest::keyClicks(panel->input(), QStringLiteral("proxy"));
    EXPECT_EQ(f.findResult(), QStringLiteral("1/13"));
    EXPECT_TRUE(panel->nextButton()->isEnabled());
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    QTest::keyClick(panel->input(), Qt::Key_Return); // Enter moves on and keeps the focus in the input
    EXPECT_EQ(f.findResult(), QStringLiteral("3/13"));
    EXPECT_TRUE(panel->input()->hasFocus());
    EXPECT_EQ(f.editor()->selectedText(), QStringLiteral("proxy"));
    int line = 0, index = 0;
    f.editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);

    // Three steps back from match 3 pass 2 and 1 and end on 13.
    f.page->find()->previous();
    f.page->find()->previous();
    f.page->find()->previous();
    EXPECT_EQ(f.findResult(), QStringLiteral("13/13")); // round the start

    struct Case {
        QString query;
        bool caseSensitive, regex;
        QString result;
    };
    // As a regex, proxy-1[01] finds proxy-10 and proxy-11; as plain text its brackets are literal
    // and nothing matches. ^ holds at the start of each line, so "^- name" finds 12 and leaves out
    // the PROXY line. Rows two and three differ only in the regex toggle, so switching it has to
    // count again by itself.
    const QList<Case> cases = {{QStringLiteral("proxy"), true, false, QStringLiteral("1/12")},
                               {QStringLiteral("proxy-1[01]"), false, true, QStringLiteral("1/2")},
                               {QStringLiteral("proxy-1[01]"), false, false, QStringLiteral("none")},
                               {QStringLiteral("^- name"), false, true, QStringLiteral("1/12")},
                               {QStringLiteral("socks5"), false, false, QStringLiteral("none")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        panel->findChild<FindToggle*>(QStringLiteral("findCase"))->setChecked(c.caseSensitive);
        panel->findChild<FindToggle*>(QStringLiteral("findRegex"))->setChecked(c.regex);
        f.editor()->setCursorPosition(0, 0); // the current match is the first from the cursor
        panel->input()->setText(c.query);
        EXPECT_EQ(f.findResult(), c.result);
        EXPECT_EQ(panel->nextButton()->isEnabled(), c.result != QStringLiteral("none"));
    }

    // An edit while find is open counts again.
    panel->input()->setText(QStringLiteral("proxy-1"));
    EXPECT_EQ(f.findResult(), QStringLiteral("1/3"));
    f.editor()->append(QStringLiteral("- name: proxy-12\n"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.findResult() == QStringLiteral("1/4"); }))
        << f.findResult().toStdString();
    // Typing counts again and keeps the typed text: the match after the caret is not selected under it.
    f.editor()->setCursorPosition(0, 0);
    f.type(QStringLiteral("ab"));
    EXPECT_TRUE(f.page->text().startsWith(QStringLiteral("ab- name: proxy-0\n- name: proxy-1\n")))
        << f.page->text().left(40).toStdString();
    EXPECT_EQ(f.findResult(), QStringLiteral("1/4"));
    EXPECT_FALSE(f.editor()->hasSelectedText());

    QTest::mouseClick(panel->findChild<CommonIconButton*>(QStringLiteral("findClose")), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    // Closing also drops the result, not just the panel.
    EXPECT_EQ(f.findResult(), QStringLiteral("none"));
}

TEST(EditorPage, TheMobileFindBarIsTwoRowsHigh) {
    EditorPageFrame f;
    f.state.notifier(viewSizeProvider).setValue(Size{420, 800});
    f.open(f.editable(editorProxyLines(3)));
    f.page->findPanel()->openAndFocus();
    // Two rows of 52 make 104, with the same extra 8 as the one-row bar.
    EXPECT_EQ(f.page->findPanel()->height(), 104 + 8);
}

TEST(EditorPage, ALineWiderThanTheEditorScrollsOnTheApplicationsThinBarAlongTheBottom) {
    EditorPageFrame f;
    f.open(
        f.editable(QStringLiteral("rules:\n  - ") + QString(600, QLatin1Char('x')) + QStringLiteral("\n")));
    CodeEditor* editor = f.editor();
    // The range follows the widest line once it is drawn.
    ASSERT_TRUE(qvtest::waitUntil([&] {
        editor->viewport()->repaint();
        return editor->horizontalScrollBar()->maximum() > 0;
    }));
    const QStringList platformBars = platformScrollBarFindings(&f.window);
    EXPECT_TRUE(platformBars.isEmpty()) << platformBars.join(QLatin1Char('\n')).toStdString();
    CommonScrollBar* bar = CommonScrollBar::horizontalOf(editor);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().bottom(), editor->viewport()->geometry().bottom());
    // A press on the track past the thumb pages the text sideways.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    EXPECT_GT(editor->horizontalScrollBar()->value(), 0);
    // Asks Scintilla for its own offset, as the value of the bar alone would not prove that the
    // text moved.
    EXPECT_GT(editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0);
}

TEST(EditorPage, LeavingAsksOnPopWithTitleAndTextAndClosesOnlyOnTrue) {
    EditorPageFrame f;
    EditorPageProps props = f.editable(QStringLiteral("a: 1\n"));
    QList<EditorSave> asked;
    bool answer = false;
    // Reads answer when it is asked, so the test changes the reply by assigning the variable
    // between two attempts.
    props.onPop = [&](EditorPage&, QString title, QString text) -> QCoro::Task<bool> {
        asked.append({title, text});
        co_return answer;
    };
    f.open(std::move(props));
    f.type(QStringLiteral("b"));
    f.nav->back();
    QCoreApplication::processEvents();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("profile"));
    EXPECT_EQ(asked[0].text, QStringLiteral("ba: 1\n"));
    // The root label and the editor page make a depth of 2, so the refused pop left the page open.
    EXPECT_EQ(f.nav->depth(), 2);

    answer = true;
    f.page->requestPop();
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.nav->depth() == 1; }));
}
