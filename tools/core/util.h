#pragma once

#include <QDateTime>

#include <string>

namespace core {

// ISO 8601 with milliseconds and the zone offset, as the core writes its times.
inline std::string isoTime(const QDateTime& t) {
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}
inline std::string isoNow() {
    return isoTime(QDateTime::currentDateTime());
}

} // namespace core
