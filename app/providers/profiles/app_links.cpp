/*
 * Answers the questions of link handling with the application's own dialogs and passes an accepted
 * address on to the profile actions. Both confirmations wait for the dialog and treat a missing
 * answer as a refusal, so a caller goes on only after an explicit yes.
 */
#include "providers/profiles/app_links.h"

#include "l10n/app_localizations.h"
#include "models/print.h"
#include "providers/profiles/profiles_action.h"
#include "providers/state/global_services.h"

namespace qv {

QString GlobalLinkHost::addProfileText(const QString& url) {
    const AppLocalizations& l = currentAppLocalizations();
    // Each piece is escaped separately and the underline tags are added unescaped, so they are the
    // only markup: an ampersand or angle bracket in the address shows as plain text.
    return l.doYouWantToPass().toHtmlEscaped() + QStringLiteral(" <u>") + url.toHtmlEscaped() +
           QStringLiteral("</u> ") + l.createProfile().toHtmlEscaped();
}

QCoro::Task<bool> GlobalLinkHost::confirmAddProfile(QString url) {
    MessageOptions options;
    options.title = currentAppLocalizations().addProfile();
    options.richText = true; // the link underlined, its words escaped
    auto asking = services_.showMessage(addProfileText(url), options);
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

QCoro::Task<bool> GlobalLinkHost::confirm(QString title, QString text, QString confirmLabel) {
    MessageOptions options;
    options.title = title;
    options.confirmText = confirmLabel;
    auto asking = services_.showMessage(text, options);
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer.value_or(false);
}

void GlobalLinkHost::showMessage(QString text) {
    // Goes to showNotifier, not to the showMessage of the services, which asks and has to be
    // awaited.
    services_.showNotifier(text);
}

QCoro::Task<void> GlobalLinkHost::addProfileFromUrl(QString url) {
    // Completes only when the adding has ended, and an exception from it reaches the caller.
    auto adding = container_.notifier(profilesActionProvider).addProfileFormURL(url);
    co_await std::move(adding);
}

} // namespace qv
