#pragma once

#include "l10n/app_localizations.h"
#include "l10n/locale.h"

#include <QList>

namespace qv {

// The source of AppLocalizations for the screen tree: which locales it serves and how one is loaded.
class AppLocalizationDelegate {
public:
    // In this order: en, ja, ru, zh with country CN, zh with script Hant.
    static const QList<Locale>& supportedLocales();

    // A locale is supported when its language is that of a supported locale; script and country are not
    // compared (every zh locale is supported, de is not).
    bool isSupported(const Locale& locale) const;
    const AppLocalizations& load(const Locale& locale) const { return AppLocalizations::load(locale); }
    bool shouldReload(const AppLocalizationDelegate&) const { return false; }

    // The supported locale that serves a list of wanted locales (most wanted first). Script decides first,
    // with the likely script of a locale that names none (zh_TW and zh_HK are written in Hant), then country,
    // then language; with no language in common the first supported locale.
    static Locale resolve(const QList<Locale>& wanted);
};

} // namespace qv
