/*
 * Turns raw input such as URLs, header values, byte counts, times and version texts into the
 * strings and verdicts that callers show or act on. The detailed parsing sits in file-local
 * helpers: headerParams feeds getFileNameForDisposition, incrementDigits feeds getOverwriteLabel,
 * and versionParts feeds compareVersions. A text that does not fit leads to false, a fallback or
 * an absent result, except that a malformed version throws. No function needs another to have been
 * called before it.
 */
#include "models/utils.h"

#include "base/app_name.h"
#include "l10n/app_localizations.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <array>

namespace qv {

bool isUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("ftp"));
}

namespace {

bool isBlank(const QString& s) {
    // Empty text never enters the loop and so counts as blank.
    for (QChar c : s)
        if (!c.isSpace()) return false;
    return true;
}

// One parameter of a header value: name (lower case) and value with quotes removed.
struct HeaderParam {
    QString name;
    QString value;
};

// Splits "type; a=1; b=\"x;y\"" into its parameters; a ";" inside quotes does not split.
QList<HeaderParam> headerParams(const QString& header) {
    QList<HeaderParam> out;
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QChar c = header.at(i);
        // An escaped character is copied together with its backslash, so an escaped quote does not
        // end the quoted stretch. The backslash has to stay in the part because the unquoting
        // below removes it.
        if (quoted && c == QLatin1Char('\\') && i + 1 < header.size()) {
            current += c;
            current += header.at(++i);
            continue;
        }
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part has no ";" after it. An unclosed quote also leaves the whole rest of the
    // header here as one part.
    parts.append(current);
    for (qsizetype i = 1; i < parts.size(); ++i) { // the first part is the value itself
        const QString part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // Drops parts without "=" and parts with an empty name, including the empty part after a
        // trailing ";".
        if (eq <= 0) continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            const QString inner = value.mid(1, value.size() - 2);
            value.clear();
            for (qsizetype k = 0; k < inner.size(); ++k) {
                // Steps over the backslash and takes the next character as it is; a lone backslash
                // at the end is kept.
                if (inner.at(k) == QLatin1Char('\\') && k + 1 < inner.size()) ++k;
                value += inner.at(k);
            }
        }
        out.append({part.left(eq).trimmed().toLower(), value});
    }
    return out;
}

// "99" -> "100": adds one to a text of decimal digits of any length.
QString incrementDigits(QString digits) {
    // Carries from the right: "199" becomes "190", then "100", and the 1 is raised to give "200".
    // Working on characters means that no number type can overflow.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits.at(i) != QLatin1Char('9')) {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + digits;
}

} // namespace

QString takeFirstValid(const std::optional<QString>& text, const QList<std::optional<QString>>& fallbacks) {
    if (text && !isBlank(*text)) return text->trimmed();
    for (const auto& f : fallbacks)
        if (f && !isBlank(*f)) return f->trimmed();
    return QString();
}

std::optional<QString> getFileNameForDisposition(const std::optional<QString>& header) {
    if (!header) return std::nullopt;
    const QList<HeaderParam> params = headerParams(*header);
    // The extended form is searched for across all parameters first, so it wins even when
    // "filename" stands before it. UTF-8''a%20b.txt splits into "UTF-8" and "a%20b.txt" and gives
    // "a b.txt"; a value without '' is passed over.
    for (const auto& p : params) {
        if (p.name != QLatin1String("filename*")) continue;
        const QStringList pieces = p.value.split(QStringLiteral("''"));
        if (pieces.size() >= 2) return QUrl::fromPercentEncoding(pieces.at(1).toUtf8());
    }
    for (const auto& p : params)
        if (p.name == QLatin1String("filename")) return p.value;
    return std::nullopt;
}

QString getOverwriteLabel(const QString& label) {
    // The greedy first group leaves just the last number to the second: "a(1)(9)" splits into
    // "a(1)" and "9" and gives "a(1)(10)". The option lets a label with line breaks match as well.
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\(([0-9]+)\\)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const auto m = numbered.match(label);
    if (!m.hasMatch()) return label + QStringLiteral("(1)");
    return m.captured(1) + QLatin1Char('(') + incrementDigits(m.captured(2)) + QLatin1Char(')');
}

TrafficShow traffic(double bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = bytes;
    int u = 0;
    // The limit on u keeps the index inside units, so larger counts stay in TB. 1536 is divided
    // once, giving 1.5 and "KB".
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    QString value = QString::number(v, 'f', 1);
    if (value.contains(QLatin1Char('.'))) {
        // Stops at the point, so "100.0" shortens to "100." and then to "100" without losing the
        // zeros of the whole number.
        while (value.endsWith(QLatin1Char('0')))
            value.chop(1);
        if (value.endsWith(QLatin1Char('.'))) value.chop(1);
    }
    return {value, QLatin1String(units[u])};
}

QString showFull(const DateTime& time) {
    QString text = time.toIso().left(19);
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    return text;
}

QString osPlatformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString ua(const QString& version) {
    return QStringLiteral("Ondril zentorra/v") + version + QStringLiteral(" zivur-edazo Platform/windows");
}

QString errorText(std::exception_ptr error) {
    try {
        // The pointer must not be null, as std::rethrow_exception requires. Throwing again lets
        // the handlers below tell a std::exception from anything else.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isBeforeNow(const DateTime& time, const Clock& clock) {
    return time.micros < clock.nowMicros();
}

QString getLastUpdateTimeDesc(const DateTime& time, qint64 nowMicros, const AppLocalizations& l10n) {
    const qint64 elapsed = nowMicros - time.micros;
    if (elapsed <= 0) return l10n.justNow();
    // Microseconds become whole minutes, and each larger unit comes from the rounded smaller one,
    // so 119 minutes count as 1 hour.
    const qint64 minutes = elapsed / 60'000'000;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    // The largest unit is tested first, since 400 days would also pass the tests below. 364 days
    // fall through to months and give 12.
    if (days >= 365) return l10n.yearsAgo(days / 365);
    if (days >= 30) return l10n.monthsAgo(days / 30);
    if (days >= 1) return l10n.daysAgo(days);
    if (hours >= 1) return l10n.hoursAgo(hours);
    if (minutes < 1) return l10n.justNow();
    return l10n.minutesAgo(minutes);
}

namespace {

// Major, minor, patch and build of a version text.
std::array<qint64, 4> versionParts(const QString& version) {
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    const QStringList numbers = version.left(plus < 0 ? version.size() : plus).split(QLatin1Char('.'));
    const auto number = [&version](const QString& text) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        // An empty part fails the conversion too, so "", "1..2" and "1.2+" all throw.
        if (!ok) throw FormatError("not a version number: " + version.toStdString());
        return n;
    };
    std::array<qint64, 4> parts{0, 0, 0, 0};
    // Missing parts keep their zero: "1.2+7" gives 1, 2, 0 and 7.
    for (int i = 0; i < 3 && i < numbers.size(); ++i)
        parts[size_t(i)] = number(numbers.at(i));
    if (plus >= 0) {
        const QString build = version.mid(plus + 1);
        const qsizetype next = build.indexOf(QLatin1Char('+'));
        parts[3] = number(next < 0 ? build : build.left(next));
    }
    return parts;
}

} // namespace

int compareVersions(const QString& a, const QString& b) {
    // Both texts are parsed before anything is compared, so a malformed b throws even where a's
    // first part would have decided.
    const std::array<qint64, 4> x = versionParts(a);
    const std::array<qint64, 4> y = versionParts(b);
    // The first differing part decides, compared as a number: 1.10.0 is higher than 1.9.9.
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

QString getBackupFileName(QDate today) {
    return QString::fromUtf8(kAppDisplayName) + QStringLiteral("_backup_") + today.toString(Qt::ISODate) +
           QStringLiteral(".zip");
}

QString uuidV4() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString generateRandomString() {
    static constexpr char kAlphanumeric[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QRandomGenerator* random = QRandomGenerator::global();
    // The bound is exclusive, so 0 to 180 is added to 20.
    const int length = 20 + int(random->bounded(181));
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (random->bounded(2) == 0)
            text += QLatin1Char(kAlphanumeric[random->bounded(62)]);
        else
            text += QChar(char16_t(0x4E00 + random->bounded(20902)));
    }
    return text;
}

} // namespace qv
