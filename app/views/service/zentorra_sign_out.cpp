/*
 * Clears away the user's state in two steps, the content overlay and then the provider behind
 * csAliveProvider, before it touches the session, so both are gone even when signing out then
 * fails. With global services at hand the sign-out runs under safeRunVoid with silence off;
 * without them an exception is caught here, logged and turned into false. A null session port
 * gives false as well, but only after both steps have run.
 */
#include "views/service/zentorra_sign_out.h"

#include "l10n/app_localizations.h"
#include "models/print.h"
#include "providers/state/global_services.h"
#include "views/service/zentorra_overlay.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

namespace qv {

QCoro::Task<bool> zentorraSignOut(ViewContext& ctx) {
    ctx.state().notifier(contentOverlayProvider).close();
    ctx.state().notifier(csAliveProvider).destroy();
    SessionPort* session = ctx.ports().session;
    if (!session) co_return false;
    std::function<QCoro::Task<void>()> leave = [session] { return session->signOut(); };
    // A sign-out that fails leaves the user signed in, who pressed it and must be told.
    if (GlobalServices* services = ctx.services()) {
        SafeRunOptions options;
        options.silence = false;
        options.title = ctx.l10n().ztSignOut();
        auto leaving = services->safeRunVoid(std::move(leave), std::move(options));
        co_return co_await std::move(leaving);
    }
    try {
        auto leaving = leave();
        co_await std::move(leaving);
        co_return true;
    } catch (...) {
        logUncaughtError(QStringLiteral("signing out"));
        co_return false;
    }
}

QCoro::Task<void> zentorraSignOutAndForget(ViewContext& ctx) {
    auto leaving = zentorraSignOut(ctx);
    co_await std::move(leaving);
}

} // namespace qv
