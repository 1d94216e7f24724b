#include "base/redact.h"

#include "redact/redact.h"

#include <array>

namespace qv {

namespace {

// The masker's trigger characters as a table over ASCII: one look-up a character, not a search of the set.
constexpr std::array<bool, 128> kTriggerTable = [] {
    std::array<bool, 128> table{};
    for (const char c : redact::kTriggerChars)
        table[size_t(static_cast<unsigned char>(c))] = true;
    return table;
}();

} // namespace

QString redactSecrets(const QString& text) {
    // Most lines hold none of the characters that every rule needs; they skip the round trip through UTF-8.
    bool candidate = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 && kTriggerTable[u]) {
            candidate = true;
            break;
        }
    }
    if (!candidate) return text;
    const QByteArray utf8 = text.toUtf8();
    const std::string masked = redact::redactSecrets(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (masked.size() == size_t(utf8.size()) && masked == std::string_view(utf8.constData(), masked.size()))
        return text;
    return QString::fromUtf8(masked.data(), qsizetype(masked.size()));
}

} // namespace qv
