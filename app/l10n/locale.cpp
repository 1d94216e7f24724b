#include "l10n/locale.h"

#include "l10n/locale_names.h"
#include "l10n/messages_all.h"

#include <QLocale>
#include <QStringList>

namespace qv {

namespace {

// Codes that were withdrawn and given a successor; the platform reports the successor.
QString replaceLanguage(const QString& code) {
    static const struct {
        const char* from;
        const char* to;
    } table[] = {{"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    for (const auto& r : table)
        if (code == QLatin1String(r.from)) return QString::fromLatin1(r.to);
    return code;
}

std::optional<QString> replaceCountry(std::optional<QString> code) {
    static const struct {
        const char* from;
        const char* to;
    } table[] = {{"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    if (code)
        for (const auto& r : table)
            if (*code == QLatin1String(r.from)) return QString::fromLatin1(r.to);
    return code;
}

std::optional<Locale> fromParts(const QStringList& parts) {
    switch (parts.size()) {
    case 1:
        return Locale(parts[0]);
    case 2:
        if (parts[1].size() == 4) return Locale::fromSubtags(parts[0], parts[1]);
        return Locale(parts[0], parts[1]);
    case 3:
        return Locale::fromSubtags(parts[0], parts[1], parts[2]);
    default:
        return std::nullopt;
    }
}

} // namespace

Locale::Locale(const QString& language, std::optional<QString> country)
    : languageCode(replaceLanguage(language)), countryCode(replaceCountry(std::move(country))) {}

Locale Locale::fromSubtags(const QString& language, std::optional<QString> script,
                           std::optional<QString> country) {
    Locale l(language, std::move(country));
    l.scriptCode = std::move(script);
    return l;
}

QString Locale::toString() const {
    QString out = languageCode;
    if (scriptCode && !scriptCode->isEmpty()) out += u'_' + *scriptCode;
    if (countryCode && !countryCode->isEmpty()) out += u'_' + *countryCode;
    return out;
}

std::optional<Locale> getLocaleForString(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return fromParts(text->split(u'_'));
}

QList<Locale> systemLocales() {
    QList<Locale> out;
    const QLocale system = QLocale::system();
    for (const QString& tag : system.uiLanguages()) {
        if (auto l = fromParts(tag.split(u'-'))) out.append(*l);
    }
    if (out.isEmpty()) {
        const QString territory = QLocale::territoryToCode(system.territory());
        out.append(Locale(QLocale::languageToCode(system.language()),
                          territory.isEmpty() ? std::nullopt : std::optional<QString>(territory)));
    }
    return out;
}

Locale firstLocaleWithCatalogue(const QList<Locale>& candidates) {
    for (const Locale& l : candidates) {
        // Named as the catalogue lookup names it when the locale is loaded.
        const QString name = l.countryCode && l.countryCode->isEmpty() ? l.languageCode : l.toString();
        if (l10n::findGeneratedMessagesFor(l10n::canonicalizedLocale(name))) return l;
    }
    return Locale(QStringLiteral("en"));
}

Locale systemInterfaceLocale() {
    return firstLocaleWithCatalogue(systemLocales());
}

} // namespace qv
