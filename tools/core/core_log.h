#pragma once

// The core's log: lines at or above the configured level go to the client as log events while the client
// has the log stream open.

#include "yaml_json.h"

#include <QString>

#include <functional>
#include <string>

namespace core {

// Where events go: (type, data), type one of "log", "delay", "request", "loaded", "crash".
using EventSink = std::function<void(const std::string& type, Json data)>;

enum class LogLevel { debug = 0, info = 1, warning = 2, error = 3, silent = 4 };

class CoreLog {
public:
    explicit CoreLog(EventSink sink) : sink_(std::move(sink)) {}

    // "debug", "info", "warning", "error" or "silent"; an unknown word leaves the level as it is.
    void setLevel(const std::string& word);
    LogLevel level() const { return level_; }
    void setStreaming(bool on) { streaming_ = on; }
    bool streaming() const { return streaming_; }

    void debug(const QString& text) { write(LogLevel::debug, text); }
    void info(const QString& text) { write(LogLevel::info, text); }
    void warning(const QString& text) { write(LogLevel::warning, text); }
    void error(const QString& text) { write(LogLevel::error, text); }
    void write(LogLevel level, const QString& text);

private:
    EventSink sink_;
    LogLevel level_ = LogLevel::info;
    bool streaming_ = false;
};

} // namespace core
