/*
 * Runs the operations of the profiles screens, mostly by forwarding them to ProfilesAction and
 * awaiting the result. Refreshing, updating all and exporting also go through GlobalServices,
 * which wraps the work and shows its messages, while the plain forwards let an exception travel to
 * the caller. Exporting and checking a text work on a temporary file, so the stored profile is not
 * touched. Saving an edited file changes file, hand-edited flag and record in that order and takes
 * the first two back when the record is refused.
 */
#include "providers/ports/profiles_port.h"

#include "core/core_port.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "models/profile_file.h"
#include "providers/profiles/profiles_action.h"
#include "providers/setup/config_apply_action.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "storage/file.h"

#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {

// Characters that no file name may hold on the desktops the client runs on.
bool forbiddenInFileName(QChar c) {
    // Below 0x20 lie the control characters. The blank, 0x20 itself, is allowed inside a name and
    // is only cut from the ends later on.
    return c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
           c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
           c == QLatin1Char('>') || c == QLatin1Char('|');
}

} // namespace

// The steps build on each other: the directory part is cut before separators could become
// underscores, and the ends are stripped before the extension is looked at. The label "a/b:c?"
// gives "b:c?", then "b_c_", and finally "b_c_.yaml".
QString profileExportFileName(const Profile& profile) {
    QString name = profile.label;
    // Only the last part of a path: a label from a server's content-disposition may name directories.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // lastIndexOf gives -1 when there is no separator, so cut is -1 only if both kinds are absent.
    // A label that ends in a separator leaves an empty name here, and the id takes over below.
    if (cut >= 0) name = name.mid(cut + 1);
    for (QChar& c : name)
        if (forbiddenInFileName(c)) c = QLatin1Char('_');
    name = name.trimmed();
    // Leading dots would make ".." or a hidden file; trailing dots and blanks vanish on Windows.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // Dots and blanks are taken in one loop because removing one can expose the other: "x. ."
    // loses a dot, a blank and a dot to become "x".
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (name.isEmpty()) name = profile.id.toString();
    // The lower-case copy serves the test alone, so "Home.YAML" keeps its spelling and gets no
    // second extension. A name that fell back to the id gets ".yaml" here as well.
    const QString lower = name.toLower();
    if (!lower.endsWith(QLatin1String(".yaml")) && !lower.endsWith(QLatin1String(".yml")))
        name += QStringLiteral(".yaml");
    return name;
}

ProfilesAction& ClientProfilesPort::action() const {
    return container_.notifier(profilesActionProvider);
}

// Throws when there are no services, so callers need no null check on the result. Its global,
// shell and core pointers may still be null and are tested by the methods that use them.
ActionServices& ClientProfilesPort::services() const {
    const std::shared_ptr<ActionServices> s = container_.read(actionServicesProvider);
    if (!s) throw std::logic_error("no action services");
    return *s;
}

void ClientProfilesPort::selectProfile(ProfileId id) {
    container_.notifier(currentProfileIdProvider).setValue(id.value());
}

bool ClientProfilesPort::isServiceProfile(const Profile& profile) const {
    return action().isServiceProfile(profile);
}

QCoro::Task<void> ClientProfilesPort::syncProfile(Profile profile) {
    GlobalServices* global = services().global;
    if (!global) co_return;
    ProfilesAction* profiles = &action();
    // The profile is captured by value, so the refresh works on the copy taken at the call.
    std::function<QCoro::Task<bool>()> refresh = [profiles, profile] {
        return profiles->refreshProfile(profile, true);
    };
    auto running = global->loadingRun<bool>(refresh, LoadingTag::profiles);
    const std::optional<bool> done = co_await std::move(running);
    // An empty result and a false one both count as a failed refresh and show the same message.
    if (!done || !*done) global->showNotifier(currentAppLocalizations().ztUpdateSubscriptionFailed());
}

QCoro::Task<void> ClientProfilesPort::updateProfiles() {
    GlobalServices* global = services().global;
    auto updating = action().updateProfiles(container_.read(profilesProvider));
    const QList<UpdatingMessage> messages = co_await std::move(updating);
    // The updates have run by this point, with or without GlobalServices; only the dialog depends
    // on it.
    if (messages.isEmpty() || !global) co_return;
    // A coroutine lambda reads its captures from the closure object, so that object has to live
    // until the task ends. The named local stays in this coroutine's frame across the co_await
    // below.
    std::function<QCoro::Task<void>()> show = [global, messages]() -> QCoro::Task<void> {
        auto dialog = global->showAllUpdatingMessagesDialog(messages);
        co_await std::move(dialog);
    };
    auto showing = global->safeRunVoid(show);
    co_await std::move(showing);
}

// Sets no busy flag and shows no message, unlike syncProfile: a failure is thrown to the awaiting
// caller.
QCoro::Task<void> ClientProfilesPort::updateProfile(Profile profile) {
    auto updating = action().updateProfile(std::move(profile));
    co_await std::move(updating);
}

QCoro::Task<void> ClientProfilesPort::putProfile(Profile profile) {
    auto putting = action().putProfile(std::move(profile));
    co_await std::move(putting);
}

QCoro::Task<void> ClientProfilesPort::deleteProfile(ProfileId id) {
    auto deleting = action().deleteProfile(id);
    co_await std::move(deleting);
}

QCoro::Task<void> ClientProfilesPort::addProfileFromUrl(QString url) {
    auto adding = action().addProfileFormURL(std::move(url));
    co_await std::move(adding);
}

QCoro::Task<void> ClientProfilesPort::addProfileFromFile() {
    auto adding = action().addProfileFormFile();
    co_await std::move(adding);
}

QCoro::Task<void> ClientProfilesPort::addProfileFromQrCode() {
    auto adding = action().addProfileFormQrCode();
    co_await std::move(adding);
}

QCoro::Task<bool> ClientProfilesPort::exportProfile(Profile profile) {
    ActionServices& s = services();
    if (!s.global || !s.shell) co_return false;
    ShellControl* shell = s.shell;
    ProfilesAction& profiles = action();
    const AppPath paths = s.paths;
    // Opening and reading happen inside the guarded run, so a file that cannot be opened is
    // reported like any other failure of the export.
    std::function<QCoro::Task<bool>()> run = [shell, &profiles, paths, profile]() -> QCoro::Task<bool> {
        QFile source(profiles.profileFile(profile));
        if (!source.open(QIODevice::ReadOnly)) throw ProfileFileError(source.errorString());
        const QByteArray bytes = source.readAll();
        // The save dialog takes a file that it removes afterwards: a private copy, not the profile itself.
        const QString temp = paths.tempFilePath();
        safeWriteAsBytes(temp, bytes);
        auto saving = shell->saveFileWithPath(temp, profileExportFileName(profile));
        const std::optional<QString> saved = co_await std::move(saving);
        // No path means that no place was chosen, which ends as false just as a failure does.
        co_return saved.has_value();
    };
    auto running = s.global->safeRun<bool>(run, SafeRunOptions{.title = currentAppLocalizations().tip()});
    const std::optional<bool> done = co_await std::move(running);
    co_return done.value_or(false);
}

QCoro::Task<FileInfo> ClientProfilesPort::profileFileInfo(Profile profile) {
    const QFileInfo info(action().profileFile(profile));
    co_return FileInfo{info.size(), DateTime::fromMillis(info.lastModified().toMSecsSinceEpoch())};
}

QCoro::Task<QString> ClientProfilesPort::readProfileText(Profile profile) {
    QFile file(services().paths.getProfilePath(profile.id));
    // A missing file and one that cannot be opened both read as an empty text.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) co_return QString();
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<std::optional<PickedFile>> ClientProfilesPort::pickFile() {
    ShellControl* shell = services().shell;
    if (!shell) co_return std::nullopt;
    auto picking = shell->pickFile();
    co_return co_await std::move(picking);
}

QCoro::Task<void> ClientProfilesPort::saveProfileWithFile(Profile profile, QByteArray bytes) {
    // The old file and the old flag are both recorded before anything changes, and while profile
    // still holds its id, as it is moved from below.
    const FileBefore before(services().paths.getProfilePath(profile.id));
    const bool handEdited = action().isHandEdited(profile.id);
    // If this throws, the exception leaves the method at once: the flag has not been changed and
    // no record is put.
    auto saving = action().saveProfileFile(std::move(profile), std::move(bytes));
    const Profile saved = co_await std::move(saving);
    // Only a profile with a URL is marked, since only its file can be replaced by a download.
    if (!saved.url.isEmpty()) action().setHandEdited(saved.id, true);
    std::exception_ptr failed;
    try {
        auto putting = action().putProfile(saved);
        co_await std::move(putting);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) co_return;
    // The record was not stored: the flag and the file it names go back to what they were, and the refusal
    // is what the caller is told.
    action().setHandEdited(saved.id, handEdited);
    before.restore();
    std::rethrow_exception(failed);
}

QCoro::Task<std::optional<QString>> ClientProfilesPort::validateConfigText(QString text) {
    CorePort* core = services().core;
    if (!core) co_return std::nullopt;
    // Declared outside the try so that the handler can remove the file. It is still empty there if
    // obtaining the path was what failed, and then there is nothing to delete.
    QString temp;
    try {
        temp = services().paths.tempFilePath();
        safeWriteAsString(temp, text);
        auto checking = core->validateConfig(temp);
        const std::optional<QString> verdict = co_await std::move(checking);
        safeDelete(temp);
        co_return verdict;
    } catch (...) {
        if (!temp.isEmpty()) safeDelete(temp);
    }
    // Reached only after an exception; the empty result keeps a check that could not run apart
    // from a verdict on the text.
    co_return std::nullopt;
}

void ClientProfilesPort::autoApplyProfile() {
    if (apply_) apply_->autoApplyProfile();
}

} // namespace qv
