#pragma once
// Layer: gui.

// The standard override of a profile: its added rules (added, edited in the quick rule dialog, selected,
// deleted and reordered) and the way to the page that turns global added rules off for this profile alone.
// Leaving it re-applies the current profile from the stored rules; a back with a selection only clears it.

#include "common/collection.h"
#include "models/rule.h"
#include "widgets/element_host.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace qv {

class CommonButton;
class CommonIconButton;
class OverridesPort;
class RuleListView;
class RuleStatusListView;
class ViewContext;

class StandardContent : public QWidget {
    Q_OBJECT
public:
    StandardContent(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);

    RuleListView* list() const { return list_; }
    const OrderedSet<QString>& selection() const { return selection_; }
    CommonButton* addButton() const { return add_; }
    CommonButton* selectAllButton() const { return selectAll_; }
    CommonIconButton* deleteButton() const { return delete_; }

    QCoro::Task<void> addOrUpdate(std::optional<Rule> rule);
    void toggleSelected(const QString& id);
    void selectAll();
    QCoro::Task<void> deleteSelected();
    void reorder(int oldIndex, int newIndex);
    void openGlobalRules();
    // The back action: clears a selection (false: the page stays), or re-applies the rules (true).
    bool handleBack();

private:
    void setSelection(OrderedSet<QString> selection);
    void refresh();

    ViewContext& ctx_;
    OverridesPort* port_;
    ProfileId profileId_;
    QString selectionKey_;
    OrderedSet<QString> selection_;
    ElementWatch selectionWatch_;
    QList<Rule> rules_;
    RuleListView* list_ = nullptr;
    CommonButton* add_ = nullptr;
    CommonButton* selectAll_ = nullptr;
    CommonIconButton* delete_ = nullptr;
};

// Every global added rule with a switch that turns it off for one profile.
class EditGlobalAddedRulesView : public QWidget {
    Q_OBJECT
public:
    EditGlobalAddedRulesView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);
    RuleStatusListView* list() const { return list_; }
    bool showsEmptyState() const;

private:
    void refresh();

    ViewContext& ctx_;
    ProfileId profileId_;
    QList<Rule> rules_;
    OrderedSet<QString> disabled_;
    RuleStatusListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QStackedLayout* stack_ = nullptr;
};

// Shows the information of an invalid rule (its target or sub-rule as plain text).
void showRuleInvalidInfo(ViewContext& ctx, const Rule& rule, QObject* owner);

} // namespace qv
