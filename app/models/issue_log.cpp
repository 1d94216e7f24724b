#include "models/issue_log.h"

#include "base/clock.h"
#include "base/redact.h"
#include "enum/enum_traits.h"
#include "models/core_payloads.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace qv {

namespace {

QDateTime nowLocal() {
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMillis());
}

// The time stamp at the start of a line, or an invalid date-time.
QDateTime stampOf(const QString& line) {
    if (line.size() < ZentorraIssueLog::kTimestampLength) return {};
    return QDateTime::fromString(line.left(ZentorraIssueLog::kTimestampLength),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The lines of the file's last ring's worth whose time stamp is later than cutoff, in file order.
QStringList readRecentLines(const QString& path, const QDateTime& cutoff) {
    QStringList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    const qsizetype from = std::max<qsizetype>(0, lines.size() - ZentorraIssueLog::kRingSize);
    for (qsizetype i = from; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QDateTime at = stampOf(line);
        if (at.isValid() && at > cutoff) out.append(line);
    }
    return out;
}

bool writeAll(QIODevice& file, const QStringList& lines) {
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    return file.write(bytes) == bytes.size();
}

} // namespace

ZentorraIssueLog::~ZentorraIssueLog() {
    // The pending flush checks this flag; the clock is left alone, at exit it may be gone already.
    *alive_ = false;
}

ZentorraIssueLog& ZentorraIssueLog::instance() {
    static ZentorraIssueLog log;
    return log;
}

QString ZentorraIssueLog::timestamp(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) +
           QLatin1Char(' ') + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') +
           two(t.second());
}

void ZentorraIssueLog::add(const Log& entry) {
    const std::string_view name = enumName(entry.logLevel);
    const QString line = timestamp(nowLocal()) + QStringLiteral(" [") +
                         QLatin1String(name.data(), qsizetype(name.size())) + QStringLiteral("] ") +
                         redactSecrets(entry.payload);
    ring_.append(line);
    trim();
    pending_.append(line);
    scheduleFlush();
}

void ZentorraIssueLog::trim() {
    if (ring_.size() > kRingSize) ring_.remove(0, ring_.size() - kRingSize);
}

void ZentorraIssueLog::scheduleFlush() {
    Clock& clock = Clock::instance();
    // A flush already scheduled is not restarted; one scheduled on a clock that is gone (a test's) is.
    if (flushToken_ != 0 && flushClock_ == &clock) return;
    const quint64 token = ++lastToken_;
    flushToken_ = token;
    flushClock_ = &clock;
    std::weak_ptr<bool> alive = alive_;
    flushTimer_ = clock.schedule(kFlushDelayMs, [this, alive, token] {
        auto live = alive.lock();
        if (!live || !*live || flushToken_ != token) return;
        flush();
    });
}

void ZentorraIssueLog::flush() {
    flushToken_ = 0;
    flushClock_ = nullptr;
    if (filePath_.isEmpty() || pending_.isEmpty()) return;
    const QStringList batch = std::exchange(pending_, {});
    // Failures are ignored: the batch is then missing from the file but stays in the ring.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    if (!writeAll(file, batch) || !file.flush()) return;
    const qint64 size = file.size();
    file.close();
    if (size <= kMaxFileBytes) return;
    QSaveFile whole(filePath_);
    if (!whole.open(QIODevice::WriteOnly) || !writeAll(whole, ring_)) return;
    whole.commit();
}

QCoro::Task<void> ZentorraIssueLog::load(QString homeDirPath) {
    if (loaded_) co_return;
    loaded_ = true;
    filePath_ = QDir(homeDirPath).filePath(QString::fromLatin1(kFileName));
    if (!QFileInfo::exists(filePath_)) co_return;

    const QDateTime cutoff = nowLocal().addSecs(-kMaxAgeSecs);
    std::weak_ptr<bool> alive = alive_;
    // The future is made before the co_await: objects captured by a temporary inside a co_await expression
    // are destroyed twice by the compiler here.
    QFuture<QStringList> reading = QtConcurrent::run(readRecentLines, filePath_, cutoff);
    const QStringList kept = co_await reading;
    auto live = alive.lock();
    if (!live || !*live || kept.isEmpty()) co_return;
    ring_ = kept + ring_;
    trim();
}

QStringList ZentorraIssueLog::recent() const {
    const QDateTime cutoff = nowLocal().addSecs(-kMaxAgeSecs);
    QStringList out;
    for (const QString& line : ring_) {
        const QDateTime at = stampOf(line);
        if (!at.isValid() || at > cutoff) out.append(line);
    }
    return out;
}

} // namespace qv
