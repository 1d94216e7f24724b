/*
 * Checks the page scaffold: its keyword chips, search mode, back actions, loading line, folding
 * floating button and bar colours. ScaffoldFrame supplies the state, theme and a window with a
 * navigator; a test either pushes its page there or makes it a plain child of the window.
 * SearchPage adds a page that records each text its search callback gets, so tests can check both
 * what was told and that nothing was. Keyword reports and animations come later than the call that
 * causes them, so events are run or a condition is awaited before those results are read.
 */
#include "enum/enum_ops.h"
#include "support/run_task.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/floating_action_button.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace qv;

namespace {

// The order of the members matters: view is given pointers to state and elements and so comes
// after them, and theme and ctx refer into view. Members are destroyed in reverse, so the window
// and its pages go while the context they use still exists.
struct ScaffoldFrame {
    StateContainer state;
    BasicElementHost elements;
    qvtest::ViewHarness view{{.state = &state, .elements = &elements}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    Navigator* nav = nullptr;
    ScaffoldFrame() {
        window.resize(600, 500);
        // The home page counts as one level, so the depth is 1 before anything is pushed.
        nav = new Navigator(ctx, new QLabel(QStringLiteral("home")), &window);
        nav->setGeometry(window.rect());
        window.show();
    }
    bool backBlocked() { return elements.backBlocked(); }
};

// Finds a descendant by type and object name, or gives null; some tests use the null to show that
// a button is not there.
template <typename T> T* child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

// A scaffold with search, recording what onSearch is told.
struct SearchPage {
    // Made without a parent, so each test has to push it or give it one.
    CommonScaffold* page;
    QStringList told;
    explicit SearchPage(ScaffoldFrame& f) : page(new CommonScaffold(f.ctx)) {
        page->setTitle(QStringLiteral("Logs"));
        page->setBody(new QLabel(QStringLiteral("body")));
        // The callback writes through this, so a SearchPage must not be copied or moved while its
        // page may still call it.
        page->setSearchState(AppBarSearchState{.onSearch = [this](const QString& q) { told << q; }});
    }
};

QScrollArea* tallArea() {
    auto* area = new QScrollArea;
    auto* tall = new QWidget;
    // Ten times the height of the test window, so there is plenty of room to scroll.
    tall->setMinimumSize(300, 5000);
    area->setWidget(tall);
    return area;
}

} // namespace

TEST(CommonScaffold, KeywordsAreUniqueAndEveryChangeIsToldAfterTheFrame) {
    ScaffoldFrame f;
    auto* page = new CommonScaffold(f.ctx, &f.window);
    QList<QStringList> told;
    page->setOnKeywordsUpdate([&](const QStringList& k) { told << k; });
    page->show();
    auto* area = child<QWidget>(page, "keywordArea");
    EXPECT_FALSE(area->isVisible());

    page->addKeyword(QStringLiteral("github.com"));
    page->addKeyword(QStringLiteral("DIRECT"));
    EXPECT_TRUE(told.isEmpty()); // after the frame, not at once
    QCoreApplication::processEvents();
    // Two additions before the same run of events give two reports; they are not merged into one.
    EXPECT_EQ(told.size(), 2);
    page->addKeyword(QStringLiteral("github.com"));
    QCoreApplication::processEvents();
    // Adding a keyword already there changes nothing and so reports nothing.
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(page->keywords(), QStringList({QStringLiteral("github.com"), QStringLiteral("DIRECT")}));
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->findChildren<QAbstractButton*>().size(), 2);

    for (int i = 0; i < 2; ++i) {
        // Looked up anew in each round, because removing a keyword changes the chips.
        auto* chip = area->findChildren<CommonChip*>().first();
        // The click is aimed at the delete mark, since a click elsewhere on the chip is not the
        // removal being tested.
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->deleteMarkRect().center());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->keywords().isEmpty());
    EXPECT_FALSE(area->isVisible());
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().isEmpty());
}

TEST(CommonScaffold, CloseFirstClearsTheFieldThenLeavesSearch) {
    ScaffoldFrame f;
    SearchPage s(f);
    auto pushed = f.nav->push(s.page);
    QTest::mouseClick(child<QAbstractButton>(s.page, "searchOpen"), Qt::LeftButton);
    ASSERT_TRUE(s.page->isSearching());
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.backBlocked());
    QLineEdit* field = s.page->searchField();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "dns");
    EXPECT_EQ(s.told.last(), "dns");
    EXPECT_EQ(*s.page->searchState()->query, QString()); // typing never writes the query

    // Counting from here shows that the first close tells exactly one empty text, and the second,
    // with the field already empty, tells nothing more.
    const qsizetype before = s.told.size();
    QTest::mouseClick(child<QAbstractButton>(s.page, "searchClose"), Qt::LeftButton);
    EXPECT_TRUE(s.page->isSearching());
    EXPECT_EQ(s.told.size(), before + 1);
    EXPECT_EQ(s.told.last(), "");
    QTest::mouseClick(child<QAbstractButton>(s.page, "searchClose"), Qt::LeftButton);
    EXPECT_FALSE(s.page->isSearching());
    EXPECT_EQ(s.told.size(), before + 1);
    EXPECT_FALSE(f.backBlocked());
    f.nav->pop();
    qvtest::run(std::move(pushed));
}

// The bar's arrow and the navigator's back must do the same: the first one ends the search, and
// only the next leaves the page.
TEST(CommonScaffold, BackDuringSearchLeavesSearchAndKeepsThePage) {
    for (const bool arrow : {false, true}) {
        ScaffoldFrame f;
        SearchPage s(f);
        auto pushed = f.nav->push(s.page);
        s.page->openSearch();
        QTest::keyClicks(s.page->searchField(), "x");
        if (arrow)
            QTest::mouseClick(child<QAbstractButton>(s.page, "searchBack"), Qt::LeftButton);
        else
            EXPECT_TRUE(f.nav->back());
        EXPECT_FALSE(s.page->isSearching());
        // Leaving with text still in the field reports one empty text, so whatever was filtered by
        // "x" is shown in full again.
        EXPECT_EQ(s.told, QStringList({QStringLiteral("x"), QString()}));
        // Home and the page: the back was used up by the search.
        EXPECT_EQ(f.nav->depth(), 2);
        EXPECT_EQ(s.page->searchField(), nullptr);
        EXPECT_TRUE(f.nav->back()); // a second back pops the page
        qvtest::run(std::move(pushed));
        EXPECT_EQ(f.nav->depth(), 1);
    }
}

// The icon needs both a search state and its autoAddSearch, which the default state has on.
TEST(CommonScaffold, SearchIconOnlyWithAnAutoAddedSearchState) {
    struct Case {
        std::optional<AppBarSearchState> state;
        bool icon;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{AppBarSearchState{.autoAddSearch = false}, false},
                          Case{AppBarSearchState{}, true}}) {
        ScaffoldFrame f;
        auto* page = new CommonScaffold(f.ctx, &f.window);
        page->setSearchState(c.state);
        EXPECT_EQ(child<QAbstractButton>(page, "searchOpen") != nullptr, c.icon);
    }
}

TEST(CommonScaffold, AnUnequalSearchStateEndsSearchWithoutTelling) {
    ScaffoldFrame f;
    SearchPage s(f);
    // This test needs no navigator, so the window becomes the page's owner directly.
    s.page->setParent(&f.window);
    s.page->openSearch();
    QTest::keyClicks(s.page->searchField(), "ab");
    const AppBarSearchState same = *s.page->searchState();
    // Setting an equal state again must not throw the user out of a search under way.
    s.page->setSearchState(AppBarSearchState{.onSearch = same.onSearch}); // the same callback: no change
    EXPECT_TRUE(s.page->isSearching());
    s.page->setSearchState(AppBarSearchState{.onSearch = [](const QString&) {}}); // a fresh callback
    EXPECT_FALSE(s.page->isSearching());
    // One report for each typed letter and no empty one at the end: the old callback is not told
    // that its search was ended by a new state.
    EXPECT_EQ(s.told, QStringList({QStringLiteral("a"), QStringLiteral("ab")}));
}

TEST(CommonScaffold, BackActionOfTheContainerAndLoadingOverAGivenBar) {
    ScaffoldFrame f;
    auto* holder = new QWidget(&f.window);
    int backs = 0;
    // The action is attached to the holder and not to the page, so the page has to find it through
    // its parent.
    CommonScaffoldBackActionProvider::attach(holder, [&] { ++backs; });
    auto* page = new CommonScaffold(f.ctx, holder);
    page->setTitle(QStringLiteral("Inner"));
    holder->resize(400, 300);
    page->resize(400, 300);
    holder->show();
    page->show();
    QTest::mouseClick(child<QAbstractButton>(page, "scaffoldBack"), Qt::LeftButton);
    EXPECT_EQ(backs, 1);

    auto* given = new QLabel(QStringLiteral("custom bar"));
    given->setFixedHeight(64);
    page->setAppBar(given);
    page->setLoading(true);
    // processEvents() does not deliver deferred deletes, so they are sent explicitly; otherwise
    // the replaced bar's back button could still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    auto* line = child<QWidget>(page, "loadingLine");
    ASSERT_TRUE(line->isVisible());
    // Both bottom edges are mapped into the page, so the line must end exactly where the given bar
    // ends, whatever their parents are.
    EXPECT_EQ(line->mapTo(page, QPoint(0, line->height())).y(),
              given->mapTo(page, QPoint(0, given->height())).y());
    EXPECT_EQ(child<QAbstractButton>(page, "scaffoldBack"), nullptr);
    page->setLoading(false);
    EXPECT_FALSE(line->isVisible());
}

// The button folds on a step towards the end and unfolds on a step back. The flag flips at once,
// while the width gets there by an animation.
TEST(CommonScaffold, ScrollingTowardsTheEndFoldsTheFloatingButton) {
    ScaffoldFrame f;
    auto* page = new CommonScaffold(f.ctx, &f.window);
    auto* list = tallArea();
    page->setBody(list);
    int pressed = 0;
    auto* fab = new CommonFloatingActionButton(f.ctx, QString(QChar(0xe145)), QStringLiteral("Add profile"));
    QObject::connect(fab, &QAbstractButton::clicked, [&] { ++pressed; });
    page->setFloatingActionButton(fab);
    page->resize(600, 500);
    page->show();
    // The unfolded width, taken before any scroll, to compare with after the button unfolds again.
    const int wide = fab->sizeHint().width();

    QScrollBar* bar = list->verticalScrollBar();
    // triggerAction() emits actionTriggered as a user's step does, while setValue() below only
    // changes the value; that is how the two kinds of scroll differ.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_FALSE(page->fabExtended());
    EXPECT_FALSE(fab->isExtended());
    ASSERT_TRUE(qvtest::waitUntil([&] { return fab->sizeHint().width() == 56; }));
    EXPECT_LT(fab->sizeHint().width(), wide);
    QTest::mouseClick(fab, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);             // the folded button keeps its action
    bar->setValue(bar->maximum() / 2); // a scroll the user did not make changes nothing
    EXPECT_FALSE(page->fabExtended());
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_TRUE(fab->isExtended());
    EXPECT_TRUE(qvtest::waitUntil([&] { return fab->sizeHint().width() == wide; }));

    // A page without a floating button keeps its flag.
    auto* plain = new CommonScaffold(f.ctx, &f.window);
    auto* other = tallArea();
    plain->setBody(other);
    other->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(plain->fabExtended());
}

// n actions get n - 1 gaps of the given space and then one of 8. Three actions with space 4 give
// 4, 4, 8, and no actions still give the closing 8.
TEST(CommonScaffold, GenActionsPutsGapsBetweenAndEightAfter) {
    ScaffoldFrame f;
    struct Case {
        int actions, space;
        QList<int> gaps;
    };
    for (const Case& c : {Case{0, 4, {8}}, Case{1, 4, {8}}, Case{3, 4, {4, 4, 8}}, Case{2, 12, {12, 8}}}) {
        QList<QWidget*> ws;
        for (int i = 0; i < c.actions; ++i)
            ws << new QWidget;
        // The row has no parent, so the pointer owns it. A layout does not delete the widgets in
        // it, hence the qDeleteAll below.
        std::unique_ptr<QHBoxLayout> row(genActions(ws, c.space));
        QList<int> gaps;
        int widgets = 0;
        for (int i = 0; i < row->count(); ++i) {
            if (row->itemAt(i)->widget())
                ++widgets;
            else if (row->itemAt(i)->spacerItem())
                gaps << row->itemAt(i)->spacerItem()->sizeHint().width();
        }
        EXPECT_EQ(widgets, c.actions);
        EXPECT_EQ(gaps, c.gaps);
        qDeleteAll(ws);
    }
}

TEST(CommonScaffold, TheBarTakesANewThemesColourAtOnceAndFadesOnlyToAColourItIsGiven) {
    // Dialogs and sheets draw the page behind them again right after a theme change: a bar still fading
    // from the old theme's colour would stay in that picture.
    ScaffoldFrame f;
    auto* page = new CommonScaffold(f.ctx, &f.window);
    page->setTitle(QStringLiteral("Proxies"));
    page->resize(400, 300);
    page->show();
    auto* bar = child<AppBar>(page, "scaffoldBar");
    ASSERT_NE(bar, nullptr);
    // Reads a pixel near the corner from a fresh picture, so what is compared is the colour
    // painted and not one that is merely stored.
    auto barColour = [&] { return bar->grab().toImage().pixelColor(2, 2); };
    ASSERT_EQ(barColour(), f.theme.color(SchemeRole::surface));
    f.theme.apply(SchemeRoles::baseline(true), 1.0);
    // Read with no events run since the theme changed, so a bar that began a fade here would still
    // show the old colour.
    EXPECT_EQ(barColour(), f.theme.color(SchemeRole::surface));
    QCoreApplication::processEvents();
    bar->setBackground(QColor(Qt::red));
    // A colour given to the bar fades in instead, so the first picture must not be fully red yet.
    EXPECT_NE(barColour(), QColor(Qt::red)); // under way
    EXPECT_TRUE(qvtest::waitUntil([&] { return barColour() == QColor(Qt::red); }));
}
