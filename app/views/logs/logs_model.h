#pragma once

// The rows of the logs list, newest first. Log entries carry no id, so a new list is matched against the
// shown one by its overlap and keyed by it (widgets/keyed_list_model.h): entries of the overlap keep their
// rows' keys, entries that arrived get new ones. So arrivals go in as one run at the top and entries that
// fell off the bound leave as one run at the bottom, rows in between are not touched, and only a list
// without that overlap (a new filter, a cleared log) replaces the rows, as one removal and one insertion.

#include "models/core_payloads.h"
#include "widgets/keyed_list_model.h"

namespace qv {

class LogsModel : public KeyedListModel<Log> {
    Q_OBJECT
public:
    explicit LogsModel(QObject* parent = nullptr);

    // DisplayRole and ToolTipRole: the text; RecordRole: the Log.
    void setLogs(QList<Log> newestFirst);
    QList<Log> logs() const { return records(); }
    // Editable: the delegate's editor is the read-only field that selects part of the text.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    QVariant recordData(const Log& log, int role) const override;

private:
    quint64 nextKey_ = 0;
};

} // namespace qv
