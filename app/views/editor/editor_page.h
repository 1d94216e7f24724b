#pragma once

// The one full-page code editor: a YAML, JavaScript or JSON text with highlighting, line numbers, folding,
// find, undo and redo, replaced from a file or a URL, and handed back through a save callback. Without a save
// callback it is a read-only viewer. The page stores nothing: its opener decides what happens to the text.

#include "enum/enum.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace qv {

class AppBar;
class CodeEditor;
class CommonIconButton;
class CommonPopScope;
class ContextMenuControllerImpl;
class EditorFindController;
class FindPanel;
class ViewContext;
struct PopupMenuItemData;

class EditorPage;

struct EditorPageProps {
    QString title;
    // None while the text is not yet there: a loading cover is shown until setContent gives it.
    std::optional<QString> content;
    QList<Language> languages;
    // Offers the import entries of the menu (never on a read-only page).
    bool supportRemoteDownload = false;
    bool titleEditable = false;
    // The save button's call with the title and the whole text; the page stays open. None: read-only.
    std::function<void(EditorPage& page, const QString& title, const QString& text)> onSave;
    // Asked before the page is left; true lets it close.
    std::function<QCoro::Task<bool>(EditorPage& page, QString title, QString text)> onPop;
};

class EditorPage : public QWidget {
    Q_OBJECT
public:
    EditorPage(ViewContext& ctx, EditorPageProps props, QWidget* parent = nullptr);

    // The opener's new content: a different non-null text replaces the editor's text without an undo step
    // and becomes what the save button compares with.
    void setContent(std::optional<QString> content);
    const std::optional<QString>& content() const { return props_.content; }

    bool isReadOnly() const { return readOnly_; }
    QString text() const;
    QString titleText() const;
    // Whether the save button is enabled: the text or the title differs from what the page was given.
    bool canSave() const;
    bool isLoading() const;

    // The entries of the menu as they are now.
    QList<PopupMenuItemData> menuItems();
    // The two imports; each replaces the whole text as one undo step, and leaves it as it was on a failure.
    void importFromFile();
    void importFromUrl();
    // Fetches url as the import does once the dialog gave it: true when the text was replaced.
    QCoro::Task<bool> importUrl(QString url);
    // The import dialog's check of its text.
    static std::optional<QString> urlError(const std::optional<QString>& text);
    // Saves, as the save button does.
    void save();
    // Leaves the page as the back action does (asking onPop first when there is one).
    void requestPop();

    CodeEditor* editor() const { return editor_; }
    EditorFindController* find() const { return find_; }
    FindPanel* findPanel() const { return findPanel_; }
    ContextMenuControllerImpl* selectionMenu() const { return selectionMenu_; }
    CommonIconButton* saveButton() const { return saveButton_; }
    QLineEdit* titleField() const { return titleField_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateSave();
    void showCover(bool loading);
    void runImport(std::function<QCoro::Task<void>()> op);

    ViewContext& ctx_;
    EditorPageProps props_;
    QByteArray contentBytes_;
    bool readOnly_ = true;
    AppBar* bar_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    CommonIconButton* saveButton_ = nullptr;
    QWidget* body_ = nullptr;
    CodeEditor* editor_ = nullptr;
    EditorFindController* find_ = nullptr;
    FindPanel* findPanel_ = nullptr;
    ContextMenuControllerImpl* selectionMenu_ = nullptr;
    QWidget* cover_ = nullptr;
    QPointer<CommonPopScope> popScope_;
};

} // namespace qv
