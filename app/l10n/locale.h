#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qv {

// A locale as the client keeps it: a language code with an optional script code and an optional country
// code. An absent code and a present empty one differ (loading "en" with an empty country names the locale
// by its language alone). Deprecated codes are replaced on construction ("iw" becomes "he").
struct Locale {
    QString languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    Locale() = default;
    explicit Locale(const QString& language, std::optional<QString> country = std::nullopt);
    static Locale fromSubtags(const QString& language, std::optional<QString> script = std::nullopt,
                              std::optional<QString> country = std::nullopt);

    // Language, script and country joined by "_", absent or empty codes left out: "en", "zh_CN", "zh_Hant".
    QString toString() const;

    bool operator==(const Locale&) const = default;
};

// The saved locale text back into a locale: split at "_", one part is a language, two parts are language and
// script (a 4-character second part) or language and country, three parts are language, script and country.
// An absent text or more than three parts gives none.
std::optional<Locale> getLocaleForString(const std::optional<QString>& text);

// The platform's preferred locales, most preferred first (never empty).
QList<Locale> systemLocales();

// The first of the candidates that one of the client's catalogues covers, else English: the interface of a
// system whose languages have no catalogue ("C", "de") is English throughout, never a mix with raw keys.
Locale firstLocaleWithCatalogue(const QList<Locale>& candidates);
// The interface's locale when the user chose none: firstLocaleWithCatalogue of the system's locales.
Locale systemInterfaceLocale();

} // namespace qv
