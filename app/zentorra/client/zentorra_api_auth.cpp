// The sign-in group: sign-in, sign-up, the e-mail code, the web sign-in and the guest configuration.
#include "zentorra/client/zentorra_api.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"

#include <QUrl>

namespace qv {

using namespace zentorra_reply;

namespace {

// A failed sign-in: the service's own words when a failed reply carries them, else the network reason or
// the fallback with the failure's description.
Failure authFailure(std::exception_ptr failure, const QString& fallback) {
    // Rethrowing the stored exception lets the handlers sort it by type: network errors first,
    // then everything else.
    try {
        std::rethrow_exception(failure);
    } catch (const ZentorraNetError& e) {
        // A reply that came with the error may hold the service's own explanation, which goes
        // before the general network text. It is shown trimmed; a message of blanks only counts as
        // none and falls through to the network reason.
        if (e.reply() && e.reply()->body.is_object())
            if (const auto message = messageOf(e.reply()->body); message && !message->trimmed().isEmpty())
                return {failureKind(failure), message->trimmed()};
        return networkFailure(failure);
    } catch (...) {
        // Only failures that are not network errors are logged here. Their text joins the fallback
        // and the description, as in "Sign-up failed: " followed by the description.
        logOther("sign-in", failure);
        return failureOf(failure,
                         [&fallback](const QString& d) { return fallback + QStringLiteral(": ") + d; });
    }
}

} // namespace

// Shared by login and register_, which differ in path, extra fields, idempotence and fallback
// text. A 200 with data must hold a token or it is a format failure; any other reply is a refusal;
// exceptions are turned into an outcome by authFailure, so callers need no catch of their own.
QCoro::Task<Outcome<QString>> ZentorraApi::_postAuth(QString path, QString email, QString password,
                                                     Json extra, bool idempotent, QString fallback) {
    std::exception_ptr failure;
    try {
        Json body = Json::object();
        // Blanks around the address are dropped, but the password goes out untouched, since spaces
        // can be part of it.
        body["email"] = email.trimmed().toStdString();
        body["password"] = password.toStdString();
        // The extra fields are copied in last, so an extra named "email" or "password" would
        // replace the value set above.
        if (extra.is_object())
            for (const auto& [key, value] : extra.items())
                body[key] = value;
        ZentorraRequest o;
        o.method = "POST";
        o.data = std::move(body);
        o.idempotent = idempotent;
        auto trying = transport_.request(path, o);
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); reply.status == 200 && data) {
            // This does not leave the method: the handler below catches it, and authFailure logs
            // it and returns the fallback followed by the description.
            if (!data->is_object()) throw AppError(ErrorKind::format, "unexpected reply from the service");
            // "token" is read only when textAt finds no "auth_data". An "auth_data" that is found
            // but empty is not replaced by "token" and ends in the empty-response failure.
            std::optional<QString> token = textAt(*data, "auth_data");
            if (!token) token = textAt(*data, "token");
            if (token && !token->isEmpty()) co_return *token;
            co_return Failure{ErrorKind::format, currentAppLocalizations().ztEmptyResponseRetry()};
        }
        co_return refusalOf(envelope, fallback);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return authFailure(failure, fallback);
}

// Passes idempotent as true, because repeating a sign-in creates no second account; register_
// passes false, because a repeated sign-up could meet the account that the first one made.
QCoro::Task<Outcome<QString>> ZentorraApi::login(QString email, QString password) {
    auto posting = _postAuth(QStringLiteral("/passport/auth/login"), email, password, Json::object(), true,
                             currentAppLocalizations().ztWrongEmailOrPassword());
    co_return co_await std::move(posting);
}

QCoro::Task<Outcome<QString>> ZentorraApi::register_(QString email, QString password, QString inviteCode,
                                                     QString emailCode, std::optional<QString> captchaToken) {
    // Optional fields left blank are omitted from the body, not sent as empty strings. The invite
    // and e-mail codes are trimmed, so a code of "  " is omitted too; the captcha token is sent
    // unchanged.
    Json extra = Json::object();
    if (!inviteCode.trimmed().isEmpty()) extra["invite_code"] = inviteCode.trimmed().toStdString();
    if (!emailCode.trimmed().isEmpty()) extra["email_code"] = emailCode.trimmed().toStdString();
    if (captchaToken && !captchaToken->isEmpty()) extra["turnstile_token"] = captchaToken->toStdString();
    auto posting = _postAuth(QStringLiteral("/passport/auth/register"), email, password, std::move(extra),
                             false, currentAppLocalizations().ztSignUpFailed());
    co_return co_await std::move(posting);
}

// The caller learns only whether the change went through, not why it failed. There is no catch
// here: turning failures into false is left to changeWentThrough.
QCoro::Task<bool> ZentorraApi::sendEmailVerify(QString email, std::optional<QString> captchaToken) {
    Json body = Json::object();
    body["email"] = email.trimmed().toStdString();
    if (captchaToken && !captchaToken->isEmpty()) body["turnstile_token"] = captchaToken->toStdString();
    auto sending = changeWentThrough(transport_, QStringLiteral("/passport/comm/sendEmailVerify"),
                                     ZentorraRequest::post(std::move(body), false));
    co_return co_await std::move(sending);
}

QCoro::Task<Outcome<QString>> ZentorraApi::exchangeWebLoginCode(QString code) {
    std::exception_ptr failure;
    try {
        ZentorraRequest o;
        o.idempotent = false;
        // The code goes into the query, so it is percent-encoded: "a+b&c" becomes "a%2Bb%26c".
        // Unencoded, the "&" would end the value early.
        const QString path = QStringLiteral("/passport/auth/token2Login?verify=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(code));
        auto trying = transport_.request(path, o);
        const ZentorraReply reply = co_await std::move(trying);
        // A reply that is not a JSON object, such as an HTML page, is replaced by an empty object
        // and so ends in the expired text below instead of as a parse error.
        const Json envelope = reply.isJson && reply.body.is_object() ? reply.body : Json::object();
        if (const Json* data = dataOf(envelope); reply.status == 200 && data && data->is_object()) {
            std::optional<QString> token = textAt(*data, "auth_data");
            if (!token) token = textAt(*data, "token");
            if (token && !token->isEmpty()) co_return *token;
        }
        // Every reply without a usable token gives this one text, whatever its status or message.
        co_return Failure{ErrorKind::refused, currentAppLocalizations().ztWebLoginExpired()};
    } catch (...) {
        failure = std::current_exception();
    }
    // A network failure keeps its own reason, so that a lost connection is not shown as an expired
    // sign-in. Other exceptions are logged and shown as expired, though with their own kind.
    if (isNetError(failure)) co_return networkFailure(failure);
    logOther("web sign-in", failure);
    co_return Failure{failureKind(failure), currentAppLocalizations().ztWebLoginExpired()};
}

// Failures are logged and answered with a default configuration, which a caller cannot tell from a
// reply with the same values.
QCoro::Task<ZentorraClientConfig> ZentorraApi::getClientConfig() {
    try {
        auto trying = transport_.request(QStringLiteral("/guest/comm/config"), ZentorraRequest{});
        const ZentorraReply reply = co_await std::move(trying);
        const Json envelope = envelopeOf(reply);
        if (const Json* data = dataOf(envelope); data && data->is_object())
            co_return ZentorraClientConfig::fromJson(*data);
    } catch (...) {
        logNetFailure(std::current_exception());
    }
    co_return ZentorraClientConfig{};
}

} // namespace qv
