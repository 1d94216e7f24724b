// The profiles' screens.

#include "views/editor/editor_page.h"
#include "views/editor/preview_profile_view.h"
#include "views/profiles/profile_editor_hooks.h"
#include "views/profiles/profiles_view.h"
#include "widgets/navigator.h"
#include "widgets/screen_registry.h"
#include "widgets/view_context.h"

#include <QPointer>

namespace qv {

namespace {

// The coroutines take what they use as parameters: the editor's callbacks may go while they wait.
QCoro::Task<void> profileEditorSaved(std::function<QCoro::Task<bool>(QString)> save,
                                     QPointer<EditorPage> page, QString text) {
    auto saving = save(text);
    const bool accepted = co_await std::move(saving);
    if (accepted && page) safeNestedPop(page, QVariant(text));
}

QCoro::Task<bool> profileEditorLeft(std::function<QCoro::Task<EditorLeave>(QString)> leave,
                                    QPointer<EditorPage> page, QString text) {
    auto leaving = leave(text);
    const EditorLeave answer = co_await std::move(leaving);
    // Closing with the text is a pop with a result, which the page's own pop does not give.
    if (answer == EditorLeave::closeWithText && page) safeNestedPop(page, QVariant(text));
    co_return answer == EditorLeave::close;
}

QCoro::Task<std::optional<QString>> editProfileFile(ViewContext& ctx, QWidget* from,
                                                    ProfileFileEditing editing) {
    EditorPageProps props;
    props.title = editing.title;
    props.content = editing.content;
    props.languages = {Language::yaml};
    // The title is not editable and there is no import from a URL (both off by default).
    props.onSave = [save = editing.save](EditorPage& page, const QString&, const QString& text) {
        runForView(profileEditorSaved(save, &page, text), &page, [] {});
    };
    props.onPop = [leave = editing.leave](EditorPage& page, QString, QString text) {
        return profileEditorLeft(leave, &page, std::move(text));
    };
    // The edit sheet lies on the window's overlay host: the editor comes over it and the sheet waits below.
    auto pushed = pushPage(ctx, from, new EditorPage(ctx, std::move(props)));
    const std::optional<QVariant> result = co_await std::move(pushed);
    if (!result || result->typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result->toString();
}

void previewProfile(ViewContext& ctx, QWidget* from, const Profile& profile) {
    if (Navigator* nav = Navigator::of(from)) runForView(openProfilePreview(ctx, *nav, profile), from, [] {});
}

} // namespace

ProfileEditorHooks profileEditorHooks() {
    ProfileEditorHooks hooks;
    hooks.editFile = &editProfileFile;
    hooks.preview = &previewProfile;
    return hooks;
}

void registerProfilesScreens(ScreenRegistry& screens) {
    screens.add(PageLabel::profiles, [](ViewContext& ctx, QWidget* parent) {
        return new ProfilesView(ctx, ctx.ports().profiles, profileEditorHooks(), parent);
    });
}

} // namespace qv
