/*
 * Gives the about page its tagline and links from the session and support ports, and falls back
 * when a port is missing: to the catalogue's tagline without a session port, to an empty QUrl
 * without a support port.
 */
#include "views/support/zentorra_support_links.h"

#include "l10n/app_localizations.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/support/support_port.h"

namespace qv {

QString zentorraAboutTagline(const ViewContext& ctx) {
    const QString own = ctx.l10n().ztAboutTagline();
    SessionPort* session = ctx.ports().session;
    return session ? session->remoteText(QStringLiteral("ztAboutTagline"), own) : own;
}

QUrl zentorraTelegramLink(const ViewContext& ctx) {
    SupportPort* support = ctx.ports().support;
    return support ? support->telegramUrl() : QUrl();
}

QUrl zentorraOfficialSiteLink(const ViewContext& ctx) {
    SupportPort* support = ctx.ports().support;
    return support ? support->officialSiteUrl() : QUrl();
}

} // namespace qv
