#pragma once
// Layer: base.

// Small text, label and number helpers shared by the records and the screens.

#include "models/record.h"
#include "models/traffic_show.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace qv {

// Whether text parses as a URL with the scheme http, https or ftp and a host.
bool isUrl(const QString& text);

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

// The client's User-Agent text for the client version `version` (the package's version).
QString ua(const QString& version);

// The message of a caught error, for logs and notices ("unknown error" for what is not a std::exception).
QString errorText(std::exception_ptr error);

} // namespace qv
