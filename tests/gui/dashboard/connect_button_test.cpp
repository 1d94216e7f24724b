#include "common/fixed_list.h"
#include "dashboard_frame.h"
#include "providers/config_state.h"
#include "providers/connection_state.h"
#include "views/dashboard/connect_button.h"

#include <QTest>

using namespace qv;

namespace {

struct FakeActions : ConnectActions {
    QList<std::pair<bool, bool>> calls; // start, isInit
    QStringList notices;
    std::optional<qint64> refusedAt;
    bool isImporting = false, isFailed = false;
    int imports = 0, onboardings = 0, tipsSeen = 0, tours = 0;
    void updateStatus(bool start, bool isInit) override { calls.append({start, isInit}); }
    std::optional<qint64> lastRefusalDialogAt() const override { return refusedAt; }
    void showNotice(const QString& text) override { notices.append(text); }
    bool importing() const override { return isImporting; }
    bool importFailed() const override { return isFailed; }
    void importSubscription() override { ++imports; }
    void showOnboarding() override { ++onboardings; }
    void markTipSeen() override { ++tipsSeen; }
    void maybeStartTour() override { ++tours; }
};

struct ButtonFrame : DashFrame {
    std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
    ConnectButton* button = nullptr;
    explicit ButtonFrame(bool withProfile = true) {
        if (withProfile) state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
        state.notifier(initProvider).setValue(true);
        button = new ConnectButton(ctx, actions, &window);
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
    EXPECT_TRUE(f.actions->calls.isEmpty());
    f.clock.advance(1);
    ASSERT_EQ(f.actions->calls.size(), 1);
    EXPECT_EQ(f.actions->calls[0], std::pair(true, false));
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
    EXPECT_EQ(f.actions->notices, QStringList{f.ctx.l10n().ztConnectTimeoutTryAnotherRoute()});
    f.clock.advance(20000);
    EXPECT_EQ(f.actions->notices.size(), 1);
    EXPECT_EQ(f.actions->calls.size(), 2);
}

TEST(ConnectButton, TimeoutStaysSilentAfterARecentRefusalDialog) {
    ButtonFrame f;
    f.click();
    f.actions->refusedAt = f.clock.nowMillis() + 15000 - 19999;
    f.clock.advance(15000);
    EXPECT_TRUE(f.actions->notices.isEmpty());
    EXPECT_FALSE(f.button->awaitingStart());
    f.click();
    f.actions->refusedAt = f.clock.nowMillis() + 15000 - 20000;
    f.clock.advance(15000);
    EXPECT_EQ(f.actions->notices.size(), 1);
}

TEST(ConnectButton, ConnectWithNeitherWayChosenTurnsTunOnFirst) {
    ButtonFrame f;
    ASSERT_FALSE(f.state.read(patchClashConfigProvider).tun.enable);
    f.click();
    EXPECT_TRUE(f.state.read(patchClashConfigProvider).tun.enable);
    EXPECT_TRUE(f.actions->calls.isEmpty());

    ButtonFrame g;
    g.state.notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = true;
        return n;
    });
    g.click();
    EXPECT_FALSE(g.state.read(patchClashConfigProvider).tun.enable);
}

TEST(ConnectButton, StartDuringTheCountdownTurnsGreenAtOnceAndSilencesTheWait) {
    ButtonFrame f;
    f.state.notifier(initProvider).setValue(false);
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.actions->calls.value(0), std::pair(true, true));
    f.connectionStarted();
    EXPECT_TRUE(f.button->isStart());
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztConnected());
    EXPECT_TRUE(f.button->countingDown());
    EXPECT_EQ(f.button->countdown(), 3);
    EXPECT_EQ(f.button->modeLine(), f.ctx.l10n().ztConnModeCompat());
    EXPECT_EQ(f.button->statusLine(), f.ctx.l10n().ztTapToDisconnectWith(Traffic{}.speedText()));
    EXPECT_TRUE(f.button->statusLine().contains(QStringLiteral("0B/s")));
    EXPECT_EQ(f.actions->tipsSeen, 1);
    f.clock.advance(1200);
    EXPECT_EQ(f.actions->tours, 1);
    f.clock.advance(15000);
    EXPECT_TRUE(f.actions->notices.isEmpty());

    // Disconnect: no countdown, the face stays connected until the connection has stopped.
    f.click();
    EXPECT_FALSE(f.button->countingDown());
    EXPECT_TRUE(f.button->isStart());
    f.clock.advance(300);
    EXPECT_EQ(f.actions->calls.last(), std::pair(false, true));
    f.state.notifier(runTimeProvider).setValue(std::nullopt);
    EXPECT_FALSE(f.button->isStart());
    EXPECT_TRUE(f.button->pulsing());
}

TEST(ConnectButton, ModeLinesAndTheExcludedWifiFace) {
    ButtonFrame f;
    f.connectionStarted();
    EXPECT_EQ(f.button->faceColor(), QColor(0xFF22C55E));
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
    EXPECT_EQ(f.button->faceColor(), QColor(0xFFF59E0B));
    f.click();
    f.clock.advance(300);
    EXPECT_EQ(f.actions->calls.last().first, false);
}

TEST(ConnectButton, WithoutProfilesATapImportsOrOnboardsAndNeverConnects) {
    ButtonFrame f(false);
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztTapToActivate());
    f.click();
    EXPECT_EQ(f.actions->onboardings, 1);
    f.actions->isFailed = true;
    f.click();
    EXPECT_EQ(f.actions->imports, 1);
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztLoadFailedTapRetry());
    EXPECT_FALSE(f.button->pulsing());
    f.actions->isImporting = true;
    f.click();
    EXPECT_EQ(f.actions->imports, 1);
    EXPECT_EQ(f.button->label(), f.ctx.l10n().ztLoadingSubscription());
    f.clock.advance(20000);
    EXPECT_TRUE(f.actions->calls.isEmpty());
    EXPECT_FALSE(f.button->countingDown());
}

TEST(ConnectButton, CreatedWhileConnectedShowsConnectedAndRemovalEndsItsTimers) {
    DashFrame f;
    f.state.notifier(profilesProvider).setValue({Profile::normal(QStringLiteral("Home"))});
    f.state.notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = true;
        return n;
    });
    f.state.notifier(runTimeProvider).setValue(qint64(5));
    auto actions = std::make_shared<FakeActions>();
    auto* button = new ConnectButton(f.ctx, actions, &f.window);
    EXPECT_EQ(button->label(), f.ctx.l10n().ztConnected());
    EXPECT_EQ(actions->tipsSeen, 1);
    f.state.notifier(runTimeProvider).setValue(std::nullopt);
    button->tap();
    delete button;
    f.clock.advance(20000);
    EXPECT_EQ(actions->tours, 0);
    EXPECT_TRUE(actions->notices.isEmpty());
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
