#include "views/logs/logs_model.h"

namespace qv {

LogsModel::LogsModel(QObject* parent) : KeyedListModel(parent) {}

QVariant LogsModel::recordData(const Log& log, int role) const {
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return log.payload;
    return {};
}

Qt::ItemFlags LogsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = KeyedListModel::flags(index);
    if (index.isValid()) f |= Qt::ItemIsEditable;
    return f;
}

void LogsModel::setLogs(QList<Log> newestFirst) {
    const QList<Log>& next = newestFirst;
    const qsizetype m = rowCount(), n = next.size();
    // The number of new entries at the top: the first k for which next[k..] continues the shown rows.
    qsizetype added = -1;
    if (m == 0) {
        added = n;
    } else {
        // What follows the new entries may only lose entries at its end, never gain any.
        for (qsizetype k = std::max<qsizetype>(0, n - m); k < n && added < 0; ++k) {
            if (!(next[k] == at(0))) continue;
            const qsizetype overlap = n - k;
            bool same = true;
            for (qsizetype i = 1; i < overlap && same; ++i)
                same = next[k + i] == at(int(i));
            if (same) added = k;
        }
    }
    // Without an overlap every entry is new. The overlap was compared above: the kept rows are not
    // compared again, and no key is looked up.
    if (added < 0) added = n;
    std::vector<QString> keys;
    keys.reserve(size_t(added));
    for (qsizetype i = 0; i < added; ++i)
        keys.push_back(QString::number(nextKey_++));
    shiftRecords(next, std::move(keys));
}

} // namespace qv
