/*
 * Exercises list rows, their section helpers and the grouped item decorations in a real window.
 * RowFrame builds the shared setting: a window holding a navigator with one page, and an overlay
 * for dialogs and sheets. A row gets its behaviour from the delegate it is given, so a test clicks
 * the row, works through whatever opens and checks what reaches the delegate's callback. Dialogs
 * and pages finish through the event loop, which is why those results are waited for. The section
 * tests check how headers, dividers and group positions follow from the number of items.
 */
#include "enum/enum_ops.h"
#include "support/run_task.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/card.h"
#include "widgets/check_box.h"
#include "widgets/container_transition.h"
#include "widgets/decorated_list_item.h"
#include "widgets/input_dialog.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/radio.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QTest>
#include <QTextEdit>

using namespace qv;

namespace {

// Members are destroyed in reverse order, so the window and its widgets go before the view that
// owns the theme and context they use. The two references merely shorten access to that view.
struct RowFrame {
    StateContainer state;
    BasicElementHost elements;
    qvtest::ViewHarness view{{.state = &state, .elements = &elements}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    Navigator* nav = nullptr;
    QWidget* page = nullptr;
    OverlayHost* overlay = nullptr;
    explicit RowFrame(int width = 1040) {
        window.resize(width, 700);
        // The view mode is set by hand from the width, before the widgets are built, so a test
        // picks the narrow or wide behaviour through the constructor argument.
        elements.setViewMode(viewModeForWidth(width));
        page = new QWidget;
        nav = new Navigator(ctx, page, &window);
        nav->setGeometry(window.rect());
        // Created after the navigator and therefore stacked above it, as later siblings are.
        overlay = new OverlayHost(ctx, &window);
        window.show();
    }
    ListItem* row(ListDelegate d) {
        auto* r = new ListItem(ctx, page);
        r->setTitle(QStringLiteral("Row"));
        r->setDelegate(std::move(d));
        // The height is asked for after the title and delegate are set. Rows made by this helper
        // share one place and may cover each other, which does not matter here because QTest sends
        // a click to the widget it is given, without hit testing.
        r->setGeometry(0, 0, 400, r->heightForWidth(400));
        r->show();
        return r;
    }
};

enum class Pick { direct, global, rule };
QString modeText(const Pick& m) {
    return m == Pick::direct   ? QStringLiteral("Direct")
           : m == Pick::global ? QStringLiteral("Global")
                               : QStringLiteral("Rule");
}

} // namespace

TEST(ListItem, DismissedDialogsStillCallOnChangedWithNone) {
    RowFrame f;
    int calls = 0;
    // Both start with a value, so finding them empty at the end shows that the callbacks ran with
    // none and were not just skipped.
    std::optional<QString> text = QStringLiteral("unset");
    std::optional<Pick> mode = Pick::rule;
    ListItem* input = f.row(InputDelegate{.title = QStringLiteral("Port"),
                                          .value = QStringLiteral("7890"),
                                          .onChanged = [&](std::optional<QString> v) {
                                              ++calls;
                                              text = v;
                                          }});
    ListItem* options =
        f.row(optionsDelegate<Pick>({Pick::direct, Pick::global, Pick::rule}, QStringLiteral("Pick"),
                                    Pick::global, modeText, [&](std::optional<Pick> v) {
                                        ++calls;
                                        mode = v;
                                    }));
    for (ListItem* r : {input, options}) {
        QTest::mouseClick(r, Qt::LeftButton);
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->top() != nullptr; }));
        // Escape goes to the topmost overlay entry, so the wait above has to see one first.
        QTest::keyClick(f.overlay->top(), Qt::Key_Escape);
    }
    // Counting the calls shows that each row reports its dismissal, which the empty values alone
    // would not tell apart from a double report.
    ASSERT_TRUE(qvtest::waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(mode, std::nullopt);
}

TEST(ListItem, InputAndOptionsRowsHandOnWhatWasChosen) {
    RowFrame f;
    std::optional<QString> text;
    std::optional<Pick> mode;
    ListItem* input = f.row(InputDelegate{.title = QStringLiteral("Port"),
                                          .value = QStringLiteral("7890"),
                                          .onChanged = [&](std::optional<QString> v) { text = v; }});
    QTest::mouseClick(input, Qt::LeftButton);
    auto* dialog = f.window.findChild<InputDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The dialog opens with the delegate's current value in its field.
    EXPECT_EQ(dialog->field()->text(), "7890");
    dialog->field()->setText(QStringLiteral("7891"));
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    ASSERT_TRUE(qvtest::waitUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, "7891");

    ListItem* options =
        f.row(optionsDelegate<Pick>({Pick::direct, Pick::global, Pick::rule}, QStringLiteral("Pick"),
                                    Pick::global, modeText, [&](std::optional<Pick> v) { mode = v; }));
    QTest::mouseClick(options, Qt::LeftButton);
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return f.window.findChild<QWidget*>(QStringLiteral("optionsList")); }));
    // Waits for the opening transition to finish, so that the option rows have settled before one
    // is clicked.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->top() && f.overlay->top()->progress() >= 1; }));
    auto* list = f.window.findChild<QWidget*>(QStringLiteral("optionsList"));
    const auto rows = list->findChildren<ListItem*>(QStringLiteral("option"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2]->title(), "Rule");
    // The second option is the current value passed to the delegate, so its radio is the selected
    // one.
    auto* chosen = rows[1]->findChild<Radio*>();
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_FALSE(rows[2]->findChild<Radio*>()->isSelected());
    // The click lands 20 pixels from the right edge, far from the radio, to show that the row as a
    // whole picks the option.
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(rows[2]->width() - 20, rows[2]->height() / 2));
    ASSERT_TRUE(qvtest::waitUntil([&] { return mode.has_value(); }));
    EXPECT_EQ(*mode, Pick::rule);
}

TEST(ListItem, SwitchRowFlipsLikeItsSwitchAndRadioRowRunsItsTap) {
    RowFrame f;
    QList<bool> told;
    ListItem* row = f.row(SwitchDelegate{.value = true, .onChanged = [&](bool v) { told << v; }});
    auto* sw = row->findChild<Switch*>(QStringLiteral("listSwitch"));
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isChecked());
    EXPECT_GT(sw->geometry().left(), row->width() / 2); // the trailing element
    // QRect::right() is the last pixel inside, one less than left + width. In a row 400 wide, a
    // right inset of 16 means 400 - 1 - 383.
    EXPECT_EQ(row->width() - 1 - sw->geometry().right(), 16) << "the right inset matches the left";
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, row->height() / 2));
    QTest::mouseClick(sw, Qt::LeftButton);
    // Both clicks report false because the delegate still says true: the row announces the wanted
    // value and does not keep it. The owner has to set a new delegate for the switch to move.
    EXPECT_EQ(told, QList<bool>({false, false}));

    int taps = 0;
    auto* group = new QWidget(f.page);
    // The group's value equals that of the row inside it, so the radio shows as selected without
    // the row being told.
    RadioGroup::attach(group, QVariant(2), {});
    auto* radioRow = new ListItem(f.ctx, group);
    radioRow->setTitle(QStringLiteral("Two"));
    radioRow->setDelegate(RadioDelegate{QVariant(2), [&] { ++taps; }});
    group->setGeometry(0, 100, 400, 80);
    radioRow->setGeometry(0, 0, 400, 72);
    group->show();
    auto* radio = radioRow->findChild<Radio*>();
    ASSERT_NE(radio, nullptr);
    EXPECT_LT(radio->geometry().right(), radioRow->width() / 2); // the leading element
    EXPECT_TRUE(radio->isSelected());
    // Well to the right of the radio, so it is the row that takes the tap, and it does so once.
    QTest::mouseClick(radioRow, Qt::LeftButton, {}, QPoint(300, 30));
    EXPECT_EQ(taps, 1);
}

TEST(ListItem, OpenRowGrowsIntoThePageWhenNarrowAndPushesItWholeWhenWide) {
    // One width on each side of the 600 limit checked below. At 420 the row holds an
    // OpenContainer, at 1040 it does not.
    for (const int width : {420, 1040}) {
        RowFrame f(width);
        std::optional<QVariant> got;
        // The guarded pointer turns null if the page is destroyed, so it cannot dangle after the
        // pop.
        QPointer<QLabel> opened;
        ListItem* row = f.row(OpenDelegate{.view =
                                               [&] {
                                                   opened = new QLabel(QStringLiteral("page"));
                                                   return opened.data();
                                               },
                                           .maxWidth = 500,
                                           .blur = true,
                                           .onChanged = [&](std::optional<QVariant> v) { got = v; }});
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(opened);
        EXPECT_EQ(row->findChild<OpenContainer*>() != nullptr, width <= 600);
        EXPECT_EQ(f.nav->depth(), 2);
        // Even with a maximum width and blur given, the page goes onto the navigator at both
        // widths and the overlay stays empty.
        EXPECT_EQ(f.overlay->depth(), 0);
        // Popping from inside the opened page carries the value back to the row's onChanged.
        safeNestedPop(opened, QVariant(5));
        ASSERT_TRUE(qvtest::waitUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->toInt(), 5);
    }
}

TEST(ListSections, HeadersOnlyOverRowsAndPositionsAtTheEnds) {
    RowFrame f;
    // A title alone makes no header: without items the section is empty.
    EXPECT_TRUE(generateSection(f.ctx, {}, false, true, QStringLiteral("Title")).isEmpty());
    QList<QWidget*> two{new QWidget, new QWidget};
    const QList<QWidget*> section = generateSection(f.ctx, two, true, true, QStringLiteral("General"));
    ASSERT_EQ(section.size(), 4); // header, row, divider, row
    auto* header = qobject_cast<ListHeader*>(section[0]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(section[1], two[0]);
    EXPECT_EQ(section[3], two[1]);
    // Without dividers and title the same two rows come back with nothing added.
    EXPECT_EQ(generateSection(f.ctx, two, false, false).size(), 2);
    // These widgets were made without a parent, so the test deletes them, along with the header
    // and divider made for them.
    qDeleteAll(section);

    std::unique_ptr<QWidget> empty(generateSectionV3(f.ctx, {}, QStringLiteral("None")));
    EXPECT_EQ(empty->findChild<ListHeader*>(), nullptr);
    struct Case {
        int count;
        QList<std::optional<ItemPosition>> positions;
    };
    // A single item is both start and end. Of three, the middle one has no position at all, which
    // is distinct from any of the named ones.
    for (const Case& c : {Case{1, {ItemPosition::startAndEnd}},
                          Case{3, {ItemPosition::start, std::nullopt, ItemPosition::end}}}) {
        QList<QWidget*> items;
        for (int i = 0; i < c.count; ++i)
            items << new QWidget;
        std::unique_ptr<QWidget> column(generateSectionV3(f.ctx, items, QStringLiteral("Group")));
        EXPECT_NE(column->findChild<ListHeader*>(), nullptr);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(ItemPositionProvider::of(items[i]), c.positions[i]) << i;
    }
}

TEST(ListHeader, ALongSubtitleWrapsInTheWidthTheActionsLeave) {
    RowFrame f;
    ListHeader header(f.ctx, QStringLiteral("Exclude SSIDs"));
    header.setSubTitle(
        QStringLiteral("When connected to an excluded SSID Wi-Fi, the app running state will be "
                       "automatically switched."));
    // The height with the subtitle on one line, used as the baseline for the comparisons below.
    const int wide = header.heightForWidth(1000);
    header.setActions({new QLabel(QStringLiteral("Select all"))});
    EXPECT_EQ(header.heightForWidth(1000), wide) << "one line either way";
    const int narrow = header.heightForWidth(360);
    // A difference of more than one line height means at least two extra lines, so three or more
    // in total.
    EXPECT_GT(narrow - wide, int(f.theme.lineHeight(TextStyle::bodySmall))) << "three lines";
    header.setSubTitle({});
    // An empty subtitle takes no room, so even the narrow header is lower than the one-line
    // baseline.
    EXPECT_LT(header.heightForWidth(360), wide);
}

TEST(DecorationListItem, CornersAndDividersFollowThePositionInTheGroup) {
    RowFrame f;
    auto corner = [](DecorationListItem* item) {
        // Whether the top-left corner is square: the outline covers the very corner.
        return item->card()->outline().contains(QPointF(1.5, 1.5));
    };
    auto* alone = new DecorationListItem(f.ctx, f.page);
    alone->row()->setTitle(QStringLiteral("alone"));
    alone->setGeometry(0, 0, 300, 60);
    alone->show();
    EXPECT_TRUE(corner(alone)); // outside any group: square, with a divider
    EXPECT_TRUE(alone->hasDivider());

    struct Case {
        int count;
        QList<bool> rounded, divider;
    };
    // Only the top-left corner is looked at, so of three items just the first counts as rounded.
    // The last item has no divider, and a single item is both first and last.
    for (const Case& c : {Case{1, {true}, {false}}, Case{3, {true, false, false}, {true, true, false}}}) {
        QList<QWidget*> items;
        for (int i = 0; i < c.count; ++i) {
            auto* item = new DecorationListItem(f.ctx);
            item->row()->setTitle(QStringLiteral("Item %1").arg(i));
            items << item;
        }
        QWidget* column = generateSectionV3(f.ctx, items, QStringLiteral("Group"));
        column->setParent(f.page);
        column->setGeometry(0, 0, 300, 400);
        column->show();
        // Lets queued events, such as layout requests, run before the corners and dividers are
        // read.
        QCoreApplication::processEvents();
        for (int i = 0; i < c.count; ++i) {
            auto* item = static_cast<DecorationListItem*>(items[i]);
            EXPECT_EQ(!corner(item), c.rounded[i]) << c.count << " " << i;
            EXPECT_EQ(item->hasDivider(), c.divider[i]) << c.count << " " << i;
        }
        // The column now belongs to the page and would stay there under the next case if it were
        // not deleted.
        delete column;
    }
}

TEST(DecorationListItem, InSelectionModeATapTogglesInsteadOfOpening) {
    RowFrame f;
    auto* item = new SelectedDecorationListItem(f.ctx, f.page);
    item->row()->setTitle(QStringLiteral("Rule"));
    int opened = 0, toggled = 0;
    item->setOnPressed([&] { ++opened; });
    item->setOnSelected([&] { ++toggled; });
    item->setGeometry(0, 0, 300, 60);
    item->show();
    QTest::mouseClick(item->row(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(opened, 1);
    // From here on a tap on the row goes to onSelected and no longer to onPressed, so the opened
    // count stays at 1.
    item->setEditing(true);
    QTest::mouseClick(item->row(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(toggled, 1);
    // The check box leads to the same callback and must count once, not once for itself and again
    // for the row.
    QTest::mouseClick(item->checkBox(), Qt::LeftButton);
    EXPECT_EQ(toggled, 2);

    std::unique_ptr<QWidget> empty(generateSectionV2(f.ctx, {}, QStringLiteral("Empty")));
    EXPECT_EQ(empty->findChild<ListHeader*>(), nullptr);
    // An empty section drops its header but keeps the group container, so code that looks it up by
    // name still finds it.
    EXPECT_NE(empty->findChild<QWidget*>(QStringLiteral("sectionGroup")), nullptr);
}
