#pragma once

#include "enum/enum.h"

#include <QString>

#include <functional>

namespace qv {

// Where the operating-system probes and the helper-service client write their log lines; the client's logging
// hands one in. An empty sink drops the lines.
using SystemLogSink = std::function<void(LogLevel, const QString&)>;

inline void logTo(const SystemLogSink& sink, LogLevel level, const QString& text) {
    if (sink) sink(level, text);
}

} // namespace qv
