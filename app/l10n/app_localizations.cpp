#include "l10n/app_localizations.h"

#include "l10n/locale_names.h"
#include "l10n/message_lookup.h"
#include "l10n/messages_all.h"

namespace qv {

namespace {

const AppLocalizations& instance() {
    static const AppLocalizations accessor;
    return accessor;
}

} // namespace

const AppLocalizations& AppLocalizations::load(const Locale& locale) {
    const QString name =
        locale.countryCode && locale.countryCode->isEmpty() ? locale.languageCode : locale.toString();
    const QString canonical = l10n::canonicalizedLocale(name);
    l10n::initializeMessages(canonical);
    l10n::setCurrentLocaleName(canonical);
    return instance();
}

QString AppLocalizations::currentLocaleName() {
    return l10n::currentLocaleName();
}

QString AppLocalizations::byKey(const QString& key) const {
    return l10n::keyedText(key);
}

QString AppLocalizations::text(const QString& key) const {
    return l10n::memberText(key);
}

QString AppLocalizations::forMode(const QString& modeName) const {
    if (modeName == u"rule") return ztModeSmart();
    return byKey(modeName);
}

const AppLocalizations& currentAppLocalizations() {
    return instance();
}

bool hasLoadedLocalizations() {
    return l10n::hasCurrentLocaleName();
}

} // namespace qv
