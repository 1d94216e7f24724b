/*
 * Takes links from the system or the command line to the action they ask for. LinkStream holds
 * links until someone listens, readAppLink sorts and checks them, and LinkManager calls the
 * matching handler. AppLinkHandlers carries out the two actions as coroutines that ask the user
 * before a profile is added or a session changed. Links that arrive before initAppLinksListen are
 * kept and delivered during that call.
 */
#include "models/link.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "models/print.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace qv {

void LinkStream::deliver(const QUrl& link) {
    if (listener_) {
        auto listener = listener_; // the listener may cancel itself
        listener(link);
    } else {
        waiting_.append(link);
    }
}

void LinkStream::deliverArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // Ordinary arguments are passed over here: "--flag" has no scheme, and a link needs both a
        // scheme and a host.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) deliver(url);
    }
}

quint64 LinkStream::listen(Listener listener) {
    listener_ = std::move(listener);
    // A new id makes the previous one stale, so a late cancel() by the former listener cannot
    // remove this one.
    const quint64 id = ++id_;
    // The queue is emptied before the loop, so links put back during delivery are not visited
    // again by it.
    const QList<QUrl> waiting = std::exchange(waiting_, {});
    for (const QUrl& link : waiting) {
        // The callback may have cancelled or replaced this listener. The links not yet delivered
        // then go back to the queue for a later listen().
        if (id_ != id || !listener_) {
            waiting_.append(link);
            continue;
        }
        // Runs a copy, because a cancel() from inside the callback would otherwise destroy the
        // function while it is running.
        auto current = listener_;
        current(link);
    }
    return id;
}

void LinkStream::cancel(quint64 id) {
    if (id != 0 && id == id_) listener_ = nullptr;
}

// Checks length and alphabet only: a 15-character text fails, as does one with an underscore.
// Whether the code is still good is found out later by peekWebLogin.
bool isWebLoginCode(const QString& text) {
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9-]{16,64}$"));
    return code.match(text).hasMatch();
}

AppLink readAppLink(const QUrl& link) {
    const QString scheme = link.scheme().toLower();
    const QString host = link.host().toLower();
    const QUrlQuery query(link);
    if (scheme == QLatin1String(kLinkScheme) && host == QLatin1String("login")) {
        if (!query.hasQueryItem(QStringLiteral("verify"))) return {};
        const QString code = query.queryItemValue(QStringLiteral("verify"), QUrl::FullyDecoded);
        if (!isWebLoginCode(code)) return {};
        return WebLoginLink{code};
    }
    if (host == QLatin1String("install-config") && query.hasQueryItem(QStringLiteral("url"))) {
        const QString url = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
        // Only a web address with a host is offered for download: the dialog can name where it comes from.
        const QUrl target(url, QUrl::StrictMode);
        const QString targetScheme = target.scheme().toLower();
        if (!target.isValid() || target.host().isEmpty() ||
            (targetScheme != QLatin1String("http") && targetScheme != QLatin1String("https")))
            return {};
        return InstallProfileLink{url};
    }
    return {};
}

void LinkManager::initAppLinksListen(InstallHandler installProfile, WebLoginHandler webLogin) {
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    destroy();
    subscription_ = stream_.listen([installProfile, webLogin](const QUrl& link) {
        // Logs scheme and host only, since the query can carry a login code or a private profile
        // address.
        commonPrint().log(QStringLiteral("onAppLink: ") + link.scheme() + QStringLiteral("://") +
                          link.host());
        const AppLink read = readAppLink(link);
        if (const auto* login = std::get_if<WebLoginLink>(&read)) {
            if (webLogin) webLogin(login->code);
        } else if (const auto* install = std::get_if<InstallProfileLink>(&read)) {
            if (installProfile) installProfile(install->url);
        }
    });
}

void LinkManager::destroy() {
    // Resetting the id to 0 makes a repeated destroy() harmless, as cancel() ignores 0.
    stream_.cancel(std::exchange(subscription_, 0));
}

AppLinkHandlers::AppLinkHandlers(WebLoginSession& session, LinkHost& host, Clock& clock)
    : session_(session), host_(host), clock_(clock) {}

QCoro::Task<void> AppLinkHandlers::installProfile(QString url) {
    // The url parameter is taken by value, so it lives in the coroutine frame and is still valid
    // for the second call after the user has answered.
    auto asking = host_.confirmAddProfile(url);
    const bool yes = co_await std::move(asking);
    if (!yes) co_return;
    auto adding = host_.addProfileFromUrl(url);
    co_await std::move(adding);
}

QCoro::Task<void> AppLinkHandlers::webLogin(QString code) {
    // A second login link is dropped, not queued, while one is being handled.
    if (busy_) co_return;
    busy_ = true;
    // Clears the flag on every way out, early returns and exceptions included; otherwise one
    // failed attempt would block later links.
    struct ClearBusy {
        bool& busy;
        ~ClearBusy() { busy = false; }
    } clearBusy{busy_};

    // Waits up to 25 times 200 ms, about 5 seconds, for the saved session, so that the signed-in
    // checks below see it. After that it goes on regardless.
    for (int i = 0; i < 25 && session_.isRestoring(); ++i)
        co_await sleepFor(200, clock_);

    const AppLocalizations& l10n = currentAppLocalizations();
    auto peeking = session_.peekWebLogin(code);
    const WebLoginSession::Peek peek = co_await std::move(peeking);
    if (!peek.token || peek.token->isEmpty()) {
        host_.showMessage(peek.error && !peek.error->isEmpty() ? *peek.error : l10n.ztWebLoginExpired());
        co_return;
    }
    const QString email = peek.email.value_or(QString());
    const bool signedIn = session_.isSignedIn();
    // The empty check keeps a missing email from matching an empty signed-in one.
    if (signedIn && !email.isEmpty() && email == session_.signedInEmail()) {
        host_.showMessage(l10n.ztWebLoginAlready(email));
        co_return;
    }
    const QString text = signedIn ? l10n.ztWebLoginConfirmSwitch(email) : l10n.ztWebLoginConfirm(email);
    auto asking = host_.confirm(l10n.ztWebLoginTitle(), text, l10n.ztWebLoginAction());
    const bool yes = co_await std::move(asking);
    if (!yes) co_return;
    // The token is used only after the user agrees; declining leaves the current session as it
    // was.
    auto signingIn = session_.loginWithToken(*peek.token);
    const bool ok = co_await std::move(signingIn);
    if (ok) {
        host_.showMessage(l10n.ztWebLoginDone(email));
    } else {
        const std::optional<QString> error = session_.lastError();
        host_.showMessage(error && !error->isEmpty() ? *error : l10n.ztWebLoginExpired());
    }
}

} // namespace qv
