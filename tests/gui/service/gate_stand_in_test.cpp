// The gate over the real session and import against the stand-in service: a sign-in shows the home page and
// brings the account's subscription in as the one service profile.

#include "app_element_host.h"
#include "database/storage_notifiers.h"
#include "gui/service/stand_in_suite.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "providers/action_fakes.h"
#include "support/stand_in_service.h"
#include "support/view_harness.h"
#include "views/account/zentorra_account.h"
#include "views/session/zentorra_gate.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_device_id.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/session_port.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

using namespace qv;

namespace {
// A window over the state's client with the real session port and the application's elements.
struct GateStandInWindow {
    ClientSessionPort session;
    AppElementHost elements;
    qvtest::ViewHarness view;
    QWidget window;
    GateStandInWindow(StateContainer& state, GlobalServices* services)
        : session(state), elements(state, services), view({.state = &state,
                                                           .services = services,
                                                           .elements = &elements,
                                                           .ports = {.session = &session}}) {
        window.resize(1040, 760);
        new OverlayHost(view.ctx, &window);
    }
};
} // namespace

TEST(GateStandIn, ASignInShowsHomeAndImportsTheServiceProfileOnce) {
    qvtest::StandInService service;
    ASSERT_TRUE(qvtest::serveStandIn(service)) << service.error().toStdString();
    {
        qvtest::ActionHome h;
        Subscription keepProfiles = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
        setZentorraDeviceSources({[&h] { return h.preferences.store(); },
                                  [] { return QList<std::optional<QString>>{QString("STAND-PC")}; },
                                  [] { return QString("1.4.2"); }});
        qvtest::useStandInApi(*h.container);
        GateStandInWindow frame(*h.container, h.global.get());
        ViewContext& ctx = frame.view.ctx;
        QWidget& window = frame.window;
        auto* home = new QWidget;
        auto* gate = new ZentorraGate(ctx, home, &window);
        gate->resize(window.size());
        window.show();

        auto& auth = h.container->notifier(zentorraAuthProvider);
        qvtest::run(auth.restored());
        ASSERT_EQ(gate->face(), ZentorraGate::Face::login);

        const auto serviceProfiles = [&] {
            int n = 0;
            for (const Profile& p : h.container->read(profilesProvider))
                n += isZentorraProfile(p) ? 1 : 0;
            return n;
        };
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(qvtest::run(auth.login(service.email(), service.password())));
        EXPECT_EQ(gate->face(), ZentorraGate::Face::home);
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return serviceProfiles() == 1 && !h.container->read(zentorraImportingProvider); }, 15'000));
        // A measured run of the main road, not a limit: sign-in to the home page with the profile imported.
        commonPrint().log(
            QStringLiteral("sign-in to home with the service profile: %1 ms").arg(clock.elapsed()));
        std::printf("sign-in to home with the service profile: %lld ms\n", qint64(clock.elapsed()));
        EXPECT_TRUE(gate->done());
        EXPECT_TRUE(home->isVisible());
        EXPECT_TRUE(qvtest::run(zentorraProfileOwnedByCurrentToken(*h.container)));

        // Building again while signed in imports nothing more.
        const int downloads = int(service.requests().size());
        gate->rebuild();
        EXPECT_FALSE(qvtest::waitUntil([&] { return int(service.requests().size()) != downloads; }, 200));
        EXPECT_EQ(serviceProfiles(), 1);
        delete gate;
        setZentorraDeviceSources({});
    }
    reloadZentorraBuiltInOrigins();
}

// A start with a stored sign-in while no origin of the service listens: the dashboard's card shows the
// account read at the sign-in with the offline line, not a loading text for good; once the service listens
// again a press on the card reads the account anew and the line goes.
TEST(GateStandIn, AnOfflineStartShowsTheLastKnownAccountAndAPressReadsItAgain) {
    qvtest::StandInService service;
    ASSERT_TRUE(qvtest::serveStandIn(service)) << service.error().toStdString();
    {
        qvtest::ActionHome h;
        qvtest::useStandInApi(*h.container);
        ASSERT_TRUE(qvtest::signInToStandIn(*h.container, service));
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return h.credentials.value(kZentorraLastAccountKey).has_value(); }));

        service.setFaults({{"failing_hosts", service.origins().size()}, {"fail_mode", "refuse"}});
        // The next run over the same stores.
        StateContainer run(QList<StateSeed>{actionServicesProvider.seed(h.services)});
        qvtest::useStandInApi(run);
        GateStandInWindow frame(run, h.global.get());
        ViewContext& ctx = frame.view.ctx;
        QWidget& window = frame.window;
        auto* card = new ZentorraAccount(ctx, &window);
        card->setGeometry(0, 0, 600, 174);
        window.show();
        auto& auth = run.notifier(zentorraAuthProvider);
        qvtest::run(auth.restored());
        ASSERT_TRUE(qvtest::waitUntil([&] { return card->face().offline; }, 10'000));
        EXPECT_EQ(card->face().title, service.email());
        EXPECT_TRUE(card->face().hasUser);
        EXPECT_EQ(card->face().offlineLine, currentAppLocalizations().ztNetErrUnreachable());
        EXPECT_EQ(run.read(zentorraAuthProvider).status, ZentorraAuthStatus::loggedIn);

        service.setFaults({{"failing_hosts", 0}});
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(300, 150));
        ASSERT_TRUE(qvtest::waitUntil([&] { return !card->face().offline; }, 10'000));
        EXPECT_EQ(card->face().title, service.email());
        EXPECT_TRUE(run.read(zentorraAuthProvider).user);
        delete card;
    }
    reloadZentorraBuiltInOrigins();
}
