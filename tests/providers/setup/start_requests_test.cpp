// The order in which the connection runs a start or stop the user asks for, through the real connection
// port and setup action: the transport at once, one debounced status change, and the wait for the start.

#include "base/completion.h"
#include "l10n/app_localizations.h"
#include "models/error.h"
#include "providers/action_fakes.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/setup/setup_services.h"
#include "providers/setup/start_requests.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/global_services.h"
#include "support/answering_host.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The machine around the client: another program's tunnel is reported when the test answers.
struct WaitingSystem final : SetupSystem {
    int detections = 0;
    Completion<std::optional<QString>> owner;
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override {
        ++detections;
        const Completion<std::optional<QString>> waiting = owner;
        co_return co_await waiting;
    }
    QCoro::Task<QStringList> listOtherProxyProcesses() override { co_return QStringList(); }
    QCoro::Task<bool> verifyDesktopTunTransport() override { co_return true; }
    QCoro::Task<DesktopProxyCheck> checkDesktopSystemProxy(int) override {
        co_return DesktopProxyCheck::inEffect;
    }
    QCoro::Task<AuthorizeCode> authorizeCore() override { co_return AuthorizeCode::none; }
};

struct StartFrame {
    qvtest::FakeClock clock;
    qvtest::ActionHome h;
    WaitingSystem system;
    qvtest::AnsweringHost host;
    std::shared_ptr<SetupServices> setup = std::make_shared<SetupServices>();
    SetupActions actions{*h.container, *h.services, *setup};
    ClientConnectionPort ports{actions};
    StartFrame() {
        setup->system = &system;
        h.container->notifier(setupServicesProvider).setValue(setup);
        h.global->setShowHost(&host);
        h.container->notifier(patchClashConfigProvider).update([](PatchClashConfig p) {
            p.tun.enable = false;
            return p;
        });
        h.container->notifier(networkSettingProvider).update([](NetworkProps n) {
            n.systemProxy = false;
            return n;
        });
    }
    ~StartFrame() { h.global->setShowHost(nullptr); }
    StartWait wait() const { return h.container->read(startWaitProvider); }
};

} // namespace

TEST(StartRequests, AStartChoosesTunAtOnceRunsOnceAfterTheQuietTimeAndWaitsForItsStart) {
    StartFrame f;
    f.ports.requestStatus(true);
    EXPECT_TRUE(f.h.container->read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(f.wait(), StartWait::pending);
    f.clock.advance(200);
    f.ports.requestStatus(true);
    f.clock.advance(299);
    EXPECT_EQ(f.system.detections, 0);
    f.clock.advance(1);
    EXPECT_EQ(f.system.detections, 1); // one start, which checks for another tunnel first

    // The checks hang: the first wish's wait ends 15 s after it, and the user is to be told.
    f.clock.advance(15000 - 501);
    EXPECT_EQ(f.wait(), StartWait::pending);
    f.clock.advance(1);
    EXPECT_EQ(f.wait(), StartWait::timedOut);
    EXPECT_TRUE(f.host.notices.isEmpty()); // the view tells it

    // Another program's tunnel refuses the start with its dialog: that wait ends with it, quietly.
    f.system.owner.complete(QStringLiteral("vpn:Elsewhere"));
    ASSERT_EQ(f.host.dialogs.size(), 1);
    f.ports.requestStatus(true);
    f.clock.advance(300);
    EXPECT_EQ(f.system.detections, 2);
    EXPECT_EQ(f.host.dialogs.size(), 2);
    EXPECT_EQ(f.wait(), StartWait::refused);
    f.clock.advance(15000 - 300);
    EXPECT_EQ(f.wait(), StartWait::refused);
    EXPECT_TRUE(f.host.notices.isEmpty());
}

// A start that fails on its way (a core restart it set off, here by hand) ends its wait at once, and the user
// reads the failure's friendly text; no failure ends a wait that is not pending.
TEST(StartRequests, AFailureOnAStartsWayEndsItsWaitWithTheFailuresFriendlyText) {
    StartFrame f; // its start's checks hang: the start stays under way
    StartRequests& starts = f.actions.requests;
    const auto failure = std::make_exception_ptr(
        AppError(ErrorKind::network, QStringLiteral("the helper service refused the core")));
    starts.startFailed(failure); // nothing pending
    EXPECT_EQ(f.wait(), StartWait::idle);
    EXPECT_TRUE(f.host.notices.isEmpty());

    f.ports.requestStatus(true);
    f.clock.advance(300);
    starts.startFailed(failure);
    EXPECT_EQ(f.wait(), StartWait::failed);
    EXPECT_EQ(f.host.notices, QStringList{GlobalServices::friendlyError(failure)});
    EXPECT_EQ(f.host.notices.last(), currentAppLocalizations().ztNetUnstableRetry());
    f.clock.advance(15000);
    EXPECT_EQ(f.wait(), StartWait::failed) << "the wait ended with the failure";
    starts.startFailed(failure);
    EXPECT_EQ(f.host.notices.size(), 1);
    f.system.owner.complete(std::nullopt); // the hung checks end, and the start with them
}

TEST(StartRequests, AStopWishEndsTheWaitAndAStartThatCameUpEndsItSilently) {
    StartFrame f;
    f.system.owner.complete(std::nullopt);
    f.ports.requestStatus(true);
    f.clock.advance(100);
    f.ports.requestStatus(false);
    EXPECT_EQ(f.wait(), StartWait::idle);
    f.clock.advance(300);
    EXPECT_EQ(f.system.detections, 0); // the last wish, a stop, was the one call
    f.clock.advance(15000);
    EXPECT_EQ(f.wait(), StartWait::idle);

    // The connection comes up within the wait (as the setup action leaves it, here by hand).
    f.ports.requestStatus(true);
    f.h.container->notifier(networkSettingProvider).update([](NetworkProps n) {
        n.systemProxy = true;
        return n;
    });
    f.h.container->notifier(runTimeProvider).setValue(qint64(1));
    EXPECT_EQ(f.wait(), StartWait::idle);
    f.clock.advance(15000);
    EXPECT_EQ(f.wait(), StartWait::idle);
}
