#pragma once

// The stored override scripts: one selectable row per script, Add (or Edit for the selected one) in the code
// editor, and delete. A save checks the name before anything is written: the file is replaced in one step and
// only then the record stored, so that a refused save changes neither the running script nor leaves a file
// without a record. Back first clears a selection.

#include "base/collection.h"
#include "models/clash_config.h"
#include "widgets/element_host.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace qv {

class CommonButton;
class CommonIconButton;
class CommonSelectedListItem;
class EditorPage;
class NullStatus;
class ViewContext;

// The text a new script starts with.
QString newScriptText();

class ScriptsView : public QWidget {
    Q_OBJECT
public:
    explicit ScriptsView(ViewContext& ctx, QWidget* parent = nullptr);

    std::optional<ScriptId> selected() const;
    // "Edit" shows while a script is selected, "Add" otherwise.
    CommonButton* editButton() const { return edit_; }
    CommonButton* addButton() const { return add_; }
    CommonIconButton* deleteButton() const { return delete_; }
    CommonSelectedListItem* row(ScriptId id) const { return rows_.value(id.value()); }
    bool showsEmptyState() const;

    void toggle(ScriptId id);
    // Opens the selected script, or a new one, in the code editor.
    void openEditor();
    QCoro::Task<void> deleteSelected();
    // The back action: clears a selection (false: the page stays), otherwise true.
    bool handleBack();

    // The editor's save: asks for a missing name, refuses a name another script has, then writes the file
    // and stores the record, and closes the editor. True when stored.
    static QCoro::Task<bool> save(ViewContext& ctx, QPointer<EditorPage> editor,
                                  std::optional<Script> opening, QString title, QString text);

private:
    void apply(const QList<Script>& scripts);
    void refresh();
    void setSelection(std::optional<ScriptId> id);
    QCoro::Task<void> edit(std::optional<Script> script);

    ViewContext& ctx_;
    QString selectionKey_;
    OrderedSet<QString> selection_;
    ElementWatch selectionWatch_;
    QList<Script> scripts_;
    QHash<qint64, CommonSelectedListItem*> rows_;
    QVBoxLayout* column_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* list_ = nullptr;
    NullStatus* empty_ = nullptr;
    CommonButton* edit_ = nullptr;
    CommonButton* add_ = nullptr;
    CommonIconButton* delete_ = nullptr;
    bool loaded_ = false;
};

} // namespace qv
