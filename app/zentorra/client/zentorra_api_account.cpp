// The account group: the subscription bundle, the balance, the trial and security.
#include "zentorra/client/zentorra_api.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"

namespace qv {

using namespace zentorra_reply;

// Makes the whole bundle request and keeps only the URL. With no catch here, a failure of that
// request reaches the caller through the co_await; a reply without a URL gives none instead.
QCoro::Task<std::optional<QString>> ZentorraApi::getSubscribeUrl(QString token) {
    auto bundling = getSubscribeBundle(token);
    const ZentorraSubscribeBundle bundle = co_await std::move(bundling);
    co_return bundle.subscribeUrl;
}

// The status is copied before the data is looked at, so a reply without usable data still gives a
// bundle, with its status set and the user and URL left at their defaults. Nothing is caught:
// callers have to handle a raised failure as well as a bundle without a URL.
QCoro::Task<ZentorraSubscribeBundle> ZentorraApi::getSubscribeBundle(QString token) {
    const ZentorraRequest o = ZentorraRequest::signedInRead(token);
    auto trying = transport_.request(QStringLiteral("/user/getSubscribe"), o);
    const ZentorraReply reply = co_await std::move(trying);
    const Json envelope = envelopeOf(reply);
    ZentorraSubscribeBundle bundle;
    bundle.status = reply.status;
    if (const Json* data = dataOf(envelope)) {
        if (data->is_object()) {
            bundle.user = ZentorraUser::fromJson(*data);
            bundle.subscribeUrl = textAt(*data, "subscribe_url");
        } else if (data->is_string()) {
            // Data that is a bare string is taken as the subscribe URL itself; the bundle then has
            // no user details from this reply.
            bundle.subscribeUrl = textOf(*data);
        }
    }
    co_return bundle;
}

// None means the balance is unknown, which callers must keep apart from zero: a failed request or
// data that is not an object gives none, while an account object without a "balance" gives 0.
QCoro::Task<std::optional<qint64>> ZentorraApi::fetchBalanceCents(QString token) {
    try {
        const ZentorraRequest o = ZentorraRequest::signedInRead(token);
        auto trying = transport_.request(QStringLiteral("/user/info"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // dataOf gives a pointer, so the envelope is kept in a named local for as long as the data
        // is read.
        if (const Json* data = dataOf(envelope); data && data->is_object()) {
            const auto balance = data->find("balance");
            co_return balance == data->end() ? 0 : zentorra::_i(*balance);
        }
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

// Each path through the try block returns, so the last statement runs only after an exception,
// with failure set. An account that has had its trial is a successful outcome with the value
// alreadyHad, not a failure.
QCoro::Task<Outcome<ZentorraTrialApplied>> ZentorraApi::applyTrial(QString token) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["source"] = "android_app";
        body["goal"] = currentAppLocalizations().ztOneTapTrialInApp().toStdString();
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport_.request(QStringLiteral("/user/trial/apply"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // Success needs both status 200 and data. A 200 without data goes on to the message test
        // below, which matches the service's wording: with other words the same answer would
        // become a plain refusal.
        if (reply.status == 200 && dataOf(envelope)) co_return ZentorraTrialApplied::activated;
        // The service's refusal for an account that has had its trial.
        if (messageOf(envelope).value_or(QString()).contains(u"已有"))
            co_return ZentorraTrialApplied::alreadyHad;
        co_return refusalOf(envelope, currentAppLocalizations().ztActivateFailedRetry());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureOf(failure,
                        [](const QString& d) { return currentAppLocalizations().ztActivateFailedWith(d); });
}

// The HTTP status is not tested here; what counts is a data object in the envelope. Failures are
// logged and end as none, the same as a reply without such an object.
QCoro::Task<std::optional<ZentorraTrialStatus>> ZentorraApi::getTrialStatus(QString token) {
    try {
        const ZentorraRequest o = ZentorraRequest::signedInRead(token, false);
        auto trying = transport_.request(QStringLiteral("/user/trial/status"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); data && data->is_object())
            co_return ZentorraTrialStatus::fromJson(*data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<Outcome<void>> ZentorraApi::resetSecurity(QString token) {
    std::exception_ptr failure;
    try {
        const ZentorraRequest o = ZentorraRequest::signedInRead(token, false);
        auto trying = transport_.request(QStringLiteral("/user/resetSecurity"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        // The presence of data is enough and its content is not looked at or handed back, so a
        // caller that needs the current subscribe URL has to ask for it separately.
        if (reply.status == 200 && dataOf(envelope)) co_return Outcome<void>();
        co_return refusalOf(envelope, currentAppLocalizations().ztResetFailed());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return networkFailure(failure);
}

// The new password comes before the old one in the parameters. Both are QString, so swapped
// arguments would still compile. They are sent exactly as given, without trimming.
QCoro::Task<Outcome<void>> ZentorraApi::changePassword(QString token, QString newPassword,
                                                       QString oldPassword) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        body["old_password"] = oldPassword.toStdString();
        body["new_password"] = newPassword.toStdString();
        const ZentorraRequest o = ZentorraRequest::signedInChange(token, std::move(body));
        auto trying = transport_.request(QStringLiteral("/user/changePassword"), o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        const Json* data = dataOf(envelope);
        // Stricter than resetSecurity: the data must also pass dataIsTrue, so a 200 with some
        // other data is reported as a refusal with the text about the old password as its
        // fallback.
        if (reply.status == 200 && dataIsTrue(data)) co_return Outcome<void>();
        co_return refusalOf(envelope, currentAppLocalizations().ztChangeFailedCheckOldPassword());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return networkFailure(failure);
}

} // namespace qv
