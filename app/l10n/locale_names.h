#pragma once

#include <QString>
#include <functional>
#include <optional>

// Locale names as the message lookup matches them: "en", "en_US", "zh_Hant", "zh-cn".
namespace qv::l10n {

// A name longer than 4 characters with "-" or "_" as its third or fourth character becomes the part before
// it, "_", and the part after it, upper-cased when shorter than 4 characters ("zh-cn" gives "zh_CN"). Any
// other name is unchanged.
QString canonicalizedLocale(const QString& name);

// The language part in lower case: the part before a "-" or "_" at the third or fourth character, or a name
// of at most 3 characters itself. Longer names without such a separator have none.
std::optional<QString> languagePart(const QString& name);

// The first of the name itself, its canonical form and its language part for which exists() holds.
std::optional<QString> verifiedLocale(const QString& name, const std::function<bool(const QString&)>& exists);

} // namespace qv::l10n
