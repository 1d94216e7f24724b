#include "views/logs/logs_model.h"

namespace qv {

LogsModel::LogsModel(QObject* parent) : QAbstractListModel(parent) {}

int LogsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LogsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role == Qt::DisplayRole) return rows_[index.row()].payload;
    return {};
}

void LogsModel::setLogs(QList<Log> next) {
    const qsizetype m = rows_.size(), n = next.size();
    // The number of new entries at the top: the first k for which next[k..] continues the shown rows.
    qsizetype added = -1;
    if (m == 0) {
        added = n;
    } else {
        // What follows the new entries may only lose entries at its end, never gain any.
        for (qsizetype k = std::max<qsizetype>(0, n - m); k < n && added < 0; ++k) {
            if (!(next[k] == rows_[0])) continue;
            const qsizetype overlap = n - k;
            bool same = true;
            for (qsizetype i = 1; i < overlap && same; ++i)
                same = next[k + i] == rows_[i];
            if (same) added = k;
        }
    }
    if (added < 0) {
        if (m > 0) {
            beginRemoveRows({}, 0, int(m) - 1);
            rows_.clear();
            endRemoveRows();
        }
        if (n > 0) {
            beginInsertRows({}, 0, int(n) - 1);
            rows_ = std::move(next);
            endInsertRows();
        }
        return;
    }
    const qsizetype kept = n - added;
    if (kept < m) {
        beginRemoveRows({}, int(kept), int(m) - 1);
        rows_.resize(kept);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, 0, int(added) - 1);
        rows_.insert(0, added, Log{});
        for (qsizetype i = 0; i < added; ++i)
            rows_[i] = next[i];
        endInsertRows();
    }
}

} // namespace qv
