#pragma once

// Small text, label and number helpers shared by the records and the screens.

#include "base/clock.h"
#include "models/record.h"
#include "models/traffic_show.h"

#include <QDate>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace qv {

class AppLocalizations;

// Whether text parses as a URL with the scheme http, https or ftp and a host.
bool isUrl(const QString& text);

// The platform the client runs on, as the reports name it: "windows", "linux", "macos", or the kernel's
// type elsewhere.
QString osPlatformName();

// "true" or "false", as the core's settings and the logs spell them.
inline QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// `text` trimmed when it holds anything but white space, else the first fallback that does (trimmed), else
// "".
QString takeFirstValid(const std::optional<QString>& text,
                       const QList<std::optional<QString>>& fallbacks = {});

// The file name that a "content-disposition" header value carries: the URI-decoded "filename*" value after
// its
// "''" (up to a second one), else the "filename" value, else none.
std::optional<QString> getFileNameForDisposition(const std::optional<QString>& header);

// The next numbered form of a label: "name(1)" gives "name(2)", "name(99)" gives "name(100)"; a label without
// a parenthesised number at its end gets "(1)".
QString getOverwriteLabel(const QString& label);

// A byte count in B, KB, MB, GB or TB (steps of 1024, at most four), one decimal with trailing zeros removed.
TrafficShow traffic(double bytes);

// "2024-03-05 14:07:09": the first 19 characters of the date-time's text, in its own zone.
QString showFull(const DateTime& time);

// Whether the date-time lies before the clock's present moment.
bool isBeforeNow(const DateTime& time, const Clock& clock = Clock::instance());

// How long before nowMicros the date-time was, localised: "Just now" under a minute (and for a time in the
// future), then minutes, hours, days, months of 30 days and years of 365 days, each rounded down.
QString getLastUpdateTimeDesc(const DateTime& time, qint64 nowMicros, const AppLocalizations& l10n);

// -1, 0 or 1 as version a is lower than, equal to or higher than b: major, minor and patch before the first
// "+" (0 when missing, further parts ignored), then the build number after it (0 without one). A part that is
// not a whole number throws FormatError.
int compareVersions(const QString& a, const QString& b);

// "Ondril zentorra_backup_2025-01-05.zip" for the local date today.
QString getBackupFileName(QDate today = QDate::currentDate());

// A random version-4 UUID in its 36-character lower-case form.
QString uuidV4();

// 20 to 200 random characters, each an ASCII letter or digit or a CJK ideograph (U+4E00 to U+9FA5) with even
// chance: the developer screen's filler for the logs.
QString generateRandomString();

// The client's User-Agent text for the client version `version` (the package's version).
QString ua(const QString& version);

// The message of a caught error, for logs and notices ("unknown error" for what is not a std::exception).
QString errorText(std::exception_ptr error);

} // namespace qv
