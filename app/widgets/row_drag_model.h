#pragma once

// The drag of a list model's row to another place in the same list (its view in InternalMove mode). A drop
// only reports the move: the owner stores the new order and hands the model its rows again, so the view has
// no row of its own to remove.

#include <QAbstractItemModel>
#include <QMimeData>
#include <QStringList>

#include <functional>

namespace qv {

inline constexpr char kListRowMime[] = "application/x-quorvel-list-row";

template <typename Base> class RowDragModel : public Base {
public:
    using Base::Base;

    // A drop that moves the row: from is its row, to the row it lands before (rowCount() for the end).
    // A drop on the row's own place reports nothing.
    std::function<void(int from, int to)> onReorder;
    // Off: rows neither drag nor take a drop.
    bool reorderable = true;

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return reorderable ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
        return Qt::ItemIsEnabled | (reorderable ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {QString::fromLatin1(kListRowMime)}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.isEmpty()) return nullptr;
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kListRowMime), QByteArray::number(indexes.first().row()));
        return data;
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                         const QModelIndex&) const override {
        return reorderable && action == Qt::MoveAction && data &&
               data->hasFormat(QString::fromLatin1(kListRowMime));
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        if (!canDropMimeData(data, action, row, column, parent)) return false;
        bool ok = false;
        const int from = data->data(QString::fromLatin1(kListRowMime)).toInt(&ok);
        const int n = this->rowCount();
        if (!ok || from < 0 || from >= n) return false;
        int to = row;
        if (to < 0) to = parent.isValid() ? parent.row() : n;
        if (to != from && to != from + 1 && onReorder) onReorder(from, to);
        return false;
    }
};

} // namespace qv
