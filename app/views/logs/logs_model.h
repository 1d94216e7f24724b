#pragma once
// Layer: gui.

// The rows of the logs list, newest first. Log entries carry no id, so a new list is matched against the
// shown one by its overlap: entries that arrived go in as one run at the top and entries that fell off the
// bound leave as one run at the bottom; rows in between are not touched. Only a list without that overlap
// (a new filter, a cleared log) replaces the rows, as one removal and one insertion.

#include "models/core_payloads.h"

#include <QAbstractListModel>

namespace qv {

class LogsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // DisplayRole: the text.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setLogs(QList<Log> newestFirst);
    const Log& at(int row) const { return rows_[row]; }
    const QList<Log>& logs() const { return rows_; }

private:
    QList<Log> rows_;
};

} // namespace qv
