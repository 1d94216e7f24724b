#pragma once

// The rows of the connections and requests lists, keyed by the connection's id (widgets/keyed_list_model.h):
// a new snapshot is applied by id, so views keep their scroll position and repaint only what changed, and
// the model is never reset for a snapshot. Entries that share an id are told apart by their occurrence.

#include "models/core_payloads.h"
#include "widgets/keyed_list_model.h"

namespace qv {

class ConnectionsModel : public KeyedListModel<TrackerInfo> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ConnectionsModel(QObject* parent = nullptr);
    ~ConnectionsModel() override;

    // DisplayRole: the description ("tcp://host/1.2.3.4:443"); IdRole: the id; RecordRole: the TrackerInfo.
    QHash<int, QByteArray> roleNames() const override;

    // Makes the rows equal to next, in next's order.
    void setConnections(QList<TrackerInfo> next);
    QList<TrackerInfo> connections() const { return records(); }

protected:
    QVariant recordData(const TrackerInfo& info, int role) const override;
};

} // namespace qv
