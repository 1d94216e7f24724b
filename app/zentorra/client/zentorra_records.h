#pragma once

// The records of the service's replies: the account, plans and their periods, orders, payment methods and
// what the operations that change something hand back. Every record is read leniently from JSON: numbers
// may come as texts, booleans as 0/1, and a field of an unexpected type gets its default.

#include "models/error.h"
#include "models/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace qv {

namespace zentorra {
// Integer from any JSON value: an integer as it is, another number truncated toward zero, anything else as
// its text parsed as an integer, 0 when that fails.
qint64 _i(const Json& value);
// Like _i, but none where _i falls back to 0 (null, or a text that is no integer).
std::optional<qint64> _iStrict(const Json& value);
// None when the key is absent or null, else _i of the value.
std::optional<qint64> _iOpt(const Json& object, std::string_view key);
// True for the number 1 (also 1.0) and JSON true only.
bool _b(const Json& value);
// The value as text (a number becomes its digits); none when absent or null.
std::optional<QString> _text(const Json& object, std::string_view key);
} // namespace zentorra

// The signed-in account, from the "data" object of "/user/getSubscribe".
struct ZentorraUser {
    qint64 uploadBytes = 0;
    qint64 downloadBytes = 0;
    qint64 totalBytes = 0;
    std::optional<qint64> expiresAt; // seconds since the epoch; none: no end
    std::optional<qint64> currentPlanId;
    std::optional<QString> currentPlanName;
    std::optional<QString> email;
    std::optional<qint64> maxDevices;
    std::optional<qint64> onlineDevices;

    // Allowance left, within 0 and totalBytes.
    qint64 remain() const;
    // remain / totalBytes within 0.0 and 1.0; 0 without an allowance.
    double remainRatio() const;

    static ZentorraUser fromJson(const Json& data);
    // The service's own names, so that fromJson reads it back.
    Json toJson() const;
    bool operator==(const ZentorraUser&) const = default;
};

// One purchasable period of a plan.
struct ZentorraPlanPeriod {
    QString key;   // "month_price", ..., sent as "period" when ordering
    QString label; // in the language current when the plan was read
    int days = 0;  // 0: one-time
    qint64 priceCents = 0;

    // The period's name in the language of the moment (a known key), else the label it was read with.
    QString shownLabel() const;

    // "¥15" when whole, "¥15.50" otherwise.
    QString priceText() const;
    // "1 months", "1 year", "365 days", "One-time", ...
    QString durationText() const;
    bool operator==(const ZentorraPlanPeriod&) const = default;
};

struct ZentorraPlan {
    qint64 id = 0;
    QString name;
    qint64 trafficGb = 0;
    std::optional<qint64> speedMbps;
    std::optional<QString> content;
    QList<ZentorraPlanPeriod> periods; // in the fixed period order
    QStringList tags;                  // at most 4

    qint64 minPriceCents() const;
    qint64 maxPriceCents() const;
    // "From ¥15" when the periods' prices differ, else the one price.
    QString priceRangeText() const;

    static ZentorraPlan fromJson(const Json& data);
    // The labels of "tags": a list, or a text holding a JSON list; trimmed, empty ones dropped, first 4.
    static QStringList parseTags(const Json& tags);
    bool operator==(const ZentorraPlan&) const = default;
};

struct ZentorraOrder {
    QString tradeNo;
    QString planName;
    qint64 amountCents = 0;
    int status = 0; // 0 awaiting payment, 1 activating, 2 cancelled, 3 completed, 4 refunded
    qint64 placedAt = 0;

    // Always with two decimals: "¥15.00".
    QString amountText() const;
    QString statusText() const;

    static ZentorraOrder fromJson(const Json& data);
    bool operator==(const ZentorraOrder&) const = default;
};

struct ZentorraPayMethod {
    qint64 id = 0;
    QString name;
    std::optional<QString> icon;

    static ZentorraPayMethod fromJson(const Json& data);
    bool operator==(const ZentorraPayMethod&) const = default;
};

enum class ZentorraCheckoutKind { balance, url, qrcode };

// How a started payment goes on: paid from the balance, or at a page to open or a QR code to scan.
struct ZentorraCheckout {
    ZentorraCheckoutKind kind = ZentorraCheckoutKind::balance;
    QString value; // the page address or the QR text; empty for balance

    static ZentorraCheckout balance() { return {ZentorraCheckoutKind::balance, {}}; }
    static ZentorraCheckout url(QString v) { return {ZentorraCheckoutKind::url, std::move(v)}; }
    static ZentorraCheckout qrcode(QString v) { return {ZentorraCheckoutKind::qrcode, std::move(v)}; }
    bool operator==(const ZentorraCheckout&) const = default;
};

// The service's public sign-in settings.
struct ZentorraClientConfig {
    bool emailCodeRequired = false;
    bool captchaRequired = false;
    QString captchaKind = QStringLiteral("recaptcha-v3");
    std::optional<QString> recaptchaKey;
    std::optional<QString> turnstileKey;

    static ZentorraClientConfig fromJson(const Json& data);
    bool operator==(const ZentorraClientConfig&) const = default;
};

struct ZentorraTrialStatus {
    bool eligible = false;
    bool hasPaidPlan = false;

    static ZentorraTrialStatus fromJson(const Json& data);
    bool operator==(const ZentorraTrialStatus&) const = default;
};

// The answer of "/user/getSubscribe": the reply's status, the subscribe URL and the account when sent.
struct ZentorraSubscribeBundle {
    int status = 0;
    std::optional<QString> subscribeUrl;
    std::optional<ZentorraUser> user;
    bool operator==(const ZentorraSubscribeBundle&) const = default;
};

// An application for the trial that the service did not refuse outright.
enum class ZentorraTrialApplied {
    activated,  // the trial starts now
    alreadyHad, // refused as the account has had one: what it has is there to import
};

// Plan tests on the signed-in account (times against the process clock).
// True when the account has a plan with an end above 0 that has passed.
bool zentorraPlanExpired(const std::optional<ZentorraUser>& user);
// True when an account is known and it has no plan, or its plan has expired.
bool zentorraUserLacksPlan(const std::optional<ZentorraUser>& user);

} // namespace qv
