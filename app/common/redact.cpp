#include "common/redact.h"

#include <QRegularExpression>

#include <array>

namespace qv {

namespace {

// Characters a secret cannot do without; a line holding none of them is returned at once.
enum Trait : unsigned {
    kSlash = 1u << 0,
    kEquals = 1u << 1,
    kColon = 1u << 2,
    kSemicolon = 1u << 3,
    kAt = 1u << 4,
    kCapitalB = 1u << 5,
};

unsigned traitsOf(const QString& text) {
    unsigned t = 0;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '/':
            t |= kSlash;
            break;
        case '=':
            t |= kEquals;
            break;
        case ':':
            t |= kColon;
            break;
        case ';':
            t |= kSemicolon;
            break;
        case '@':
            t |= kAt;
            break;
        case 'B':
            t |= kCapitalB;
            break;
        default:
            break;
        }
    }
    return t;
}

struct Mask {
    QRegularExpression pattern;
    unsigned needs;    // every trait the text must have
    unsigned needsAny; // at least one of these traits, when not 0
    // A text that cannot match unless it holds this.
    QLatin1String hint;
    Qt::CaseSensitivity hintCase;
};

QRegularExpression compiled(const char* pattern, bool caseInsensitive) {
    QRegularExpression re(QString::fromLatin1(pattern), caseInsensitive
                                                            ? QRegularExpression::CaseInsensitiveOption
                                                            : QRegularExpression::NoPatternOption);
    re.optimize(); // compiled now, so that matching from several threads only reads it
    return re;
}

const std::array<Mask, 8>& masks() {
    static const std::array<Mask, 8> all{{
        // A subscription id in a "/s/" path segment.
        {compiled(R"((/s/)[A-Za-z0-9]{8,})", false), kSlash, 0, QLatin1String("/s/"), Qt::CaseSensitive},
        // Query values of credential-like parameters; the name keeps its case.
        {compiled(R"(((?:token|verify|auth_data|auth|key|secret|password|passwd)=)[^&#\s]+)", true), kEquals,
         0, QLatin1String("="), Qt::CaseSensitive},
        {compiled(R"((Bearer\s+)[A-Za-z0-9._|+/=~-]{8,})", false), kCapitalB, 0, QLatin1String("Bearer"),
         Qt::CaseSensitive},
        // User information of a URL ("scheme://user:password@host").
        // A password may itself hold "@": everything up to the last "@" before the host is masked.
        {compiled(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^\s/?#]+(?=@[^@\s/?#]*(?:[/?#\s]|$)))", false),
         kSlash | kColon | kAt, 0, QLatin1String("://"), Qt::CaseSensitive},
        // Authorization headers, in "name: value" and "name=value" forms, quoted or not.
        {compiled(
             R"(((?:proxy-)?authorization["']?\s*[:=]\s*["']?)(?:(?:basic|bearer|digest|negotiate|token)\s+)?[^\s"',;}\]]+)",
             true),
         0, kColon | kEquals, QLatin1String("authorization"), Qt::CaseInsensitive},
        // The device header carries the installation's id.
        {compiled(R"((x-ob-device["']?\s*[:=]\s*["']?)[^\r\n"'}&]+)", true), 0, kColon | kEquals,
         QLatin1String("x-ob-device"), Qt::CaseInsensitive},
        {compiled(R"((v1;)[0-9a-f]{32})", false), kSemicolon, 0, QLatin1String("v1;"), Qt::CaseSensitive},
        // Credential members of JSON or YAML text ("password": "x", secret: x).
        {compiled(R"(((?:password|passwd|secret|token)["']?\s*:\s*["']?)[^\s"',}\]]+)", true), kColon, 0,
         QLatin1String(":"), Qt::CaseSensitive},
    }};
    return all;
}

} // namespace

QString redactSecrets(const QString& text) {
    static const QString replacement = QStringLiteral("\\1***");
    const unsigned traits = traitsOf(text);
    if (!traits) return text;
    QString out = text;
    for (const Mask& m : masks()) {
        if ((traits & m.needs) != m.needs || (m.needsAny && !(traits & m.needsAny))) continue;
        if (!out.contains(m.hint, m.hintCase)) continue;
        out.replace(m.pattern, replacement);
    }
    return out;
}

} // namespace qv
