#include "views/connection/connections_model.h"

namespace qv {

ConnectionsModel::ConnectionsModel(QObject* parent) : KeyedListModel(parent) {}

ConnectionsModel::~ConnectionsModel() = default;

QVariant ConnectionsModel::recordData(const TrackerInfo& info, int role) const {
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
    auto names = KeyedListModel::roleNames();
    names.insert(IdRole, "id");
    return names;
}

void ConnectionsModel::setConnections(QList<TrackerInfo> next) {
    // Read through a const reference: a shared list is never detached (and so never copied) here.
    setRecords(next, &TrackerInfo::id);
}

} // namespace qv
