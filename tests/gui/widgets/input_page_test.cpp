/*
 * Drives the list and map input pages much as a user would and checks what they finally hand back.
 * PageFrame puts a Navigator in a test window; open pushes a page and returns a task that ends
 * when the page is left. The page tests therefore keep that task, act on the page, go back and
 * then run the task for its result. Adding, editing and resetting go through dialogs that have to
 * be waited for, while selecting, deleting and reordering take effect at once. The drag test needs
 * no page and checks which drops on a bare InputItemsModel become a reorder call.
 */
#include "element_frame.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/input_page.h"
#include "widgets/navigator.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QTextEdit>

using namespace qv;

namespace {

struct PageFrame : qvtest::ElementFrame {
    Navigator* nav = nullptr;
    PageFrame() {
        nav = new Navigator(ctx, new QLabel(QStringLiteral("root")), &window);
        nav->resize(window.size());
        nav->show();
        // The navigator joins the window after the overlay, and a new child stacks on top of its
        // siblings, so the overlay has to be raised again to lie above the pages.
        overlay->raise();
    }
    template <typename P> P* page() const { return window.findChild<P*>(); }
    // isVisibleTo ignores whether the page's own ancestors are shown. A name that is not found
    // counts as hidden, so a false result does not prove that the widget exists.
    bool visible(QWidget* page, const char* name) const {
        auto* w = page->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(page);
    }
    // Waits for a dialog that is open and not on its way out, because findChild can still return
    // the previous one while it closes. If none turns up in time the result can be null, which the
    // callers assert on before using a dialog they expect.
    template <typename D> D* dialog() const {
        D* d = nullptr;
        qvtest::waitUntil([&] { return (d = window.findChild<D*>()) != nullptr && !d->isClosing(); });
        return d;
    }
};

// Reads the titles back through the model's role, so that a test can compare what the view is
// given with what the page stores.
QStringList titles(InputItemsModel* m) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r).data(InputItemsModel::TitleRole).toString();
    return out;
}

} // namespace

TEST(ListInputPage, ReorderSelectDeleteAndLeaving) {
    PageFrame f;
    auto opened = ListInputPage::open(f.ctx, f.nav, QStringLiteral("Servers"),
                                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto* page = f.page<ListInputPage>();
    ASSERT_NE(page, nullptr);
    // Fatal mode aborts the test as soon as the model breaks the item model contract, so each
    // later step is checked for correct signals as well.
    QAbstractItemModelTester tester(page->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(f.visible(page, "resetButton"));
    EXPECT_TRUE(f.visible(page, "addButton"));

    page->handleReorder(0, 3); // the first of three to the end
    EXPECT_EQ(page->items(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(titles(page->model()), (QStringList{"b", "c", "a"}));
    EXPECT_TRUE(f.visible(page, "resetButton"));
    // The target is a gap counted before the row is taken out: 0 puts the last row before the
    // first, just as 3 meant after the last of three.
    page->handleReorder(2, 0);
    EXPECT_EQ(page->items(), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(page->hasChanges()); // texts compare by value

    // Selecting swaps the add button for the delete and select-all buttons.
    page->handleSelected(QStringLiteral("b"));
    EXPECT_TRUE(f.visible(page, "deleteButton"));
    EXPECT_TRUE(f.visible(page, "selectAllButton"));
    EXPECT_FALSE(f.visible(page, "addButton"));
    page->handleSelectAll();
    EXPECT_EQ(page->selection().size(), 3);
    page->handleSelectAll(); // everything selected already: cleared
    EXPECT_TRUE(page->selection().isEmpty());
    page->handleSelected(QStringLiteral("a"));
    page->handleSelected(QStringLiteral("c"));
    // Selecting a key again takes it out of the selection, so the delete below removes a alone.
    page->handleSelected(QStringLiteral("c"));
    page->handleDelete();
    EXPECT_EQ(page->items(), (QStringList{"b", "c"}));
    EXPECT_TRUE(page->selection().isEmpty());

    // Back with a selection only clears it; the next back closes with the list.
    page->handleSelected(QStringLiteral("b"));
    EXPECT_TRUE(f.nav->back());
    EXPECT_TRUE(page->selection().isEmpty());
    // Two levels are the root and this page: the first back was used up by the selection and
    // popped nothing.
    EXPECT_EQ(f.nav->depth(), 2);
    f.nav->back();
    // The page has already been popped, so running the task now just collects its result.
    EXPECT_EQ(qvtest::run(std::move(opened)), (QStringList{"b", "c"}));
}

TEST(RowDrag, ADropReportsOnlyAMoveToAnotherPlaceAndAFixedListTakesNone) {
    InputItemsModel model;
    model.setRows({{"a", "a", {}}, {"b", "b", {}}, {"c", "c", {}}}, {});
    QList<std::pair<int, int>> moves;
    model.onReorder = [&](int from, int to) { moves.append({from, to}); };
    // Builds the payload by hand, so that rows can be sent which mimeData would not produce.
    const auto rowData = [](const QByteArray& row) {
        auto data = std::make_unique<QMimeData>();
        data->setData(QString::fromLatin1(kListRowMime), row);
        return data;
    };
    const struct {
        int from, row;
        int onto; // the row dropped onto, -1 for between rows
    } drops[] = {
        {0, 2, -1},  {0, 0, -1}, {0, 1, -1}, // down by one; its own place, above or below itself
        {0, -1, -1},                         // the empty room after the last row: the end
        {2, -1, -1},                         // the last row there: its own place
        {2, -1, 0},                          // onto the first row: before it
    };
    for (const auto& d : drops) {
        // The caller owns what mimeData returns, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(d.from)}));
        // The view removes nothing: the owner stores the order and hands the rows back.
        EXPECT_FALSE(model.dropMimeData(data.get(), Qt::MoveAction, d.row, 0,
                                        d.onto < 0 ? QModelIndex() : model.index(d.onto)));
    }
    // Six drops leave three moves. A target equal to the source row or one past it is the row's
    // own place, so 0 to 0, 0 to 1 and 2 to 3 are not reported.
    EXPECT_EQ(moves, (QList<std::pair<int, int>>{{0, 2}, {0, 3}, {2, 0}}));

    // A row that is no longer there, another format or a copy moves nothing.
    model.dropMimeData(rowData("3").get(), Qt::MoveAction, 0, 0, {});
    model.dropMimeData(rowData("x").get(), Qt::MoveAction, 0, 0, {});
    QMimeData text;
    text.setText(QStringLiteral("0"));
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::MoveAction, 2, 0, {}));
    EXPECT_FALSE(model.canDropMimeData(rowData("0").get(), Qt::CopyAction, 2, 0, {}));
    EXPECT_EQ(moves.size(), 3);

    // The comparison is exact: a row can be dragged but is neither selectable nor a drop target by
    // its flags.
    EXPECT_EQ(model.flags(model.index(0)), Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    // Switching this off takes away the drag flag and also makes the model refuse a payload that
    // would otherwise be valid.
    model.reorderable = false;
    EXPECT_EQ(model.flags(model.index(0)), Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags({}), Qt::NoItemFlags);
    EXPECT_FALSE(model.canDropMimeData(rowData("0").get(), Qt::MoveAction, 2, 0, {}));
}

TEST(ListInputPage, AddEditUniqueAndResetAfterConfirmation) {
    PageFrame f;
    auto opened = ListInputPage::open(f.ctx, f.nav, QStringLiteral("Servers"),
                                      {QStringLiteral("a"), QStringLiteral("b")});
    auto* page = f.page<ListInputPage>();
    auto* list = page->listView();
    QTest::mouseClick(page->findChild<CommonButton*>(QStringLiteral("addButton")), Qt::LeftButton);
    auto* add = f.dialog<AddDialog>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->title(), "Add");
    add->valueInput()->setText(QStringLiteral("a"));
    QTest::keyClick(add->valueInput()->editor(), Qt::Key_Return);
    // A duplicate keeps the dialog open with an error, so the same dialog can be corrected and
    // submitted again.
    EXPECT_EQ(add->valueInput()->errorText(), "Current Value already exists");
    add->valueInput()->setText(QStringLiteral("d"));
    QTest::keyClick(add->valueInput()->editor(), Qt::Key_Return);
    // The new item arrives only after the dialog has handed its result back through the event
    // loop.
    EXPECT_TRUE(qvtest::waitUntil([&] { return page->items().size() == 3; }));
    EXPECT_EQ(page->items().last(), "d");

    // A press on a row edits it; keeping it unchanged is accepted.
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.window.findChild<AddDialog*>() == nullptr; }));
    // QListView may put off its layout after rows change; doing it now makes visualRect give the
    // real place of the row to click.
    list->doItemsLayout();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(page->model()->index(0)).center() - QPoint(60, 0));
    auto* edit = f.dialog<AddDialog>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->title(), "Edit");
    EXPECT_EQ(edit->valueInput()->text(), "a");
    // The value being edited does not count as its own duplicate, so "a" passes although the list
    // holds it.
    QTest::keyClick(edit->valueInput()->editor(), Qt::Key_Return);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.window.findChild<AddDialog*>() == nullptr; }));
    EXPECT_EQ(page->items(), (QStringList{"a", "b", "d"}));

    // Reset asks first; cancelling keeps the changes, confirming restores the first list.
    auto reset = page->handleReset();
    auto* ask = f.dialog<CommonDialog>();
    ask->close(QVariant(false));
    qvtest::run(std::move(reset));
    EXPECT_EQ(page->items().size(), 3);
    auto again = page->handleReset();
    // The cancelled dialog may still be closing here, and the helper waits until it finds one that
    // is not.
    QTest::mouseClick(f.dialog<CommonDialog>()->findChild<CommonButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    qvtest::run(std::move(again));
    EXPECT_EQ(page->items(), (QStringList{"a", "b"}));
    EXPECT_FALSE(f.visible(page, "resetButton"));
    f.nav->back();
    EXPECT_EQ(qvtest::run(std::move(opened)), (QStringList{"a", "b"}));
}

TEST(ListInputPage, AnEmptyListShowsNoData) {
    PageFrame f;
    auto opened = ListInputPage::open(f.ctx, f.nav, QStringLiteral("Servers"), {});
    auto* page = f.page<ListInputPage>();
    EXPECT_TRUE(f.visible(page, "inputEmpty"));
    EXPECT_FALSE(f.visible(page, "inputList"));
    EXPECT_TRUE(f.visible(page, "addButton"));
    f.nav->back();
    EXPECT_EQ(qvtest::run(std::move(opened)), QStringList());
}

TEST(MapInputPage, KeysAreUniqueAndAnEditedEntryCountsAsChanged) {
    PageFrame f;
    MapInputPage::Map hosts;
    hosts.insert(QStringLiteral("a.com"), QStringLiteral("1.1.1.1"));
    hosts.insert(QStringLiteral("b.com"), QStringLiteral("2.2.2.2"));
    auto opened = MapInputPage::open(f.ctx, f.nav, QStringLiteral("Hosts"), hosts);
    auto* page = f.page<MapInputPage>();
    QAbstractItemModelTester tester(page->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // In a map the subtitle carries the entry's value.
    EXPECT_EQ(page->model()->index(1).data(InputItemsModel::SubtitleRole).toString(), "2.2.2.2");

    auto editing = page->handleAddOrEdit(QStringLiteral("a.com"));
    auto* edit = f.dialog<AddDialog>();
    ASSERT_NE(edit->keyInput(), nullptr);
    edit->keyInput()->setText(QStringLiteral("b.com"));
    // Return in the value field submits the whole form, so the key is checked too.
    QTest::keyClick(edit->valueInput()->editor(), Qt::Key_Return);
    EXPECT_EQ(edit->keyInput()->errorText(), "Current Key already exists");
    edit->keyInput()->setText(QStringLiteral("a.com")); // typed back as it was
    QTest::keyClick(edit->valueInput()->editor(), Qt::Key_Return);
    qvtest::run(std::move(editing));
    // The stored entry is equal to the one it replaced and still counts as a change, unlike in the
    // list page, where putting the old texts back clears the changes.
    EXPECT_TRUE(page->hasChanges());
    EXPECT_TRUE(f.visible(page, "resetButton"));

    page->handleSelected(QStringLiteral("b.com"));
    page->handleDelete();
    f.nav->back();
    const auto result = qvtest::run(std::move(opened));
    // The result is optional, so it is checked before anything is read from it.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->keys(), QList<QString>{QStringLiteral("a.com")});
    EXPECT_EQ(result->value(QStringLiteral("a.com")), "1.1.1.1");
}
