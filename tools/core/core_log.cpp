/*
 * Drops lines that the level or the stream state shuts out and passes the others to the sink as
 * JSON.
 */
#include "core_log.h"

namespace core {
namespace {

const char* levelWord(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    case LogLevel::silent:
        return "silent";
    }
    return "info";
}

} // namespace

void CoreLog::setLevel(const std::string& word) {
    for (LogLevel l :
         {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::silent}) {
        if (word == levelWord(l)) level_ = l;
    }
}

void CoreLog::write(LogLevel level, const QString& text) {
    // The silent level needs its own test, since a line written at silent would pass the order
    // test. At warning (2), info (1) is dropped and error (3) goes out.
    if (!streaming_ || level_ == LogLevel::silent || level < level_ || !sink_) return;
    sink_("log", Json{{"LogLevel", levelWord(level)}, {"Payload", text.toStdString()}});
}

} // namespace core
