/*
 * Makes the referral requests and turns their replies into records or outcomes. The two object
 * reads share referralObject(), which hands the reply's "data" to a fromJson function; the two
 * money changes share referralChange(). The balance read and the code creation have coroutines of
 * their own, because they judge "data" differently. Exceptions are caught inside each coroutine,
 * so callers see an empty value, false or a failed outcome.
 */
#include "zentorra/account/zentorra_referral.h"

#include "l10n/app_localizations.h"
#include "zentorra/client/zentorra_transport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace qv {

using namespace zentorra_reply;
using zentorra::_i;

namespace {

// The "data" object of a signed-in read at path, read by read; none on any other shape or failure.
template <typename R>
QCoro::Task<std::optional<R>> referralObject(ZentorraTransport& transport, QString path, QString token,
                                             R (*read)(const Json&)) {
    // The path and token are held by value in the coroutine, but the transport is a reference and
    // must live until the task is done.
    try {
        auto trying = transport.request(path, ZentorraRequest::signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // A reply without an object in "data" falls through to the empty result without a log
        // entry; only exceptions are logged.
        if (const Json* data = dataOf(envelope); data && data->is_object()) co_return read(*data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// A change whose success is a "data" of true; its refusal says the service's message, else failedText.
QCoro::Task<Outcome<void>> referralChange(ZentorraTransport& transport, QString path, QString token,
                                          Json body, QString failedText) {
    std::exception_ptr failure;
    try {
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport.request(path, o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // Both conditions are needed: a 200 whose "data" is not true still counts as a refusal and
        // gets the service's message.
        if (reply.status == 200 && dataIsTrue(dataOf(envelope))) co_return Outcome<void>();
        co_return refusalOf(envelope, failedText);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after an exception, so a request that broke off is told apart from one that the
    // service refused.
    co_return networkFailure(failure);
}

// A missing key gives a shared null value, so callers can bind a reference and treat missing and
// null alike. Otherwise the reference points into object and is valid only as long as that is.
const Json& referralMember(const Json& object, std::string_view key) {
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

} // namespace

// ---- records -------------------------------------------------------------------------------------------

std::optional<qint64> ZentorraCommConfig::settlePercent(qint64 ratePercent) const {
    // A fee of 10 on a rate of 20 leaves 18, and on a rate of 15 it leaves 13.5, rounded to 14. A
    // fee over 100 is capped and leaves 0, never a negative rate.
    if (!feePercent || *feePercent <= 0 || ratePercent <= 0) return std::nullopt;
    const double fee = std::min(std::max(*feePercent, 0.0), 100.0);
    return qint64(std::round(double(ratePercent) * (1.0 - fee / 100.0)));
}

ZentorraCommConfig ZentorraCommConfig::fromJson(const Json& data) {
    ZentorraCommConfig c;
    if (!data.is_object()) return c;
    // The service's order is kept; null and empty entries are dropped.
    if (const Json& methods = referralMember(data, "withdraw_methods"); methods.is_array())
        for (const Json& m : methods)
            if (!m.is_null())
                if (const QString text = textOf(m); !text.isEmpty()) c.withdrawMethods << text;
    const Json& closed = referralMember(data, "withdraw_close");
    // The flag may come as a boolean or as a value whose text is "1"; everything else, a missing
    // key included, means open.
    c.withdrawClosed =
        (closed.is_boolean() && closed.get<bool>()) || (!closed.is_null() && textOf(closed) == "1");
    // The two keys differ in unit: min_withdraw_amount is already in cents, while
    // commission_withdraw_limit is multiplied by 100, so 50 becomes 5000. The first key wins
    // whenever it is present, even if its value is then dropped for being below 1.
    std::optional<qint64> minimum;
    if (data.contains("min_withdraw_amount"))
        minimum = _i(data.at("min_withdraw_amount"));
    else if (data.contains("commission_withdraw_limit"))
        minimum = _i(data.at("commission_withdraw_limit")) * 100;
    if (minimum && *minimum >= 1) c.minWithdrawCents = minimum;
    if (const Json& fee = referralMember(data, "commission_withdraw_fee"); !fee.is_null()) {
        bool ok = false;
        const double v = textOf(fee).trimmed().toDouble(&ok);
        if (ok && std::isfinite(v)) c.feePercent = v;
    }
    return c;
}

std::optional<QString> ZentorraInviteData::firstCode() const {
    if (codes.isEmpty()) return std::nullopt;
    return codes.first();
}

ZentorraInviteData ZentorraInviteData::withAvailable(std::optional<qint64> cents) const {
    ZentorraInviteData copy = *this;
    if (cents) copy.availableCents = *cents;
    return copy;
}

ZentorraInviteData ZentorraInviteData::fromJson(const Json& data) {
    ZentorraInviteData d;
    if (!data.is_object()) return d;
    if (const Json& codes = referralMember(data, "codes"); codes.is_array()) {
        for (const Json& element : codes) {
            // A code may be a plain string or an object with a "code" member; other elements are
            // skipped.
            if (element.is_string()) {
                d.codes << textOf(element);
            } else if (element.is_object()) {
                if (const Json& code = referralMember(element, "code"); !code.is_null())
                    d.codes << textOf(code);
            }
        }
    }
    const Json& stat = referralMember(data, "stat");
    // The figures are known by position alone: [3, 0, 1200, 10, 5000] means 3 invited, 1200 cents
    // pending, a rate of 10 and 5000 cents available. A short or missing array gives 0 for the
    // rest.
    const auto statAt = [&stat](std::size_t index) -> qint64 {
        return stat.is_array() && index < stat.size() ? _i(stat.at(index)) : 0;
    };
    d.invitedCount = statAt(0);
    d.secondStat = statAt(1);
    d.pendingCents = statAt(2);
    d.ratePercent = statAt(3);
    d.availableCents = statAt(4);
    return d;
}

// ---- operations ----------------------------------------------------------------------------------------

QCoro::Task<std::optional<ZentorraCommConfig>> ZentorraReferral::fetchCommConfig(QString token) {
    return referralObject<ZentorraCommConfig>(*transport_, QStringLiteral("/user/comm/config"), token,
                                              &ZentorraCommConfig::fromJson);
}

QCoro::Task<std::optional<qint64>> ZentorraReferral::fetchCommissionBalanceCents(QString token) {
    // Taken out of the object before the first co_await, so nothing after it reads this, which may
    // be gone by then.
    ZentorraTransport& transport = *transport_;
    try {
        auto trying = transport.request(QStringLiteral("/user/info"), ZentorraRequest::signedInRead(token));
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // A missing or null balance gives none and not 0, so withAvailable() would keep the figure
        // it has.
        if (const Json* data = dataOf(envelope); data && data->is_object())
            if (const Json& balance = referralMember(*data, "commission_balance"); !balance.is_null())
                co_return _i(balance);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ZentorraReferral::generateInviteCode(QString token) {
    ZentorraTransport& transport = *transport_;
    try {
        // Sent without a body.
        ZentorraRequest o = ZentorraRequest::signedInRead(token, false);
        // The read request is turned into a POST and marked as not idempotent, because it makes
        // something new on the service.
        o.method = "POST";
        o.idempotent = false;
        auto trying = transport.request(QStringLiteral("/user/invite/save"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // Unlike referralChange(), this does not ask for a "data" of true; it is enough that
        // dataOf() finds one.
        co_return reply.status == 200 && dataOf(envelope) != nullptr;
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return false;
}

QCoro::Task<std::optional<ZentorraInviteData>> ZentorraReferral::fetchInviteData(QString token) {
    return referralObject<ZentorraInviteData>(*transport_, QStringLiteral("/user/invite/fetch"), token,
                                              &ZentorraInviteData::fromJson);
}

QCoro::Task<Outcome<void>> ZentorraReferral::withdraw(QString token, QString account, QString method) {
    Json body = Json::object();
    body["withdraw_method"] = method.toStdString();
    body["withdraw_account"] = account.toStdString();
    // The failure text is looked up when the call is made, so it keeps the language of that moment
    // even if the reply comes later.
    return referralChange(*transport_, QStringLiteral("/user/ticket/withdraw"), token, std::move(body),
                          currentAppLocalizations().ztWithdrawFailed());
}

QCoro::Task<Outcome<void>> ZentorraReferral::transferCommission(QString token, qint64 amountCents) {
    Json body = Json::object();
    // The amount is sent in cents as an integer, with no conversion.
    body["transfer_amount"] = amountCents;
    return referralChange(*transport_, QStringLiteral("/user/transfer"), token, std::move(body),
                          currentAppLocalizations().ztTransferFailed());
}

} // namespace qv
