// The sign-in page's operations: submit, the e-mail code, the captcha decision and the browser sign-in.
// Each holds a guard of the page and stops quietly when the page went away during a wait.

#include "views/service/zentorra_text_field.h"
#include "views/session/zentorra_browser_sign_in.h"
#include "views/session/zentorra_login_page.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QUrlQuery>

namespace qv {

namespace {
// Turns the "no captcha needed" answer of captchaTokenIfNeeded, an empty string, into an absent
// argument for the service calls.
std::optional<QString> absentWhenEmpty(const QString& token) {
    if (token.isEmpty()) return std::nullopt;
    return token;
}
} // namespace

// Has three outcomes that callers must tell apart: no value means stop, an empty string means go
// on without a token, and other text is the token to send. When the dialog gives no token, the
// toast is shown here, so callers just return.
QCoro::Task<std::optional<QString>> ZentorraLoginPage::captchaTokenIfNeeded() {
    QPointer<ZentorraLoginPage> self(this);
    SessionPort* services = &services_;
    std::optional<ZentorraClientConfig> config = services->clientConfig();
    // The configuration is fetched only when the session does not already have one, which avoids a
    // wait on later calls.
    if (!config) config = co_await services->fetchClientConfig();
    if (!self) co_return std::nullopt;
    if (!config->captchaRequired) co_return QString();
    // A different captcha kind or a missing site key leaves nothing this page can show, so the
    // operation goes on without a token.
    if (config->captchaKind != QLatin1String("turnstile") || !config->turnstileKey ||
        config->turnstileKey->isEmpty())
        co_return QString();
    auto shown = captcha_(*config->turnstileKey);
    const std::optional<QString> token = co_await std::move(shown);
    if (!self) co_return std::nullopt;
    if (token && !token->isEmpty()) co_return *token;
    toast(ctx_.l10n().ztCaptchaRequired());
    co_return std::nullopt;
}

QCoro::Task<void> ZentorraLoginPage::sendCode() {
    QPointer<ZentorraLoginPage> self(this);
    // Read before the captcha wait, so the code goes to the address that was checked, even if the
    // field is edited meanwhile.
    const QString email = email_->text();
    if (!email.contains(QLatin1Char('@'))) {
        toast(ctx_.l10n().ztEnterValidEmailFirst());
        co_return;
    }
    auto deciding = captchaTokenIfNeeded();
    const std::optional<QString> token = co_await std::move(deciding);
    if (!self || !token) co_return;
    auto sending = services_.sendEmailVerify(email, absentWhenEmpty(*token));
    const bool ok = co_await std::move(sending);
    if (!self) co_return;
    toast(ok ? ctx_.l10n().ztCodeSent() : ctx_.l10n().ztSendFailedRetry());
    // The countdown starts only after a successful send, so a failed one does not begin it.
    if (ok) startCountdown();
}

// Validates the fields, then registers or signs in. Registration alone goes through the captcha
// decision.
QCoro::Task<void> ZentorraLoginPage::submit() {
    QPointer<ZentorraLoginPage> self(this);
    bool valid = true;
    for (ZentorraTextField* f : {email_, code_, password_})
        valid = f->validate() && valid;
    if (!valid) co_return;
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    if (offlineGuard()) co_return;

    // Copied because the waits below give the user time to switch modes; the failure text must
    // match the operation that was started.
    const bool create = createAccount_;
    const QString email = email_->text();
    bool ok = false;
    if (create) {
        auto deciding = captchaTokenIfNeeded();
        const std::optional<QString> token = co_await std::move(deciding);
        if (!self || !token) co_return;
        auto registering = services_.register_(email, password_->text(), referral_->text(), code_->text(),
                                               absentWhenEmpty(*token));
        ok = co_await std::move(registering);
    } else {
        auto signingIn = services_.login(email, password_->text());
        ok = co_await std::move(signingIn);
    }
    if (!self) co_return;
    if (ok) {
        // With the box unticked an absent value is passed instead of the address.
        services_.rememberEmail(remember_ ? std::optional<QString>(email.trimmed()) : std::nullopt);
        co_return;
    }
    // The session's own error text takes precedence; the general sign-up or sign-in message is
    // used when there is none.
    const std::optional<QString> error = services_.authState().error;
    toast(error ? *error : create ? ctx_.l10n().ztSignUpFailed() : ctx_.l10n().ztSignInFailed());
}

QCoro::Task<void> ZentorraLoginPage::openForgotPassword() {
    QPointer<ZentorraLoginPage> self(this);
    const QStringList hosts = services_.hosts();
    if (hosts.isEmpty()) co_return;
    auto opening = services_.openUrl(QUrl(hosts.first()));
    const bool opened = co_await std::move(opening);
    if (self && !opened) toast(ctx_.l10n().ztCannotOpenBrowser());
}

// Waits for the browser round trip, takes the token from the callback address and signs in with
// it. The sign-in still goes ahead if the page has closed meanwhile, which is why services is a
// local pointer; self guards only the toasts.
QCoro::Task<void> ZentorraLoginPage::googleLogin() {
    QPointer<ZentorraLoginPage> self(this);
    if (offlineGuard()) co_return;
    SessionPort* services = &services_;
    QString failure;
    try {
        auto waiting = zentorraDesktopWebAuth(*services, ctx_.clock(), ctx_.l10n(), this);
        const QString callback = co_await std::move(waiting);
        // A callback ending in ?auth_data=a%2Bb yields "a+b". A missing parameter yields an empty
        // string, treated below as a failed sign-in.
        const QString token =
            QUrlQuery(QUrl(callback)).queryItemValue(QStringLiteral("auth_data"), QUrl::FullyDecoded);
        if (token.isEmpty()) {
            if (self) toast(ctx_.l10n().ztGoogleSignInFailedRetry());
            co_return;
        }
        auto checking = services->loginWithToken(token);
        const bool ok = co_await std::move(checking);
        if (ok || !self) co_return;
        const std::optional<QString> error = services->authState().error;
        toast(error ? *error : ctx_.l10n().ztGoogleSignInFailedRetry());
        co_return;
    } catch (const ZentorraWebAuthError& e) {
        // A browser that could not be opened ends as the other failures of the round trip do.
        if (e.code() == QLatin1String(ZentorraWebAuthError::kFailed)) {
            if (self) toast(ctx_.l10n().ztGoogleSignInFailedNetwork());
            co_return;
        }
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // A cancelled sign-in needs no message. It is recognised by its text regardless of case, so
    // "Cancelled" and "canceled" both end quietly, while other failures get the network toast.
    if (!self || failure.toLower().contains(QLatin1String("cancel"))) co_return;
    toast(ctx_.l10n().ztGoogleSignInFailedNetwork());
}

} // namespace qv
