#pragma once

// The trial plan and its stage, the data amounts of the account, the jump to the shop and the guidance of a
// signed-in user without a usable plan: the shop when the plan has run out, the onboarding sheet when there
// never was one.

#include "models/profile.h"
#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace qv {

class StateContainer;
class ViewContext;

enum class ZentorraTrialStage { none, low, used, expired };

// A plan's periods and expiry are counted in whole days.
inline constexpr qint64 kZentorraDayMs = 86'400'000;

// Plan id 18, or a plan name with "验证包" or "驗證包"; never without a plan id.
bool zentorraIsTrialPlan(const std::optional<ZentorraUser>& user);
// The stage of a trial at a time in milliseconds since the epoch; none for any other plan.
ZentorraTrialStage zentorraTrialStageAt(const std::optional<ZentorraUser>& user, qint64 nowMs);
// At the time of the context's clock.
ZentorraTrialStage zentorraTrialStage(const ViewContext& ctx, const std::optional<ZentorraUser>& user);

// From 1 GiB up in GB with one decimal, else in MB without decimals.
QString zentorraDataText(qint64 bytes);
// What is left of the allowance (never below 0) in GB with one decimal.
QString zentorraGbLeft(const ZentorraUser& user);

// Guides a signed-in user without a usable plan: the expired message and the shop, or the onboarding sheet.
// context is the widget the guidance starts from (the window's overlay when none); true when it guided,
// false when the user has a plan or nothing is on screen.
bool zentorraGuideIfNoPlan(ViewContext& ctx, QWidget* context = nullptr);

// The stored profile that is the service's subscription; none without one or without a session port.
std::optional<Profile> zentorraServiceProfile(ViewContext& ctx);
// A fresh import of the subscription when service is none, else a refresh of that profile with its loading
// mark: whether it worked (a failure that throws counts as failed, logged), none without a session port.
QCoro::Task<std::optional<bool>> zentorraImportOrRefresh(ViewContext& ctx, std::optional<Profile> service);

// Updates the service subscription by hand: a fresh import when no stored profile is the service's, else a
// refresh of that profile with its loading mark. True when it worked, false when it failed, none when the
// user was guided to a plan instead. A failure that throws counts as failed; nothing escapes.
QCoro::Task<std::optional<bool>> zentorraUpdateSubscription(ViewContext& ctx);
// The same, with its outcome in a message (none when the guidance took over).
QCoro::Task<void> zentorraUpdateSubscriptionAndReport(ViewContext& ctx);

} // namespace qv
