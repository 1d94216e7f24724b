// The service's ports sign each request with the session's token: without one nothing is sent, the lists
// fail for want of a session and the other calls answer as signed out; with one a request holds the client
// it started on.

#include "fake_panel.h"
#include "l10n/app_localizations.h"
#include "models/error.h"
#include "models/outcome.h"
#include "support/run_task.h"
#include "zentorra/account/referral_port.h"
#include "zentorra/account/statistics_port.h"
#include "zentorra/client/zentorra_api.h"
#include "zentorra/session/session_port.h"
#include "zentorra/shop/shop_port.h"
#include "zentorra/support/support_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace qv;
using zttest::FakePanel;
using zttest::Json;
using zttest::PanelAnswer;
using zttest::PanelRequest;

namespace {

std::shared_ptr<ZentorraApi> apiOver(const FakePanel& panel) {
    ZentorraApiSettings s;
    const QString origin = panel.origin();
    s.hosts = [origin] { return QStringList{origin}; };
    s.connectTimeoutMs = 2'000;
    s.receiveTimeoutMs = 2'000;
    s.extraCaCertificates = QList<QSslCertificate>{};
    return std::make_shared<ZentorraApi>(s);
}

// Whether the task came to the failure for want of a session, which has no words of its own.
template <typename T> bool failsSignedOut(QCoro::Task<Outcome<T>> task) {
    const Outcome<T> got = qvtest::run(std::move(task));
    return !got.ok() && got.failure() == Failure{ErrorKind::signedOut, {}};
}

} // namespace

TEST(ServicePorts, WithoutATokenNothingIsSentAndEveryCallAnswersSignedOut) {
    FakePanel panel([](const PanelRequest&) { return PanelAnswer::data(Json::array()); });
    std::shared_ptr<ZentorraApi> api = apiOver(panel);
    const QString signedOut = QStringLiteral("Not signed in");
    for (const std::optional<QString>& token :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        SCOPED_TRACE(token ? "an empty token" : "no token");
        int clientAsks = 0;
        const ZentorraAccess access{[&] {
                                        ++clientAsks;
                                        return api;
                                    },
                                    [token] { return token; }};
        ClientShopPort shop(access, nullptr);
        ClientSupportPort support(access, nullptr);
        ClientStatisticsPort statistics(access);
        ClientReferralPort referral(access);

        EXPECT_TRUE(failsSignedOut(shop.loadPlans()));
        EXPECT_TRUE(failsSignedOut(shop.loadOrders()));
        EXPECT_TRUE(failsSignedOut(support.loadTickets()));
        EXPECT_TRUE(failsSignedOut(support.loadNotices()));
        EXPECT_TRUE(failsSignedOut(statistics.loadTrafficLog()));

        EXPECT_EQ(qvtest::run(shop.fetchBalanceCents()), std::nullopt);
        EXPECT_TRUE(failsSignedOut(shop.createOrder(7, QStringLiteral("month_price"), false)));
        EXPECT_FALSE(qvtest::run(shop.cancelOrder(QStringLiteral("T1"))));
        EXPECT_TRUE(qvtest::run(shop.fetchPaymentMethods()).isEmpty());
        EXPECT_TRUE(failsSignedOut(shop.checkout(QStringLiteral("T1"), 0)));
        EXPECT_EQ(qvtest::run(shop.checkOrder(QStringLiteral("T1"))), std::nullopt);

        EXPECT_EQ(qvtest::run(support.fetchTicketDetail(3)), std::nullopt);
        EXPECT_TRUE(failsSignedOut(support.replyTicket(3, QStringLiteral("hi"))));
        EXPECT_FALSE(qvtest::run(support.closeTicket(3)));
        EXPECT_TRUE(
            failsSignedOut(support.submitFeedback(QStringLiteral("x"), {}, QStringLiteral("Feedback"))));

        EXPECT_EQ(qvtest::run(referral.fetchInviteData()), std::nullopt);
        EXPECT_FALSE(qvtest::run(referral.generateInviteCode()));
        EXPECT_EQ(qvtest::run(referral.fetchCommissionBalanceCents()), std::nullopt);
        EXPECT_EQ(qvtest::run(referral.fetchCommConfig()), std::nullopt);
        EXPECT_TRUE(failsSignedOut(referral.withdraw(QStringLiteral("a"), QStringLiteral("m"))));
        EXPECT_TRUE(failsSignedOut(referral.transferCommission(100)));

        EXPECT_EQ(clientAsks, 0);
    }
    EXPECT_TRUE(panel.paths().isEmpty());
}

// The client may be replaced while a request waits (a new sign-in, a test seeding another): the request
// keeps the one it started on until it ends.
TEST(ServicePorts, ARequestHoldsTheClientItStartedOn) {
    FakePanel panel([](const PanelRequest& r) {
        if (r.path() == "/api/v1/user/order/fetch")
            return PanelAnswer::data(Json::array({Json{{"trade_no", "T7"},
                                                       {"plan", {{"name", "Basic"}}},
                                                       {"total_amount", 1500},
                                                       {"status", 0},
                                                       {"created_at", 1'700'000'000}}}));
        return PanelAnswer::json(404, Json{{"message", "no such path"}});
    });
    std::shared_ptr<ZentorraApi> current = apiOver(panel);
    ClientShopPort shop(
        ZentorraAccess{[&] { return current; }, [] { return std::optional<QString>(QStringLiteral("tok")); }},
        nullptr);
    auto listing = shop.loadOrders();
    current.reset(); // the only other holder lets go while the request waits
    const Outcome<QList<ZentorraOrder>> orders = qvtest::run(std::move(listing));
    ASSERT_TRUE(orders.ok());
    ASSERT_EQ(orders.value().size(), 1);
    EXPECT_EQ(orders.value().first().tradeNo, QStringLiteral("T7"));
    EXPECT_EQ(panel.paths(), QList<QByteArray>{"/api/v1/user/order/fetch"});
}

// The customer-service pages are told the package's version with its build; a version without a build
// drops the '+' it ends in.
TEST(ServicePorts, TheSupportPortTellsThePackagesVersion) {
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, QString()},
        {QStringLiteral("1.4.0+"), QStringLiteral("1.4.0")},
        {QStringLiteral("1.4.0+88"), QStringLiteral("1.4.0+88")},
    };
    for (const auto& [package, told] : cases) {
        ZentorraAccess access;
        access.packageVersion = [v = package] { return v; };
        EXPECT_EQ(ClientSupportPort(access, nullptr).appVersion(), told)
            << package.value_or("none").toStdString();
    }
}
