#include "gate_frame.h"

#include "pages/home_bottom_bar.h"
#include "pages/home_page.h"
#include "providers/state/app_state_shell.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"

#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

// A window of the gate's frame with widgets standing for the tour's places.
struct TourFrame : GateFrame {
    QWidget* connect = new QWidget(&window);
    QWidget* proxies = new QWidget(&window);
    QWidget* tools = new QWidget(&window);
    TourFrame() {
        window.resize(1000, 700);
        connect->setGeometry(300, 100, 400, 188);
        proxies->setGeometry(10, 100, 180, 40);
        tools->setGeometry(10, 150, 180, 40);
        zentorraTourConnectKey().attach(connect);
        zentorraTourDesktopNavKey(PageLabel::proxies)->attach(proxies);
        zentorraTourDesktopNavKey(PageLabel::tools)->attach(tools);
        // The detection and support entries are nowhere.
        zentorraTourDesktopNavKey(PageLabel::detection)->attach(nullptr);
        zentorraTourDesktopNavKey(PageLabel::support)->attach(nullptr);
        for (PageLabel l : zentorraTourNavLabels())
            zentorraTourMobileNavKey(l)->attach(nullptr);
        window.show();
        overlay->setGeometry(window.rect());
    }
    // The tour showing now, if any (an ended one is hidden and goes with the next deferred deletion).
    ZentorraTourLayer* shown() const {
        for (ZentorraTourLayer* l : overlay->findChildren<ZentorraTourLayer*>())
            if (!l->isClosing()) return l;
        return nullptr;
    }
};

} // namespace

TEST(ZentorraTour, TheCardGoesBesideASmallPlaceElseUnderOrOver) {
    struct Case {
        const char* name;
        QRectF place;
        QSizeF screen;
        qreal left, top, width;
    };
    const Case cases[] = {
        // A sidebar row enlarged by 4: 188 wide (< 300) and 48 high (< 90), the card fits to its right.
        {"beside", QRectF(6, 96, 188, 48), QSizeF(1000, 700), 210, 50, 320},
        // Its top is kept 16 inside the screen.
        {"beside, clamped", QRectF(6, 0, 188, 48), QSizeF(1000, 700), 210, 16, 320},
        // Wide places get the card under them, centred, or over them when less than 190 remain below.
        {"under", QRectF(300, 100, 400, 188), QSizeF(1000, 700), 340, 304, 320},
        {"over", QRectF(300, 420, 400, 188), QSizeF(1000, 700), 340, 224, 320},
        // A place too tall for beside.
        {"tall", QRectF(10, 100, 100, 120), QSizeF(1000, 700), 16, 236, 320},
        {"narrow window", QRectF(100, 100, 100, 40), QSizeF(300, 700), 16, 156, 268},
        {"wide window", QRectF(500, 100, 400, 40), QSizeF(1200, 700), 540, 156, 320},
        // The zero-size place at the centre of a screen whose place left it.
        {"no place", QRectF(500, 350, 0, 0), QSizeF(1000, 700), 516, 280, 320},
        // Too small for the card: the bounds cross and the lower one wins; nothing fails.
        {"tiny", QRectF(50, 50, 20, 20), QSizeF(150, 150), 16, 16, 200},
    };
    for (const Case& c : cases) {
        const ZentorraTourCardPlace p = zentorraTourCardPlace(c.place, c.screen);
        EXPECT_DOUBLE_EQ(p.width, c.width) << c.name;
        EXPECT_DOUBLE_EQ(p.left, c.left) << c.name;
        EXPECT_DOUBLE_EQ(p.top, c.top) << c.name;
    }
}

// With the connect button and two navigation entries on screen the tour has three steps: Next moves on,
// the last step has no Skip and "Get started" ends it; a second run ends on Skip.
TEST(ZentorraTour, OnlyThePlacesOnScreenAreVisitedInOrder) {
    TourFrame f;
    ZentorraTourLayer* layer = startZentorraTour(f.ctx);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->total(), 3);
    ZentorraTourCard* card = layer->card();
    EXPECT_EQ(card->pillText(), "Step 1 of 3");
    EXPECT_EQ(layer->step().title, "Turn on Zentorra");
    EXPECT_EQ(layer->hole(), QRectF(294, 94, 412, 200)); // 6 around the connect area
    EXPECT_TRUE(card->skipButton()->isVisibleTo(card));
    EXPECT_EQ(card->nextButton()->text(), "Next");
    // The dim takes every press: nothing under it is reached.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(layer->index(), 0);

    QTest::mouseClick(card->nextButton(), Qt::LeftButton);
    EXPECT_EQ(layer->index(), 1);
    EXPECT_EQ(layer->step().title, "Switch line");
    EXPECT_EQ(layer->hole(), QRectF(6, 96, 188, 48)); // a sidebar row: 4 around
    EXPECT_EQ(card->geometry().left(), 210);          // beside the row
    QTest::mouseClick(card->nextButton(), Qt::LeftButton);
    EXPECT_EQ(card->pillText(), "Step 3 of 3");
    EXPECT_EQ(layer->step().title, QStringLiteral("Account & settings"));
    EXPECT_FALSE(card->skipButton()->isVisibleTo(card));
    EXPECT_EQ(card->nextButton()->text(), "Get started");
    QTest::mouseClick(card->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.shown(); }));

    ZentorraTourLayer* again = startZentorraTour(f.ctx);
    ASSERT_TRUE(again);
    QTest::mouseClick(again->card()->skipButton(), Qt::LeftButton);
    EXPECT_TRUE(qvtest::waitUntil([&] { return !f.shown(); }));

    // A place that leaves the screen during the tour leaves the dim without a hole, the card centred.
    ZentorraTourLayer* third = startZentorraTour(f.ctx);
    ASSERT_TRUE(third);
    f.connect->hide();
    EXPECT_EQ(third->hole().size(), QSizeF(0, 0));
    EXPECT_EQ(third->hole().center(), QPointF(500, 350));
    third->skip();

    // Nothing on screen: no tour.
    f.proxies->hide();
    f.tools->hide();
    EXPECT_FALSE(startZentorraTour(f.ctx));
}

// The navigation steps use the sidebar's rows (4 around) in the desktop layout and the bottom bar's icons
// (10 around, 20 more below for the label) in the mobile one.
TEST(ZentorraTour, NavigationStepsFollowTheLayout) {
    GateFrame f;
    HomePage home(f.ctx,
                  [](ViewContext& c, PageLabel l, QWidget* parent) { return placeholderPage(c, l, parent); });
    for (const int width : {1040, 420}) {
        SCOPED_TRACE(width);
        f.state.notifier(viewSizeProvider).setValue(Size{double(width), 760});
        home.resize(width, 760);
        home.show();
        QCoreApplication::processEvents();
        const bool desktop = width > 600;
        int checked = 0;
        for (PageLabel label : zentorraTourNavLabels()) {
            const ZentorraTourStep step = ZentorraTourStep::nav(label, {}, {});
            ZentorraTourKey* expected =
                desktop ? zentorraTourDesktopNavKey(label) : zentorraTourMobileNavKey(label);
            if (!expected->mounted()) continue; // an entry this navigation does not have
            ++checked;
            EXPECT_EQ(step.key, expected);
            const std::optional<QRectF> r = step.targetRect(&home);
            const std::optional<QRectF> place = expected->rectIn(&home);
            ASSERT_TRUE(r && place);
            if (desktop) {
                auto* sidebar = home.findChild<HomeSidebar*>();
                EXPECT_EQ(*r, place->adjusted(-4, -4, 4, 4));
                EXPECT_EQ(place->height(), sidebar->rowRect(0).height());
                EXPECT_TRUE(QRectF(sidebar->geometry()).contains(*place));
            } else {
                auto* bar = home.findChild<HomeBottomBar*>();
                EXPECT_EQ(*r, place->adjusted(-10, -10, 10, 30));
                EXPECT_EQ(place->size(), QSizeF(24, 24));
                EXPECT_TRUE(QRectF(bar->geometry()).contains(*place));
            }
        }
        EXPECT_GE(checked, 3);
    }
}

// The first run's tour is offered once, claimed through the hints' port before it shows: a second offer does
// nothing even when the first found no place to show, and without a port none is offered. The replay claims
// nothing, shows the dashboard and starts 700 ms later.
TEST(ZentorraTour, TheFirstRunTourComesOnceAndTheReplayAlways) {
    TourFrame f;
    f.port->tourUnclaimed = true;
    f.connect->hide();
    f.proxies->hide();
    f.tools->hide();
    offerZentorraFirstTour(f.ctx);
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(f.port->tours, 1);
    f.connect->show();
    offerZentorraFirstTour(f.ctx);
    EXPECT_FALSE(f.shown());
    ViewPorts without = f.ctx.ports();
    without.hints = nullptr;
    f.ctx.setPorts(without);
    f.port->tourUnclaimed = true;
    offerZentorraFirstTour(f.ctx);
    EXPECT_FALSE(f.shown());

    f.state.notifier(currentPageLabelProvider).setValue(PageLabel::tools);
    replayZentorraTour(f.ctx);
    EXPECT_EQ(f.state.read(currentPageLabelProvider), PageLabel::dashboard);
    f.clock.advance(699);
    EXPECT_FALSE(f.shown());
    f.clock.advance(1);
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.shown()->total(), 1);
}

// A tour asked for while a dialog is open (the first run's, over "TUN authorization failed") waits: it starts
// once no dialog is left, once however often it was asked for, with the places on screen then.
TEST(ZentorraTour, ATourAskedForOverADialogStartsOnceTheLastDialogCloses) {
    TourFrame f;
    const auto dialog = [&] {
        auto* d = new CommonDialog(f.ctx, QStringLiteral("TUN authorization failed"), new QLabel("why"));
        auto shown = CommonDialog::show<bool>(f.ctx, d);
        return d;
    };
    CommonDialog* first = dialog();
    CommonDialog* second = dialog();
    EXPECT_FALSE(startZentorraTour(f.ctx));
    EXPECT_FALSE(startZentorraTour(f.ctx));
    f.proxies->hide(); // a place that goes meanwhile is not visited
    second->close();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 1; }));
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.shown() != nullptr; }, 20));
    first->close();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.shown() != nullptr; }));
    EXPECT_EQ(f.shown()->total(), 2);
    EXPECT_EQ(f.overlay->depth(), 1);
    f.shown()->skip();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 0; }));
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.shown() != nullptr; }, 20)); // the two asks made one tour
}
