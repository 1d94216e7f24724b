/*
 * Adds, refreshes, stores and deletes profiles, and reads and writes the files behind profiles and
 * scripts. New profile bytes go through saveProfileFile, where the core judges a temporary copy
 * before the real file is replaced, and the caller then stores the returned record in
 * profilesProvider. The ways to add a profile meet in addNewProfile, which undoes the file when
 * the record is refused. Refreshes split in two: a plain download of the profile's URL, or the
 * service's own fetch. Several coroutines take a mount guard before they suspend and test it
 * before they change shared state such as the current id or the updating flag.
 */
#include "providers/profiles/profiles_action.h"

#include "base/compute_worker.h"
#include "core/core_port.h"
#include "corelink/request.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "storage/file.h"
#include "storage/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv {

const NotifierProvider<ProfilesAction> profilesActionProvider{"profilesActionProvider", Lifetime::wholeRun};

namespace {

// The profiles page after an add, where the navigation offers it as a page. Where it does not (it is reached
// from the tools hub), the page shown stays current, so that the bars go on marking the page that is shown.
void profilesActionShowPage(StateContainer& c) {
    // When no item carries the profiles label, the loop ends without touching the current page.
    for (const NavigationItem& item : c.read(currentNavigationItemsStateProvider).value)
        if (item.label == PageLabel::profiles) {
            c.notifier(currentPageLabelProvider).toProfiles();
            return;
        }
}

// The preference key that marks a profile's file as edited by hand, followed by the decimal id.
constexpr char kHandEditedProfileKey[] = "hand_edited_profile_";

// Id 42 gives "hand_edited_profile_42". Reading, setting and removing the mark all build the key
// here, so a change of format would orphan the marks already stored.
QString handEditedKey(ProfileId id) {
    return QLatin1String(kHandEditedProfileKey) + id.toString();
}

// Removes a temporary file when the operation that made it ends, however it ends.
class ProfilesActionTempFile {
public:
    explicit ProfilesActionTempFile(QString path) : path_(std::move(path)) {}
    ~ProfilesActionTempFile() {
        // The result of the removal is ignored: a file that was never created or is already gone
        // is no error here, and a destructor must not throw.
        if (!path_.isEmpty()) QFile::remove(path_);
    }
    // A copy would delete the same path when it is destroyed, possibly while the first guard's
    // file is still in use.
    ProfilesActionTempFile(const ProfilesActionTempFile&) = delete;
    ProfilesActionTempFile& operator=(const ProfilesActionTempFile&) = delete;

private:
    QString path_;
};

void profilesActionEnsureParent(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the directory is already there, so calling this before every write
    // is harmless.
    if (!QDir().mkpath(dir)) throw ProfileFileError(QStringLiteral("Cannot create the directory ") + dir);
}

void profilesActionWriteNew(const QString& path, const QByteArray& bytes) {
    profilesActionEnsureParent(path);
    QFile f(path);
    // NewOnly: a temporary name that already exists is somebody else's file, never ours to write through.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ProfileFileError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                               f.errorString());
    // QFile buffers its writes, so a full disk may show only at the flush. Checking both the count
    // and the flush keeps a truncated file from reaching the core, which opens it by path.
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw ProfileFileError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") +
                               f.errorString());
}

} // namespace

QString ProfilesAction::profileFile(const Profile& profile) const {
    const QString path = services().paths.getProfilePath(profile.id);
    if (!QFileInfo::exists(path)) {
        profilesActionEnsureParent(path);
        QFile f(path);
        // Append creates the file when it is missing but does not truncate it, so content written
        // by someone else between the exists check and this open survives.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw ProfileFileError(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                                   f.errorString());
    }
    return path;
}

// Takes the bytes through three steps: write them to a temporary file, have the core validate that
// file, then replace the profile's file. Each failure throws before the next step, so the
// profile's own file is touched only after an accepted check.
QCoro::Task<Profile> ProfilesAction::saveProfileFile(Profile profile, QByteArray bytes) {
    ActionServices& s = services();
    if (!s.core) throw std::logic_error("no core port");
    CorePort& core = *s.core;
    // Copied before the suspension below, so that the final write uses the same paths as the
    // temporary file did.
    const AppPath paths = s.paths;
    const QString tempPath = paths.tempFilePath();
    // Lives in the coroutine frame, so the temporary file stays in place while the core reads it
    // and goes on return or on a throw.
    ProfilesActionTempFile guard(tempPath);
    profilesActionWriteNew(tempPath, bytes);

    auto asking = core.validateConfig(tempPath);
    // Three outcomes: no value means the core gave no answer, an empty string means it accepted
    // the file, and any other text is its reason for refusing.
    const std::optional<QString> verdict = co_await std::move(asking);
    const QString shown = !verdict             ? QStringLiteral("no answer")
                          : verdict->isEmpty() ? QStringLiteral("OK")
                                               : *verdict;
    commonPrint().log(QStringLiteral("profile.saveFile bytes=%1 validate=").arg(bytes.size()) + shown);
    // No answer is no acceptance: the file that is known to work stays.
    if (!verdict)
        throw ProfileSaveError(QStringLiteral("The core did not answer the check of the profile"), true);
    // The flag separates the two refusals: true above for a missing answer, false here for a real
    // verdict, whose text becomes the error's text.
    if (!verdict->isEmpty()) throw ProfileSaveError(*verdict, false);

    // The bytes the core checked are the bytes written: beside the old file, then renamed over it.
    safeWriteAsBytes(paths.getProfilePath(profile.id), bytes);
    // Set only after the write succeeded. autoUpdateProfiles counts the next due time from this
    // date, so a failed save must not move it.
    profile.lastUpdateDate = DateTime::now();
    co_return profile;
}

// The headers are merged into the profile before the save, so the returned record carries both
// them and the new date. Storing that record is left to the caller.
QCoro::Task<Profile> ProfilesAction::updateProfileFile(Profile profile) {
    auto fetching = Request::instance().getFileResponseForUrl(profile.url);
    const FileResponse response = co_await std::move(fetching);
    auto saving = saveProfileFile(withDownloadHeaders(std::move(profile), response), response.body);
    co_return co_await std::move(saving);
}

QCoro::Task<std::optional<Profile>> ProfilesAction::checkAndUpdateAndCopy(Profile profile) {
    // An existing file, even an empty one, counts as present and is not downloaded again. A
    // profile without a URL has nothing to download from.
    if (QFileInfo::exists(services().paths.getProfilePath(profile.id)) || profile.url.isEmpty())
        co_return std::nullopt;
    auto updating = updateProfileFile(std::move(profile));
    co_return co_await std::move(updating);
}

std::optional<QString> ProfilesAction::scriptContent(ScriptId id) const {
    const QString path = services().paths.getScriptPath(id);
    if (!QFileInfo::exists(path)) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ProfileFileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") +
                               f.errorString());
    return QString::fromUtf8(f.readAll());
}

// The text is stored as UTF-8, the encoding scriptContent reads back. The script is taken by
// value, so the caller has to keep the returned one to see the new time.
Script ProfilesAction::saveScript(Script script, const QString& text) const {
    safeWriteAsBytes(services().paths.getScriptPath(script.id), text.toUtf8());
    script.lastUpdateTime = DateTime::now();
    return script;
}

// Without preferences or an open store the answer is false, so updateProfiles then treats the file
// as a downloaded one.
bool ProfilesAction::isHandEdited(ProfileId id) const {
    Preferences* prefs = services().preferences;
    PreferencesStore* store = prefs ? prefs->store() : nullptr;
    return store && store->getBool(handEditedKey(id)).value_or(false);
}

void ProfilesAction::setHandEdited(ProfileId id, bool edited) {
    Preferences* prefs = services().preferences;
    PreferencesStore* store = prefs ? prefs->store() : nullptr;
    if (!store) return;
    // Only true is ever stored. Clearing removes the key, so that marks of deleted or freshly
    // downloaded profiles do not pile up.
    if (edited)
        store->setBool(handEditedKey(id), true);
    else if (store->contains(handEditedKey(id)))
        store->remove(handEditedKey(id));
}

// With no current profile the left side is empty and compares unequal to any id, so the answer is
// false.
bool ProfilesAction::isCurrent(ProfileId id) const {
    return container().read(currentProfileIdProvider) == std::optional<qint64>(id.value());
}

void ProfilesAction::setUpdating(const Profile& profile, bool on) {
    container().notifier(isUpdatingProvider(profile.updatingKey())).setValue(on);
}

QCoro::Task<void> ProfilesAction::putProfile(Profile profile) {
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    // Taken before the profile is moved into put, as it is needed again after the suspension.
    const ProfileId id = profile.id;
    auto putting = c.notifier(profilesProvider).put(std::move(profile));
    co_await std::move(putting);
    // Only once stored: a refused profile as the current one would name nothing, and keep the next one out.
    if (guard && !c.read(currentProfileIdProvider)) c.notifier(currentProfileIdProvider).setValue(id.value());
}

// Order matters: the earlier state of the file is captured first, then the file is saved, then the
// record is stored. If saving throws, the exception leaves directly, since saveProfileFile has not
// replaced anything at the point where a check fails.
QCoro::Task<Profile> ProfilesAction::addNewProfile(Profile profile, std::optional<QByteArray> bytes) {
    const FileBefore before(services().paths.getProfilePath(profile.id));
    std::optional<Profile> made;
    if (bytes) {
        auto saving = saveProfileFile(std::move(profile), *bytes);
        made = co_await std::move(saving);
    } else {
        auto updating = updateProfileFile(std::move(profile));
        made = co_await std::move(updating);
    }
    std::exception_ptr refused;
    try {
        // Passes a copy, because the stored profile is also what this method returns.
        auto putting = putProfile(*made);
        co_await std::move(putting);
    } catch (...) {
        refused = std::current_exception();
    }
    if (!refused) co_return *made;
    // The record was not stored: its file goes with it.
    before.restore();
    // Passed on after the restore, so a caller that sees the refusal finds the file as it was
    // before the add.
    std::rethrow_exception(refused);
}

QCoro::Task<void> ProfilesAction::addProfileFormURL(QString url) {
    ActionServices& s = services();
    StateContainer& c = container();
    if (s.shell) s.shell->backToFirstRoute();
    profilesActionShowPage(c);
    if (!s.global) throw std::logic_error("no global services");
    // The closure holds this and url for the coroutine it starts, since captures live in the
    // closure and not in the coroutine's frame. As a local of this frame it stays alive until the
    // run below has been awaited.
    std::function<QCoro::Task<Profile>()> add = [this, url]() -> QCoro::Task<Profile> {
        return addNewProfile(Profile::normal(std::nullopt, url), std::nullopt);
    };
    // The run shows a failure, the store's refusal too.
    auto running = s.global->loadingRun<Profile>(add, LoadingTag::profiles, false,
                                                 currentAppLocalizations().addProfile());
    co_await std::move(running);
}

// Picks first and navigates afterwards, so cancelling the picker leaves the user on the same page.
// The picked name becomes the profile's label and the bytes go to addNewProfile, which then
// downloads nothing.
QCoro::Task<void> ProfilesAction::addProfileFormFile() {
    ActionServices& s = services();
    StateContainer& c = container();
    if (!s.global || !s.shell) throw std::logic_error("no global services or shell");
    ShellControl* shell = s.shell;
    std::function<QCoro::Task<std::optional<PickedFile>>()> pick = [shell] { return shell->pickFile(); };
    auto picking = s.global->safeRun<std::optional<PickedFile>>(pick);
    // The outer optional comes from safeRun, the inner one from the picker. The check below also
    // stops on a file with no bytes, before any route changes.
    const std::optional<std::optional<PickedFile>> picked = co_await std::move(picking);
    if (!picked || !*picked || (*picked)->bytes.isEmpty()) co_return;
    const PickedFile file = **picked;
    shell->backToFirstRoute();
    profilesActionShowPage(c);
    std::function<QCoro::Task<Profile>()> save = [this, file]() -> QCoro::Task<Profile> {
        return addNewProfile(Profile::normal(file.name), file.bytes);
    };
    auto running = s.global->loadingRun<Profile>(save, LoadingTag::profiles, false,
                                                 currentAppLocalizations().addProfile());
    co_await std::move(running);
}

QCoro::Task<void> ProfilesAction::addProfileFormQrCode() {
    ActionServices& s = services();
    if (!s.global || !s.shell) throw std::logic_error("no global services or shell");
    ShellControl* shell = s.shell;
    // Captures the shell pointer by value, so the closure does not depend on a reference to a
    // local variable.
    std::function<QCoro::Task<std::optional<QString>>()> pick = [shell] { return shell->pickQrCodeText(); };
    auto picking = s.global->safeRun<std::optional<QString>>(pick);
    const std::optional<std::optional<QString>> text = co_await std::move(picking);
    // The text goes in as a URL without a check of its own here. A QCoro task starts running when
    // it is called, so the add proceeds although its task is dropped.
    if (text && *text) addProfileFormURL(**text); // not awaited
}

// Stores the given record first, so edits such as a new URL are kept even when the download fails.
// The second put adds what the download brought. Failures are held until the updating flag is
// cleared and are then rethrown to the caller.
QCoro::Task<void> ProfilesAction::updateProfile(Profile profile, bool showLoading) {
    ActionServices& s = services();
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    if (showLoading) setUpdating(profile, true);
    std::exception_ptr failure;
    try {
        auto putting = c.notifier(profilesProvider).put(profile);
        co_await std::move(putting);
        auto updating = updateProfileFile(profile);
        const Profile updated = co_await std::move(updating);
        auto storing = c.notifier(profilesProvider).put(updated);
        co_await std::move(storing);
        // Cleared only after the download has been saved and stored: until then the file on disk
        // may still be the user's own edit.
        if (guard) setHandEdited(updated.id, false);
        // Only the current profile is applied again, and debounced, so several updates close
        // together need not each cause an apply.
        if (guard && isCurrent(updated.id) && s.connection) s.connection->applyProfileDebounce();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared on success and failure alike, and also when showLoading was false, so no path out of
    // the try block leaves the flag on.
    if (guard) setUpdating(profile, false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> ProfilesAction::autoUpdateProfiles() {
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    // A copy of the list, as each refresh below writes to profilesProvider while the loop is still
    // running.
    const QList<Profile> profiles = c.read(profilesProvider);
    for (const Profile& profile : profiles) {
        if (!guard) co_return;
        if (!profile.autoUpdate) continue;
        if (profile.lastUpdateDate) {
            // Both sides are in microseconds. With a last update at 1,000,000 and an interval of
            // 3,600,000,000, the profile is due once the clock has passed 3,601,000,000; at
            // exactly that value it still waits. A profile with no last update skips this test and
            // is due at once.
            const qint64 due = profile.lastUpdateDate->micros + profile.autoUpdateDuration.count();
            if (due >= Clock::instance().nowMicros()) continue;
        }
        if (profile.url.isEmpty()) continue;
        try {
            if (isServiceProfile(profile)) {
                auto refreshing = refreshZentorraProfile(profile);
                co_await std::move(refreshing);
            } else {
                auto updating = updateProfile(profile);
                co_await std::move(updating);
            }
        } catch (...) {
            // Caught inside the loop, so one unreachable server does not keep the remaining
            // profiles from their update.
            commonPrint().log(errorText(std::current_exception()), LogLevel::warning);
        }
    }
}

// Unlike updateProfile this never passes a failure of the fetch, save, store or apply on: it logs
// it and returns false. A missing fetch handler or an empty fetch result also gives false, without
// a log line.
QCoro::Task<bool> ProfilesAction::refreshZentorraProfile(Profile profile, bool showLoading) {
    ActionServices& s = services();
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    if (showLoading) setUpdating(profile, true);
    bool done = false;
    try {
        if (s.fetchServiceSubscription) {
            auto fetching = s.fetchServiceSubscription(profile);
            const std::optional<ServiceSubscription> fetched = co_await std::move(fetching);
            if (fetched) {
                Profile next = profile;
                // The service may answer with a new URL, so it is taken into the copy that is
                // saved. The original profile stays unchanged for the rollback below.
                next.url = fetched->url;
                auto saving = saveProfileFile(next, fetched->bytes);
                const Profile saved = co_await std::move(saving);
                // Still the service's at the origin that served it, from the moment it is stored there.
                if (s.keepServiceProfile) s.keepServiceProfile(saved);
                try {
                    auto storing = c.notifier(profilesProvider).put(saved);
                    co_await std::move(storing);
                } catch (...) {
                    // The record with the new URL was refused, so the old profile is registered
                    // again; otherwise isServiceProfile would be asked about a URL that was never
                    // stored.
                    if (s.keepServiceProfile) s.keepServiceProfile(profile);
                    throw;
                }
                if (guard) setHandEdited(saved.id, false);
                if (guard && isCurrent(saved.id)) {
                    // Dropped before the apply, so that the setup state is computed anew from the
                    // replaced file.
                    c.invalidate(setupStateProvider(saved.id));
                    if (s.connection) {
                        auto applying = s.connection->applyProfile(true, true);
                        co_await std::move(applying);
                    }
                }
                // Reached only after the record is stored and, for the current profile with a
                // connection, the apply has finished.
                done = true;
            }
        }
    } catch (...) {
        commonPrint().log(errorText(std::current_exception()), LogLevel::warning);
        done = false;
    }
    if (guard) setUpdating(profile, false);
    co_return done;
}

// A blank URL or a missing handler gives false, which sends the profile down the plain download
// path.
bool ProfilesAction::isServiceProfile(const Profile& profile) const {
    const ActionServices& s = services();
    return !profile.url.trimmed().isEmpty() && s.isServiceProfile && s.isServiceProfile(profile);
}

QCoro::Task<bool> ProfilesAction::refreshProfile(Profile profile, bool showLoading) {
    if (profile.url.isEmpty()) co_return false;
    // Tested before anything is moved, since both branches give the profile away. The service
    // branch does its own logging, while the plain one throws and is logged here.
    if (isServiceProfile(profile)) {
        auto refreshing = refreshZentorraProfile(std::move(profile), showLoading);
        co_return co_await std::move(refreshing);
    }
    try {
        auto updating = updateProfile(std::move(profile), showLoading);
        co_await std::move(updating);
    } catch (...) {
        commonPrint().log(errorText(std::current_exception()), LogLevel::warning);
        co_return false;
    }
    co_return true;
}

// Starts a task for each eligible profile before awaiting the first one, so the downloads overlap.
// Profiles without a URL are skipped silently, without a message.
QCoro::Task<QList<UpdatingMessage>> ProfilesAction::updateProfiles(QList<Profile> profiles) {
    auto messages = std::make_shared<QList<UpdatingMessage>>();
    // Handles its own failures by turning them into messages, so one failed profile does not
    // interrupt the awaiting loop below. The closure must outlive the tasks, which use its
    // captures after suspending; it does, as they are all awaited in this frame.
    auto one = [this, messages](Profile profile) -> QCoro::Task<void> {
        // The service's own profile comes over the service, as its card refresh and the hourly one do.
        if (isServiceProfile(profile)) {
            auto refreshing = refreshZentorraProfile(profile, true);
            const bool done = co_await std::move(refreshing);
            if (!done)
                messages->append(UpdatingMessage{profile.realLabel(),
                                                 currentAppLocalizations().ztUpdateSubscriptionFailed()});
            co_return;
        }
        try {
            auto updating = updateProfile(profile, true);
            co_await std::move(updating);
        } catch (...) {
            messages->append(UpdatingMessage{profile.realLabel(), errorText(std::current_exception())});
        }
    };
    std::vector<QCoro::Task<void>> running;
    for (const Profile& p : profiles) {
        if (p.url.isEmpty()) continue;
        // The user kept their own edits by turning auto update off: the server's copy would undo them.
        if (!p.autoUpdate && isHandEdited(p.id)) {
            messages->append(UpdatingMessage{p.realLabel(), currentAppLocalizations().profileEditsKept()});
            continue;
        }
        // A QCoro task runs up to its first suspension when called, so the work begins here and
        // not at the await.
        running.push_back(one(p));
    }
    for (auto& task : running)
        co_await std::move(task);
    QList<UpdatingMessage> out = *messages;
    co_return out;
}

QCoro::Task<void> ProfilesAction::deleteProfile(ProfileId id) {
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    // Read before the deletion, so that a change of the current id during the wait does not alter
    // the decision.
    const bool wasCurrent = isCurrent(id);
    auto deleting = c.notifier(profilesProvider).del(id);
    co_await std::move(deleting);
    // The record is already gone here; without a mounted notifier the mark, the files and the
    // current id are left alone.
    if (!guard) co_return;
    setHandEdited(id, false);
    clearEffect(id); // not awaited
    if (!wasCurrent) co_return;
    const QList<Profile> left = c.read(profilesProvider);
    if (!left.isEmpty()) {
        // If A, B and C are stored and A was current, deleting it makes B current. Deleting C
        // instead returns above and leaves A in place.
        c.notifier(currentProfileIdProvider).setValue(left.first().id.value());
        co_return;
    }
    c.notifier(currentProfileIdProvider).setValue(std::nullopt);
    if (ConnectionPort* connection = services().connection) {
        auto stopping = connection->updateStatus(false);
        co_await std::move(stopping);
    }
}

QCoro::Task<void> ProfilesAction::clearEffect(ProfileId id) {
    const AppPath paths = services().paths;
    // The client deletes with the user's own rights; links are removed, never followed.
    auto deleting = runInWorker([paths, id] {
        safeDelete(paths.getProfilePath(id));
        safeDelete(paths.getProvidersDirPath(id), true);
        return true;
    });
    co_await std::move(deleting);
}

void ProfilesAction::updateCurrentSelectedMap(const QString& groupName, const QString& proxyName) {
    StateContainer& c = container();
    const std::optional<Profile> current = c.read(currentProfileProvider);
    if (!current) return;
    const QString* chosen = current->selectedMap.find(groupName);
    // Choosing the same proxy again writes nothing. An unknown group has no entry and always goes
    // on to the insert.
    if (chosen && *chosen == proxyName) return;
    // The change is made on a copy and handed over through put, so listeners see it as a normal
    // change of the record.
    Profile next = *current;
    next.selectedMap.insert(groupName, proxyName);
    c.notifier(profilesProvider).put(next); // the write is not awaited; a failure rolls back
}

} // namespace qv
