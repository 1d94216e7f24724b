/*
 * Tells which plan an account is on and how far a trial is used up, and updates the service's
 * subscription, with guidance when the user turns out to have no usable plan. The functions keep
 * no state of their own; they read the session view, the stored profiles and the clock through the
 * context. The update is layered: import or refresh, then guidance after a failure, then a message
 * with the outcome.
 */
#include "views/account/zentorra_plan.h"

#include "database/storage_notifiers.h"
#include "models/print.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/global_services.h"
#include "views/account/zentorra_onboarding.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QWidget>

namespace qv {

namespace {
// Powers of 1024, although the texts below say GB and MB.
constexpr qint64 kGiB = 1'073'741'824, kMiB = 1'048'576;
constexpr qint64 kTrialPlanId = 18, kUsedUpBytes = 50 * kMiB;
} // namespace

bool zentorraIsTrialPlan(const std::optional<ZentorraUser>& user) {
    if (!user || !user->currentPlanId) return false;
    if (*user->currentPlanId == kTrialPlanId) return true;
    const QString name = user->currentPlanName.value_or(QString());
    return name.contains(QStringLiteral("验证包")) || name.contains(QStringLiteral("驗證包"));
}

// The checks run from worst to mildest and the first match wins, so a trial that is both expired
// and used up is expired.
ZentorraTrialStage zentorraTrialStageAt(const std::optional<ZentorraUser>& user, qint64 nowMs) {
    if (!zentorraIsTrialPlan(user)) return ZentorraTrialStage::none;
    const qint64 total = user->totalBytes;
    // Negative once more than the allowance was used, which then counts as used.
    const qint64 left = total - user->uploadBytes - user->downloadBytes;
    const std::optional<qint64> ends = user->expiresAt;
    // expiresAt is in seconds and nowMs in milliseconds. An expiry that is missing or 0 is no
    // expiry.
    if (ends && *ends > 0 && *ends * 1000 < nowMs) return ZentorraTrialStage::expired;
    if (total > 0 && left <= kUsedUpBytes) return ZentorraTrialStage::used;
    // A fifth or less left, or at most a day to go. With 1 GiB in total, low starts at 204.8 MiB;
    // with 200 MiB a fifth is 40 MiB, below the 50 MiB limit, so the data check goes straight to
    // used.
    if ((total >= 1 && double(left) <= double(total) * 0.2) ||
        (ends && *ends >= 1 && *ends * 1000 - nowMs <= kZentorraDayMs))
        return ZentorraTrialStage::low;
    return ZentorraTrialStage::none;
}

ZentorraTrialStage zentorraTrialStage(const ViewContext& ctx, const std::optional<ZentorraUser>& user) {
    return zentorraTrialStageAt(user, ctx.clock().nowMillis());
}

QString zentorraDataText(qint64 bytes) {
    // 1'610'612'736 bytes give "1.5 GB"; one byte less than 1 GiB still takes the line below and
    // rounds to "1024 MB".
    if (bytes >= kGiB) return QString::number(double(bytes) / kGiB, 'f', 1) + QStringLiteral(" GB");
    return QString::number(double(bytes) / kMiB, 'f', 0) + QStringLiteral(" MB");
}

QString zentorraGbLeft(const ZentorraUser& user) {
    const qint64 left = std::max<qint64>(0, user.totalBytes - user.uploadBytes - user.downloadBytes);
    return QString::number(double(left) / kGiB, 'f', 1) + QStringLiteral(" GB");
}

bool zentorraGuideIfNoPlan(ViewContext& ctx, QWidget* context) {
    SessionPort* session = ctx.ports().session;
    if (!session) return false;
    const std::optional<ZentorraUser> user = ctx.state().read(zentorraSessionViewProvider).user;
    if (!session->lacksPlan(user)) return false;
    // The overlay host hides while it holds no layer: the page below it is what must be on screen.
    QWidget* on = context ? context : ctx.overlay() ? ctx.overlay()->parentWidget() : nullptr;
    // Without a visible page nothing is opened, and the caller reports its own failure instead.
    if (!on || !on->isVisible()) return false;
    if (session->planExpired(user)) {
        if (ctx.services())
            ctx.services()->showNotifier(zentorraIsTrialPlan(user) ? ctx.l10n().ztTrialExpiredBanner()
                                                                   : ctx.l10n().ztPlanExpiredBanner());
        appScreens().open(routes::kShop, ctx);
    } else {
        // Started but not awaited: true means that the guidance has begun, not that the sheet has
        // closed.
        runForView(showZentorraOnboarding(ctx), &ctx, std::function<void()>{});
    }
    return true;
}

std::optional<Profile> zentorraServiceProfile(ViewContext& ctx) {
    SessionPort* session = ctx.ports().session;
    if (!session) return std::nullopt;
    // The first match in the stored order wins.
    for (const Profile& p : ctx.state().read(profilesProvider))
        if (session->isServiceProfile(p)) return p;
    return std::nullopt;
}

QCoro::Task<std::optional<bool>> zentorraImportOrRefresh(ViewContext& ctx, std::optional<Profile> service) {
    SessionPort* session = ctx.ports().session;
    if (!session) co_return std::nullopt;
    bool ok = false;
    try {
        if (service) {
            auto refreshing = session->refreshServiceProfile(*service);
            ok = co_await std::move(refreshing);
        } else {
            auto importing = session->importSubscription();
            ok = co_await std::move(importing);
        }
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("subscription update failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
        ok = false;
    }
    co_return ok;
}

QCoro::Task<std::optional<bool>> zentorraUpdateSubscription(ViewContext& ctx) {
    auto updating = zentorraImportOrRefresh(ctx, zentorraServiceProfile(ctx));
    const std::optional<bool> ok = co_await std::move(updating);
    // No session port becomes a plain failure here, because none is this function's sign that the
    // user was guided.
    if (!ok) co_return false;
    // Guidance is tried only after a failure, so a working update never opens a sheet or the shop.
    if (!*ok && zentorraGuideIfNoPlan(ctx)) co_return std::nullopt;
    co_return *ok;
}

QCoro::Task<void> zentorraUpdateSubscriptionAndReport(ViewContext& ctx) {
    auto updating = zentorraUpdateSubscription(ctx);
    const std::optional<bool> ok = co_await std::move(updating);
    if (!ok || !ctx.services()) co_return;
    ctx.services()->showNotifier(*ok ? ctx.l10n().ztSubscriptionUpdated() : ctx.l10n().ztUpdateFailedRetry());
}

} // namespace qv
