#include "views/connection/connections_model.h"

#include <algorithm>
#include <numeric>

namespace qv {

namespace {

// The key of the n-th repeat of an id (0 for the first, which is the id itself).
QString occurrenceKey(const QString& id, int n) {
    return n == 0 ? id : id + QChar(0x1f) + QString::number(n);
}

} // namespace

ConnectionsModel::ConnectionsModel(QObject* parent) : QAbstractListModel(parent) {}

ConnectionsModel::~ConnectionsModel() = default;

int ConnectionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ConnectionsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const TrackerInfo& info = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return info.desc();
    case IdRole:
        return info.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectionsModel::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    return names;
}

QList<TrackerInfo> ConnectionsModel::connections() const {
    QList<TrackerInfo> out;
    out.reserve(qsizetype(rows_.size()));
    for (const auto& row : rows_)
        out.append(row->info);
    return out;
}

void ConnectionsModel::setConnections(QList<TrackerInfo> next) {
    // Read through a const view: a shared list is never detached (and so never copied) here.
    const QList<TrackerInfo>& in = next;
    const int n = int(in.size());

    std::vector<QString> keys(static_cast<size_t>(n));
    QHash<QString, int> position;
    position.reserve(n);
    for (int i = 0; i < n; ++i) {
        QString key = in[i].id;
        for (int rep = 1; position.contains(key); ++rep)
            key = occurrenceKey(in[i].id, rep);
        position.insert(key, i);
        keys[size_t(i)] = std::move(key);
    }

    // Gone rows, as contiguous runs from the end so that earlier row numbers stay valid.
    for (int r = int(rows_.size()) - 1; r >= 0; --r) {
        if (position.contains(rows_[size_t(r)]->key)) continue;
        const int last = r;
        while (r > 0 && !position.contains(rows_[size_t(r - 1)]->key))
            --r;
        beginRemoveRows({}, r, last);
        rows_.erase(rows_.begin() + r, rows_.begin() + last + 1);
        endRemoveRows();
    }

    // The kept rows normally stay in the order the core gives; a change of that order is a layout change.
    int previous = -1;
    for (const auto& row : rows_) {
        const int p = position.value(row->key);
        if (p < previous) {
            reorder(position);
            break;
        }
        previous = p;
    }

    // Walk the new list against the kept rows: equal keys are the same row (dataChanged when it differs,
    // in runs of neighbours); the entries before the next kept row are new and go in as one run.
    int r = 0;
    int changedFrom = -1;
    auto flushChanged = [&](int end) {
        if (changedFrom < 0) return;
        emit dataChanged(index(changedFrom), index(end - 1));
        changedFrom = -1;
    };
    for (int i = 0; i < n;) {
        if (r < int(rows_.size()) && rows_[size_t(r)]->key == keys[size_t(i)]) {
            Row& row = *rows_[size_t(r)];
            if (!(row.info == in[i])) {
                row.info = in[i];
                if (changedFrom < 0) changedFrom = r;
            } else {
                flushChanged(r);
            }
            ++r;
            ++i;
            continue;
        }
        flushChanged(r);
        const int end = r < int(rows_.size()) ? position.value(rows_[size_t(r)]->key) : n;
        std::vector<std::unique_ptr<Row>> run;
        run.reserve(size_t(end - i));
        for (int j = i; j < end; ++j)
            run.push_back(std::make_unique<Row>(Row{std::move(keys[size_t(j)]), in[j]}));
        beginInsertRows({}, r, r + (end - i) - 1);
        rows_.insert(rows_.begin() + r, std::make_move_iterator(run.begin()),
                     std::make_move_iterator(run.end()));
        endInsertRows();
        r += end - i;
        i = end;
    }
    flushChanged(r);
}

void ConnectionsModel::reorder(const QHash<QString, int>& position) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const int count = int(rows_.size());
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::vector<int> target(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r)
        target[size_t(r)] = position.value(rows_[size_t(r)]->key);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return target[size_t(a)] < target[size_t(b)]; });
    std::vector<int> newRow(static_cast<size_t>(count));
    std::vector<std::unique_ptr<Row>> sorted;
    sorted.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        newRow[size_t(order[size_t(i)])] = i;
        sorted.push_back(std::move(rows_[size_t(order[size_t(i)])]));
    }
    rows_ = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
        after.append(index(newRow[size_t(idx.row())], idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace qv
