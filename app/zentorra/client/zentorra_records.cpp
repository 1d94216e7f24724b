/*
 * Turns JSON replies into account, plan, order, payment and sign-in records and formats their
 * prices, durations and states for display. Each fromJson() picks its fields through small lenient
 * readers, so a missing field ends as a default or as none. One fixed table sets the order, length
 * and label of plan periods. Fallback names are taken in the language current at reading, whereas
 * shownLabel(), statusText() and durationText() look the language up at each call. The last two
 * functions test the account's plan against the process clock.
 */
#include "zentorra/client/zentorra_records.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace qv {

namespace zentorra {

namespace {

// A value that is not a string becomes its JSON form: 12 gives "12" and true gives "true".
QString jsonText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The whole trimmed text must be an integer: " 42 " gives 42, while "42.5" and an empty text give
// none.
std::optional<qint64> parseInteger(const QString& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

} // namespace

// Examples: 12.9 gives 12, -12.9 gives -12, "7" gives 7. A boolean takes the text path, where
// "true" is no integer, and so gives none.
std::optional<qint64> _iStrict(const Json& value) {
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    if (value.is_null()) return std::nullopt;
    return parseInteger(jsonText(value));
}

qint64 _i(const Json& value) {
    return _iStrict(value).value_or(0);
}

// A value that is present but unreadable gives 0, not none: "abc" under "expired_at" becomes 0,
// which zentorraPlanExpired() takes as no end.
std::optional<qint64> _iOpt(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return _i(*it);
}

// Texts do not count: "1" and "true" both give false, as does the number 2.
bool _b(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1.0;
    return false;
}

// An empty text is still a value, so a caller's value_or() fallback applies only to an absent or
// null field.
std::optional<QString> _text(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return jsonText(*it);
}

} // namespace zentorra

using zentorra::_b;
using zentorra::_i;
using zentorra::_iOpt;
using zentorra::_text;

namespace {

// The result refers into object or to one shared null, so object must outlive it; do not pass a
// temporary and keep the reference.
const Json& member(const Json& object, std::string_view key) {
    static const Json null;
    if (!object.is_object()) return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// 1500 cents give "¥15" with the flag and "¥15.00" without it; 1550 cents give "¥15.50" either
// way.
QString yuan(qint64 cents, bool wholeWithoutDecimals) {
    if (wholeWithoutDecimals && cents % 100 == 0) return QStringLiteral("¥") + QString::number(cents / 100);
    return QStringLiteral("¥") + QString::number(double(cents) / 100.0, 'f', 2);
}

// The label is a function, not a text, so that each call yields the language of the moment.
struct PeriodMeta {
    const char* key;
    QString (*label)();
    int days;
};

// The row order becomes the order of ZentorraPlan::periods, and the keys are both the JSON fields
// read and the values kept in ZentorraPlanPeriod::key.
const PeriodMeta kPeriods[] = {
    {"month_price", [] { return currentAppLocalizations().ztMonthly(); }, 30},
    {"quarter_price", [] { return currentAppLocalizations().ztQuarterly(); }, 90},
    {"half_year_price", [] { return currentAppLocalizations().ztHalfYearly(); }, 180},
    {"year_price", [] { return currentAppLocalizations().ztYearly(); }, 365},
    {"two_year_price", [] { return currentAppLocalizations().ztTwoYearly(); }, 730},
    {"three_year_price", [] { return currentAppLocalizations().ztThreeYearly(); }, 1095},
    {"onetime_price", [] { return currentAppLocalizations().ztOneTime(); }, 0},
};

// The price under key: the plan's own value, else the one in "prices"; none when neither is an integer.
std::optional<qint64> periodPrice(const Json& plan, const char* key) {
    const Json& own = member(plan, key);
    // A non-null value in the plan itself decides alone: if it is no integer the result is none
    // and "prices" is not consulted.
    if (!own.is_null()) return zentorra::_iStrict(own);
    const Json& prices = member(plan, "prices");
    if (!prices.is_object()) return std::nullopt;
    return zentorra::_iStrict(member(prices, key));
}

} // namespace

QString ZentorraPlanPeriod::shownLabel() const {
    for (const PeriodMeta& meta : kPeriods)
        if (key == QLatin1String(meta.key)) return meta.label();
    return label;
}

// Upload and download both count: a total of 100 with 30 up and 90 down gives -20, shown as 0. The
// upper bound is raised to at least 0 because std::clamp needs its bounds in order, which a
// negative total would break.
qint64 ZentorraUser::remain() const {
    return std::clamp<qint64>(totalBytes - uploadBytes - downloadBytes, 0, std::max<qint64>(totalBytes, 0));
}

double ZentorraUser::remainRatio() const {
    // Also keeps the division below from having a zero divisor.
    if (totalBytes < 1) return 0.0;
    return std::clamp(double(remain()) / double(totalBytes), 0.0, 1.0);
}

ZentorraUser ZentorraUser::fromJson(const Json& data) {
    ZentorraUser u;
    u.uploadBytes = _i(member(data, "u"));
    u.downloadBytes = _i(member(data, "d"));
    u.totalBytes = _i(member(data, "transfer_enable"));
    u.expiresAt = _iOpt(data, "expired_at");
    u.currentPlanId = _iOpt(data, "plan_id");
    if (const Json& plan = member(data, "plan"); plan.is_object()) u.currentPlanName = _text(plan, "name");
    u.email = _text(data, "email");
    u.maxDevices = _iOpt(data, "device_limit");
    u.onlineDevices = _iOpt(data, "alive_ip");
    return u;
}

Json ZentorraUser::toJson() const {
    Json j = {{"u", uploadBytes}, {"d", downloadBytes}, {"transfer_enable", totalBytes}};
    // Unset values are left out instead of written as 0, which fromJson() would read back as a
    // real value.
    const auto put = [&j](const char* key, const std::optional<qint64>& v) {
        if (v) j[key] = *v;
    };
    put("expired_at", expiresAt);
    put("plan_id", currentPlanId);
    put("device_limit", maxDevices);
    put("alive_ip", onlineDevices);
    if (currentPlanName) j["plan"] = {{"name", currentPlanName->toStdString()}};
    if (email) j["email"] = email->toStdString();
    return j;
}

QString ZentorraPlanPeriod::priceText() const {
    return yuan(priceCents, true);
}

// The order of the tests matters. 365 is no multiple of 30 and shows as days; 360 shows as one
// year, 720 as 2 years and 90 as 3 months. Above 1095 even a multiple of 30 shows as days.
QString ZentorraPlanPeriod::durationText() const {
    const AppLocalizations& l = currentAppLocalizations();
    if (days < 1) return l.ztOneTime();
    if (days % 30 != 0 || days > 1095) return l.ztNDays(days);
    if (days == 360) return l.ztOneYear();
    if (days % 360 == 0) return l.ztNYears(days / 360);
    return l.ztNMonths(days / 30);
}

// The first period gives the start value. As fromJson() keeps only prices above 0, a plan it read
// gives 0 only when it has no periods.
qint64 ZentorraPlan::minPriceCents() const {
    qint64 m = 0;
    for (qsizetype i = 0; i < periods.size(); ++i)
        if (i == 0 || periods[i].priceCents < m) m = periods[i].priceCents;
    return m;
}

qint64 ZentorraPlan::maxPriceCents() const {
    qint64 m = 0;
    for (qsizetype i = 0; i < periods.size(); ++i)
        if (i == 0 || periods[i].priceCents > m) m = periods[i].priceCents;
    return m;
}

QString ZentorraPlan::priceRangeText() const {
    if (periods.isEmpty()) return {};
    const ZentorraPlanPeriod* cheapest = &periods.first();
    // On equal prices the later period wins, which changes nothing in the text, as priceText()
    // depends on the price alone.
    for (const ZentorraPlanPeriod& p : periods)
        if (p.priceCents <= cheapest->priceCents) cheapest = &p;
    if (periods.size() > 1 && minPriceCents() != maxPriceCents())
        return currentAppLocalizations().ztFromPrice(cheapest->priceText());
    return cheapest->priceText();
}

QStringList ZentorraPlan::parseTags(const Json& tags) {
    Json value = tags;
    if (tags.is_string()) {
        const QString text = QString::fromStdString(tags.get<std::string>()).trimmed();
        if (!text.startsWith(QLatin1Char('['))) return {};
        // With exceptions off, broken JSON comes back as a discarded value instead of throwing.
        value = Json::parse(text.toStdString(), nullptr, false);
        if (value.is_discarded()) return {};
    }
    if (!value.is_array()) return {};
    QStringList out;
    for (const Json& e : value) {
        const QString t =
            (e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString::fromStdString(e.dump()))
                .trimmed();
        if (t.isEmpty()) continue;
        out << t;
        // Counted after the empty labels are skipped, so those do not use up one of the 4 places.
        if (out.size() == 4) break;
    }
    return out;
}

ZentorraPlan ZentorraPlan::fromJson(const Json& data) {
    ZentorraPlan p;
    p.id = _i(member(data, "id"));
    p.name = _text(data, "name").value_or(currentAppLocalizations().ztPlan());
    p.trafficGb = _i(member(data, "transfer_enable"));
    // Only a JSON number sets the speed: a text such as "100" leaves it unset, unlike the integer
    // fields read straight through _i().
    if (const Json& speed = member(data, "speed_limit"); speed.is_number()) p.speedMbps = _i(speed);
    p.content = _text(data, "content");
    if (data.is_object())
        for (const PeriodMeta& meta : kPeriods) {
            const std::optional<qint64> price = periodPrice(data, meta.key);
            // A period whose price is missing, unreadable, zero or negative is left out.
            if (price && *price > 0)
                p.periods << ZentorraPlanPeriod{QString::fromLatin1(meta.key), meta.label(), meta.days,
                                                *price};
        }
    p.tags = parseTags(member(data, "tags"));
    return p;
}

QString ZentorraOrder::amountText() const {
    return yuan(amountCents, false);
}

QString ZentorraOrder::statusText() const {
    const AppLocalizations& l = currentAppLocalizations();
    switch (status) {
    case 0:
        return l.ztOrderPendingPayment();
    case 1:
        return l.ztOrderActivating();
    case 2:
        return l.ztOrderCancelled();
    case 3:
        return l.ztOrderCompleted();
    case 4:
        return l.ztOrderRefunded();
    default:
        return l.ztUnknown();
    }
}

ZentorraOrder ZentorraOrder::fromJson(const Json& data) {
    ZentorraOrder o;
    o.tradeNo = _text(data, "trade_no").value_or(QString());
    const Json& plan = member(data, "plan");
    // Once "plan" is an object, "plan_name" is ignored, even if the object has no name; the
    // localized fallback then applies.
    const std::optional<QString> name = plan.is_object() ? _text(plan, "name") : _text(data, "plan_name");
    o.planName = name.value_or(currentAppLocalizations().ztPlan());
    o.amountCents = _i(member(data, "total_amount"));
    o.status = int(_i(member(data, "status")));
    o.placedAt = _i(member(data, "created_at"));
    return o;
}

ZentorraPayMethod ZentorraPayMethod::fromJson(const Json& data) {
    ZentorraPayMethod m;
    m.id = _i(member(data, "id"));
    m.name = _text(data, "name").value_or(currentAppLocalizations().ztOnlinePayment());
    m.icon = _text(data, "icon");
    return m;
}

ZentorraClientConfig ZentorraClientConfig::fromJson(const Json& data) {
    ZentorraClientConfig c;
    c.emailCodeRequired = _b(member(data, "is_email_verify"));
    c.captchaRequired = _b(member(data, "is_captcha"));
    c.captchaKind = _text(data, "captcha_type").value_or(QStringLiteral("recaptcha-v3"));
    c.recaptchaKey = _text(data, "recaptcha_v3_site_key");
    c.turnstileKey = _text(data, "turnstile_site_key");
    return c;
}

ZentorraTrialStatus ZentorraTrialStatus::fromJson(const Json& data) {
    // Filled by position, so the values must follow the member order of ZentorraTrialStatus.
    return {_b(member(data, "eligible")), _b(member(data, "has_active_paid_plan"))};
}

// The end is in seconds and the clock in milliseconds, hence the factor 1000. An end of 0 or below
// never expires, and an account without a plan is not expired but is caught by
// zentorraUserLacksPlan().
bool zentorraPlanExpired(const std::optional<ZentorraUser>& user) {
    if (!user || !user->currentPlanId || !user->expiresAt) return false;
    return *user->expiresAt > 0 && *user->expiresAt * 1000 < Clock::instance().nowMillis();
}

bool zentorraUserLacksPlan(const std::optional<ZentorraUser>& user) {
    // An unknown account gives false, so false alone does not prove that there is a plan.
    if (!user) return false;
    if (!user->currentPlanId) return true;
    return zentorraPlanExpired(user);
}

} // namespace qv
