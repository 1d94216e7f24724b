/*
 * Carries out the backup page's operations as coroutines over the backup notifier, a WebDAV client
 * and the shell's file dialogs. A backup or restore takes what it needs from the action services,
 * hands loadingRun a helper that does the work, and passes the result to backupReport. The helpers
 * end in two ways besides success: false for a quiet stop, an exception for an error. A backup
 * yields a temporary archive that must be deleted after use; a restore reads the backup file path,
 * so the download or copy has to finish first.
 */
#include "providers/backup/backup_port.h"

#include "corelink/dav_client.h"
#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "providers/backup/backup_action.h"
#include "providers/state/action_services.h"
#include "providers/state/global_services.h"
#include "storage/file.h"

#include <QFile>

namespace qv {

const NotifierProvider<DavPasswordPending> davPasswordPendingProvider{"davPasswordPendingProvider",
                                                                      Lifetime::wholeRun};

namespace {

// The client of one operation, whose consent hook warns once per host.
std::shared_ptr<DavClient> backupDavClient(DAVProps props, GlobalServices* global,
                                           std::shared_ptr<QSet<QString>> allowed) {
    auto client = std::make_shared<DavClient>(std::move(props));
    // The hook is a coroutine lambda: its captures live in the closure, not in the coroutine
    // frame, so the closure has to exist until the user has answered.
    client->setCleartextConsent([global, allowed](QString host) -> QCoro::Task<bool> {
        if (allowed->contains(host)) co_return true;
        // With no global services there is nobody to ask, and the password stays unsent.
        if (!global) co_return false;
        const AppLocalizations& l = currentAppLocalizations();
        auto asking = global->showMessage(l.davCleartextTip(host), MessageOptions{.title = l.tip()});
        const std::optional<bool> answer = co_await std::move(asking);
        // Only a yes is remembered. A no or a missing answer refuses this request, and the next
        // request to the same host asks again.
        if (answer.value_or(false)) allowed->insert(host);
        co_return answer.value_or(false);
    });
    return client;
}

// The archive is this function's to delete once backup() has returned its path, whether the upload
// succeeds, gives false or throws.
QCoro::Task<bool> backupDavUpload(StateContainer* container, std::shared_ptr<DavClient> client) {
    auto making = container->notifier(backupActionProvider).backup();
    const QString archive = co_await std::move(making);
    if (archive.isEmpty()) co_return false;
    bool ok = false;
    try {
        auto uploading = client->backup(archive);
        ok = co_await std::move(uploading);
    } catch (...) {
        QFile::remove(archive);
        // Rethrown after the clean-up so that the caller still sees the failure; turning it into
        // false would end the operation without a reason.
        throw;
    }
    QFile::remove(archive);
    co_return ok;
}

// The archive argument has to be the backup file path, because restore() takes no path of its own.
// If the download throws, the restore is never started. Failures come as exceptions, so reaching
// the end means true.
QCoro::Task<bool> backupDavDownload(StateContainer* container, std::shared_ptr<DavClient> client,
                                    QString archive, RestoreOption option) {
    // Into the archive path of this client's home, which the restore reads.
    auto downloading = client->downloadFile(archive);
    co_await std::move(downloading);
    auto restoring = container->notifier(backupActionProvider).restore(option);
    co_await std::move(restoring);
    co_return true;
}

QCoro::Task<bool> backupFileSave(StateContainer* container, ShellControl* shell) {
    auto making = container->notifier(backupActionProvider).backup();
    const QString archive = co_await std::move(making);
    if (archive.isEmpty()) co_return false;
    // Without a shell there is no save dialog to take over the archive, so it is deleted here.
    if (!shell) {
        QFile::remove(archive);
        co_return false;
    }
    // The shell deletes the temporary archive whatever the answer.
    auto saving = shell->saveFileWithPath(archive, getBackupFileName());
    const std::optional<QString> saved = co_await std::move(saving);
    // No saved path gives false, which makes backupReport stay silent instead of announcing a
    // success.
    co_return saved.has_value();
}

// Expects the chosen archive to be at the backup file path already. restore() returns nothing and
// throws on failure, hence the plain true.
QCoro::Task<bool> backupFileRestore(StateContainer* container, RestoreOption option) {
    auto restoring = container->notifier(backupActionProvider).restore(option);
    co_await std::move(restoring);
    co_return true;
}

// Shows the success text under the operation's title when it succeeded.
QCoro::Task<bool> backupReport(GlobalServices* global, std::optional<bool> done, QString title,
                               QString text) {
    // An empty result from loadingRun and a false from the helper are treated alike: no message,
    // and false for the page.
    if (!done.value_or(false)) co_return false;
    auto showing = global->showMessage(std::move(text), MessageOptions{.title = std::move(title)});
    co_await std::move(showing);
    co_return true;
}

} // namespace

// The set is held by a shared pointer because the consent hooks keep it too: a host accepted
// during a ping is not asked about again in a later backup.
ClientBackupPort::ClientBackupPort(StateContainer& container)
    : container_(container), cleartextHosts_(std::make_shared<QSet<QString>>()) {}

// The local shared pointer ends with this call, so the returned reference is good only while the
// container itself keeps the services.
ActionServices& ClientBackupPort::services() const {
    const std::shared_ptr<ActionServices> s = container_.read(actionServicesProvider);
    if (!s) throw std::logic_error("no action services");
    return *s;
}

// Both conditions count: a password that is present is used even while the flag is still set. The
// flag is read at the moment of the call, not watched.
bool ClientBackupPort::passwordToCome(const DAVProps& props) const {
    return props.password.isEmpty() && container_.read(davPasswordPendingProvider);
}

// True means that the caller must stop. Without global services the refusal still holds and just
// the notice is left out.
bool ClientBackupPort::refusedWithoutPassword(const DAVProps& props) {
    if (!props.password.isEmpty()) return false;
    if (GlobalServices* global = services().global) {
        const AppLocalizations& l = currentAppLocalizations();
        global->showNotifier(passwordToCome(props) ? l.davPasswordNotThereYet() : l.davPasswordMissing());
    }
    return true;
}

QCoro::Task<bool> ClientBackupPort::ping(DAVProps props) {
    // The page asks again when the password comes, since the account changes with it.
    if (passwordToCome(props)) co_return false;
    // The props are moved away here, so any check of the password has to come before this line.
    auto client = backupDavClient(std::move(props), services().global, cleartextHosts_);
    auto pinging = client->ping();
    co_return co_await std::move(pinging);
}

void ClientBackupPort::allowCleartext(QString host) {
    // The hooks of clients that already exist look into this same set, so the permission reaches
    // them as well.
    cleartextHosts_->insert(host);
}

QCoro::Task<bool> ClientBackupPort::backupToDav(DAVProps props) {
    if (refusedWithoutPassword(props)) co_return false;
    GlobalServices* global = services().global;
    auto client = backupDavClient(std::move(props), global, cleartextHosts_);
    StateContainer* container = &container_;
    const QString title = currentAppLocalizations().backup();
    // The lambda is not a coroutine itself: it calls a function that takes the pointers by value,
    // so the running task holds its own copies and does not depend on the lambda's lifetime.
    auto running =
        global->loadingRun<bool>([container, client] { return backupDavUpload(container, client); },
                                 LoadingTag::backup_restore, false, title);
    const std::optional<bool> done = co_await std::move(running);
    auto reporting = backupReport(global, done, title, currentAppLocalizations().backupSuccess());
    co_return co_await std::move(reporting);
}

QCoro::Task<bool> ClientBackupPort::restoreFromDav(DAVProps props, RestoreOption option) {
    if (refusedWithoutPassword(props)) co_return false;
    GlobalServices* global = services().global;
    auto client = backupDavClient(std::move(props), global, cleartextHosts_);
    StateContainer* container = &container_;
    const QString title = currentAppLocalizations().restore();
    // The same path that restoreFromFile copies to; the download is written there for the restore
    // to find.
    const QString archive = services().paths.backupFilePath();
    auto running =
        global->loadingRun<bool>([container, client, archive,
                                  option] { return backupDavDownload(container, client, archive, option); },
                                 LoadingTag::backup_restore, false, title);
    const std::optional<bool> done = co_await std::move(running);
    auto reporting = backupReport(global, done, title, currentAppLocalizations().restoreSuccess());
    co_return co_await std::move(reporting);
}

// No password check is needed, since nothing goes to a server. The shell may be null here;
// backupFileSave handles that.
QCoro::Task<bool> ClientBackupPort::backupToFile() {
    ActionServices& s = services();
    GlobalServices* global = s.global;
    ShellControl* shell = s.shell;
    StateContainer* container = &container_;
    const QString title = currentAppLocalizations().backup();
    auto running = global->loadingRun<bool>([container, shell] { return backupFileSave(container, shell); },
                                            LoadingTag::backup_restore, false, title);
    const std::optional<bool> done = co_await std::move(running);
    auto reporting = backupReport(global, done, title, currentAppLocalizations().backupSuccess());
    co_return co_await std::move(reporting);
}

QCoro::Task<bool> ClientBackupPort::restoreFromFile(RestoreOption option) {
    ActionServices& s = services();
    GlobalServices* global = s.global;
    // Without a shell no file can be picked, so nothing is started.
    if (!s.shell) co_return false;
    auto picking = s.shell->pickFilePath();
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked) co_return false;
    const QString title = currentAppLocalizations().restore();
    // The archive is put in place before the busy flag; a failure to copy it restores nothing.
    const QString source = *picked;
    const QString target = s.paths.backupFilePath();
    auto copying = global->safeRunVoid(
        [source, target]() -> QCoro::Task<void> {
            safeCopy(source, target);
            co_return;
        },
        SafeRunOptions{.silence = false, .title = title});
    // Going on after a failed copy would restore whatever archive an earlier operation had left at
    // the target.
    if (!co_await std::move(copying)) co_return false;
    StateContainer* container = &container_;
    auto running =
        global->loadingRun<bool>([container, option] { return backupFileRestore(container, option); },
                                 LoadingTag::backup_restore, false, title);
    const std::optional<bool> done = co_await std::move(running);
    auto reporting = backupReport(global, done, title, currentAppLocalizations().restoreSuccess());
    co_return co_await std::move(reporting);
}

} // namespace qv
