#include "run/store_action.h"

#include "controller/task.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "models/print.h"
#include "providers/shell/common_actions.h"
#include "providers/state/config_state.h"
#include "storage/credential_store.h"
#include "storage/file.h"
#include "storage/preferences.h"
#include "zentorra/session/zentorra_auth.h"

#include <QDirIterator>

#include <algorithm>

namespace qv {

const NotifierProvider<StoreAction> storeActionProvider{"storeActionProvider", Lifetime::wholeRun};

void StoreAction::savePreferencesDebounce() {
    if (ConfigSaver* saver = services().configSaver) saver->savePreferencesDebounce();
}

QCoro::Task<void> StoreAction::shakingStore() {
    ActionServices& s = services();
    StateContainer& c = container();
    QSet<qint64> profileIds;
    for (const Profile& p : c.read(profilesProvider))
        profileIds.insert(p.id.value());
    auto loading = c.future(scriptsProvider);
    const QList<Script> scripts = co_await std::move(loading);
    QSet<qint64> scriptIds;
    for (const Script& script : scripts)
        scriptIds.insert(script.id.value());
    auto scanning = shakingProfileTask(s.paths, std::move(profileIds), std::move(scriptIds));
    const QStringList paths = co_await std::move(scanning);
    // The client deletes with the user's own rights; a link is removed, never followed.
    for (const QString& path : paths)
        safeDelete(path);
}

QCoro::Task<void> StoreAction::handleClear() {
    ActionServices& s = services();
    const MountGuard guard = mountGuard();
    if (s.preferences) s.preferences->clearPreferences();
    commonPrint().log(QStringLiteral("clear preferences"));
    // Every secret the client keeps: the WebDAV password, the service's session with the account read with
    // it and the profile-owner marker, the controller secret.
    if (s.credentials) {
        for (const QString& key : {davPasswordKey(), QString::fromLatin1(kZentorraAuthTokenKey),
                                   QString::fromLatin1(kZentorraLastAccountKey),
                                   QString::fromLatin1(kZentorraProfileOwnerKey), controllerSecretKey()}) {
            auto forgetting = s.credentials->deleteSecret(key);
            co_await std::move(forgetting);
        }
    }
    db::Database& db = s.db();
    auto closing = db.close();
    co_await std::move(closing);
    safeDelete(db.path());
    // Every entry below the profiles and the scripts directories (the scripts lie outside the profiles),
    // deepest first, links removed and never followed.
    QStringList entries;
    for (const QString& root : {s.paths.profilesPath(), s.paths.scriptsDirPath()})
        for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            entries.append(it.next());
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& entry : entries)
        safeDelete(entry, true);
    if (s.preferences) s.preferences->clearPreferences();
    if (!guard) co_return;
    auto exiting = container().notifier(systemActionProvider).handleExit();
    co_await std::move(exiting);
}

} // namespace qv
