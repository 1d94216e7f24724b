// Sign-out while connected on the system proxy because TUN was refused: with no profile of one's own left the
// connection stops and nothing asks for TUN again; with one left the connection goes on with it, and the
// session's refusal still holds.

#include "database/storage_notifiers.h"
#include "gui/road/road_fixture.h"
#include "gui/startup/client_support.h"
#include "providers/setup/setup_services.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "support/stand_in_service.h"
#include "support/test_support.h"
#include "widgets/overlay_host.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The machine as the client's connection sees it, but for the elevation prompt, which the user refuses each
// time it comes up (the prompt is the desktop's, not the client's).
class RefusedElevation final : public SetupSystem {
public:
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override {
        return real->detectThirdPartyTunnel();
    }
    QCoro::Task<QStringList> listOtherProxyProcesses() override { return real->listOtherProxyProcesses(); }
    QCoro::Task<bool> verifyDesktopTunTransport() override { return real->verifyDesktopTunTransport(); }
    QCoro::Task<DesktopProxyCheck> checkDesktopSystemProxy(int mixedPort) override {
        return real->checkDesktopSystemProxy(mixedPort);
    }
    QCoro::Task<AuthorizeCode> authorizeCore() override {
        ++prompts;
        co_return AuthorizeCode::error;
    }

    SetupSystem* real = nullptr;
    int prompts = 0;
};

// How many of the notices shown so far say that TUN was refused (and what carries the traffic instead).
qsizetype tunRefusalNotices(const Road& road, const AppLocalizations& l) {
    QString refused = l.ztTunNotAuthorized(); // its closing stop goes where it is joined to more
    while (!refused.isEmpty() && refused.back().isPunct())
        refused.chop(1);
    qsizetype n = 0;
    for (const QString& notice : road.notices())
        n += notice.contains(refused) ? 1 : 0;
    return n;
}

// Signed in and connected on the system proxy after TUN was refused, with an own profile or not; then signed
// out from the account page.
void signOutTunRoad(bool ownProfile) {
    RefusedElevation elevation; // outlives the client
    Road road;
    ASSERT_TRUE(road.startService()) << road.service().error().toStdString();
    std::optional<Profile> own;
    if (ownProfile) own = road.home.storeProfile("proxies: []\nrules:\n  - MATCH,DIRECT\n");
    Config config = systemProxyRoadConfig(freePort());
    config.networkProps.systemProxy = false;
    config.patchClashConfig.tun.enable = true;
    ASSERT_TRUE(road.startClient(config));
    StateContainer& state = road.state();
    MainWindow& window = road.window();
    const AppLocalizations& l = road.l10n();
    const std::shared_ptr<SetupServices> setup = state.read(setupServicesProvider);
    ASSERT_TRUE(setup && setup->system);
    elevation.real = setup->system;
    setup->system = &elevation;
    ASSERT_TRUE(road.signIn());

    QWidget* connect = waitShown<QWidget>(window, QStringLiteral("connectButton"));
    ASSERT_TRUE(connect);
    QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return elevation.prompts == 1 && state.read(isStartProvider) && road.systemProxy.started; },
        15000))
        << "the system proxy does not carry the traffic after the refusal";
    ASSERT_TRUE(qvtest::waitUntil([&] { return startSettled(road.setupActions()); }, 15000));
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return tunRefusalNotices(road, l) == 1; }, 15000)); // after those before
    road.context().overlay()->closeAll(); // the offer to authorise again (and the first tour) declined

    ASSERT_TRUE(road.signOutFromAccount());
    EXPECT_TRUE(qvtest::waitUntil(
        [&] {
            for (const Profile& p : state.read(profilesProvider))
                if (isZentorraProfile(p)) return false;
            return true;
        },
        10000));
    if (ownProfile) {
        // The connection goes on with the profile left.
        EXPECT_TRUE(qvtest::waitUntil(
            [&] { return state.read(currentProfileIdProvider) == std::optional<qint64>(own->id.value()); },
            10000));
        EXPECT_TRUE(qvtest::waitUntil([&] { return startSettled(road.setupActions()); }, 15000));
        EXPECT_TRUE(state.read(isStartProvider));
        EXPECT_TRUE(road.systemProxy.started.has_value());
    } else {
        // Nothing left to connect with: the connection stops, and the desktop's proxy goes with it.
        EXPECT_TRUE(qvtest::waitUntil(
            [&] { return !state.read(runTimeProvider).has_value() && !road.systemProxy.started; }, 10000));
        EXPECT_FALSE(state.read(currentProfileIdProvider).has_value());
    }
    // Nothing asks for TUN again, and nothing says again that the system proxy carries the traffic.
    EXPECT_FALSE(
        qvtest::waitUntil([&] { return elevation.prompts > 1 || tunRefusalNotices(road, l) > 1; }, 3000))
        << elevation.prompts << " prompts";
    EXPECT_EQ(elevation.prompts, 1);
    EXPECT_EQ(tunRefusalNotices(road, l), 1);
}

} // namespace

TEST(SignOutTunRoad, WithNoProfileLeftTheConnectionStopsAndNothingAsksForTun) {
    signOutTunRoad(false);
}

TEST(SignOutTunRoad, WithAProfileOfOnesOwnTheConnectionGoesOnWithoutASecondPrompt) {
    signOutTunRoad(true);
}
