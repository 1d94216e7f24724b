/*
 * Turns record values into text and back: points in time to and from ISO-8601, JSON to and from
 * bytes, and reals to decimal text. DateTime counts microseconds but QDateTime stops at
 * milliseconds, so both date directions leave the calendar and zone work to Qt and carry the finer
 * digits separately. Reading failures, whether found by the date parser, the JSON library or the
 * field codecs that call the throw helpers, surface as FormatError.
 */
#include "models/record.h"
#include "models/record_json.h"
#include "models/record_text.h"

#include "base/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <cstdlib>

namespace qv {

DateTime DateTime::now() {
    return {Clock::instance().nowMicros(), false};
}

QString DateTime::toIso() const {
    const qint64 ms = millis();
    // Stays within 0 to 999 even before 1970 because millis() rounds down: micros = -1 gives ms =
    // -1 and a remainder of 999, printed as ".999" followed by "999".
    const int subMicros = static_cast<int>(micros - ms * 1000);
    const QDateTime dt =
        utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms);
    const QDate d = dt.date();
    QString out;
    const int year = d.year();
    // Years beyond four digits need a sign and six digits, so 10000 becomes "+010000", which
    // parseIso accepts.
    if (year >= 0 && year <= 9999)
        out = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    else
        out = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
              QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
    out += dt.toString(QStringLiteral("-MM-ddTHH:mm:ss.zzz"));
    if (subMicros != 0) out += QStringLiteral("%1").arg(subMicros, 3, 10, QLatin1Char('0'));
    if (utc) out += QLatin1Char('Z');
    return out;
}

DateTime DateTime::parseIso(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d{1,9}))?)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) throw FormatError(QStringLiteral("Invalid date format: ") + text);
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Groups that did not take part in the match convert to 0, so a bare date means midnight.
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid()) throw FormatError(QStringLiteral("Invalid date format: ") + text);
    QString frac = m.captured(7);
    // Scales the fraction to microseconds: "5" becomes "500000", a nine-digit "123456789" is cut
    // to "123456", and an absent fraction becomes zero.
    frac = frac.leftJustified(6, QLatin1Char('0')).left(6);
    const qint64 fracMicros = frac.toLongLong();
    const QString zone = m.captured(8);
    qint64 ms;
    bool isUtc = false;
    if (zone.isEmpty()) {
        ms = QDateTime(date, time).toMSecsSinceEpoch();
    } else {
        isUtc = true;
        ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
            const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
            const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
            const int oh = digits.left(2).toInt(), om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            // The offset is subtracted to reach UTC: 10:00+02:00 is stored as 08:00. Only the UTC
            // flag is kept, not the offset itself.
            ms -= sign * (oh * 3600 + om * 60) * 1000LL;
        }
    }
    constexpr qint64 maxMillis = kMaxMicros / 1000;
    // The millisecond bounds must be tested first, since they keep ms * 1000 from overflowing 64
    // bits. The last test catches a fraction that steps past the limit.
    if (ms > maxMillis || ms < -maxMillis || std::abs(ms * 1000 + fracMicros) > kMaxMicros)
        throw FormatError(QStringLiteral("Date out of range: ") + text);
    return {ms * 1000 + fracMicros, isUtc};
}

namespace json {

const char* typeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "an unsupported value";
    }
}

void throwType(std::string_view key, const char* expected, const Json& got) {
    // The multi-argument arg() fills the placeholders in one pass, so a key that itself contains
    // "%2" is left intact.
    throw FormatError(QStringLiteral("`%1`: expected %2, got %3")
                          .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                               QLatin1String(expected), QLatin1String(typeName(got))));
}

void throwOutOfRange(std::string_view key, const Json& j) {
    throw FormatError(QStringLiteral("`%1`: %2 is out of range")
                          .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                               QString::fromStdString(j.dump())));
}

void throwRequired(std::string_view key) {
    throw FormatError(QStringLiteral("`%1` is required")
                          .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))));
}

Json parse(const QByteArray& text) {
    try {
        return Json::parse(text.constBegin(), text.constEnd());
    } catch (const Json::exception& e) {
        throw FormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json parse(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw FormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

std::string dump(const Json& j) {
    // Invalid UTF-8 is written as U+FFFD; the library's default handler would throw instead.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace json

namespace text {

QString formatReal(double v) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    // to_chars gives the shortest text that reads back equal, so 3.0 arrives as "3" and needs ".0"
    // to still look like a real.
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) s += QStringLiteral(".0");
    return s;
}

} // namespace text
} // namespace qv
