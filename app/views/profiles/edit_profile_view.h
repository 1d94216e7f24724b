#pragma once

// The edit-profile sheet: the name, and for a URL profile its URL, automatic update and interval; the
// profile file's size and age with an upload and an edit in the code editor. Nothing is stored before Save;
// new file bytes are stored only once the core accepts them, and the sheet stays open when it refuses them.
// However the sheet closes, the current profile is applied again.

#include "models/profile.h"
#include "models/view_editors.h"
#include "views/profiles/profile_editor_hooks.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace qv {

class CommonChip;
class CommonFloatingActionButton;
class InputField;
class ListItem;
class ProfilesPort;
class Switch;
class ViewContext;

// The interval field's check: none when it is a whole number of minutes.
std::optional<QString> profileIntervalError(const std::optional<QString>& text,
                                            const class AppLocalizations& l10n);

class EditProfileView : public QWidget {
    Q_OBJECT
public:
    EditProfileView(ViewContext& ctx, ProfilesPort* port, ProfileEditorHooks hooks, Profile profile,
                    QWidget* parent = nullptr);
    ~EditProfileView() override;

    InputField* nameField() const { return name_; }
    // None for a file profile.
    InputField* urlField() const { return url_; }
    Switch* autoUpdateSwitch() const { return autoUpdate_; }
    InputField* intervalField() const { return interval_; }
    bool showsInterval() const;
    // Shown once the file's size and age are known.
    ListItem* fileRow() const { return fileRow_; }
    CommonChip* editChip() const { return editChip_; }
    CommonChip* uploadChip() const { return uploadChip_; }
    CommonFloatingActionButton* saveButton() const { return save_; }
    const std::optional<FileInfo>& fileInfo() const { return fileInfo_; }
    const std::optional<QByteArray>& pendingBytes() const { return pending_; }
    const std::optional<QString>& cachedText() const { return cached_; }
    // Running a save or a question that may close the sheet.
    bool isBusy() const { return busy_; }

    void save();
    void upload();
    void editFile();
    // The code editor's save and leave (ProfileFileEditing).
    QCoro::Task<bool> editorSave(QString text);
    QCoro::Task<EditorLeave> editorLeave(QString text);
    // A request to leave the sheet without Save: true when it may close now; otherwise it asks whether
    // the new file is to be saved first, and closes or saves after the answer.
    bool requestLeave();

private:
    QCoro::Task<void> loadFileInfo();
    QCoro::Task<void> runSave();
    QCoro::Task<void> runUpload();
    QCoro::Task<void> runEditFile();
    QCoro::Task<void> askLeave();
    void showFileInfo();
    void close();

    ViewContext& ctx_;
    ProfilesPort* port_;
    ProfileEditorHooks hooks_;
    Profile profile_;
    QScrollArea* area_ = nullptr;
    InputField* name_ = nullptr;
    InputField* url_ = nullptr;
    ListItem* autoUpdateRow_ = nullptr;
    Switch* autoUpdate_ = nullptr;
    InputField* interval_ = nullptr;
    QWidget* fileBox_ = nullptr;
    ListItem* fileRow_ = nullptr;
    CommonChip* editChip_ = nullptr;
    CommonChip* uploadChip_ = nullptr;
    CommonFloatingActionButton* save_ = nullptr;
    bool autoUpdateOn_ = true;
    std::optional<FileInfo> fileInfo_;
    std::optional<QString> cached_;
    std::optional<QByteArray> pending_;
    bool busy_ = false;
    bool leaving_ = false;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
};

// The sheet titled "Edit" around the form; leaving it with a new file asks first.
QWidget* buildEditProfileSheet(ViewContext& ctx, ProfilesPort* port, ProfileEditorHooks hooks,
                               Profile profile);

} // namespace qv
