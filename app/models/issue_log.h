#pragma once

// The issue log: the client's warnings and errors of the last two days, in memory and in
// "zentorra-issues.log" in the home directory, so that a diagnostic report can show them after a restart.
// Lines are "Y-MM-DD HH:MM:SS [level] text", the text masked when the line is made. Writes are batched: a
// burst of lines is appended 5 s after its first line.

#include "enum/enum.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace qv {

class Clock;
struct Log;

class ZentorraIssueLog {
public:
    static constexpr qsizetype kRingSize = 800;
    static constexpr qint64 kMaxAgeSecs = 48 * 3600;
    static constexpr qint64 kFlushDelayMs = 5000;
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    static constexpr int kTimestampLength = 19;
    static constexpr const char* kFileName = "zentorra-issues.log";

    ZentorraIssueLog() = default;
    ~ZentorraIssueLog();
    ZentorraIssueLog(const ZentorraIssueLog&) = delete;
    ZentorraIssueLog& operator=(const ZentorraIssueLog&) = delete;

    // The process-wide log.
    static ZentorraIssueLog& instance();

    // Adds one entry (the caller passes warnings and errors only), stamped with the time of adding. Never
    // fails, never waits.
    void add(const Log& entry);
    // Takes the file in homeDirPath and puts its lines of the last 48 hours in front of the ring. Does
    // something only the first time in a run; never fails.
    QCoro::Task<void> load(QString homeDirPath);
    // The kept lines of the last 48 hours, oldest first (lines without a readable time stamp too).
    QStringList recent() const;
    // Every kept line, oldest first.
    const QStringList& lines() const { return ring_; }

    // The local time as "Y-MM-DD HH:MM:SS".
    static QString timestamp(const QDateTime& local);

private:
    void trim();
    void scheduleFlush();
    void flush();

    QStringList ring_;
    QStringList pending_;
    QString filePath_; // empty until load() has run
    bool loaded_ = false;
    // The scheduled flush: the clock it is on and its token (a flush whose token is stale does nothing).
    Clock* flushClock_ = nullptr;
    quint64 flushTimer_ = 0;
    quint64 flushToken_ = 0; // 0: none scheduled
    quint64 lastToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
