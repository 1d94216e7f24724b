// The service client against the stand-in service over its HTTPS origins, with
// its own certificate authority, and the stand-in core loading what the import
// stored.

#include "core_harness.h"
#include "corelink/request.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "providers/action_fakes.h"
#include "providers/state/config_state.h"
#include "support/stand_in_service.h"
#include "zentorra/account/zentorra_referral.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/client/zentorra_device_id.h"
#include "zentorra/client/zentorra_fetch_log.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/diagnostics/zentorra_diag_report.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"
#include "zentorra/shop/shop_port.h"
#include "zentorra/support/zentorra_support.h"

#include <QFile>
#include <QRegularExpression>

using namespace qv;

namespace {

// A text member of a logged request; empty when absent or null.
std::string field(const qvtest::StandInService::Json& r, const char* key) {
    // Looked up with find and checked for its type, because a null or a number under the key would
    // make a direct conversion to a string throw.
    const auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class ZentorraStandInTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<qvtest::StandInService> service;

    static void SetUpTestSuite() {
        // The environment has to be applied before the origins are reloaded, since the reload
        // takes them from there. A failed start only returns here; the assertion in SetUp then
        // reports the service's error for each test.
        service = std::make_unique<qvtest::StandInService>();
        if (!service->start()) return;
        service->applyClientEnv();
        reloadZentorraBuiltInOrigins();
    }
    static void TearDownTestSuite() {
        service.reset(); // puts the environment back
        // Must follow the reset, so that the origins are read from the restored environment and
        // not from the stopped service's.
        reloadZentorraBuiltInOrigins();
    }

    qvtest::ActionHome h;
    // Held as a member so that profilesProvider has a listener for the whole test, across the
    // import and the reads after it.
    Subscription keepProfiles = h.container->listen(profilesProvider, [](const QList<Profile>&) {});
    QStringList logged;

    void SetUp() override {
        ASSERT_TRUE(service && service->running()) << (service ? service->error().toStdString() : "");
        service->control("POST", "/control/reset");
        // Emptied last, so that the request counts in a test start from zero.
        service->clearRequests();
        // Lines of every level are kept, because expectNoSecretLogged has to search all that was
        // printed. The callback captures this, which is why TearDown detaches it before the
        // fixture goes away.
        commonPrint().attach([this](const Log& entry) { logged << entry.payload; });
        // Fixed sources make the device header predictable: STAND-PC and 1.4.2 are the values the
        // import test looks for. The store is the test's own. TearDown clears the sources because
        // the first one refers to this fixture.
        setZentorraDeviceSources({[this] { return h.preferences.store(); },
                                  [] { return QList<std::optional<QString>>{QString("STAND-PC")}; },
                                  [] { return QString("1.4.2"); }});
        useApi(*h.container);
    }
    void TearDown() override {
        commonPrint().detach();
        setZentorraDeviceSources({});
    }

    // The client as built: the origins and the authority come from the
    // environment.
    static void useApi(StateContainer& c) {
        // Short limits keep a test with failing hosts from hanging for long, while leaving a local
        // service ample time to answer.
        ZentorraApiSettings s;
        s.connectTimeoutMs = 3'000;
        s.receiveTimeoutMs = 5'000;
        c.notifier(zentorraApiProvider).setValue(std::make_shared<ZentorraApi>(s));
    }
    ZentorraAuthNotifier& auth() { return h.container->notifier(zentorraAuthProvider); }
    void signIn() {
        // The restore of a stored session is awaited first, so that it cannot overlap with the
        // login.
        qvtest::run(auth().restored());
        // The error is dereferenced only if the login failed, because the streamed part of an
        // assertion is evaluated on failure alone.
        ASSERT_TRUE(qvtest::run(auth().login(service->email(), service->password())))
            << auth().value().error->toStdString();
    }
    // The logged requests whose path starts with prefix.
    QList<qvtest::StandInService::Json> requestsTo(const std::string& prefix) {
        QList<qvtest::StandInService::Json> out;
        const auto all = service->requests();
        // The log is accepted either as a bare array or as an object holding it under "requests".
        // The conditional yields a new value, and binding it to a const reference keeps it alive
        // for the loop.
        const auto& list =
            all.is_array() ? all : all.value("requests", qvtest::StandInService::Json::array());
        for (const auto& r : list)
            if (field(r, "path").rfind(prefix, 0) == 0) out << r;
        return out;
    }
    // Searches what has been captured so far, so it belongs at the end of a test, after the steps
    // that handle the token and the password.
    void expectNoSecretLogged(const QString& token) {
        for (const QString& line : logged) {
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
            EXPECT_FALSE(line.contains(service->password())) << line.toStdString();
        }
    }
};

} // namespace

TEST_F(ZentorraStandInTest, SignInByPasswordSurvivesARestartAndAWrongPasswordIsRefused) {
    qvtest::run(auth().restored());
    // One added character is enough for the service to refuse the password.
    EXPECT_FALSE(qvtest::run(auth().login(service->email(), service->password() + "x")));
    EXPECT_EQ(auth().value().status, ZentorraAuthStatus::loggedOut);
    ASSERT_TRUE(auth().value().error);
    EXPECT_FALSE(auth().value().error->isEmpty());
    // A text starting with "Network error" would mean that the service was not reached, and the
    // refusal itself would then be untested.
    EXPECT_FALSE(auth().value().error->startsWith("Network error")) << auth().value().error->toStdString();

    signIn();
    // A copy of the state, kept as the reference for the second container further down.
    const ZentorraAuthState s = auth().value();
    ASSERT_TRUE(s.token);
    ASSERT_TRUE(s.user);
    EXPECT_EQ(s.user->email, service->email());
    EXPECT_TRUE(s.subscribeUrl);
    // The token reaches the credential store some time after the login has returned, so the test
    // waits for it. Without the wait the second container could start before there is anything to
    // restore.
    ASSERT_TRUE(qvtest::waitUntil([&] { return h.credentials.value(kZentorraAuthTokenKey) == s.token; }));

    // The next run over the same credential store is signed in with the same
    // token and reloads the account.
    StateContainer again({actionServicesProvider.seed(h.services)});
    // A new container needs its client set before the auth provider is first used.
    useApi(again);
    qvtest::run(again.notifier(zentorraAuthProvider).restored());
    EXPECT_EQ(again.read(zentorraAuthProvider).status, ZentorraAuthStatus::loggedIn);
    EXPECT_EQ(again.read(zentorraAuthProvider).token, s.token);
    // The restored sign-in counts as logged in before the account has been loaded, hence the
    // separate wait for the user.
    EXPECT_TRUE(qvtest::waitUntil([&] { return again.read(zentorraAuthProvider).user.has_value(); }));

    // Sessions the service forgets end the restored sign-in at the next reload.
    service->control("POST", "/control/revoke-sessions");
    qvtest::run(again.notifier(zentorraAuthProvider).refreshUser());
    EXPECT_EQ(again.read(zentorraAuthProvider).status, ZentorraAuthStatus::loggedOut);
    // The stored token must go as well, or the following run would restore a session the service
    // has ended.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !h.credentials.value(kZentorraAuthTokenKey); }));
    expectNoSecretLogged(*s.token);
}

TEST_F(ZentorraStandInTest, FailingHostsAreSkippedForTheNext) {
    const QStringList origins = service->origins();
    ASSERT_GE(origins.size(), 3);
    for (const char* mode : {"502", "refuse", "drop"}) {
        SCOPED_TRACE(mode);
        // With two failing hosts the first origin able to answer is index 2, which is why at least
        // three are required above.
        service->setFaults({{"failing_hosts", 2}, {"fail_mode", mode}});
        service->clearRequests();
        ZentorraAuthNotifier& a = auth();
        // Each pass begins signed out, so that the logged-in status below comes from this mode's
        // login and not from the pass before.
        a.logout();
        EXPECT_TRUE(qvtest::run(a.login(service->email(), service->password())));
        EXPECT_EQ(a.value().status, ZentorraAuthStatus::loggedIn);
        // In some modes a failing origin may have logged its own attempt, so the checks look at
        // the last request and not at the count.
        const auto logins = requestsTo("/api/v1/passport/auth/login");
        ASSERT_FALSE(logins.isEmpty());
        // The answering origin is the third; the failing ones answered 502 or were
        // never reached.
        EXPECT_EQ(QString::fromStdString(field(logins.last(), "origin")), origins[2]);
        EXPECT_EQ(logins.last().value("status", 0), 200);
    }
    service->setFaults({{"failing_hosts", 0}});
}

TEST_F(ZentorraStandInTest, TheImportSendsTheDeviceHeaderAndTheCoreLoadsTheProfile) {
    coretest::CoreHarness core;
    ASSERT_TRUE(core.start());
    h.core.validate = [&core](QString path) -> QCoro::Task<std::optional<QString>> {
        const auto answer = core.call("validateConfig", path.toStdString());
        if (!answer.is_string()) co_return std::nullopt;
        co_return QString::fromStdString(answer.get<std::string>());
    };
    signIn();

    ASSERT_TRUE(qvtest::run(importZentorraSubscription(*h.container)));
    // From here on this name hides the fixture's service; requestsTo still reads the fixture's
    // one.
    QList<Profile> service;
    for (const Profile& p : h.container->read(profilesProvider))
        if (isZentorraProfile(p)) service << p;
    ASSERT_EQ(service.size(), 1);
    // The import also selects the new profile, so the user need not pick it.
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional<qint64>(service.first().id.value()));
    EXPECT_TRUE(isZentorraOwnSubscriptionUrl(service.first().url));

    // The device header went with the subscription download only, never to the
    // API.
    const QRegularExpression shape("\\Av1;[0-9a-f]{32};windows;STAND-PC;1\\.4\\.2\\z");
    const auto downloads = requestsTo("/api/v1/client/subscribe");
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(shape.match(QString::fromStdString(field(downloads.first(), "device"))).hasMatch())
        << downloads.first().dump();
    EXPECT_EQ(field(downloads.first(), "user_agent"), "zivur-edazo/2.0.0 Quorvel");
    // field gives an empty string for an absent or null header, and either is accepted here.
    for (const auto& r : requestsTo("/api/v1/user/"))
        EXPECT_TRUE(field(r, "device").empty()) << r.dump();

    // The stored profile is one the core runs with.
    QFile file(h.services->paths.getProfilePath(service.first().id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(core.init());
    // Comparing with the empty text, rather than testing a flag, prints the core's own message
    // when it rejects the profile.
    EXPECT_EQ(core.setup(file.readAll().toStdString()), "");
    const auto proxies = core.call("getProxies");
    ASSERT_TRUE(proxies.is_object()) << proxies.dump();
    EXPECT_FALSE(proxies.value("proxies", coretest::Json::object()).empty());
}

TEST_F(ZentorraStandInTest, AnAccountWithoutAPlanIsNotImported) {
    // Set before the sign-in, so that the account is already loaded without a plan.
    service->setFaults({{"plan", "none"}});
    signIn();
    EXPECT_FALSE(qvtest::run(importZentorraSubscription(*h.container)));
    // Having no plan is not a failed import: the call returns false, but the failure flag stays
    // down and no download is attempted.
    EXPECT_FALSE(h.container->read(zentorraImportFailedProvider));
    EXPECT_TRUE(requestsTo("/api/v1/client/subscribe").isEmpty());
    service->setFaults({{"plan", "active"}});
}

TEST_F(ZentorraStandInTest, TheServicesAuthorityVouchesOnlyForTheOriginsOfTheEnvironment) {
    const QStringList origins = service->origins();
    ASSERT_GE(origins.size(), 2);
    // Only the second origin is the environment's: the first one's certificate is then checked against the
    // system's authorities alone, and fails; the second answers.
    const QByteArray all = qgetenv(kZentorraOriginsEnv);
    qputenv(kZentorraOriginsEnv, origins[1].toUtf8());
    reloadZentorraBuiltInOrigins();
    ZentorraApiSettings s;
    // The client is given both hosts explicitly. The narrowed environment alone would leave out
    // the first, and its certificate would never be put to the test.
    s.hosts = [origins] { return QStringList{origins[0], origins[1]}; };
    ZentorraApi api(s);
    // Stays empty if nothing is thrown, which fails the comparison below.
    std::optional<ZentorraNetErrorKind> raised;
    try {
        // The token is made up, so the second origin answers with a refusal. The call then has two
        // failures to choose from, a certificate and a refused token.
        qvtest::run(api.getSubscribeBundle("no-such-token"));
    } catch (const ZentorraNetError& e) {
        raised = e.kind();
    }
    qputenv(kZentorraOriginsEnv, all);
    reloadZentorraBuiltInOrigins();
    // The refusal of the second origin does not hide the first one's failure.
    EXPECT_EQ(raised, ZentorraNetErrorKind::certificate);
    const auto asked = requestsTo("/api/v1/user/getSubscribe");
    // The first origin logged nothing because the connection ended during the TLS handshake,
    // before an HTTP request could be sent.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(QString::fromStdString(field(asked.first(), "origin")), origins[1]);
}

// Besides the API, the report's panel probe and a profile downloaded by its URL reach the origins of the
// environment with the service's authority trusted.
TEST_F(ZentorraStandInTest, TheReportsPanelProbeAndProfileDownloadsTrustTheServicesAuthorityToo) {
    signIn();
    // An untrusted certificate would leave no HTTP status to report, so the text "HTTP 200" shows
    // that the probe accepted the authority.
    const HttpProbeOutcome probe = qvtest::run(
        zentorraHttpProbe(QUrl(service->origin(0) + QStringLiteral("/api/v1/guest/comm/config"))));
    EXPECT_TRUE(probe.ms) << probe.text.toStdString();
    EXPECT_EQ(probe.text, QStringLiteral("HTTP 200"));

    // Done before the download below, which goes through the application's general Request
    // instance and not through the service's client.
    attachZentorraServices(*h.services, *h.container);
    const std::optional<QString> url = auth().value().subscribeUrl;
    ASSERT_TRUE(url && url->startsWith(service->origin(0))) << url.value_or(QString()).toStdString();
    const FileResponse file = qvtest::run(Request::instance().getFileResponseForUrl(*url));
    EXPECT_TRUE(file.body.contains("proxies")) << file.body.left(200).toStdString();
}

TEST_F(ZentorraStandInTest, TheSignInSettingsFollowTheService) {
    const ZentorraClientConfig on = qvtest::run(h.container->future(zentorraClientConfigProvider));
    EXPECT_TRUE(on.captchaRequired);
    EXPECT_EQ(on.captchaKind, "turnstile");
    EXPECT_EQ(on.turnstileKey, QString("0x4STANDINSTANDINSTANDIN"));
    // Only the key of the kind in use is present.
    EXPECT_FALSE(on.recaptchaKey);

    service->setFaults({{"captcha", false}, {"email_verify", false}});
    // A fresh container has no settings loaded yet and has to ask the service, whereas the first
    // one has already read the earlier answer.
    StateContainer next({actionServicesProvider.seed(h.services)});
    useApi(next);
    const ZentorraClientConfig off = qvtest::run(next.future(zentorraClientConfigProvider));
    EXPECT_FALSE(off.captchaRequired);
    EXPECT_FALSE(off.emailCodeRequired);
    service->setFaults({{"captcha", true}, {"email_verify", true}});
}

TEST_F(ZentorraStandInTest, AnOrderRecoversFromTheActivePlanAndTheUnpaidOrderTheServiceNames) {
    signIn();
    ClientShopPort shop(ZentorraAccess::of(*h.container), nullptr);
    // If no plan has the id 2, this keeps its default and the assertion after the loop stops the
    // test. The monthly period below is found in the same way.
    ZentorraPlan pro;
    for (const ZentorraPlan& p : qvtest::run(shop.loadPlans()).value())
        if (p.id == 2) pro = p;
    ASSERT_EQ(pro.id, 2);
    ZentorraPlanPeriod month;
    for (const ZentorraPlanPeriod& p : pro.periods)
        if (p.key == "month_price") month = p;
    ASSERT_EQ(month.key, "month_price");
    using Kind = ZentorraOrderPlacement::Kind;

    // The account's Starter plan is active: the service asks first, in its own words.
    ZentorraOrderRecovery recovery;
    const ZentorraOrderPlacement ask = qvtest::run(shop.placeOrder(pro, month, recovery)).value();
    ASSERT_EQ(ask.kind, Kind::needsReplaceConfirm);
    // The text says that the new plan will replace the one in force and asks whether to go on. It
    // is passed through untranslated.
    EXPECT_EQ(ask.text, QStringLiteral("你当前有生效中的订阅，购买新套餐将替换当前套餐，确认继续吗？"));
    recovery.replaceConfirmed = true;
    const ZentorraOrderPlacement first = qvtest::run(shop.placeOrder(pro, month, recovery)).value();
    ASSERT_EQ(first.kind, Kind::placed);
    const auto saves = requestsTo("/api/v1/user/order/save");
    // Both attempts reached the service: the first save was answered with the question, the second
    // placed the order.
    ASSERT_EQ(saves.size(), 2);

    // A second order while that one is unpaid: the unpaid order is offered; once it is cancelled the next
    // attempt places the new one, and a refusal after that stands as the service wrote it.
    ZentorraOrderRecovery again{true, false};
    const ZentorraOrderPlacement pending = qvtest::run(shop.placeOrder(pro, month, again)).value();
    ASSERT_EQ(pending.kind, Kind::pendingOrder);
    ASSERT_TRUE(pending.pending);
    EXPECT_EQ(pending.pending->tradeNo, first.tradeNo);
    EXPECT_EQ(pending.pending->status, 0);
    ASSERT_TRUE(qvtest::run(shop.cancelOrder(first.tradeNo)));
    // Set only after the cancellation has succeeded. It tells the next attempt that the old order
    // has been dealt with.
    again.oldCancelled = true;
    const ZentorraOrderPlacement second = qvtest::run(shop.placeOrder(pro, month, again)).value();
    ASSERT_EQ(second.kind, Kind::placed);
    EXPECT_NE(second.tradeNo, first.tradeNo);
    // The second order is now the unpaid one. Since a cancellation has already been used in this
    // recovery, no pending order is offered again and the refusal comes out as a failure, which
    // keeps the recovery from going round in circles.
    EXPECT_EQ(
        qvtest::run(shop.placeOrder(pro, month, again)),
        Outcome<ZentorraOrderPlacement>(Failure{
            ErrorKind::refused, "You have an unpaid or pending order. Please pay or cancel it first."}));

    // Signed out, nothing is sent.
    auth().logout();
    // Cleared after signing out, so that any order request found below must come from the attempt
    // that follows.
    service->clearRequests();
    EXPECT_EQ(qvtest::run(shop.placeOrder(pro, month)),
              Outcome<ZentorraOrderPlacement>(Failure{ErrorKind::signedOut, {}}));
    EXPECT_TRUE(requestsTo("/api/v1/user/order").isEmpty());
}

TEST_F(ZentorraStandInTest, TheReferralEndpointsReadAndMoveTheCommission) {
    signIn();
    const QString token = *auth().value().token;
    ZentorraReferral referral(h.container->read(zentorraApiProvider)->transport());

    const auto config = qvtest::run(referral.fetchCommConfig(token));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->withdrawMethods, (QStringList{"Alipay", "USDT"}));
    EXPECT_FALSE(config->withdrawClosed);
    EXPECT_EQ(config->minWithdrawCents, 5000);
    EXPECT_EQ(config->settlePercent(25), 23);

    // Taken as a baseline, so that the check on the new code does not depend on how many the
    // account starts with.
    const auto before = qvtest::run(referral.fetchInviteData(token));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->ratePercent, 25);
    EXPECT_TRUE(qvtest::run(referral.generateInviteCode(token)));
    const auto after = qvtest::run(referral.fetchInviteData(token));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->codes.size(), before->codes.size() + 1);
    EXPECT_TRUE(after->firstCode());
    const auto saves = requestsTo("/api/v1/user/invite/save");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(field(saves.first(), "method"), "POST");

    const std::optional<qint64> commission = qvtest::run(referral.fetchCommissionBalanceCents(token));
    ASSERT_TRUE(commission);
    // Leaves enough for both steps below: 5800 less the 800 transferred is 5000, just the minimum
    // a withdrawal needs.
    ASSERT_GE(*commission, 5000 + 800);
    EXPECT_EQ(qvtest::run(referral.transferCommission(token, 800)), Outcome<void>());
    EXPECT_EQ(qvtest::run(referral.fetchCommissionBalanceCents(token)), *commission - 800);
    // The service's refusal is shown as it says it.
    EXPECT_EQ(qvtest::run(referral.transferCommission(token, 100'000'000)),
              Outcome<void>(Failure{ErrorKind::refused, "Insufficient commission balance"}));
    // "Bank" is not among the configured methods. The refusal must leave the balance alone, or the
    // withdrawal by Alipay after it could not succeed.
    EXPECT_EQ(qvtest::run(referral.withdraw(token, "me@pay.example", "Bank")),
              Outcome<void>(Failure{ErrorKind::refused, "Unsupported withdrawal method"}));
    EXPECT_EQ(qvtest::run(referral.withdraw(token, "me@pay.example", "Alipay")), Outcome<void>());
    // A withdrawal names no amount and takes the whole balance.
    EXPECT_EQ(qvtest::run(referral.fetchCommissionBalanceCents(token)), 0);
    // The withdrawal is filed as a ticket.
    ZentorraSupport support(h.container->read(zentorraApiProvider)->transport());
    const QList<ZentorraTicket> tickets = qvtest::run(support.fetchTickets(token));
    ASSERT_FALSE(tickets.isEmpty());
    EXPECT_EQ(tickets.first().subject, "[Withdrawal] Alipay");

    // A session the service does not know reads as nothing, and a change reports the refusal.
    EXPECT_EQ(qvtest::run(referral.fetchCommConfig("forgotten")), std::nullopt);
    EXPECT_EQ(qvtest::run(referral.fetchInviteData("forgotten")), std::nullopt);
    EXPECT_EQ(qvtest::run(referral.fetchCommissionBalanceCents("forgotten")), std::nullopt);
    EXPECT_FALSE(qvtest::run(referral.generateInviteCode("forgotten")));
    EXPECT_FALSE(qvtest::run(referral.transferCommission("forgotten", 1)).ok());
}

TEST_F(ZentorraStandInTest, TicketsNoticesTrafficAndFeedbackGoThroughTheSupportEndpoints) {
    signIn();
    const QString token = *auth().value().token;
    ZentorraSupport support(h.container->read(zentorraApiProvider)->transport());

    const QList<ZentorraTrafficLog> traffic = qvtest::run(support.fetchTrafficLog(token));
    ASSERT_EQ(traffic.size(), 7);
    // The newest entry comes first.
    EXPECT_GT(traffic[0].recordedAt, traffic[1].recordedAt);
    EXPECT_GT(traffic[1].downloadBytes, 0);

    const QList<ZentorraNotice> notices = qvtest::run(support.fetchNotices(token));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].title, "Scheduled maintenance");
    EXPECT_EQ(notices[0].tags, QStringList{"maintenance"});
    EXPECT_TRUE(notices[0].createdAt);

    const QList<ZentorraTicket> tickets = qvtest::run(support.fetchTickets(token));
    ASSERT_EQ(tickets.size(), 1);
    const auto detail = qvtest::run(support.fetchTicketDetail(token, tickets[0].id));
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->messages.size(), 2);
    // The user's opening message comes before the answer from the service's side.
    EXPECT_TRUE(detail->messages[0].fromMe);
    EXPECT_FALSE(detail->messages[1].fromMe);
    EXPECT_EQ(qvtest::run(support.fetchTicketDetail(token, 999'999)), std::nullopt);

    EXPECT_EQ(qvtest::run(support.replyTicket(token, detail->id, "Thanks, that worked.")), Outcome<void>());
    // The two messages from before and the reply make three.
    EXPECT_EQ(qvtest::run(support.fetchTicketDetail(token, detail->id))->messages.size(), 3);
    EXPECT_TRUE(qvtest::run(support.closeTicket(token, detail->id)));
    // The same call worked before the ticket was closed, so the closing is what makes it fail.
    EXPECT_EQ(qvtest::run(support.replyTicket(token, detail->id, "One more thing")),
              Outcome<void>(Failure{ErrorKind::refused, "The ticket is closed"}));

    // Collects the attempt numbers reported before a retry; a delivery that succeeds at once must
    // report none.
    QList<std::pair<int, int>> retries;
    const Outcome<ZentorraFeedbackDelivery> sent = qvtest::run(support.submitFeedback(
        token, "Slow at night\n\n[report]", [&](int a, int of) { retries << std::pair(a, of); }, "Feedback"));
    EXPECT_EQ(sent, Outcome<ZentorraFeedbackDelivery>(ZentorraFeedbackDelivery::filed));
    EXPECT_TRUE(retries.isEmpty());
    const QList<ZentorraTicket> now = qvtest::run(support.fetchTickets(token));
    ASSERT_EQ(now.size(), 2);
    // New tickets come first in the list, which is how the feedback is found again.
    EXPECT_EQ(now.first().subject, "Feedback");
    const auto filed = qvtest::run(support.fetchTicketDetail(token, now.first().id));
    ASSERT_TRUE(filed && !filed->messages.isEmpty());
    // The blank line and the report in brackets must arrive unchanged.
    EXPECT_EQ(filed->messages.first().message, "Slow at night\n\n[report]");
    // The service's refusal of an empty subject is its own text, and is not tried again.
    EXPECT_EQ(qvtest::run(support.submitFeedback(token, "x", {}, " ")),
              Outcome<ZentorraFeedbackDelivery>(
                  Failure{ErrorKind::refused, "The subject and the message are required"}));

    EXPECT_TRUE(qvtest::run(support.fetchTickets("forgotten")).isEmpty());
    EXPECT_TRUE(qvtest::run(support.fetchNotices("forgotten")).isEmpty());
    EXPECT_FALSE(qvtest::run(support.closeTicket("forgotten", detail->id)));

    // Another account sees none of these tickets.
    service->setFaults({{"captcha", false}, {"email_verify", false}});
    const Outcome<QString> other =
        qvtest::run(h.container->read(zentorraApiProvider)
                        ->register_("other@quorvel.test", "another-pass-1", "", "", std::nullopt));
    service->setFaults({{"captcha", true}, {"email_verify", true}});
    ASSERT_TRUE(other.ok()) << other.failure().text.toStdString();
    // A successful registration yields a session token, used here as the other account's.
    EXPECT_TRUE(qvtest::run(support.fetchTickets(other.value())).isEmpty());
}

TEST_F(ZentorraStandInTest, FeedbackIsTriedThreeTimesOnlyWhileTheServiceCannotHaveSeenIt) {
    signIn();
    const QString token = *auth().value().token;
    ZentorraSupport support(h.container->read(zentorraApiProvider)->transport());
    const qsizetype ticketsBefore = qvtest::run(support.fetchTickets(token)).size();

    // Every origin refuses: two more attempts, 3 s apart, then the network's reason.
    service->setFaults({{"failing_hosts", int(service->origins().size())}, {"fail_mode", "refuse"}});
    {
        // Lives only in this block: the retry delays pass at once, while the timeout test further
        // down runs on real time.
        qvtest::FakeClock clock;
        QList<std::pair<int, int>> retries;
        auto submitting = support.submitFeedback(
            token, "text", [&](int a, int of) { retries << std::pair(a, of); }, "Feedback");
        qint64 waited = 0;
        while (!submitting.isReady()) {
            // Each round waits for one of two things, the end of the submission or a timer set for
            // the next attempt. Advancing the clock before such a timer exists would count time
            // that no delay has used.
            ASSERT_TRUE(qvtest::waitUntil([&] { return submitting.isReady() || clock.pendingTimers() > 0; }));
            if (clock.pendingTimers() > 0) {
                clock.advance(ZentorraSupport::kFeedbackRetryDelayMs);
                waited += ZentorraSupport::kFeedbackRetryDelayMs;
            }
        }
        const Outcome<ZentorraFeedbackDelivery> result = qvtest::run(std::move(submitting));
        // The callback names the attempt about to start and the total. The first attempt is not
        // announced, so three attempts give two entries.
        EXPECT_EQ(retries, (QList<std::pair<int, int>>{{2, 3}, {3, 3}}));
        // Two delays of 3000 ms; there is none after the last attempt.
        EXPECT_EQ(waited, 6000);
        EXPECT_EQ(result, Outcome<ZentorraFeedbackDelivery>(
                              Failure{ErrorKind::network,
                                      "Network error: " + currentAppLocalizations().ztNetErrUnreachable()}));
    }
    service->setFaults({{"failing_hosts", 0}});
    // Asked once the hosts answer again: none of the three attempts left a ticket behind.
    EXPECT_EQ(qvtest::run(support.fetchTickets(token)).size(), ticketsBefore);

    // An answer that comes too late may mean a filed ticket: not tried again, and the caller is told.
    ZentorraApiSettings s;
    s.connectTimeoutMs = 3'000;
    // The service will take 1500 ms and this client gives up after 300, so the request arrives but
    // its answer is missed.
    s.receiveTimeoutMs = 300;
    ZentorraApi slowApi(s);
    service->setFaults({{"slow_ms", 1500}});
    service->clearRequests();
    int retried = 0;
    const Outcome<ZentorraFeedbackDelivery> late =
        qvtest::run(ZentorraSupport(slowApi.transport())
                        .submitFeedback(
                            token, "late", [&](int, int) { ++retried; }, "Feedback"));
    // Back to normal before the tickets are counted, which uses the regular client.
    service->setFaults({{"slow_ms", 0}});
    EXPECT_EQ(late, Outcome<ZentorraFeedbackDelivery>(ZentorraFeedbackDelivery::maybeFiled));
    EXPECT_EQ(retried, 0);
    // One save in all: after a missed answer the client must not turn to another host either,
    // since that could file the same feedback twice.
    EXPECT_EQ(requestsTo("/api/v1/user/ticket/save").size(), 1);
    // The ticket was in fact filed, which is why the result says maybeFiled and not a network
    // failure.
    EXPECT_EQ(qvtest::run(support.fetchTickets(token)).size(), ticketsBefore + 1);
}

TEST_F(ZentorraStandInTest, TheFetchLogHoldsEveryHostASubscriptionDownloadTried) {
    signIn();
    const std::optional<QString> url = auth().value().subscribeUrl;
    ASSERT_TRUE(url);
    const QStringList origins = service->origins();
    ASSERT_GE(origins.size(), 3);
    service->setFaults({{"failing_hosts", 2}, {"fail_mode", "refuse"}});
    const auto got = qvtest::run(h.container->read(zentorraApiProvider)->fetchSubscribeBytes(*url));
    service->setFaults({{"failing_hosts", 0}});
    ASSERT_TRUE(got);
    // The log is not tied to this test's container and may hold earlier lines, so only the last
    // three are taken, one for each host tried.
    const QStringList lines = zentorraSubscriptionFetchLog().mid(zentorraSubscriptionFetchLog().size() - 3);
    ASSERT_EQ(lines.size(), 3);
    const QString unreachable = currentAppLocalizations().ztNetErrUnreachable();
    // The line ends with the host, the word for failed and the reason. endsWith leaves the
    // beginning of the line unchecked.
    EXPECT_TRUE(lines[0].endsWith(" " + QUrl(origins[0]).host() + " 失败 · " + unreachable))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" " + QUrl(origins[1]).host() + " 失败 · " + unreachable))
        << lines[1].toStdString();
    // The host that answered is marked with the word for succeeded, followed by the size of the
    // body in bytes in place of a reason.
    EXPECT_TRUE(lines[2].endsWith(" " + QUrl(origins[2]).host() + " 成功 · " +
                                  QString::number(got->bytes.size()) + "B"))
        << lines[2].toStdString();
}
