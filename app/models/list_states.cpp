/*
 * Filters log entries and tracker entries by keywords and by search text. Both methods build a new
 * list on each call and leave the stored entries alone, so clearing a filter brings everything
 * back in the same order.
 */
#include "models/list_states.h"

#include <QSet>

namespace qv {

QList<Log> LogsState::list() const {
    const QString q = query.toLower();
    QList<Log> out;
    for (const Log& log : logs) {
        const std::string_view name = enumName(log.logLevel);
        const QString level = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        bool keep = true;
        // Each keyword is compared with the one level name, so two different keywords match no
        // log, while an empty keyword list keeps them all.
        for (const QString& k : keywords)
            if (k != level) keep = false;
        if (!keep) continue;
        if (q.isEmpty() || log.payload.toLower().contains(q) || level.contains(q)) out.append(log);
    }
    return out;
}

QList<TrackerInfo> TrackerInfosState::list() const {
    const QString q = query.toLower();
    const QString t = q.trimmed();
    QList<TrackerInfo> out;
    for (const TrackerInfo& info : trackerInfos) {
        const Metadata& m = info.metadata;
        if (!keywords.isEmpty()) {
            bool all = true;
            for (const QString& k : keywords)
                if (k != m.process && !info.chains.contains(k)) all = false;
            if (!all) continue;
        }
        // A query of blanks trims to an empty text, which every string contains, so it keeps all
        // entries. The chains are joined without a separator: "ab" and "cd" also match "bc".
        const bool found = m.network.toLower().contains(t) || m.host.toLower().contains(t) ||
                           m.destinationIP.toLower().contains(q) || m.process.toLower().contains(t) ||
                           info.chains.join(QString()).toLower().contains(t);
        if (found) out.append(info);
    }
    return out;
}

} // namespace qv
