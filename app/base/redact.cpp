#include "base/redact.h"

#include "redact/redact.h"

#include <algorithm>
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

QString redactSecretsOfPart(const QString& text, qsizetype from, qsizetype to) {
    from = std::clamp(from, qsizetype(0), text.size());
    to = std::clamp(to, from, text.size());
    if (from == to) return {};
    // The masker counts bytes of UTF-8.
    const QByteArray utf8 = text.toUtf8();
    const auto bytesUpTo = [&text](qsizetype at) {
        return size_t(QStringView(text).left(at).toUtf8().size());
    };
    const std::string part = redact::redactPart(std::string_view(utf8.constData(), size_t(utf8.size())),
                                                bytesUpTo(from), bytesUpTo(to));
    return QString::fromUtf8(part.data(), qsizetype(part.size()));
}

} // namespace qv
