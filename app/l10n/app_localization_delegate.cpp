#include "l10n/app_localization_delegate.h"

#include <QLocale>

namespace qv {

namespace {

// The script a locale is written in: its own, or the likely one for its language and country.
QString scriptOf(const Locale& locale) {
    if (locale.scriptCode && !locale.scriptCode->isEmpty()) return *locale.scriptCode;
    QString name = locale.languageCode;
    if (locale.countryCode && !locale.countryCode->isEmpty()) name += u'_' + *locale.countryCode;
    const QLocale likely(name);
    if (likely.language() == QLocale::C) return QString();
    return QLocale::scriptToCode(likely.script());
}

} // namespace

const QList<Locale>& AppLocalizationDelegate::supportedLocales() {
    static const QList<Locale> locales = {
        Locale(QStringLiteral("en")),
        Locale(QStringLiteral("ja")),
        Locale(QStringLiteral("ru")),
        Locale(QStringLiteral("zh"), QStringLiteral("CN")),
        Locale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant")),
    };
    return locales;
}

bool AppLocalizationDelegate::isSupported(const Locale& locale) const {
    for (const Locale& s : supportedLocales())
        if (s.languageCode == locale.languageCode) return true;
    return false;
}

Locale AppLocalizationDelegate::resolve(const QList<Locale>& wanted) {
    const auto& supported = supportedLocales();
    for (const Locale& w : wanted) {
        const QString script = scriptOf(w);
        for (const Locale& s : supported)
            if (s.languageCode == w.languageCode && s.scriptCode && *s.scriptCode == script) return s;
        for (const Locale& s : supported)
            if (s.languageCode == w.languageCode && s.countryCode && s.countryCode == w.countryCode) return s;
        for (const Locale& s : supported)
            if (s.languageCode == w.languageCode) return s;
    }
    return supported.front();
}

} // namespace qv
