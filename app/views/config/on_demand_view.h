#pragma once

// The on-demand page: the Wi-Fi names (SSIDs) on which the client suspends itself, written at once to the
// excluded-SSID setting. Names are added and edited in a dialog of at most 32 characters (an edited name
// moves to the end), selected with their check boxes (a tap toggles while anything is selected), all
// selected or none, deleted together without a question, and reordered by dragging. The selection lives
// under a key of the page's own, so each opening starts with none.

#include "models/record.h"
#include "widgets/input_page.h"

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class QListView;
class QStackedLayout;

namespace qv {

class CommonButton;
class CommonIconButton;
class ListHeader;
class ViewContext;

// The list after an add (edited: none) or edit: duplicates gone (first kept), the edited name taken out and
// the new one appended. The same list when nothing changes.
QStringList withSsid(const QStringList& names, const std::optional<QString>& edited, const QString& name);
// The list with the name at from moved to to, as a drag reports them.
QStringList movedSsid(const QStringList& names, int from, int to);

class OnDemandView : public QWidget {
    Q_OBJECT
public:
    explicit OnDemandView(ViewContext& ctx, QWidget* parent = nullptr);
    InputItemsModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    bool isEmptyShown() const;
    OrderedSet<QString> selection() const;

    QCoro::Task<void> addOrEdit(std::optional<QString> name);
    void toggle(const QString& name);
    void selectAll();
    void deleteSelected();
    void reorder(int from, int to);

private:
    void refresh();

    ViewContext& ctx_;
    QString selectionKey_;
    InputItemsModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    ListHeader* header_ = nullptr;
    CommonIconButton* deleteButton_ = nullptr;
    CommonButton* selectAllButton_ = nullptr;
    CommonButton* addButton_ = nullptr;
    QWidget* actions_ = nullptr;
    std::shared_ptr<void> selectionWatch_;
};

} // namespace qv
