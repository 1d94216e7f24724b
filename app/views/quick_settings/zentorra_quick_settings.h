#pragma once

// The connection settings of the dashboard's gear: the two transports (enhanced mode and the system proxy,
// through the modes port, which keeps at least one on) and the extra rules, the global rules with a delete
// button each and a dialog that makes a rule from a website, keyword or IPv4 range. A rule change is applied
// to the running connection by the overrides port's re-apply, without a reconnect.

#include "enum/enum.h"
#include "models/rule.h"
#include "widgets/dialog.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace qv {

class CommonButton;
class InputField;
class Switch;
class ViewContext;
class ZentorraLabel;

// Opens the sheet (a bottom sheet in the mobile view, a side sheet otherwise); completes when it closes.
QCoro::Task<void> showZentorraQuickSettings(ViewContext& ctx);

// A transport's tile: highlighted while on, its icon, title, description, an optional warning in amber and
// a switch. The switch and a tap elsewhere on the tile ask for the other value; the tile never changes its
// value itself, it shows what set() gives next.
class ZentorraModeSwitch : public QWidget {
    Q_OBJECT
public:
    ZentorraModeSwitch(ViewContext& ctx, char16_t glyph, QWidget* parent = nullptr);
    void set(bool value, const QString& title, const QString& description, const QString& warning);
    void setOnChange(std::function<void(bool)> onChange) { onChange_ = std::move(onChange); }
    bool value() const { return value_; }
    QString warning() const;
    Switch* control() const { return switch_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void restyle();
    ViewContext& ctx_;
    bool value_ = false;
    bool pressed_ = false;
    std::function<void(bool)> onChange_;
    ZentorraLabel* icon_;
    ZentorraLabel* title_;
    ZentorraLabel* description_;
    ZentorraLabel* warning_;
    Switch* switch_;
};

class ZentorraQuickSettingsBody : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraQuickSettingsBody(ViewContext& ctx, QWidget* parent = nullptr);

    ZentorraModeSwitch* enhanced() const { return enhanced_; }
    ZentorraModeSwitch* systemProxy() const { return systemProxy_; }
    CommonButton* addButton() const { return add_; }
    // The rules listed now, in the list's order.
    const QList<Rule>& rules() const { return rules_; }
    // The delete buttons of the listed rules, in the same order.
    QList<QAbstractButton*> deleteButtons() const;
    void deleteRule(RuleId id);

private:
    void refreshModes();
    void refreshRules();
    QWidget* ruleCard(const Rule& rule);

    ViewContext& ctx_;
    ZentorraModeSwitch* enhanced_;
    ZentorraModeSwitch* systemProxy_;
    QVBoxLayout* rulesColumn_;
    ZentorraLabel* empty_;
    CommonButton* add_;
    QList<Rule> rules_;
    QList<QWidget*> cards_;
};

// The add dialog: the rule type, what to match and the line (target). Save checks the content, then the
// target, stores the rule in the global list and asks for the re-apply; it closes with the rule.
class ZentorraQuickRuleDialog : public CommonDialog {
    Q_OBJECT
public:
    explicit ZentorraQuickRuleDialog(ViewContext& ctx);

    RuleAction action() const { return action_; }
    const std::optional<QString>& target() const { return target_; }
    void setAction(RuleAction action);
    void setTarget(const QString& target);
    InputField* contentField() const { return content_; }
    // The two drop-downs; their text is the choice shown.
    QAbstractButton* typeField() const { return typeButton_; }
    QAbstractButton* targetField() const { return targetButton_; }
    // The error shown, empty when none.
    QString error() const { return error_; }
    // The targets offered now: DIRECT, the shown groups, REJECT.
    QStringList targets() const;
    // False (the dialog stays open with the error shown) when the content or the target is refused.
    bool submit();

    static QCoro::Task<std::optional<Rule>> open(ViewContext& ctx);

private:
    void showError(const QString& error);
    void chooseAction();
    void chooseTarget();
    void refreshFields();

    ViewContext& ctx_;
    RuleAction action_ = RuleAction::DOMAIN_SUFFIX;
    std::optional<QString> target_;
    QString error_;
    QAbstractButton* typeButton_;
    InputField* content_;
    QAbstractButton* targetButton_;
    QLabel* errorLabel_;
};

} // namespace qv
