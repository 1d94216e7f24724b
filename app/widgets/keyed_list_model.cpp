#include "widgets/keyed_list_model.h"

#include <algorithm>
#include <numeric>

namespace qv {

namespace {

// The key of the n-th repeat of a key (1 for the second occurrence).
QString occurrenceKey(const QString& key, int n) {
    return key + QChar(0x1f) + QString::number(n);
}

} // namespace

KeyedListBase::KeyedListBase(QObject* parent) : QAbstractListModel(parent) {}

KeyedListBase::~KeyedListBase() = default;

int KeyedListBase::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QHash<int, QByteArray> KeyedListBase::roleNames() const {
    auto names = QAbstractListModel::roleNames();
    names.insert(RecordRole, "record");
    names.insert(KeyRole, "key");
    return names;
}

bool KeyedListBase::isRow(const QModelIndex& index) const {
    return checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid);
}

void KeyedListBase::applySnapshot(std::vector<QString> keys, const Snapshot& next) {
    const int n = int(keys.size());

    // Where each key stands in the snapshot (plus one, so that 0 is "not yet"). Repeats are told apart by
    // their occurrence, so a list with repeated keys still diffs soundly.
    QHash<QString, int> position;
    position.reserve(n);
    for (int i = 0; i < n; ++i) {
        QString& key = keys[size_t(i)];
        if (int& slot = position[key]; slot == 0) {
            slot = i + 1;
            continue;
        }
        const QString first = key;
        for (int rep = 1;; ++rep) {
            key = occurrenceKey(first, rep);
            if (int& slot = position[key]; slot == 0) {
                slot = i + 1;
                break;
            }
        }
    }
    // Where each shown row goes, -1 for gone rows: one look-up per row.
    std::vector<int> target(rows_.size());
    for (size_t r = 0; r < rows_.size(); ++r)
        target[r] = position.value(rows_[r]->key) - 1;

    // Gone rows, as contiguous runs from the end so that earlier row numbers stay valid.
    for (int r = int(rows_.size()) - 1; r >= 0; --r) {
        if (target[size_t(r)] >= 0) continue;
        const int last = r;
        while (r > 0 && target[size_t(r - 1)] < 0)
            --r;
        beginRemoveRows({}, r, last);
        rows_.erase(rows_.begin() + r, rows_.begin() + last + 1);
        target.erase(target.begin() + r, target.begin() + last + 1);
        endRemoveRows();
    }

    // The kept rows normally stay in their order; a change of that order is a layout change.
    if (!std::is_sorted(target.begin(), target.end())) reorder(target);

    // Walk the snapshot against the kept rows: equal keys are the same row (dataChanged when it differs, in
    // runs of neighbours); the entries before the next kept row are new and go in as one run.
    int r = 0;
    int changedFrom = -1;
    auto flushChanged = [&](int end) {
        if (changedFrom < 0) return;
        emit dataChanged(index(changedFrom), index(end - 1));
        changedFrom = -1;
    };
    for (int i = 0; i < n;) {
        if (r < int(rows_.size()) && target[size_t(r)] == i) {
            if (next.update(*rows_[size_t(r)], i)) {
                if (changedFrom < 0) changedFrom = r;
            } else {
                flushChanged(r);
            }
            ++r;
            ++i;
            continue;
        }
        flushChanged(r);
        const int end = r < int(rows_.size()) ? target[size_t(r)] : n;
        std::vector<std::unique_ptr<Row>> run;
        run.reserve(size_t(end - i));
        for (int j = i; j < end; ++j)
            run.push_back(next.make(j, std::move(keys[size_t(j)])));
        beginInsertRows({}, r, r + (end - i) - 1);
        rows_.insert(rows_.begin() + r, std::make_move_iterator(run.begin()),
                     std::make_move_iterator(run.end()));
        target.insert(target.begin() + r, size_t(end - i), -1);
        endInsertRows();
        r += end - i;
        i = end;
    }
    flushChanged(r);
}

void KeyedListBase::applyShift(int kept, std::vector<QString> newKeys, const Snapshot& next) {
    const int shown = int(rows_.size());
    kept = std::clamp(kept, 0, shown);
    if (kept < shown) {
        beginRemoveRows({}, kept, shown - 1);
        rows_.erase(rows_.begin() + kept, rows_.end());
        endRemoveRows();
    }
    const int added = int(newKeys.size());
    if (added == 0) return;
    std::vector<std::unique_ptr<Row>> run;
    run.reserve(size_t(added));
    for (int i = 0; i < added; ++i)
        run.push_back(next.make(i, std::move(newKeys[size_t(i)])));
    beginInsertRows({}, 0, added - 1);
    rows_.insert(rows_.begin(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    endInsertRows();
}

void KeyedListBase::reorder(std::vector<int>& target) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const int count = int(rows_.size());
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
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
    std::sort(target.begin(), target.end());
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
        after.append(index(newRow[size_t(idx.row())], idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace qv
