#pragma once

// One fake of the service's ports for the tests and the screen renderer's galleries (install puts them into a
// view context): every answer is a field the caller sets, every request is counted or recorded. Waits run on
// the clock given (the shop's delays), so that a test decides when they end. Header-only, so that the
// renderer includes it without the test libraries.

#include "base/clock.h"
#include "base/state.h"
#include "database/storage_notifiers.h"
#include "models/error.h"
#include "models/outcome.h"
#include "widgets/view_context.h"
#include "zentorra/account/avatar_port.h"
#include "zentorra/account/referral_port.h"
#include "zentorra/account/statistics_port.h"
#include "zentorra/account/zentorra_avatar.h"
#include "zentorra/hints/hints_port.h"
#include "zentorra/session/session_port.h"
#include "zentorra/session/zentorra_banner_dismissals.h"
#include "zentorra/shop/shop_port.h"
#include "zentorra/support/support_port.h"
#include "zentorra/updates/updates_port.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qvtest {

// Ports whose answers the test sets; waits run on the fake clock so a test decides when they end.
struct FakeZentorraPort : qv::SessionPort,
                          qv::HintsPort,
                          qv::UpdatesPort,
                          qv::ShopPort,
                          qv::SupportPort,
                          qv::ReferralPort,
                          qv::StatisticsPort,
                          qv::AvatarPort {
    qv::StateContainer* state = nullptr;
    qv::Clock* clock = nullptr;
    int imports = 0, refreshUsers = 0, ownedChecks = 0, refreshes = 0, trialAsks = 0, trialApplies = 0;
    int signOuts = 0, updateChecks = 0, tipsSeen = 0, tours = 0;
    qint64 importDelayMs = 0; // the import ends this long after it starts
    bool importResult = true;
    bool importThrows = false;
    bool owned = true;
    qint64 trialDelayMs = 0;
    std::optional<qv::ZentorraTrialStatus> trial;
    qv::Outcome<qv::ZentorraTrialApplied> trialResult = qv::ZentorraTrialApplied::activated;
    QHash<QString, QString> remote;
    std::function<void()> afterImport; // runs when an import ends, before its result

    // Puts the fake's ports into ctx's, keeping the others.
    void install(qv::ViewContext& ctx) {
        installedState = &ctx.state();
        qv::ViewPorts ports = ctx.ports();
        ports.session = this;
        ports.hints = this;
        ports.updates = this;
        ports.shop = this;
        ports.support = this;
        ports.referral = this;
        ports.statistics = this;
        ports.avatar = this;
        ctx.setPorts(std::move(ports));
    }

    qv::Clock& clockOrReal() const { return clock ? *clock : qv::Clock::instance(); }
    qint64 now() const { return clock ? clock->nowMillis() : qv::Clock::instance().nowMillis(); }
    void setSession(qv::ZentorraAuthStatus status, std::optional<QString> key = std::nullopt,
                    std::optional<qv::ZentorraUser> user = std::nullopt) {
        state->notifier(qv::zentorraSessionViewProvider).update([&](qv::ZentorraSessionView v) {
            v.status = status;
            v.sessionKey = key;
            v.user = user;
            return v;
        });
    }
    void setImporting(bool on) {
        state->notifier(qv::zentorraSessionViewProvider).update([&](qv::ZentorraSessionView v) {
            v.importing = on;
            return v;
        });
    }

    QCoro::Task<void> refreshUser() override {
        ++refreshUsers;
        co_return;
    }
    QCoro::Task<void> signOut() override {
        ++signOuts;
        if (state) setSession(qv::ZentorraAuthStatus::loggedOut);
        co_return;
    }
    QCoro::Task<bool> importSubscription() override {
        ++imports;
        setImporting(true);
        if (importDelayMs > 0) co_await qv::sleepFor(importDelayMs, clockOrReal());
        setImporting(false);
        if (afterImport) afterImport();
        if (importThrows) throw std::runtime_error("subscribe URL does not parse");
        co_return importResult;
    }
    QCoro::Task<bool> profileOwnedByCurrentToken() override {
        ++ownedChecks;
        co_return owned;
    }
    QCoro::Task<bool> refreshServiceProfile(qv::Profile) override {
        ++refreshes;
        co_return importResult;
    }
    bool isServiceProfile(const qv::Profile& p) const override {
        return QUrl(p.url).host().endsWith(QStringLiteral("zentorra.test"));
    }
    QCoro::Task<QList<qv::Profile>> storedProfiles() override {
        co_return state ? state->read(qv::profilesProvider) : QList<qv::Profile>{};
    }
    bool isCurrentServiceProfileUrl(const QString& url) const override {
        return QUrl(url).host() == QStringLiteral("sub.zentorra.test");
    }
    bool planExpired(const std::optional<qv::ZentorraUser>& u) const override {
        return u && u->currentPlanId && u->expiresAt && *u->expiresAt > 0 && *u->expiresAt * 1000 < now();
    }
    bool lacksPlan(const std::optional<qv::ZentorraUser>& u) const override {
        return u && (!u->currentPlanId || planExpired(u));
    }
    QCoro::Task<std::optional<qv::ZentorraTrialStatus>> getTrialStatus() override {
        ++trialAsks;
        if (trialDelayMs > 0) co_await qv::sleepFor(trialDelayMs, clockOrReal());
        co_return trial;
    }
    QCoro::Task<qv::Outcome<qv::ZentorraTrialApplied>> applyTrial() override {
        ++trialApplies;
        if (trialDelayMs > 0) co_await qv::sleepFor(trialDelayMs, clockOrReal());
        co_return qv::Outcome<qv::ZentorraTrialApplied>(trialResult);
    }
    QString remoteText(const QString& key, const QString& fallback) const override {
        return remote.value(key, fallback);
    }
    qint64 updateCheckMs = 0; // the update check by hand ends this long after it starts
    QCoro::Task<void> checkByHand() override {
        ++updateChecks;
        if (updateCheckMs > 0) co_await qv::sleepFor(updateCheckMs, clockOrReal());
    }
    QUrl downloadPageUrl{QStringLiteral("https://zentorra.test/download")};
    QUrl downloadPage() const override { return downloadPageUrl; }
    QString home; // the update sheet's home: none downloads nowhere
    QString homeDir() const override { return home; }
    bool downloadPageOpens = false; // whether a browser opens the download page
    int downloadPageOpenings = 0;
    QCoro::Task<bool> openDownloadPage() override {
        ++downloadPageOpenings;
        co_return downloadPageOpens;
    }
    std::optional<QString> setAside; // the update banner's "Later"
    std::optional<QString> updateSetAside() const override { return setAside; }
    void setUpdateAside(const QString& tag) override { setAside = tag; }
    std::optional<qv::ZentorraBannerInfo> banner;
    std::optional<qv::ZentorraBannerInfo> activeBanner() const override { return banner; }
    // Dismissed as the client's port does, in the state of the context it was installed into.
    qv::StateContainer* installedState = nullptr;
    void dismissBanner(const QString& id) override {
        if (installedState) installedState->notifier(qv::dismissedProvider).add(id);
    }

    // The sign-in: signed out, the default configuration, every operation a success that opens nothing.
    qv::ZentorraAuthState signInState = qv::ZentorraAuthState::signedOut();
    std::optional<qv::ZentorraClientConfig> signInConfig = qv::ZentorraClientConfig{};
    QStringList panelOrigins{QStringLiteral("https://panel.example")};
    QList<qv::ConnectivityKind> connectivityKinds{qv::ConnectivityKind::ethernet};
    std::optional<QString> remembered; // the sign-in's remembered e-mail
    qv::ZentorraAuthState authState() const override { return signInState; }
    std::optional<qv::ZentorraClientConfig> clientConfig() override { return signInConfig; }
    QCoro::Task<qv::ZentorraClientConfig> fetchClientConfig() override {
        co_return signInConfig.value_or(qv::ZentorraClientConfig{});
    }
    QCoro::Task<bool> login(QString, QString) override { co_return true; }
    QCoro::Task<bool> register_(QString, QString, QString, QString, std::optional<QString>) override {
        co_return true;
    }
    QCoro::Task<bool> sendEmailVerify(QString, std::optional<QString>) override { co_return true; }
    QCoro::Task<bool> loginWithToken(QString) override { co_return true; }
    QStringList hosts() const override { return panelOrigins; }
    QList<QSslCertificate> extraCaCertificates() const override { return {}; }
    QList<qv::ConnectivityKind> connectivity() const override { return connectivityKinds; }
    std::optional<QString> rememberedEmail() const override { return remembered; }
    void rememberEmail(std::optional<QString> email) override { remembered = std::move(email); }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    bool takeSessionOnlyNotice() override { return false; }
    bool tipUnseen = false; // what tipSeen answers, inverted
    bool tipSeen() override { return !tipUnseen; }
    void markTipSeen() override {
        ++tipsSeen;
        tipUnseen = false;
    }

    // The shop: what the service answers and what was asked of it.
    QList<qv::ZentorraPlan> plans;
    std::optional<qint64> balance;
    bool plansFail = false;
    qint64 shopDelayMs = 0; // every shop call ends this long after it starts
    int planFetches = 0;
    QList<qv::Outcome<QString>> orderReplies; // in turn; the last one repeats
    struct Placed {
        qint64 planId;
        QString period;
        bool confirmReplace;
    };
    QList<Placed> placed;
    QList<qv::ZentorraOrder> orders;
    bool cancelResult = true;
    QStringList cancelled;
    QList<qv::ZentorraPayMethod> methods;
    qv::Outcome<qv::ZentorraCheckout> checkoutResult = qv::ZentorraCheckout::balance();
    QList<std::pair<QString, qint64>> checkouts;
    std::optional<int> status;
    int statusChecks = 0;
    bool openResult = true;
    QList<QUrl> opened;

    QCoro::Task<void> shopWait() {
        if (shopDelayMs > 0) co_await qv::sleepFor(shopDelayMs, clockOrReal());
    }
    QCoro::Task<qv::Outcome<QList<qv::ZentorraPlan>>> loadPlans() override {
        ++planFetches;
        co_await shopWait();
        if (plansFail) co_return qv::Failure{qv::ErrorKind::format, QStringLiteral("plans unreadable")};
        co_return listOr(plans);
    }
    QCoro::Task<std::optional<qint64>> fetchBalanceCents() override {
        co_await shopWait();
        co_return listFailure ? std::nullopt : std::optional<qint64>(balance);
    }
    QCoro::Task<qv::Outcome<QString>> createOrder(qint64 planId, QString period,
                                                  bool confirmReplace) override {
        placed.append({planId, period, confirmReplace});
        co_await shopWait();
        if (orderReplies.isEmpty()) co_return QStringLiteral("T1");
        co_return orderReplies.size() > 1 ? orderReplies.takeFirst() : orderReplies.first();
    }
    int ordersFetches = 0;
    QCoro::Task<qv::Outcome<QList<qv::ZentorraOrder>>> loadOrders() override {
        ++ordersFetches;
        co_await shopWait();
        co_return listOr(orders);
    }
    QCoro::Task<bool> cancelOrder(QString tradeNo) override {
        cancelled << tradeNo;
        co_await shopWait();
        co_return bool(cancelResult);
    }
    QCoro::Task<QList<qv::ZentorraPayMethod>> fetchPaymentMethods() override {
        co_await shopWait();
        co_return QList<qv::ZentorraPayMethod>(methods);
    }
    QCoro::Task<qv::Outcome<qv::ZentorraCheckout>> checkout(QString tradeNo, qint64 method) override {
        checkouts.append({tradeNo, method});
        co_await shopWait();
        co_return qv::Outcome<qv::ZentorraCheckout>(checkoutResult);
    }
    QCoro::Task<std::optional<int>> checkOrder(QString) override {
        ++statusChecks;
        co_return std::optional<int>(status);
    }
    QCoro::Task<bool> openPaymentAddress(QUrl url) override {
        opened << url;
        co_return bool(openResult);
    }
    bool tourUnclaimed = false; // the first claim gets the tour, as on a new installation
    bool claimFirstTour() override {
        ++tours;
        return std::exchange(tourUnclaimed, false);
    }

    // The account pages: referral figures, commission moves, traffic, the link reset and the password.
    QList<std::optional<qv::ZentorraInviteData>> inviteReplies; // in turn; the last one repeats
    int inviteFetches = 0, codesMade = 0;
    bool makeCodeResult = true;
    std::optional<qint64> commissionBalance;
    std::optional<qv::ZentorraCommConfig> commConfig;
    QList<std::pair<QString, QString>> withdrawals; // account, method
    QList<qint64> transfers;
    qv::Outcome<void> moveResult;
    QList<qv::ZentorraTrafficLog> traffic;
    int trafficFetches = 0;
    QString base = QStringLiteral("https://zentorra.test/register?from=app");
    qv::Outcome<void> resetResult;
    int resets = 0;
    QList<std::pair<QString, QString>> passwords; // new, old
    qv::Outcome<void> passwordResult;

    QCoro::Task<std::optional<qv::ZentorraInviteData>> fetchInviteData() override {
        ++inviteFetches;
        co_await shopWait();
        if (inviteReplies.isEmpty()) co_return std::nullopt;
        co_return inviteReplies.size() > 1 ? inviteReplies.takeFirst() : inviteReplies.first();
    }
    QCoro::Task<bool> generateInviteCode() override {
        ++codesMade;
        co_return bool(makeCodeResult);
    }
    QCoro::Task<std::optional<qint64>> fetchCommissionBalanceCents() override {
        co_return std::optional<qint64>(commissionBalance);
    }
    QCoro::Task<std::optional<qv::ZentorraCommConfig>> fetchCommConfig() override {
        co_return std::optional<qv::ZentorraCommConfig>(commConfig);
    }
    QCoro::Task<qv::Outcome<void>> withdraw(QString account, QString method) override {
        withdrawals.append({account, method});
        co_return qv::Outcome<void>(moveResult);
    }
    QCoro::Task<qv::Outcome<void>> transferCommission(qint64 cents) override {
        transfers << cents;
        co_return qv::Outcome<void>(moveResult);
    }
    QCoro::Task<qv::Outcome<QList<qv::ZentorraTrafficLog>>> loadTrafficLog() override {
        ++trafficFetches;
        co_await shopWait();
        co_return listOr(traffic);
    }
    QCoro::Task<qv::Outcome<void>> resetSecurity() override {
        ++resets;
        co_return qv::Outcome<void>(resetResult);
    }
    QCoro::Task<qv::Outcome<void>> changePassword(QString next, QString old) override {
        passwords.append({next, old});
        co_return qv::Outcome<void>(passwordResult);
    }
    QString inviteBase() const override { return base; }
    // Shown in the state of the context it was installed into, as the client's port does, but stored nowhere.
    QStringList avatarChoices;
    void chooseAvatar(const QString& id) override {
        avatarChoices << id;
        if (installedState && qv::isZentorraAvatarId(id))
            installedState->notifier(qv::zentorraAvatarProvider).setValue(id);
    }

    // Support: the tickets, one conversation per id, the notices.
    QList<qv::ZentorraTicket> tickets;
    QHash<qint64, qv::ZentorraTicket> ticketDetails;
    QList<qv::ZentorraNotice> notices;
    int ticketFetches = 0, noticeFetches = 0;
    QCoro::Task<qv::Outcome<QList<qv::ZentorraTicket>>> loadTickets() override {
        ++ticketFetches;
        co_await shopWait();
        co_return listOr(tickets);
    }
    QCoro::Task<std::optional<qv::ZentorraTicket>> fetchTicketDetail(qint64 id) override {
        if (!ticketDetails.contains(id)) co_return std::nullopt;
        co_return std::optional<qv::ZentorraTicket>(ticketDetails.value(id));
    }
    qv::Outcome<void> replyResult = qv::Failure{qv::ErrorKind::refused, QStringLiteral("send failed")};
    QList<std::pair<qint64, QString>> replies;
    QList<qint64> closed;
    QCoro::Task<qv::Outcome<void>> replyTicket(qint64 id, QString text) override {
        replies.append({id, text});
        co_return qv::Outcome<void>(replyResult);
    }
    QCoro::Task<bool> closeTicket(qint64 id) override {
        closed << id;
        co_return false;
    }
    qv::Outcome<qv::ZentorraFeedbackDelivery> feedbackResult =
        qv::Failure{qv::ErrorKind::refused, QStringLiteral("submit failed")};
    QStringList feedback;
    QCoro::Task<qv::Outcome<qv::ZentorraFeedbackDelivery>>
    submitFeedback(QString text, std::function<void(int, int)>, QString) override {
        feedback << text;
        co_return qv::Outcome<qv::ZentorraFeedbackDelivery>(feedbackResult);
    }
    QList<QUrl> externalOpened; // what the default browser was asked to open; it opens nothing
    QCoro::Task<bool> openExternalUrl(QUrl url) override {
        externalOpened << url;
        co_return false;
    }
    QStringList cs{QStringLiteral("https://cs-a.test/cs.html"), QStringLiteral("https://cs-b.test/cs.html")};
    QStringList csHosts() const override { return cs; }
    QList<QSslCertificate> csAuthorities; // what every page may chain to besides the system's
    QList<QSslCertificate> extraAuthoritiesFor(const QUrl&) const override { return csAuthorities; }
    QUrl telegram{QStringLiteral("https://t.me/zentorra_test")};
    QUrl site{QStringLiteral("https://zentorra.test/")};
    QUrl telegramUrl() const override { return telegram; }
    QUrl officialSiteUrl() const override { return site; }
    QString version; // what the customer-service pages are told; none, as in the renderer
    QString appVersion() const override { return version; }
    std::optional<qint64> noticeSeen; // the seen marker of the notices
    std::optional<qint64> seenNotice(qint64 firstSeen) override {
        if (!noticeSeen) noticeSeen = firstSeen;
        return noticeSeen;
    }
    void raiseSeenNotice(qint64 id) override { noticeSeen = std::max(noticeSeen.value_or(0), id); }
    QCoro::Task<qv::Outcome<QList<qv::ZentorraNotice>>> loadNotices() override {
        ++noticeFetches;
        co_await shopWait();
        co_return listOr(notices);
    }

    // While set, every list read (plans, orders, traffic, tickets, notices) fails with this kind and the
    // balance is unknown, as when no origin answers.
    std::optional<qv::ErrorKind> listFailure;
    template <typename T> qv::Outcome<QList<T>> listOr(const QList<T>& list) const {
        if (listFailure) return qv::Failure{*listFailure, QStringLiteral("no origin answered")};
        return list;
    }
};

} // namespace qvtest
