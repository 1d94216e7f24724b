#pragma once

// Where the profiles screens open the pages of the code editor: the editor page over a profile's file (the
// edit sheet) and the preview of a profile's generated configuration. profileEditorHooks() gives the
// client's; an empty entry does nothing. The override page of a card's menu is a screen, opened by its route.

#include "models/profile.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

class ViewContext;

// What the code editor is asked to leave with.
enum class EditorLeave {
    stay,          // the editor stays open
    close,         // it closes without a text
    closeWithText, // it closes with its text as the result
};

// The code editor over one profile's file: YAML, title not editable, no import from a URL.
struct ProfileFileEditing {
    QString title;
    QString content;
    // The editor's save button: true when the editor is to close with this text as its result (the core
    // accepted it, or could not check it); false keeps it open (the complaint has been shown).
    std::function<QCoro::Task<bool>(QString text)> save;
    // Leaving the editor with this text.
    std::function<QCoro::Task<EditorLeave>(QString text)> leave;
};

struct ProfileEditorHooks {
    // Pushes the code editor over from; the text it closed with, none when left without one.
    std::function<QCoro::Task<std::optional<QString>>(ViewContext& ctx, QWidget* from,
                                                      ProfileFileEditing editing)>
        editFile;
    // Pushes the read-only preview of the profile's generated configuration.
    std::function<void(ViewContext& ctx, QWidget* from, const Profile& profile)> preview;
};

// The client's hooks (views/profiles/profiles_screens.cpp).
ProfileEditorHooks profileEditorHooks();

} // namespace qv
