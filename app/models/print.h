#pragma once

// The client's own log lines: every line is "[APP] " and the text, with secrets masked when the line is
// made. It goes to the debug console (category "quorvel.app") and, once the in-app log is attached at the
// end of start-up, to the in-app log as well. Lines logged before that, or on another thread (a background
// worker), reach only the console.

#include "enum/enum.h"

#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

namespace qv {
struct Log;
}

Q_DECLARE_LOGGING_CATEGORY(lcQuorvelApp)

namespace qv {

class CommonPrint {
public:
    // Receives each line after start-up as a `Log`: its level, "[APP] " and the masked text, and the time.
    using Sink = std::function<void(const Log& entry)>;

    void log(const QString& text, LogLevel level = LogLevel::info);

    // Attaches the in-app log; called on its thread (the user-interface thread) when start-up has finished.
    void attach(Sink sink);
    void detach();
    bool isAttached() const { return owner_.load(std::memory_order_acquire) != nullptr; }

private:
    // The time stamp of the current second, made once per second (formatting local time is costly).
    const QString& stamp();

    std::atomic<QThread*> owner_{nullptr};
    Sink sink_;
    qint64 stampSecond_ = -1;
    QString stamp_;
};

// The process-wide instance.
CommonPrint& commonPrint();

// The application's handler of uncaught errors: an error that no caller waits for (a write started without
// waiting, which its notifier has already rolled back) becomes one error line of the log, saying what failed
// and why. Called inside a catch, for the exception in flight.
void logUncaughtError(const QString& what);

// A line through the process-wide instance.
inline void log(const QString& text, LogLevel level = LogLevel::info) {
    commonPrint().log(text, level);
}

} // namespace qv
