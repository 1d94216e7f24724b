#include "common/redact.h"

#include "redact/redact.h"

namespace qv {

QString redactSecrets(const QString& text) {
    // Most lines hold none of the characters that every rule needs; they skip the round trip through UTF-8.
    bool candidate = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 && redact::kTriggerChars.find(char(u)) != std::string_view::npos) {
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
