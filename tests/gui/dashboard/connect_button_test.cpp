#include "base/fixed_list.h"
#include "gui/gate/gate_frame.h"
#include "providers/config/config_state.h"
#include "providers/setup/app_state_connection.h"
#include "providers/setup/connection_port.h"
#include "providers/setup/connection_state.h"
#include "providers/setup/start_requests.h"
#include "providers/shell/app_state_device.h"
#include "providers/shell/app_state_shell.h"
#include "views/dashboard/connect_button.h"
#include "views/hints/zentorra_tour.h"
#include "widgets/buttons.h"

#include <QPaintEvent>
#include <QTest>

#include <algorithm>

using namespace qv;

namespace {

// The connection port as the button sees it, over the connection's own order of a wish: what it was asked,
// and when a start was last refused.
struct FakeRoad final : ConnectionPort {
    QList<std::pair<bool, bool>> calls; // start, isInit
    std::optional<qint64> refusedAt;
    int transportChecks = 0;
    StartRequests starts;
    explicit FakeRoad(StateContainer& state)
        : starts(state, {[this] { ++transportChecks; },
                         [this](bool start, bool isInit) { return updateStatus(start, isInit); },
                         [this] { return refusedAt; }}) {}
    void requestStatus(bool start) override { starts.request(start); }
    QCoro::Task<void> updateStatus(bool start, bool isInit) override {
        calls.append({start, isInit});
        co_return;
    }
    void applyProfileDebounce() override {}
    QCoro::Task<void> applyProfile(bool, bool) override { co_return; }
    std::optional<qint64> startTime() const override { return std::nullopt; }
};

struct ButtonFrame : GateFrame {
    FakeRoad road{state};
    const QStringList& notices = host.messages;
    ConnectButton* button = nullptr;
    explicit ButtonFrame(bool withProfile = true, bool tipUnseen = false) {
        port->tipUnseen = tipUnseen;
        ctx.setPorts({&road});
        port->install(ctx);
        if (withProfile) state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
        state.notifier(initProvider).setValue(true);
        button = new ConnectButton(ctx, &window);
        button->resize(320, button->sizeHint().height());
        window.show();
    }
    void click() { QTest::mouseClick(button, Qt::LeftButton, {}, button->touchArea().center()); }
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
    EXPECT_TRUE(f.button->pulsing());
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztTurnOnZentorra());
    f.click();
    EXPECT_TRUE(f.button->countingDown());
    EXPECT_EQ(f.button->countdown(), 3);
    EXPECT_FALSE(f.button->pulsing());
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztStarting());
    f.clock.advance(200);
    f.click();
    f.clock.advance(299);
    EXPECT_TRUE(f.road.calls.isEmpty());
    f.clock.advance(1);
    ASSERT_EQ(f.road.calls.size(), 1);
    EXPECT_EQ(f.road.calls[0], std::pair(true, false));
    EXPECT_EQ(f.button->countdown(), 3);
    f.clock.advance(300);
    EXPECT_EQ(f.button->countdown(), 2);
    f.clock.advance(1200);
    EXPECT_FALSE(f.button->countingDown());
    EXPECT_TRUE(f.button->awaitingStart());

    // A tap late in the first wait: its countdown is cut short 15 s after the first tap, with the notice.
    f.clock.advance(14000 - 200 - 1800);
    f.click();
    EXPECT_EQ(f.button->countdown(), 3);
    f.clock.advance(999);
    EXPECT_TRUE(f.button->countingDown());
    f.clock.advance(1);
    EXPECT_FALSE(f.button->countingDown());
    EXPECT_FALSE(f.button->awaitingStart());
    EXPECT_EQ(f.notices, QStringList{f.ctx.l10n().ztConnectTimeoutTryAnotherRoute()});
    f.clock.advance(20000);
    EXPECT_EQ(f.notices.size(), 1);
    EXPECT_EQ(f.road.calls.size(), 2);
}

TEST(ConnectButton, TimeoutStaysSilentAfterARecentRefusalDialog) {
    ButtonFrame f;
    f.click();
    f.road.refusedAt = f.clock.nowMillis() + 15000 - 19999;
    f.clock.advance(15000);
    EXPECT_TRUE(f.notices.isEmpty());
    EXPECT_FALSE(f.button->awaitingStart());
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
    EXPECT_FALSE(f.button->awaitingStart());
    EXPECT_TRUE(f.button->pulsing());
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
    EXPECT_TRUE(f.button->isStart());
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztConnected());
    EXPECT_TRUE(f.button->countingDown());
    EXPECT_EQ(f.button->countdown(), 3);
    EXPECT_EQ(f.button->modeLine(), f.ctx.l10n().ztConnModeCompat());
    EXPECT_EQ(f.button->statusLine(), f.ctx.l10n().ztTapToDisconnectWith(Traffic{}.speedText()));
    EXPECT_TRUE(f.button->statusLine().contains(QStringLiteral("0B/s")));
    EXPECT_EQ(f.port->tipsSeen, 1);
    f.clock.advance(1200);
    EXPECT_EQ(f.port->tours, 1);
    f.clock.advance(15000);
    EXPECT_TRUE(f.notices.isEmpty());

    // Disconnect: no countdown, the face stays connected until the connection has stopped.
    f.click();
    EXPECT_FALSE(f.button->countingDown());
    EXPECT_TRUE(f.button->isStart());
    f.clock.advance(300);
    EXPECT_EQ(f.road.calls.last(), std::pair(false, true));
    f.state.notifier(runTimeProvider).setValue(std::nullopt);
    EXPECT_FALSE(f.button->isStart());
    EXPECT_TRUE(f.button->pulsing());
}

// The idle halo keeps breathing, on the injected clock and in ten frames a second rather than at the
// display's rate: a 1.8 s breath is 18 frames, then the next begins.
TEST(ConnectButton, TheIdleHaloBreathesInTenFramesASecond) {
    ButtonFrame f;
    ASSERT_TRUE(f.button->pulsing());
    ASSERT_TRUE(f.button->ticking());
    QList<int> frames;
    for (int i = 0; i < 19; ++i) {
        frames << f.button->haloFrame();
        f.clock.advance(99);
        EXPECT_EQ(f.button->haloFrame(), frames.last()); // nothing between two frames
        f.clock.advance(1);
    }
    QList<int> breath;
    for (int i = 0; i < 18; ++i)
        breath << i;
    EXPECT_EQ(frames.mid(0, 18), breath);
    EXPECT_EQ(frames.last(), 0);
}

// Each frame of the halo repaints the halo's own square, which grows through the breath, never the whole
// touch area; the first frame of a breath also clears the last one's largest disk.
TEST(ConnectButton, AHaloFrameRepaintsOnlyTheHalosSquare) {
    ButtonFrame f;
    QList<QRect> painted;
    struct Paints : QObject {
        QList<QRect>* into;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) into->append(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } paints;
    paints.into = &painted;
    QTest::qWait(0);
    f.button->installEventFilter(&paints);
    const QRect area = f.button->touchArea();
    QList<int> widths;
    for (int i = 0; i < 18; ++i) {
        painted.clear();
        f.clock.advance(100);
        ASSERT_TRUE(qvtest::waitUntil([&] { return !painted.isEmpty(); }));
        const QRect r = painted.last();
        SCOPED_TRACE(f.button->haloFrame());
        EXPECT_TRUE(area.contains(r));
        EXPECT_EQ(r.center(), area.center());
        widths << r.width();
    }
    // Frames 1 to 17 grow from a little more than the face; frame 0 covers frame 17's disk.
    EXPECT_LT(widths.first(), 160);
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end() - 1));
    EXPECT_EQ(widths.last(), widths[widths.size() - 2]);
    EXPECT_LT(widths[16], area.width() + 1);
}

// The halo's picture is drawn around the face only and cleared when the breath starts again: a pixel that
// the largest disk tinted shows the background once the disk is small again.
TEST(ConnectButton, TheHaloTintsItsRingAndClearsItWhenTheBreathStartsAgain) {
    ButtonFrame f;
    while (f.button->haloFrame() != 17)
        f.clock.advance(100);
    const QPoint c = f.button->touchArea().center();
    const auto at = [&](QPoint d) { return f.button->grab().toImage().pixelColor(c + d); };
    const QColor background = f.button->grab().toImage().pixelColor(f.button->touchArea().topLeft());
    EXPECT_NE(at({90, 0}), background);             // on the ring
    EXPECT_EQ(at({0, -60}), f.button->faceColor()); // the face covers the middle
    f.clock.advance(100);
    ASSERT_EQ(f.button->haloFrame(), 0);
    EXPECT_EQ(at({90, 0}), background);
    f.clock.advance(100);
    EXPECT_NE(at({76, 0}), background); // the next disk shows beyond the face's border
}

TEST(ConnectButton, ModeLinesAndTheExcludedWifiFace) {
    ButtonFrame f;
    f.connectionStarted();
    // Green, dark enough for its white text.
    EXPECT_GT(f.button->faceColor().green(), f.button->faceColor().red() + 60);
    EXPECT_GE(contrastRatio(Qt::white, f.button->faceColor()), kTextContrast);
    f.state.notifier(realTunEnableProvider).setValue(true);
    EXPECT_EQ(f.button->modeLine(), f.ctx.l10n().ztConnModeBoth());
    f.state.notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    EXPECT_EQ(f.button->modeLine(), f.ctx.l10n().ztConnModeEnhanced());

    f.state.notifier(excludeSSIDsProvider).setValue({QStringLiteral("Office")});
    f.state.notifier(currentSSIDProvider).setValue(QStringLiteral("Office"));
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztAccelerationSkipped());
    EXPECT_TRUE(f.button->modeLine().isEmpty());
    EXPECT_EQ(f.button->statusLine(), f.ctx.l10n().ztNetworkSkippedDirect());
    // Amber, dark enough for its white text.
    EXPECT_GT(f.button->faceColor().red(), f.button->faceColor().blue() + 100);
    EXPECT_GE(contrastRatio(Qt::white, f.button->faceColor()), kTextContrast);
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.road.calls.last().first, false);
}

TEST(ConnectButton, WithoutProfilesATapImportsOrOnboardsAndNeverConnects) {
    ButtonFrame f(false);
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztTapToActivate());
    f.click();
    EXPECT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 1; }));
    EXPECT_EQ(f.port->imports, 0);
    f.overlay->closeAll();
    f.setImport(false, true);
    f.click();
    EXPECT_EQ(f.port->imports, 1);
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztLoadFailedTapRetry());
    EXPECT_FALSE(f.button->pulsing());
    f.setImport(true, true);
    f.click();
    EXPECT_EQ(f.port->imports, 1);
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztLoadingSubscription());
    f.clock.advance(20000);
    EXPECT_TRUE(f.road.calls.isEmpty());
    EXPECT_FALSE(f.button->countingDown());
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
    EXPECT_EQ(button->label(), f.ctx.l10n().ztConnected());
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
        const QRect area = f.button->touchArea();
        // Left of the centre column, inside the ring: the disc's own colour.
        const QImage shot = f.button->grab().toImage();
        return shot.pixelColor(area.center().x() - 60, area.center().y());
    };
    const QColor idle = f.button->faceColor();
    EXPECT_EQ(inside(), idle);
    EXPECT_EQ(inside(), idle); // drawn again from the picture
    f.connectionStarted();
    QTRY_COMPARE(inside(), QColor(0xFF22C55E));
}

// The first-run tip lies above the face while unseen, with a profile, neither connected nor counting down;
// "Got it" or the first start ends it for good. The face is the tour's first place.
TEST(ConnectButton, TheFirstRunTipShowsUntilGotItOrAStart) {
    ButtonFrame f(true, true);
    ASSERT_TRUE(f.button->tipShown());
    ZentorraConnectTipBubble* tip = f.button->tipBubble();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->geometry().bottom() + 1 + 10, f.button->touchArea().top());
    EXPECT_EQ(tip->geometry().left(), 16);
    EXPECT_EQ(f.button->sizeHint().height(), 8 + tip->height() + 10 + 188 + 20);
    EXPECT_EQ(zentorraTourConnectKey().rectIn(f.button), QRectF(f.button->touchArea()));

    // The countdown hides it for the moment; it is back when the countdown ends before a start.
    f.click();
    EXPECT_FALSE(f.button->tipShown());
    EXPECT_FALSE(tip->isVisible());
    f.clock.advance(1800);
    EXPECT_TRUE(f.button->tipShown());
    EXPECT_EQ(f.port->tipsSeen, 0);

    QTest::mouseClick(tip->gotIt(), Qt::LeftButton);
    EXPECT_FALSE(f.button->tipShown());
    EXPECT_EQ(f.port->tipsSeen, 1);
    EXPECT_EQ(f.button->touchArea().top(), 8);
    EXPECT_EQ(zentorraTourConnectKey().rectIn(f.button), QRectF(f.button->touchArea()));

    // The first start ends it too.
    ButtonFrame started(true, true);
    ASSERT_TRUE(started.button->tipShown());
    started.connectionStarted();
    EXPECT_FALSE(started.button->tipShown());
    EXPECT_EQ(started.port->tipsSeen, 1);

    // Never without a profile, nor once seen.
    for (const auto& [profile, unseen] : {std::pair(false, true), std::pair(true, false)}) {
        ButtonFrame g(profile, unseen);
        EXPECT_FALSE(g.button->tipShown()) << profile << unseen;
        EXPECT_EQ(g.button->touchArea().top(), 8);
    }
}
