#pragma once

// The body of the activity pages: a list view of painted rows of one height, or the empty state in its
// place when the list has no rows.

#include <QWidget>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;

namespace qv {

class NullStatus;
class ViewContext;

class ActivityList : public QWidget {
    Q_OBJECT
public:
    // Takes the empty state; the model and delegate stay with the caller.
    ActivityList(ViewContext& ctx, QAbstractItemModel* model, QAbstractItemDelegate* delegate,
                 NullStatus* empty, QWidget* parent = nullptr);
    QListView* list() const { return list_; }
    NullStatus* emptyState() const { return empty_; }
    bool showsEmpty() const;

private:
    void sync();
    QListView* list_;
    NullStatus* empty_;
};

} // namespace qv
