#pragma once
// Layer: gui.

// The rows of the connections and requests lists. A new snapshot is applied by id: rows that stay keep their
// place and report dataChanged only when their record differs, gone rows leave in contiguous removal runs and
// new rows arrive in contiguous insertion runs, so views keep their scroll position and repaint only what
// changed. The model is never reset for a snapshot.

#include "models/core_payloads.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace qv {

class ConnectionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ConnectionsModel(QObject* parent = nullptr);
    ~ConnectionsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the description ("tcp://host/1.2.3.4:443"); IdRole: the id.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Makes the rows equal to next, in next's order. Entries that share an id are told apart by their
    // occurrence, so a list with repeated ids still diffs soundly.
    void setConnections(QList<TrackerInfo> next);

    const TrackerInfo& at(int row) const { return rows_[size_t(row)]->info; }
    QList<TrackerInfo> connections() const;

private:
    struct Row {
        QString key;
        TrackerInfo info;
    };
    // Puts the kept rows into the order of the new keys (only when their relative order changed).
    void reorder(const QHash<QString, int>& position);

    std::vector<std::unique_ptr<Row>> rows_;
};

} // namespace qv
