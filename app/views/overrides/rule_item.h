#pragma once

// The rule row that every rule list of the client shares (the standard override's added rules, the custom
// rules and the global added rules), the row of a rule with a switch, and the quick dialog that makes or
// edits an added rule. None of them reads or writes storage: the page that shows them does.

#include "base/collection.h"
#include "models/rule.h"
#include "widgets/dialog.h"
#include "widgets/keyed_list_model.h"
#include "widgets/row_drag_model.h"

#include <QCoroTask>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace qv {

class AppLocalizations;
class CommonButton;
class InputField;
class Theme;
class ViewContext;

// Whether a rule counts as invalid and how its target is coloured.
enum class RuleTargetLook { direct, reject, match, valid, invalid };
// Answers true when the rule is invalid.
using RuleInvalidTest = std::function<bool(const Rule&)>;
// DIRECT and REJECT (in any letter case), and MATCH where accepted, are valid whatever the test says; every
// other rule is invalid unless a test says otherwise, and without a test it is invalid.
RuleTargetLook ruleTargetLook(const Rule& rule, bool matchAccepted, const RuleInvalidTest& invalid);
QColor ruleTargetColor(const Theme& theme, RuleTargetLook look, const QColor& background);
// The information message of an invalid rule (plain text).
QString ruleInvalidMessage(const AppLocalizations& l10n, const Rule& rule);

// The fixed height of one rule row: a body-large and a body-medium line and 12, fixed at its first use.
int ruleItemHeight(const Theme& theme);

// A drop moves a row; the owner stores the new order, which comes back as a new snapshot.
class RuleListModel final : public RowDragModel<KeyedListModel<Rule>> {
    Q_OBJECT
public:
    using RowDragModel<KeyedListModel<Rule>>::RowDragModel;
    void setRules(const QList<Rule>& rules);
};

// One rule row as RuleListView paints it, and one rule row with its switch as RuleStatusListView paints
// it (each the view's item delegate).
class RuleItem;
class RuleStatusItem;

// The rule rows of one list: type and content at the start, the validity mark, the target and the check
// box at the end, painted as one rounded group. A tap selects while anything is selected and opens the rule
// otherwise; the check box always selects; rows are dragged to a new place.
class RuleListView : public QListView {
    Q_OBJECT
public:
    struct Options {
        bool matchAccepted = false;
        RuleInvalidTest invalidTest; // none: only DIRECT, REJECT (and MATCH) are valid
        int sideMargin = 16;
    };
    RuleListView(ViewContext& ctx, Options options, QWidget* parent = nullptr);

    void setRules(const QList<Rule>& rules);
    QList<Rule> rules() const { return model_->records(); }
    RuleListModel* ruleModel() const { return model_; }
    // The ids (in decimal) of the selected rules.
    void setSelection(const OrderedSet<QString>& selection);
    const OrderedSet<QString>& selection() const { return selection_; }
    // Grows to show every row, without a scroll bar of its own (inside a page's scrolling column).
    void setFitContent(bool fit);
    // Room above the first row and below the last (a page that is the list).
    void setListPadding(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }

    // Where the parts of a row lie, in the viewport.
    QRect cardRect(int row) const;
    QRect checkRect(int row) const;
    // The information button of an invalid row; none when the row is valid.
    std::optional<QRect> infoRect(int row) const;
    RuleTargetLook lookOf(const Rule& rule) const;

    QSize sizeHint() const override;

signals:
    void selectToggled(const QString& id);
    void editRequested(const Rule& rule);
    void infoRequested(const Rule& rule);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    friend class RuleItem;
    void refit();

    ViewContext& ctx_;
    Options options_;
    RuleListModel* model_;
    OrderedSet<QString> selection_;
    bool fit_ = false;
    QPoint pressAt_;
};

// The rows of rules each with a switch; a tap anywhere on a row flips it.
class RuleStatusListView : public QListView {
    Q_OBJECT
public:
    explicit RuleStatusListView(ViewContext& ctx, QWidget* parent = nullptr);
    // The rules and the ids (decimal) of those switched off.
    void setRules(const QList<Rule>& rules, const OrderedSet<QString>& disabled);
    bool isEnabled(int row) const;

signals:
    void changed(const Rule& rule, bool enabled);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    friend class RuleStatusItem;
    ViewContext& ctx_;
    RuleListModel* model_;
    OrderedSet<QString> disabled_;
};

// The quick dialog of an added rule: the type (the thirty types of added rules), the content, the target
// (DIRECT, REJECT, MATCH or a name typed in) and, for the types that take them, the two flags. Confirm gives
// the rule once both fields are filled and the rule reads back from its line as the same rule; a dismissal
// gives none.
class AddOrEditRuleDialog : public CommonDialog {
    Q_OBJECT
public:
    AddOrEditRuleDialog(ViewContext& ctx, std::optional<Rule> rule);

    InputField* contentField() const { return content_; }
    InputField* targetField() const { return target_; }
    CommonButton* typeButton() const { return type_; }
    RuleAction action() const { return action_; }
    void setAction(RuleAction action);
    bool noResolve() const { return noResolve_; }
    bool src() const { return src_; }
    void setFlags(bool src, bool noResolve);
    // The message that refused the last submit, empty when none.
    QString refusal() const { return refusal_; }

    // The rule the fields make now, with the given rule's id and order key (a fresh id for a new rule).
    Rule currentRule() const;
    // Validates and closes with the rule; false (the dialog stays open) when a field or the rule line fails.
    bool submit();

    static QCoro::Task<std::optional<Rule>> open(ViewContext& ctx, std::optional<Rule> rule);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void chooseType();
    void refreshFlags();

    ViewContext& ctx_;
    std::optional<Rule> given_;
    RuleId newId_;
    RuleAction action_ = RuleAction::DOMAIN;
    bool noResolve_ = false;
    bool src_ = false;
    CommonButton* type_ = nullptr;
    InputField* content_ = nullptr;
    InputField* target_ = nullptr;
    QWidget* flagsRow_ = nullptr;
    CommonButton* srcCard_ = nullptr;
    CommonButton* noResolveCard_ = nullptr;
    QLabel* refusalLabel_ = nullptr;
    QString refusal_;
};

// Whether the rule's line reads back as the same rule (type, content, target, flags); the text that says
// why not, empty when it does.
QString ruleLineMismatch(const AppLocalizations& l10n, const Rule& rule);

} // namespace qv
