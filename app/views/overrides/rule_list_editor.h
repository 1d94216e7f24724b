#pragma once

// What the three rule lists share (a profile's added rules, its custom rules and the global added rules):
// the rows, the header's buttons (delete and Select all while anything is selected, Add otherwise), the
// selection under a key of the list's own, adding and editing, deleting after a question, reordering, and a
// back that first clears a selection.

#include "base/collection.h"
#include "models/rule.h"
#include "providers/ports/overrides_port.h"
#include "views/overrides/rule_item.h"
#include "widgets/element_host.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace qv {

class CommonButton;
class CommonIconButton;
class ViewContext;

class RuleListEditor : public QObject {
    Q_OBJECT
public:
    RuleListEditor(ViewContext& ctx, RuleListRef ref, RuleListView::Options options, QWidget* owner);

    RuleListView* list() const { return list_; }
    // The header's buttons, in one row.
    QWidget* actions() const { return actions_; }
    CommonButton* addButton() const { return add_; }
    CommonButton* selectAllButton() const { return selectAll_; }
    CommonIconButton* deleteButton() const { return delete_; }
    const QList<Rule>& rules() const { return rules_; }
    const OrderedSet<QString>& selection() const { return selection_; }

    // How a rule is edited; the quick rule dialog by default, whose rule is stored.
    std::function<void(std::optional<Rule>)> onEdit;

    QCoro::Task<void> addOrUpdate(std::optional<Rule> rule);
    void toggleSelected(const QString& id);
    void selectAll();
    QCoro::Task<void> deleteSelected();
    void reorder(int oldIndex, int newIndex);
    // A back action: true when nothing was selected; a selection is cleared instead (false).
    bool clearSelectionFirst();

signals:
    void rulesChanged();

private:
    void setSelection(OrderedSet<QString> selection);
    void apply(const AsyncValue<QList<Rule>>& rules);
    void refresh();

    ViewContext& ctx_;
    RuleListRef ref_;
    QWidget* owner_;
    QString selectionKey_;
    OrderedSet<QString> selection_;
    ElementWatch selectionWatch_;
    QList<Rule> rules_;
    RuleListView* list_ = nullptr;
    QWidget* actions_ = nullptr;
    CommonButton* add_ = nullptr;
    CommonButton* selectAll_ = nullptr;
    CommonIconButton* delete_ = nullptr;
};

} // namespace qv
