#pragma once

// The editor of one custom rule: a working-copy sheet over the rule (ruleProvider), its first page with the
// rule's fields, and the pickers of type, target, rule set and sub-rule pushed onto its stack. The profile's
// custom rules change only on save or delete; leaving with changes asks whether to save them.

#include "base/collection.h"
#include "base/state.h"
#include "models/profile.h"
#include "models/rule.h"
#include "views/overrides/working_copy_sheet.h"

#include <QHash>

#include <memory>

class QLabel;
class QLineEdit;

namespace qv {

class AdaptiveSheetScaffold;
class DecorationListItem;
class InfoMessageButton;
class Switch;
class ViewContext;

// Opens the editor sheet of rule (id -1: a new rule) among the profile's custom rules; nothing is awaited.
void openCustomRuleEditor(ViewContext& ctx, ProfileId profileId, Rule rule, QObject* owner);

// Stores the working copy of ctx's scope without waiting for the write; refused with a message (not
// awaited) when its first or second value is empty or its line would read back as another rule. A new rule
// gets its id here. True when stored.
bool saveCustomRule(ViewContext& ctx, ProfileId profileId);

class RuleEditorSheet : public WorkingCopySheet {
    Q_OBJECT
public:
    RuleEditorSheet(ViewContext& ctx, ProfileId profileId, Rule rule, QWidget* parent = nullptr);

    const Rule& working() const;
    const Rule& origin() const { return origin_; }
    class EditRuleView* editPage() const {
        return edit_;
    }

protected:
    bool changed() const override { return !(working() == origin_); }
    QCoro::Task<bool> saveWorking() override;

private:
    ProfileId profileId_;
    Rule origin_;
    EditRuleView* edit_ = nullptr;
};

// The sheet's first page: Basic info (type, content or rule set, target or sub-rule), the two flags for the
// types that take them, and for a stored rule Delete.
class EditRuleView : public QWidget {
    Q_OBJECT
public:
    EditRuleView(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);

    AdaptiveSheetScaffold* scaffold() const { return scaffold_; }
    // A row by its label key: "proxyType", "content", "ruleSet", "subRule", "splitStrategy",
    // "noResolveHostname", "matchSourceIp", "delete".
    DecorationListItem* item(const QString& key) const { return items_.value(key); }
    QLineEdit* contentField() const { return content_; }
    InfoMessageButton* targetInfo() const { return targetInfo_; }
    // The text at the end of a picker row (type, rule set, sub-rule, target).
    QString trailingText(const QString& key) const;
    bool targetIsInvalid() const { return targetInvalid_; }

    void save();
    void chooseType();
    void chooseTarget();
    void chooseRuleSet();
    void chooseSubRule();
    void deleteRule();

private:
    void build();
    void apply(const Rule& r);
    void update(const std::function<void(Rule&)>& change);
    DecorationListItem* makeItem(const QString& key, const QString& label, QWidget* trailing,
                                 std::function<void()> onTap);
    QWidget* pickerTrailing(const QString& key, InfoMessageButton* info = nullptr);
    QCoro::Task<void> pick(QWidget* page, std::function<void(Rule&, const QString&)> write);
    QCoro::Task<void> askDelete();

    ViewContext& ctx_;
    ProfileId profileId_;
    OrderedSet<QString> targets_;
    AdaptiveSheetScaffold* scaffold_ = nullptr;
    QWidget* paramsSection_ = nullptr;
    QWidget* actionSection_ = nullptr;
    QHash<QString, DecorationListItem*> items_;
    QHash<QString, QLabel*> trailing_;
    QHash<QString, QLabel*> arrows_;
    QHash<QString, Switch*> switches_;
    QLineEdit* content_ = nullptr;
    InfoMessageButton* targetInfo_ = nullptr;
    bool targetInvalid_ = false;
};

// A picker page of the sheet: sections of entries, the current one marked; a tap closes the page with the
// entry's value. With no entries at all it shows its empty text.
class RulePickerView : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString value, title, subtitle;
    };
    struct Section {
        QString title;
        QList<Entry> entries;
    };
    RulePickerView(ViewContext& ctx, QString title, QList<Section> sections, std::optional<QString> current,
                   QString emptyText, QWidget* parent = nullptr);

    bool showsEmptyState() const { return empty_ != nullptr; }
    // The rows in order, each named after its value.
    QList<DecorationListItem*> items() const { return items_; }
    QList<QString> sectionTitles() const;
    std::optional<QString> marked() const { return marked_; }
    // Closes the page with value.
    void choose(const QString& value);

private:
    QList<Section> sections_;
    QList<DecorationListItem*> items_;
    std::optional<QString> marked_;
    QWidget* empty_ = nullptr;
};

} // namespace qv
