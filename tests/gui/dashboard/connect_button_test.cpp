#include "base/fixed_list.h"
#include "base/throttle.h"
#include "gui/service/gate_frame.h"
#include "models/error.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/start_requests.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_device.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "support/accessible_read.h"
#include "views/dashboard/connect_button.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/buttons.h"

#include <QPaintEvent>
#include <QTest>

#include <algorithm>

using namespace qv;

namespace {

// The connection port as the button sees it, over the connection's own wait of a start and its order of a
// wish (the wait, the transport at once, one call after the quiet time): what it was asked, and when a start
// was last refused.
struct FakeRoad final : ConnectionPort {
    QList<std::pair<bool, bool>> calls; // start, isInit
    std::function<void()> failStart;    // throws: the start fails on its way
    QStringList toldFailures;
    int transportChecks = 0;
    SetupServices setup;
    std::optional<qint64>& refusedAt = setup.ownGlobals.lastTunnelConflictAt;
    StateContainer& state;
    StartRequests starts;
    explicit FakeRoad(StateContainer& state)
        : state(state), starts(state, setup, [this](const QString& text) { toldFailures << text; }) {}
    ~FakeRoad() override { debouncer().cancel(FunctionTag::updateStatus); }
    void requestStatus(bool start) override {
        starts.request(start);
        if (start) ++transportChecks;
        const bool isInit = !state.read(initProvider);
        debouncer().call(
            FunctionTag::updateStatus, [this, start, isInit] { auto running = runWish(start, isInit); },
            SetupAction::kQuietMs);
    }
    QCoro::Task<void> runWish(bool start, bool isInit) {
        try {
            auto changing = updateStatus(start, isInit);
            co_await std::move(changing);
        } catch (...) {
            if (start) starts.startFailed(std::current_exception());
        }
    }
    QCoro::Task<void> updateStatus(bool start, bool isInit) override {
        calls.append({start, isInit});
        if (start && failStart) failStart();
        co_return;
    }
    void applyProfileDebounce() override {}
    QCoro::Task<void> applyProfile(bool, bool) override { co_return; }
    std::optional<qint64> startTime() const override { return std::nullopt; }
};

// The rectangles of the paint events a widget gets.
struct PaintedRects : QObject {
    explicit PaintedRects(QList<QRect>* into) : into(into) {}
    QList<QRect>* into;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) into->append(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
};

struct ButtonFrame : GateFrame {
    FakeRoad road{state};
    const QStringList& notices = host.messages;
    ConnectButton* button = nullptr;
    explicit ButtonFrame(bool withProfile = true, bool tipUnseen = false) {
        port->tipUnseen = tipUnseen;
        ViewPorts ports = ctx.ports();
        ports.connection = &road;
        ctx.setPorts(ports);
        if (withProfile) state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
        state.notifier(initProvider).setValue(true);
        button = new ConnectButton(ctx, &window);
        button->resize(320, button->sizeHint().height());
        window.show();
    }
    // What the face shows, as assistive technology reads it.
    qvtest::AccessibleRead seen() const { return qvtest::readAccessible(button); }
    QString label() const { return seen().name; }
    QStringList lines() const { return seen().lines(); }
    // The countdown's number while it runs, 0 otherwise.
    int countdown() const { return seen().value.toInt(); }
    bool countingDown() const { return !seen().value.isEmpty(); }
    bool started() const { return seen().state.checked; }
    // After the countdown, until the start or the wait's end.
    bool awaitingStart() const { return seen().state.busy && !countingDown(); }
    // The idle halo: the face moves while nothing is under way.
    bool breathing() const { return seen().state.animated && !seen().state.busy; }
    QRect face() const { return seen().rect; }
    ZentorraConnectTipBubble* tip() const { return button->findChild<ZentorraConnectTipBubble*>(); }
    bool tipShown() const { return !tip()->isHidden(); }
    // The disc's own colour, left of the centre column, once its change of look has run.
    QColor faceColor() const {
        const QRect area = face();
        return button->grab().toImage().pixelColor(area.center().x() - 60, area.center().y());
    }
    void click() { QTest::mouseClick(button, Qt::LeftButton, {}, face().center()); }
    // The connection as the setup action would leave it once it is up (the system proxy carries it).
    void connectionStarted() {
        state.notifier(networkSettingProvider).update([](NetworkProps n) {
            n.systemProxy = true;
            return n;
        });
        state.notifier(runTimeProvider).setValue(qint64(1));
    }
    void setImport(bool importing, bool failed) {
        state.notifier(zentorraSessionViewProvider).update([=](ZentorraSessionView v) {
            v.importing = importing;
            v.importFailed = failed;
            return v;
        });
    }
};

} // namespace

TEST(ConnectButton, TapsWithinTheQuietTimeMakeOneCallAndTheFirstWaitIsNotExtended) {
    ButtonFrame f;
    EXPECT_TRUE(f.breathing());
    EXPECT_EQ(f.label(), f.ctx.l10n().ztTurnOnZentorra());
    f.click();
    EXPECT_TRUE(f.countingDown());
    EXPECT_EQ(f.countdown(), 3);
    EXPECT_FALSE(f.breathing());
    EXPECT_EQ(f.label(), f.ctx.l10n().ztStarting());
    f.clock.advance(200);
    f.click();
    f.clock.advance(299);
    EXPECT_TRUE(f.road.calls.isEmpty());
    f.clock.advance(1);
    ASSERT_EQ(f.road.calls.size(), 1);
    EXPECT_EQ(f.road.calls[0], std::pair(true, false));
    EXPECT_EQ(f.countdown(), 3);
    f.clock.advance(300);
    EXPECT_EQ(f.countdown(), 2);
    f.clock.advance(1200);
    EXPECT_FALSE(f.countingDown());
    EXPECT_TRUE(f.awaitingStart());

    // A tap late in the first wait: its countdown is cut short 15 s after the first tap, with the notice.
    f.clock.advance(14000 - 200 - 1800);
    f.click();
    EXPECT_EQ(f.countdown(), 3);
    f.clock.advance(999);
    EXPECT_TRUE(f.countingDown());
    f.clock.advance(1);
    EXPECT_FALSE(f.countingDown());
    EXPECT_FALSE(f.awaitingStart());
    EXPECT_EQ(f.notices, QStringList{f.ctx.l10n().ztConnectTimeoutTryAnotherRoute()});
    f.clock.advance(20000);
    EXPECT_EQ(f.notices.size(), 1);
    EXPECT_EQ(f.road.calls.size(), 2);
}

// After its countdown the face keeps telling that the start runs, until the start comes up or ends: its wait
// timing out, or a failure on its way, which is told by its own friendly text and not as a time-out.
TEST(ConnectButton, TheFaceShowsTheStartUntilItEndsAndAFailureIsToldByItsCause) {
    ButtonFrame f;
    f.click();
    f.clock.advance(1800);
    EXPECT_FALSE(f.countingDown());
    EXPECT_TRUE(f.awaitingStart());
    EXPECT_EQ(f.label(), f.ctx.l10n().ztStarting());
    EXPECT_FALSE(f.breathing());
    f.clock.advance(15000 - 1801);
    EXPECT_EQ(f.label(), f.ctx.l10n().ztStarting());
    f.clock.advance(1);
    EXPECT_EQ(f.label(), f.ctx.l10n().ztTurnOnZentorra());
    EXPECT_TRUE(f.breathing());
    EXPECT_EQ(f.notices, QStringList{f.ctx.l10n().ztConnectTimeoutTryAnotherRoute()});

    // The helper service's start fails on the way: the wait ends then, with the failure's own text.
    const AppError cause(ErrorKind::timeout, QStringLiteral("the helper service did not start the core"));
    f.road.failStart = [cause] { throw cause; };
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.state.read(startWaitProvider), StartWait::failed);
    EXPECT_EQ(f.road.toldFailures,
              QStringList{GlobalServices::friendlyError(std::make_exception_ptr(cause))});
    EXPECT_EQ(f.road.toldFailures.last(), f.ctx.l10n().ztConnectTimeoutRetry());
    EXPECT_FALSE(f.countingDown());
    EXPECT_FALSE(f.awaitingStart());
    EXPECT_EQ(f.label(), f.ctx.l10n().ztTurnOnZentorra());
    f.clock.advance(20000);
    EXPECT_EQ(f.notices.size(), 1) << "no time-out is told after the failure";
}

TEST(ConnectButton, TimeoutStaysSilentAfterARecentRefusalDialog) {
    ButtonFrame f;
    f.click();
    f.road.refusedAt = f.clock.nowMillis() + 15000 - 19999;
    f.clock.advance(15000);
    EXPECT_TRUE(f.notices.isEmpty());
    EXPECT_FALSE(f.awaitingStart());
    f.click();
    f.road.refusedAt = f.clock.nowMillis() + 15000 - 20000;
    f.clock.advance(15000);
    EXPECT_EQ(f.notices.size(), 1);
}

// The wait belongs to the connection, the notice to the button: a wait that ends after the button went tells
// nobody, and a button made afterwards does not bring it up again.
TEST(ConnectButton, AWaitThatEndsWithoutTheButtonIsNoNewsToTheNextOne) {
    ButtonFrame f;
    f.click();
    delete f.button;
    f.clock.advance(15000);
    EXPECT_EQ(f.state.read(startWaitProvider), StartWait::timedOut);
    f.button = new ConnectButton(f.ctx, &f.window);
    f.clock.advance(1);
    EXPECT_TRUE(f.notices.isEmpty());
    // Idle: nothing under way, the call to connect on the face.
    EXPECT_FALSE(f.seen().state.busy);
    EXPECT_EQ(f.label(), f.ctx.l10n().ztTurnOnZentorra());
}

// A start tap has the connection choose its transport at once, before the debounced call; a stop tap does
// not.
TEST(ConnectButton, AStartTapAsksForATransportAtOnce) {
    ButtonFrame f;
    f.click();
    EXPECT_EQ(f.road.transportChecks, 1);
    EXPECT_TRUE(f.road.calls.isEmpty());
    f.clock.advance(300);
    f.connectionStarted();
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.road.calls.last(), std::pair(false, false));
    EXPECT_EQ(f.road.transportChecks, 1);
}

TEST(ConnectButton, StartDuringTheCountdownTurnsGreenAtOnceAndSilencesTheWait) {
    ButtonFrame f;
    f.state.notifier(initProvider).setValue(false);
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.road.calls.value(0), std::pair(true, true));
    f.connectionStarted();
    EXPECT_TRUE(f.started());
    EXPECT_EQ(f.label(), f.ctx.l10n().ztConnected());
    EXPECT_TRUE(f.countingDown());
    EXPECT_EQ(f.countdown(), 3);
    EXPECT_EQ(f.lines(), (QStringList{f.ctx.l10n().ztConnModeCompat(),
                                      f.ctx.l10n().ztTapToDisconnectWith(Traffic{}.speedText())}));
    EXPECT_TRUE(f.lines().value(1).contains(QStringLiteral("0B/s")));
    EXPECT_EQ(f.port->tipsSeen, 1);
    f.clock.advance(1200);
    EXPECT_EQ(f.port->tours, 1);
    f.clock.advance(15000);
    EXPECT_TRUE(f.notices.isEmpty());

    // Disconnect: no countdown, the face stays connected until the connection has stopped.
    f.click();
    EXPECT_FALSE(f.countingDown());
    EXPECT_TRUE(f.started());
    f.clock.advance(300);
    EXPECT_EQ(f.road.calls.last(), std::pair(false, true));
    f.state.notifier(runTimeProvider).setValue(std::nullopt);
    EXPECT_FALSE(f.started());
    EXPECT_TRUE(f.breathing());
}

// The steps of a breath (tenths of its 1.8 s) on which the halo draws, counted from the breath's start: every
// tenth of a second while the ring is bright, sparser as it fades, the next breath's start (18) on time.
const QList<int> kHaloFrameSteps{1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 18};

// The idle halo keeps breathing on the injected clock, never faster than ten frames a second and fewer as its
// ring fades: the same frames at the same times in every breath, nothing painted between two.
TEST(ConnectButton, TheIdleHaloDrawsFewerFramesAsItsRingFades) {
    ButtonFrame f;
    ASSERT_TRUE(f.breathing());
    QList<QRect> painted;
    PaintedRects paints(&painted);
    QCoreApplication::processEvents(); // what the window's showing painted
    f.button->installEventFilter(&paints);
    QList<int> widths;
    for (int breath = 0; breath < 2; ++breath) {
        for (int step = 1; step <= 18; ++step) {
            SCOPED_TRACE(testing::Message() << "breath " << breath << ", step " << step);
            painted.clear();
            f.clock.advance(99);
            QCoreApplication::processEvents();
            EXPECT_TRUE(painted.isEmpty());
            f.clock.advance(1);
            if (kHaloFrameSteps.contains(step)) {
                ASSERT_TRUE(qvtest::waitUntil([&] { return !painted.isEmpty(); }));
                widths << painted.last().width();
            } else {
                QCoreApplication::processEvents();
                EXPECT_TRUE(painted.isEmpty());
            }
        }
    }
    ASSERT_EQ(widths.size(), 2 * kHaloFrameSteps.size());
    EXPECT_EQ(widths.mid(0, kHaloFrameSteps.size()), widths.mid(kHaloFrameSteps.size()));
    EXPECT_TRUE(f.seen().state.animated);
}

// Each frame of the halo repaints the halo's own square, which grows through the breath, never the whole
// touch area, and never the settings button in its corner; the first frame of a breath also clears the last
// one's largest disk.
TEST(ConnectButton, AHaloFrameRepaintsOnlyTheHalosSquare) {
    ButtonFrame f;
    QList<QRect> painted;
    PaintedRects paints(&painted);
    QList<QRegion> regions;
    struct Regions : QObject {
        QList<QRegion>* into;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) into->append(static_cast<QPaintEvent*>(e)->region());
            return false;
        }
    } paintedRegions;
    paintedRegions.into = &regions;
    QList<QRect> settingsPainted;
    PaintedRects settingsPaints(&settingsPainted);
    QCoreApplication::processEvents();
    f.button->installEventFilter(&paints);
    f.button->installEventFilter(&paintedRegions);
    QWidget* settings = f.button->findChild<QWidget*>(QStringLiteral("connectSettings"));
    ASSERT_TRUE(settings && settings->isVisible());
    settings->installEventFilter(&settingsPaints);
    const QRect area = f.face();
    QList<int> widths;
    for (int i = 0, at = 0; i < kHaloFrameSteps.size(); at = kHaloFrameSteps[i++]) {
        painted.clear();
        f.clock.advance(100 * (kHaloFrameSteps[i] - at));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !painted.isEmpty(); }));
        const QRect r = painted.last();
        SCOPED_TRACE(i);
        EXPECT_TRUE(area.contains(r));
        EXPECT_EQ(r.center(), area.center());
        EXPECT_FALSE(regions.last().intersects(settings->geometry()));
        widths << r.width();
    }
    EXPECT_TRUE(settingsPainted.isEmpty());
    // The frames grow from a little more than the face; the next breath's first covers the last one's disk.
    EXPECT_LT(widths.first(), 160);
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end() - 1));
    EXPECT_EQ(widths.last(), widths[widths.size() - 2]);
    EXPECT_LT(widths[widths.size() - 2], area.width() + 1);
}

// The halo's picture is drawn around the face only and cleared when the breath starts again: a pixel that
// the largest disk tinted shows the background once the disk is small again.
TEST(ConnectButton, TheHaloTintsItsRingAndClearsItWhenTheBreathStartsAgain) {
    ButtonFrame f;
    f.clock.advance(1700); // the breath's last and largest frame is still shown
    const QPoint c = f.face().center();
    const auto at = [&](QPoint d) { return f.button->grab().toImage().pixelColor(c + d); };
    const QColor background = f.button->grab().toImage().pixelColor(f.face().topLeft());
    EXPECT_NE(at({90, 0}), background);         // on the ring
    EXPECT_EQ(at({0, -60}), QColor(Qt::white)); // the idle face covers the middle
    f.clock.advance(100);                       // the next breath's first frame
    EXPECT_EQ(at({90, 0}), background);
    f.clock.advance(100);
    EXPECT_NE(at({76, 0}), background); // the next disk shows beyond the face's border
}

// A frame painted in the rectangles around the settings button shows there what a whole paint shows, the
// face and the halo's ring alike.
TEST(ConnectButton, AHaloFramePaintedInPartsShowsWhatAWholePaintShows) {
    ButtonFrame f;
    f.clock.advance(1200); // the breath's frame 12, whose ring reaches the settings button's square
    const QRect area = f.face();
    const QRegion parts = QRegion(area).subtracted(
        f.button->findChild<QWidget*>(QStringLiteral("connectSettings"))->geometry());
    ASSERT_EQ(parts.rectCount(), 2);
    QImage whole(f.button->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    QImage split = whole;
    f.button->render(&whole, {}, QRegion(area), {});
    f.button->render(&split, {}, parts, {});
    int differing = 0, tinted = 0;
    for (const QRect& r : parts) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                differing += whole.pixel(x, y) != split.pixel(x, y);
                tinted += split.pixel(x, y) != qRgb(255, 255, 255);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(tinted, 5000); // the ring, the face's border and its symbol
}

TEST(ConnectButton, ModeLinesAndTheExcludedWifiFace) {
    ButtonFrame f;
    f.connectionStarted();
    // Green, dark enough for its white text, once the change of look has run.
    EXPECT_TRUE(qvtest::waitUntil([&] {
        const QColor c = f.faceColor();
        return c.green() > c.red() + 60 && contrastRatio(Qt::white, c) >= kTextContrast;
    })) << f.faceColor().name().toStdString();
    f.state.notifier(realTunEnableProvider).setValue(true);
    EXPECT_EQ(f.lines().value(0), f.ctx.l10n().ztConnModeBoth());
    f.state.notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    EXPECT_EQ(f.lines().value(0), f.ctx.l10n().ztConnModeEnhanced());

    f.state.notifier(excludeSSIDsProvider).setValue({QStringLiteral("Office")});
    f.state.notifier(currentSSIDProvider).setValue(QStringLiteral("Office"));
    EXPECT_EQ(f.label(), f.ctx.l10n().ztAccelerationSkipped());
    // No mode line: the status line alone.
    EXPECT_EQ(f.lines(), QStringList{f.ctx.l10n().ztNetworkSkippedDirect()});
    // Amber, dark enough for its white text.
    EXPECT_TRUE(qvtest::waitUntil([&] {
        const QColor c = f.faceColor();
        return c.red() > c.blue() + 100 && contrastRatio(Qt::white, c) >= kTextContrast;
    })) << f.faceColor().name().toStdString();
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.road.calls.last().first, false);
}

TEST(ConnectButton, WithoutProfilesATapImportsOrOnboardsAndNeverConnects) {
    ButtonFrame f(false);
    EXPECT_EQ(f.label(), f.ctx.l10n().ztTapToActivate());
    f.click();
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 1; }));
    EXPECT_EQ(f.port->imports, 0);
    f.overlay->closeAll();
    f.setImport(false, true);
    f.click();
    EXPECT_EQ(f.port->imports, 1);
    EXPECT_EQ(f.label(), f.ctx.l10n().ztLoadFailedTapRetry());
    EXPECT_FALSE(f.breathing());
    f.setImport(true, true);
    f.click();
    EXPECT_EQ(f.port->imports, 1);
    EXPECT_EQ(f.label(), f.ctx.l10n().ztLoadingSubscription());
    f.clock.advance(20000);
    EXPECT_TRUE(f.road.calls.isEmpty());
    EXPECT_FALSE(f.countingDown());
}

TEST(ConnectButton, CreatedWhileConnectedShowsConnectedAndRemovalEndsItsTimers) {
    GateFrame f;
    f.state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
    f.state.notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = true;
        return n;
    });
    f.state.notifier(runTimeProvider).setValue(qint64(5));
    auto* button = new ConnectButton(f.ctx, &f.window);
    EXPECT_EQ(qvtest::readAccessible(button).name, f.ctx.l10n().ztConnected());
    EXPECT_EQ(f.port->tipsSeen, 1);
    f.state.notifier(runTimeProvider).setValue(std::nullopt);
    button->tap();
    delete button;
    f.clock.advance(20000);
    EXPECT_EQ(f.port->tours, 0);
    EXPECT_TRUE(f.host.messages.isEmpty());
}

// The still face is drawn from a picture between changes; a change of look draws the new face, not the old
// one.
TEST(ConnectButton, ThePulsingFaceShowsTheCurrentLook) {
    ButtonFrame f;
    auto inside = [&f] {
        const QRect area = f.face();
        // Left of the centre column, inside the ring: the disc's own colour.
        const QImage shot = f.button->grab().toImage();
        return shot.pixelColor(area.center().x() - 60, area.center().y());
    };
    const QColor idle(Qt::white); // the idle face in the light scheme
    EXPECT_EQ(inside(), idle);
    EXPECT_EQ(inside(), idle); // drawn again from the picture
    f.connectionStarted();
    QTRY_COMPARE(inside(), QColor(0xFF22C55E));
}

// The first-run tip lies above the face while unseen, with a profile, neither connected nor starting;
// "Got it" or the first start ends it for good. Its room stays: the face keeps its place. The face is the
// tour's first place.
TEST(ConnectButton, TheFirstRunTipShowsUntilGotItOrAStart) {
    ButtonFrame f(true, true);
    ASSERT_TRUE(f.tipShown());
    ZentorraConnectTipBubble* tip = f.tip();
    EXPECT_TRUE(tip->isVisible());
    const QRect face = f.face();
    EXPECT_EQ(tip->geometry().bottom() + 1 + 10, face.top());
    EXPECT_EQ(tip->geometry().left(), 16);
    const int height = f.button->sizeHint().height();
    EXPECT_EQ(height, 8 + tip->height() + 10 + 188 + 20);
    EXPECT_EQ(zentorraTourConnectKey().rectIn(f.button), QRectF(face));

    // The start hides it for the moment, its countdown and what follows; it is back when the start ends
    // without coming up.
    f.click();
    EXPECT_FALSE(f.tipShown());
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(f.face(), face);
    f.clock.advance(1800);
    EXPECT_FALSE(f.tipShown());
    f.clock.advance(15000 - 1800);
    EXPECT_TRUE(f.tipShown());
    EXPECT_EQ(f.port->tipsSeen, 0);

    QTest::mouseClick(tip->gotIt(), Qt::LeftButton);
    EXPECT_FALSE(f.tipShown());
    EXPECT_EQ(f.port->tipsSeen, 1);
    EXPECT_EQ(f.face(), face);
    EXPECT_EQ(f.button->sizeHint().height(), height);
    EXPECT_EQ(zentorraTourConnectKey().rectIn(f.button), QRectF(face));

    // The first start ends it too.
    ButtonFrame started(true, true);
    ASSERT_TRUE(started.tipShown());
    started.connectionStarted();
    EXPECT_FALSE(started.tipShown());
    EXPECT_EQ(started.port->tipsSeen, 1);

    // Never without a profile, nor once seen; a button made once it was seen has no room for it.
    for (const auto& [profile, unseen] : {std::pair(false, true), std::pair(true, false)}) {
        ButtonFrame g(profile, unseen);
        EXPECT_FALSE(g.tipShown()) << profile << unseen;
        EXPECT_EQ(g.face().top() == 8, !unseen) << profile << unseen;
    }
}
