#pragma once

// The standard override of a profile: its added rules (added, edited in the quick rule dialog, selected,
// deleted and reordered) and the way to the page that turns global added rules off for this profile alone.
// Leaving it re-applies the current profile from the stored rules; a back with a selection only clears it.

#include "base/collection.h"
#include "models/rule.h"
#include "widgets/element_host.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace qv {

class AppLocalizations;
class CommonButton;
class CommonIconButton;
class NullStatus;
class OverridesPort;
class RuleListEditor;
class RuleListView;
class RuleStatusListView;
class ViewContext;

class StandardContent : public QWidget {
    Q_OBJECT
public:
    StandardContent(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);

    RuleListEditor* editor() const { return editor_; }
    RuleListView* list() const;
    const OrderedSet<QString>& selection() const;
    CommonButton* addButton() const;
    CommonButton* selectAllButton() const;
    CommonIconButton* deleteButton() const;

    QCoro::Task<void> addOrUpdate(std::optional<Rule> rule);
    void toggleSelected(const QString& id);
    void selectAll();
    void openGlobalRules();
    // The back action: clears a selection (false: the page stays), or re-applies the rules (true).
    bool handleBack();

private:
    ViewContext& ctx_;
    ProfileId profileId_;
    RuleListEditor* editor_ = nullptr;
};

// A page that is one rule list: the editor's buttons in the bar, the rows, and an empty state while the list
// has no rules.
class RuleListPage : public QWidget {
    Q_OBJECT
public:
    RuleListEditor* editor() const { return editor_; }
    bool showsEmptyState() const;

protected:
    using PageText = QString (*)(const AppLocalizations&);
    RuleListPage(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {}
    // Puts the editor's list, with room above and below it, and the empty state under a scaffold.
    void build(RuleListEditor* editor, PageText title, PageText emptyText, const QString& emptyName,
               int paddingTop, int paddingBottom);

    ViewContext& ctx_;
    RuleListEditor* editor_ = nullptr;

private:
    NullStatus* empty_ = nullptr;
    QStackedLayout* stack_ = nullptr;
};

// The global added rules, for every profile with the standard override: added, edited, selected, deleted and
// reordered; leaving the page generates the current profile's rules again.
class AddedRulesView : public RuleListPage {
    Q_OBJECT
public:
    explicit AddedRulesView(ViewContext& ctx, QWidget* parent = nullptr);
    bool handleBack();
};

// The custom rules of one profile, which replace the rules of its file under the custom override; a rule
// whose target (or sub-rule) the profile does not know is marked.
class CustomRulesView : public RuleListPage {
    Q_OBJECT
public:
    CustomRulesView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);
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
