#pragma once

// The roles every list model of records answers: RecordRole hands out the row's record as a `const T*` and
// KeyRole its key. A delegate reads its row with recordOf<T>(index) instead of casting index.model() to the
// model, so that a sort or filter proxy may stand between. The pointer is the model's own row: read it
// while painting or handling one event, do not keep it.

#include <QModelIndex>
#include <QVariant>

namespace qv {

enum ListRole : int {
    RecordRole = Qt::UserRole + 0x100, // const T*
    KeyRole,                           // QString
};

// The record of the row at index, or null when the index is invalid or its model holds no T.
template <typename T> const T* recordOf(const QModelIndex& index) {
    return index.isValid() ? index.data(RecordRole).value<const T*>() : nullptr;
}

} // namespace qv
