/*
 * Opens a popup menu in a real window with simulated clicks and keys and checks where it lands,
 * how its rows look and what a press does. MenuFrame builds the window and a button whose click
 * opens the menu, and the tests then read the open route, its rows and its card through small
 * helpers. The row list is asked for through a callback, so a test sets that callback before it
 * opens the menu. Sliding, following the anchor and closing take time, so their ends are waited
 * for, while the effects of a press are checked at once.
 */
#include "element_frame.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/container_transition.h"
#include "widgets/icons.h"
#include "widgets/popup_menu.h"

#include <QHBoxLayout>
#include <QTest>

using namespace qv;

namespace {

// A window whose top-right corner holds a more button that opens a menu of the given rows.
struct MenuFrame : qvtest::ElementFrame {
    CommonPopupBox* box = nullptr;
    // Called by the pop-up builder below, so it must be set before openMenu(); calling an empty
    // std::function throws.
    std::function<QList<PopupMenuItemData>()> rows;
    explicit MenuFrame(QSize size = {800, 600}) : ElementFrame(size) {
        auto* bar = new QWidget(&window);
        auto* l = new QHBoxLayout(bar);
        l->setContentsMargins(0, 0, 0, 0);
        l->addStretch(1);
        // Both builders hold this and use ctx and rows later, so the frame must stay where it was
        // constructed.
        box = new CommonPopupBox(
            ctx,
            [this](CommonPopupBox::Open open) -> QWidget* {
                auto* more = new CommonIconButton(ctx, CommonIconButton::Kind::standard,
                                                  icons::glyph(icons::moreVert));
                more->setObjectName(QStringLiteral("more"));
                // The open callback is copied into the slot, and the slot is bound to the button,
                // so the connection ends when the button does.
                QObject::connect(more, &QAbstractButton::clicked, more, [open] { open(QPoint(0, 20)); });
                return more;
            },
            [this]() -> QWidget* { return new CommonPopupMenu(ctx, rows()); });
        // The stretch before it takes the spare width and pushes the box to the bar's right end,
        // which the placement test relies on.
        l->addWidget(box);
        bar->setGeometry(0, 0, size.width(), 48);
        bar->show();
        // A new child widget is stacked above its older siblings, so the overlay is raised over
        // the bar again.
        overlay->raise();
    }
    // The route is read straight after the click without running the event loop, so a menu that
    // opened later would come back as null.
    CommonPopupRoute* openMenu() {
        QTest::mouseClick(box->findChild<QAbstractButton*>(QStringLiteral("more")), Qt::LeftButton);
        return box->route();
    }
    // In the overlay's coordinates, so that it can be compared with window positions.
    QRect cardRect(CommonPopupRoute* route) const {
        return QRect(route->popup()->mapTo(overlay, QPoint(0, 0)), route->popup()->size());
    }
};

// Visibility is asked relative to root, so rows of a list that is hidden are passed over. Returns
// the first match, or null when no such row shows.
PopupMenuRow* rowNamed(QWidget* root, const QString& label) {
    for (auto* r : root->findChildren<PopupMenuRow*>())
        if (r->item().label == label && r->isVisibleTo(root)) return r;
    return nullptr;
}

} // namespace

// The pop-up's right edge goes 48 right of the anchor and its top 8 above it; both are then pulled
// back to 16 inside the far edges, and a negative result becomes 0.
TEST(PlacePopup, KeepsSixteenInsideAndStartsAtTheAreaWhenTooLarge) {
    struct Case {
        QPoint anchor;
        QSize popup, area;
        QPoint at;
    };
    // In the first case x is 300 + 48 - 200 = 148 and y is 100 - 8 = 92. In the second x would be
    // 628, so the limit 800 - 16 - 200 = 584 holds. In the third y would be 552, and the limit is
    // 600 - 16 - 150 = 434.
    const Case cases[] = {
        {{300, 100}, {200, 150}, {800, 600}, {148, 92}},  // right edge 48 right of the anchor, top 8 above
        {{780, 100}, {200, 150}, {800, 600}, {584, 92}},  // near the right edge: 16 inside it
        {{300, 560}, {200, 150}, {800, 600}, {148, 434}}, // near the bottom: 16 above it
        {{10, 2}, {200, 150}, {800, 600}, {0, 0}},        // would start left of and above the area
        {{300, 100}, {900, 700}, {800, 600}, {0, 0}},     // larger than the area both ways
    };
    for (const Case& c : cases)
        EXPECT_EQ(placePopup(c.anchor, c.popup, c.area), c.at) << c.anchor.x() << "," << c.anchor.y();
}

TEST(CommonPopupMenu, RowsDangerDisabledAndSubMenus) {
    MenuFrame f;
    QStringList ran;
    // Captured by reference below while still null; the row's action reads it only after
    // openMenu() has filled it.
    CommonPopupRoute* route = nullptr;
    bool leavingWhenRun = false;
    f.rows = [&] {
        PopupMenuItemData sub{
            QStringLiteral("Sort"),
            {},
            icons::glyph(icons::settings),
            false,
            {{QStringLiteral("By name"), [&] { ran << QStringLiteral("name"); }, {}, false, {}},
             {QStringLiteral("By delay"),
              [&] {
                  ran << QStringLiteral("delay");
                  leavingWhenRun = route->isLeaving();
              },
              {},
              false,
              {}}}};
        // Undo has neither an action nor a sub-menu and so is disabled, while Sort has no action
        // either but stays enabled because of its rows.
        return QList<PopupMenuItemData>{
            {QStringLiteral("Undo"), {}, icons::glyph(icons::replay), false, {}},
            sub,
            {QStringLiteral("Delete"),
             [&] { ran << QStringLiteral("delete"); },
             icons::glyph(icons::delete_),
             true,
             {}},
        };
    };
    route = f.openMenu();
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(f.box->isOpen());
    auto* undo = rowNamed(route, QStringLiteral("Undo"));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->foreground().alpha(), 77);
    // A press on a disabled row must not close the menu.
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_FALSE(route->isLeaving());

    auto* del = rowNamed(route, QStringLiteral("Delete"));
    EXPECT_EQ(del->background(), f.theme.color(SchemeRole::error));
    EXPECT_EQ(del->foreground(), f.theme.color(SchemeRole::onError));

    auto* sort = rowNamed(route, QStringLiteral("Sort"));
    EXPECT_TRUE(sort->isEnabled());
    QTest::mouseClick(sort, Qt::LeftButton);
    auto* items = route->findChild<PopupMenuItems*>();
    EXPECT_TRUE(items->isShowingSubMenu());
    EXPECT_FALSE(route->isLeaving());
    EXPECT_TRUE(ran.isEmpty());
    // The card takes the sub-menu's size once the slide is over.
    auto* subMenu = route->findChild<QWidget*>(QStringLiteral("popupSubMenu"));
    ASSERT_NE(subMenu, nullptr);
    // The size is animated along with the slide, so it is waited for rather than compared at once.
    EXPECT_TRUE(qvtest::waitUntil([&] { return items->size() == subMenu->size(); }));
    EXPECT_EQ(route->findChild<CommonPopupMenu*>()->size(), items->size());
    // Back slides the main list in again; a leaf row closes the pop-up and then runs.
    QTest::mouseClick(route->findChild<QAbstractButton*>(QStringLiteral("popupBack")), Qt::LeftButton);
    EXPECT_FALSE(items->isShowingSubMenu());
    QTest::mouseClick(sort, Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return rowNamed(route, QStringLiteral("By delay")) != nullptr; }));
    // Direct children only, so that a slide nested deeper is not taken for the one that swaps the
    // lists.
    auto* slide = items->findChild<AnimatedCrossSlide*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(slide, nullptr);
    // The row is pressed only once the slide stands still with the sub-menu fully in, not while it
    // is still moving.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !slide->animating() && slide->progress() == 1.0; }));
    QTest::mouseClick(rowNamed(route, QStringLiteral("By delay")), Qt::LeftButton);
    // No events are run between the press and this check, so the action must have run within the
    // click itself.
    EXPECT_EQ(ran, QStringList{QStringLiteral("delay")});
    EXPECT_TRUE(leavingWhenRun);
    // The route was already leaving when the action ran, but the box counts as open until the
    // closing is over.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.box->isOpen(); }));

    // The next opening starts with the main list.
    CommonPopupRoute* again = f.openMenu();
    EXPECT_FALSE(again->findChild<PopupMenuItems*>()->isShowingSubMenu());
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.box->isOpen(); }));
}

TEST(CommonPopupRoute, StaysInsideTheWindowAndFollowsItsAnchor) {
    MenuFrame f({800, 600});
    f.rows = [] {
        return QList<PopupMenuItemData>{{QStringLiteral("Edit"), [] {}, {}, false, {}},
                                        {QStringLiteral("Update"), [] {}, {}, false, {}}};
    };
    CommonPopupRoute* route = f.openMenu();
    ASSERT_NE(route, nullptr);
    QCoreApplication::processEvents();
    const QRect card = f.cardRect(route);
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge, 784.
    EXPECT_EQ(card.right() + 1, 800 - 16); // the anchor sits at the right edge
    EXPECT_EQ(card.top(), f.box->anchor().y() - 8);

    f.window.resize(600, 600);
    // The bar is not in a layout of the window, so the new width has to be given to it by hand for
    // the anchor to move.
    f.box->parentWidget()->setGeometry(0, 0, 600, 48);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.cardRect(route).right() + 1 == 600 - 16; }));

    f.window.resize(150, 100); // smaller than the menu: it starts at the window's start
    f.box->parentWidget()->setGeometry(0, 0, 150, 48);
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.cardRect(route).topLeft() == QPoint(0, 0); }));
    route->closeAnimated();
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.box->isOpen(); }));
}
