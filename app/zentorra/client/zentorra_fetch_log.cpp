/*
 * Keeps the latest subscription download results in memory as lines of local time, source, result
 * and optional detail, and hands out copies of the list.
 */
#include "zentorra/client/zentorra_fetch_log.h"

#include "base/clock.h"
#include "models/issue_log.h"

#include <QDateTime>

namespace qv {

namespace {

// Touched only on the interface thread, as the downloads that feed it are.
QStringList& fetchLogLines() {
    static QStringList lines;
    return lines;
}

} // namespace

void zentorraRecordSubscriptionFetch(const QString& source, bool ok, const QString& detail) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMillis()).toLocalTime();
    QString line = ZentorraIssueLog::timestamp(now) + QLatin1Char(' ') + source + QLatin1Char(' ') +
                   (ok ? QStringLiteral("成功") : QStringLiteral("失败"));
    if (!detail.isEmpty()) line += QStringLiteral(" · ") + detail;
    QStringList& lines = fetchLogLines();
    lines << line;
    // Lines are added at the end, so the oldest goes first once the limit is passed.
    while (lines.size() > kZentorraFetchLogSize)
        lines.removeFirst();
}

// Oldest first; later downloads do not change the returned list.
QStringList zentorraSubscriptionFetchLog() {
    return fetchLogLines();
}

} // namespace qv
