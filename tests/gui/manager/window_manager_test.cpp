#include "manager/window_header.h"
#include "manager/window_manager.h"
#include "manager/window_sight.h"
#include "providers/state/config_state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QBackingStore>
#include <QPixmapCache>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace qv;

namespace {

struct WindowFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::RenderGate& render = view.render;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    int debouncedSaves = 0;
    int exits = 0;
    int releases = 0;
    bool tray = true;
    std::unique_ptr<WindowManager> manager;
    explicit WindowFrame(WindowProps props = {}) {
        state.notifier(windowSettingProvider).setValue(props);
        manager = std::make_unique<WindowManager>(
            ctx, &window,
            WindowManager::Hooks{[this] { ++debouncedSaves; }, [this] { ++exits; }, [this] { return tray; },
                                 [this] { ++releases; }});
        manager->init();
    }
    WindowProps stored() { return state.read(windowSettingProvider); }
};

WindowProps props(double w, double h, std::optional<double> left, std::optional<double> top) {
    WindowProps p;
    p.width = w;
    p.height = h;
    p.left = left;
    p.top = top;
    return p;
}

} // namespace

TEST(WindowManager, PlacementCentresAtTheOriginAndIgnoresRemovedDisplays) {
    const QList<QRect> displays{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QRect pointer(1920, 0, 1280, 1024);
    const QSize size(1040, 760);
    struct Case {
        const char* name;
        WindowProps props;
        std::optional<QPoint> expected;
    };
    const Case cases[] = {
        {"nothing stored centres on the pointer's display", props(0, 0, {}, {}), QPoint(2040, 132)},
        {"(0, 0) centres instead of the corner", props(1040, 760, 0, 0), QPoint(2040, 132)},
        {"on the second display", props(1040, 760, 2000, 100), QPoint(2000, 100)},
        {"only the bottom-right corner on a display", props(1040, 760, -900, -700), QPoint(-900, -700)},
        {"on a display that was removed", props(1040, 760, 4000, 100), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowManager::placement(c.props, size, displays, pointer), c.expected) << c.name;
}

TEST(WindowManager, StartSizeIsRaisedToTheMinimum) {
    WindowFrame fresh;
    EXPECT_EQ(fresh.window.size(), QSize(1040, 760));
    WindowFrame small(props(800, 600, 10, 10));
    EXPECT_EQ(small.window.size(), QSize(900, 660));
    EXPECT_EQ(small.window.minimumSize(), QSize(900, 660));
    EXPECT_TRUE(small.window.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(WindowManager, MovingAndResizingStoreOnlyTheirOwnFields) {
    WindowFrame f(props(1000, 700, 30, 40));
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    f.state.notifier(windowSettingProvider).setValue(props(1000, 700, 30, 40));

    f.window.move(120, 130);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.stored().left == 120.0; }, 2000));
    EXPECT_EQ(f.stored(), props(1000, 700, 120, 130));

    f.window.resize(950, 680);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.stored().width == 950.0; }, 2000));
    EXPECT_EQ(f.stored(), props(950, 680, 120, 130));
}

// (Whether a close hides or exits is SystemAction::handleBackOrExit's rule, tested with the actions.)
TEST(WindowManager, HidingToTheTrayPausesRenderingAndMinimisesWithoutATray) {
    qvtest::FakeClock clock;
    WindowFrame f;
    f.window.show();
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.manager->hideToTray();
    EXPECT_FALSE(f.window.isVisible());
    clock.advance(Render::kPauseDelayMs);
    EXPECT_FALSE(f.render.active());

    f.manager->show();
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_TRUE(f.render.active());

    // Without a tray to bring it back, the window is minimised instead of hidden.
    f.tray = false;
    f.manager->hideToTray();
    EXPECT_TRUE(f.window.isVisible());
    EXPECT_TRUE(f.window.isMinimized());
    f.manager->show();
    EXPECT_FALSE(f.window.isMinimized());
    EXPECT_EQ(f.exits, 0);
}

TEST(WindowManager, MinimisingPausesRenderingAndAsksForASave) {
    qvtest::FakeClock clock;
    WindowFrame f;
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    EXPECT_FALSE(f.render.covered());
    f.manager->minimize();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.debouncedSaves == 1; }, 2000));
    EXPECT_TRUE(f.render.covered()); // out of sight at once
    clock.advance(Render::kPauseDelayMs - 1);
    EXPECT_TRUE(f.render.active()); // the pause comes 5 s after the window went out of sight
    clock.advance(1);
    EXPECT_FALSE(f.render.active());
    f.window.showNormal();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.render.active(); }, 2000));
    EXPECT_FALSE(f.render.covered());
}

// The X server's visibility reports: only one about the watched window counts, and only a wholly covered
// window is out of sight.
TEST(WindowSight, ReadsTheXServersVisibilityReportsOfItsWindow) {
    constexpr quint32 watched = 0x400007;
    struct Case {
        const char* name;
        uint8_t type;
        quint32 window;
        uint8_t state;
        std::optional<bool> covered;
    };
    const Case cases[] = {
        {"wholly covered", XCB_VISIBILITY_NOTIFY, watched, XCB_VISIBILITY_FULLY_OBSCURED, true},
        {"partly covered", XCB_VISIBILITY_NOTIFY, watched, XCB_VISIBILITY_PARTIALLY_OBSCURED, false},
        {"in sight", XCB_VISIBILITY_NOTIFY, watched, XCB_VISIBILITY_UNOBSCURED, false},
        {"sent by a client", XCB_VISIBILITY_NOTIFY | 0x80, watched, XCB_VISIBILITY_FULLY_OBSCURED, true},
        {"another window", XCB_VISIBILITY_NOTIFY, watched + 1, XCB_VISIBILITY_FULLY_OBSCURED, std::nullopt},
        {"another event", XCB_EXPOSE, watched, XCB_VISIBILITY_FULLY_OBSCURED, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xcb_visibility_notify_event_t e{};
        e.response_type = c.type;
        e.window = c.window;
        e.state = c.state;
        EXPECT_EQ(WindowSight::coveredBy(&e, watched), c.covered);
        EXPECT_EQ(WindowSight::coveredBy(&e, 0), std::nullopt); // no window watched yet
    }
}

// Hidden to the tray or minimised, once drawing has paused: never before, and again after each time out of
// sight; a window only covered by others keeps everything.
TEST(WindowManager, OutOfSightItDropsPagesAndWhatPaintingCachedOnceDrawingPauses) {
    qvtest::FakeClock clock;
    WindowFrame f;
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"hidden to the tray", [&] { f.manager->hide(); }},
        {"minimised", [&] { f.manager->minimize(); }},
    };
    int releases = 0;
    for (const auto& [name, goOut] : ways) {
        SCOPED_TRACE(name);
        f.manager->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
        ASSERT_TRUE(qvtest::waitUntil([&] { return f.render.active(); }, 2000));
        const QPixmapCache::Key key = QPixmapCache::insert(QPixmap(8, 8));
        QPixmap found;
        f.render.setCovered(true);
        clock.advance(Render::kPauseDelayMs);
        EXPECT_TRUE(QPixmapCache::find(key, &found));
        f.render.setCovered(false);

        goOut();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !f.window.isVisible() || f.window.isMinimized(); }, 2000));
        clock.advance(Render::kPauseDelayMs - 1);
        EXPECT_TRUE(QPixmapCache::find(key, &found));
        EXPECT_EQ(f.releases, releases);
        clock.advance(1);
        EXPECT_FALSE(f.render.active());
        EXPECT_FALSE(QPixmapCache::find(key, &found));
        EXPECT_EQ(f.releases, ++releases); // the pages out of view
        EXPECT_EQ(f.window.backingStore()->size(),
                  QSize(0, 0)); // not QSize(), which the display side reads as huge
    }
    // Shown again, the window's picture is painted at its size.
    f.manager->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.window.backingStore()->size() == f.window.size(); }, 2000));
}

// The first pause asked for decides when rendering stops; any resume cancels a pause still waiting, and a
// pause still waiting when its gate goes never runs.
TEST(Render, PausesFiveSecondsAfterTheFirstAskUnlessResumedMeanwhile) {
    qvtest::FakeClock clock;
    RenderGate gate;
    Render render(gate);
    QList<bool> changes;
    QObject::connect(&gate, &RenderGate::activeChanged, [&](bool active) { changes.append(active); });

    render.pause();
    clock.advance(3000);
    render.resume();
    clock.advance(10'000);
    EXPECT_TRUE(gate.active());
    EXPECT_TRUE(changes.isEmpty());

    render.pause();
    clock.advance(3000);
    render.pause();
    clock.advance(1999);
    EXPECT_TRUE(gate.active());
    clock.advance(1);
    EXPECT_FALSE(gate.active());
    render.pause(); // paused already: nothing more
    clock.advance(10'000);
    EXPECT_EQ(changes, QList<bool>({false}));

    // Active while paused draws at once and pauses again 5 s later.
    render.active();
    EXPECT_TRUE(gate.active());
    clock.advance(4999);
    EXPECT_TRUE(gate.active());
    clock.advance(1);
    EXPECT_FALSE(gate.active());
    EXPECT_EQ(changes, QList<bool>({false, true, false}));

    {
        RenderGate gone;
        Render(gone).pause();
    }
    clock.advance(10'000);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(WindowHeader, IconsFollowTheWindowAlsoWhenChangedOutside) {
    WindowFrame f;
    auto* header = new WindowHeader(f.ctx, *f.manager, &f.window);
    header->setGeometry(0, 0, 1040, WindowHeader::kHeaderHeight);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    auto* pin = header->findChild<CommonIconButton*>(QStringLiteral("headerPin"));
    auto* maximize = header->findChild<CommonIconButton*>(QStringLiteral("headerMaximize"));
    auto* close = header->findChild<CommonIconButton*>(QStringLiteral("headerClose"));
    ASSERT_TRUE(pin && maximize && close);
    EXPECT_EQ(header->sizeHint().height(), 40);

    // The buttons sit at the right end in the order pin, minimise, maximise, close.
    EXPECT_EQ(close->geometry().right(), 1040 - 5);
    EXPECT_LT(pin->x(), maximize->x());

    EXPECT_TRUE(pin->isGlyphOutlined());
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_TRUE(f.manager->isPinned());
    EXPECT_FALSE(pin->isGlyphOutlined());
    QTest::mouseClick(pin, Qt::LeftButton);
    EXPECT_FALSE(f.manager->isPinned());

    // The desktop maximises the window: the header shows the restore icon.
    EXPECT_EQ(maximize->glyph(), icons::glyph(icons::cropSquare));
    f.window.showMaximized();
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return maximize->glyph() == icons::glyph(icons::filterNone); }, 2000));
    EXPECT_EQ(maximize->iconPixelSize(), 20);
    QTest::mouseClick(maximize, Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !f.window.isMaximized(); }, 2000));
    EXPECT_EQ(maximize->glyph(), icons::glyph(icons::cropSquare));

    // A double click on the bar maximises.
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(100, 20));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.window.isMaximized(); }, 2000));

    // The close button asks; the application's close handler decides.
    int asked = 0;
    QObject::connect(header, &WindowHeader::closeRequested, [&asked] { ++asked; });
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.exits, 0);
}

// The window listens to the window-extension channel: the system's request to end exits, other calls do
// nothing, and the header's maximise and restore ask for square and rounded corners.
TEST(WindowManager, TheWindowExtensionChannelEndsTheClientAndGetsTheCornerPreference) {
    QList<QVariant> sent;
    MethodChannel::setNativeHandler(QString::fromLatin1(WindowExtManager::kChannel),
                                    [&sent](QString method, QVariant args) -> QCoro::Task<QVariant> {
                                        if (method == QLatin1String("setWindowCornerPreference"))
                                            sent << args;
                                        co_return QVariant();
                                    });
    {
        WindowFrame f;
        auto* header = new WindowHeader(f.ctx, *f.manager, &f.window);
        header->setGeometry(0, 0, 1040, WindowHeader::kHeaderHeight);
        f.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));

        QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(100, 20));
        ASSERT_TRUE(qvtest::waitUntil([&] { return sent.size() == 1; }, 2000));
        EXPECT_TRUE(f.window.isMaximized());
        EXPECT_EQ(sent.last().toMap(), (QVariantMap{{"round", false}}));
        QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(100, 20));
        ASSERT_TRUE(qvtest::waitUntil([&] { return sent.size() == 2; }, 2000));
        EXPECT_FALSE(f.window.isMaximized());
        EXPECT_EQ(sent.last().toMap(), (QVariantMap{{"round", true}}));

        WindowExtManager::instance().handleNativeCall(QStringLiteral("taskbarCreated"));
        EXPECT_EQ(f.exits, 0);
        WindowExtManager::instance().handleNativeCall(QStringLiteral("shouldTerminate"));
        EXPECT_EQ(f.exits, 1);
    }
    // Gone with the window: nobody is left to call.
    WindowExtManager::instance().handleNativeCall(QStringLiteral("shouldTerminate"));

    // This platform's native half takes the preference without an error.
    WindowManager::installWindowExtNativeHalf();
    EXPECT_NO_THROW(qvtest::run(WindowExtManager::instance().setWindowCornerPreference(true)));
    MethodChannel::setNativeHandler(QString::fromLatin1(WindowExtManager::kChannel), {});
}
