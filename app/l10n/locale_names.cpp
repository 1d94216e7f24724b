/*
 * Finds which of a caller's known locale names fits a given one, by trying ever less specific
 * spellings of it.
 */
#include "l10n/locale_names.h"

namespace qv::l10n {

namespace {

bool isSeparator(QChar c) {
    return c == u'-' || c == u'_';
}

} // namespace

QString canonicalizedLocale(const QString& name) {
    // Shorter names stay as they are, and from here on the indexes 2 and 3 are inside the name.
    if (name.size() <= 4) return name;
    qsizetype sep = 2;
    if (!isSeparator(name[2])) {
        if (!isSeparator(name[3])) return name;
        sep = 3;
    }
    QString region = name.mid(sep + 1);
    // A country is upper-cased while a four-letter script keeps its case: "zh-Hant" gives
    // "zh_Hant".
    if (region.size() < 4) region = region.toUpper();
    return name.left(sep) + u'_' + region;
}

std::optional<QString> languagePart(const QString& name) {
    if (name.size() > 2 && isSeparator(name[2])) return name.left(2).toLower();
    if (name.size() > 3 && isSeparator(name[3])) return name.left(3).toLower();
    if (name.size() <= 3) return name.toLower();
    return std::nullopt;
}

std::optional<QString> verifiedLocale(const QString& name,
                                      const std::function<bool(const QString&)>& exists) {
    // The exact name goes first, so a specific catalogue wins over one for the language alone.
    if (exists(name)) return name;
    const QString canonical = canonicalizedLocale(name);
    if (exists(canonical)) return canonical;
    if (auto language = languagePart(name); language && exists(*language)) return language;
    return std::nullopt;
}

} // namespace qv::l10n
