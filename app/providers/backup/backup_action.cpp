#include "providers/backup/backup_action.h"

#include "base/compute_worker.h"
#include "database/daos.h"
#include "database/rows.h"
#include "l10n/app_localizations.h"
#include "models/config.h"
#include "models/record_json.h"
#include "providers/state/config_state.h"
#include "storage/file.h"
#include "storage/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace qv {

const NotifierProvider<BackupAction> backupActionProvider{"backupActionProvider", Lifetime::wholeRun};

namespace {

// ---- Backup --------------------------------------------------------------------------------------------

// A consistent copy of the live database, taken on its own connection so that no write is half in it.
QCoro::Task<void> copyDatabase(db::Database& db, QString target) {
    makePrivateDirs(QFileInfo(target).absolutePath());
    auto copying = db.connection().exec([target](SQLite::Database& d) {
        SQLite::Statement st(d, "VACUUM INTO ?");
        st.bind(1, QFile::encodeName(target).toStdString());
        st.exec();
    });
    co_await std::move(copying);
}

// ---- The restore plan ----------------------------------------------------------------------------------

std::string jsonIdArray(const QSet<qint64>& ids) {
    Json a = Json::array();
    for (qint64 id : ids)
        a.push_back(id);
    return json::dump(a);
}

template <typename Raw, typename Rec, typename Conv>
QList<Rec> readRows(SQLite::Database& db, const std::string& sql, const std::string& arg, Conv convert) {
    QList<Rec> out;
    SQLite::Statement st(db, sql);
    st.bind(1, arg);
    while (st.executeStep())
        out.append(convert(Raw::read(st)));
    return out;
}

// The rows of local profiles that the archive does not hold: a compatible restore keeps those profiles, so
// their custom rules, links, groups and script stay with them.
QCoro::Task<MigrationData> localProfileData(db::Database& db, QSet<qint64> archiveProfiles) {
    auto reading = db.connection().query<MigrationData>([archiveProfiles](SQLite::Database& d) {
        QSet<qint64> local;
        {
            SQLite::Statement st(d, "SELECT \"id\" FROM \"profiles\"");
            while (st.executeStep()) {
                const qint64 id = st.getColumn(0).getInt64();
                if (!archiveProfiles.contains(id)) local.insert(id);
            }
        }
        MigrationData kept;
        if (local.isEmpty()) return kept;
        const std::string ids = jsonIdArray(local);
        const std::string inLocal = " IN (SELECT value FROM json_each(?))";
        kept.links = readRows<db::RawProfileRuleLink, ProfileRuleLink>(
            d,
            "SELECT " + db::profileRuleLinksTable().selectList("l") +
                " FROM \"profile_rule_mapping\" l WHERE l.\"profile_id\"" + inLocal +
                " ORDER BY l.\"order\" IS NOT NULL, l.\"order\" ASC, l.\"id\" ASC",
            ids, db::toLink);
        kept.rules = readRows<db::RawRule, Rule>(
            d,
            "SELECT " + db::rulesTable().selectList("r") +
                " FROM \"rules\" r WHERE r.\"id\" IN (SELECT \"rule_id\" FROM \"profile_rule_mapping\""
                " WHERE \"profile_id\"" +
                inLocal + " AND \"scene\" IS NOT 'disabled')",
            ids, [](const db::RawRule& r) { return db::toRule(r); });
        kept.proxyGroups = readRows<db::RawProxyGroup, ProxyGroup>(
            d,
            "SELECT " + db::proxyGroupsTable().selectList("g") +
                " FROM \"proxy_groups\" g WHERE g.\"profile_id\"" + inLocal +
                " ORDER BY g.\"profile_id\", g.\"order\" IS NULL, g.\"order\" ASC",
            ids, db::toProxyGroup);
        kept.scripts = readRows<db::RawScript, Script>(
            d,
            "SELECT " + db::scriptsTable().selectList("s") +
                " FROM \"scripts\" s WHERE s.\"id\" IN (SELECT \"script_id\" FROM \"profiles\" WHERE \"id\"" +
                inLocal + ")",
            ids, db::toScript);
        return kept;
    });
    co_return co_await std::move(reading);
}

void mergeKept(MigrationData& data, const MigrationData& kept) {
    if (kept.rules.isEmpty() && kept.links.isEmpty() && kept.proxyGroups.isEmpty() && kept.scripts.isEmpty())
        return;
    QSet<qint64> rules, scripts;
    for (const Rule& r : data.rules)
        rules.insert(r.id.value());
    for (const Script& s : data.scripts)
        scripts.insert(s.id.value());
    for (const Rule& r : kept.rules)
        if (!rules.contains(r.id.value())) {
            rules.insert(r.id.value());
            data.rules.append(r);
        }
    for (const ProfileRuleLink& l : kept.links)
        if (rules.contains(l.ruleId.value()))
            data.links.append(l); // a disabled global rule must still be there
    data.proxyGroups.append(kept.proxyGroups);
    for (const Script& s : kept.scripts)
        if (!scripts.contains(s.id.value())) data.scripts.append(s);
}

Json planToJson(const RestorePlan& plan) {
    Json j = Json::object();
    j["isOverride"] = plan.isOverride;
    if (plan.fromStagedDatabase) {
        j["source"] = "database";
    } else {
        MigrationData data = plan.data;
        data.configMap.reset();
        j["data"] = json::write(data);
    }
    j["config"] = plan.config ? plan.config->toJson() : Json();
    return j;
}

RestorePlan planFromJson(const Json& j) {
    RestorePlan plan;
    plan.isOverride = json::read<bool>(j.at("isOverride"), "isOverride");
    plan.fromStagedDatabase = j.value("source", "") == "database";
    if (!plan.fromStagedDatabase) plan.data = json::read<MigrationData>(j.at("data"), "data");
    const Json& config = j.at("config");
    if (!config.is_null()) plan.config = Config::fromJson(config);
    return plan;
}

// A compatible restore keeps the local profiles that the archive lacks, and their data with them. Reading
// them again after the records were stored finds the same ones, so a recovery can run it again.
QCoro::Task<void> keepLocalData(db::Database& db, RestorePlan& plan) {
    if (plan.isOverride) co_return;
    QSet<qint64> archived;
    for (const Profile& p : plan.data.profiles)
        archived.insert(p.id.value());
    auto keeping = localProfileData(db, std::move(archived));
    mergeKept(plan.data, co_await std::move(keeping));
}

// Moves the staged profile and script files of the plan into place; a file already moved by an interrupted
// run is no longer staged and is skipped.
void moveStagedFiles(const AppPath& paths, const MigrationData& data) {
    const QString restoreDir = paths.restoreDirPath();
    auto move = [](const QString& from, const QString& to) {
        struct stat st {};
        if (::lstat(QFile::encodeName(from).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        makePrivateDirs(QFileInfo(to).absolutePath());
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            throw FileSystemError(to, QString::fromLocal8Bit(strerror(errno)));
    };
    for (const Profile& p : data.profiles)
        move(QDir(restoreDir).filePath(QStringLiteral("profiles/%1.yaml").arg(p.id.value())),
             paths.getProfilePath(p.id));
    for (const Script& s : data.scripts)
        move(QDir(restoreDir).filePath(QStringLiteral("scripts/%1.js").arg(s.id.value())),
             paths.getScriptPath(s.id));
}

void dropStaging(const AppPath& paths) {
    QFile::remove(paths.restoreJournalPath());
    safeDelete(paths.restoreDirPath(), true);
}

// The settings of the archive over the current ones; the excluded Wi-Fi names are not restored.
Config restoredConfig(const Config& current, const Config& restored) {
    Config next = restored;
    next.excludeSSIDs = current.excludeSSIDs;
    return next;
}

void setSettings(StateContainer& c, const Config& config) {
    c.notifier(patchClashConfigProvider).setValue(config.patchClashConfig);
    c.notifier(appSettingProvider).setValue(config.appSettingProps);
    c.notifier(currentProfileIdProvider).setValue(config.currentProfileId);
    c.notifier(davSettingProvider).setValue(config.davProps);
    c.notifier(themeSettingProvider).setValue(config.themeProps);
    c.notifier(windowSettingProvider).setValue(config.windowProps);
    c.notifier(vpnSettingProvider).setValue(config.vpnProps);
    c.notifier(proxiesStyleSettingProvider).setValue(config.proxiesStyleProps);
    c.notifier(overrideDnsProvider).setValue(config.overrideDns);
    c.notifier(networkSettingProvider).setValue(config.networkProps);
    c.notifier(hotKeyActionsProvider).setValue(config.hotKeyActions);
}

} // namespace

QCoro::Task<void> applyRestorePlan(ActionServices& services, RestorePlan plan,
                                   std::function<void(const RestorePlan&)> recordsStored) {
    const AppPath paths = services.paths;
    try {
        auto storing = services.db().restore(plan.data.profiles, plan.data.scripts, plan.data.rules,
                                             plan.data.links, plan.data.proxyGroups, plan.isOverride);
        co_await std::move(storing);
    } catch (...) {
        // Nothing is stored yet: the old data stays whole, and the journal must not be retried.
        dropStaging(paths);
        throw;
    }
    // From here on a failure keeps the journal, so that the next start finishes the restore.
    if (recordsStored) recordsStored(plan);
    auto moving = runInWorker([paths, data = plan.data] {
        moveStagedFiles(paths, data);
        return true;
    });
    co_await std::move(moving);
    if (plan.config && services.configStore) {
        auto saving = services.configStore->save(*plan.config);
        co_await std::move(saving);
    }
    dropStaging(paths);
    // A hundred thousand records are freed on a worker, not in a frame of the GUI thread.
    auto releasing = runInWorker([doomed = std::move(plan.data)] { return doomed.rules.size(); });
    co_await std::move(releasing);
}

QCoro::Task<bool> recoverRestore(ActionServices& services) {
    const AppPath paths = services.paths;
    const QString journal = paths.restoreJournalPath();
    if (!QFileInfo::exists(journal)) {
        // A restore that ended before its journal left only staged data behind.
        safeDelete(paths.restoreDirPath(), true);
        co_return false;
    }
    RestorePlan plan;
    try {
        QFile file(journal);
        if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(journal, file.errorString());
        plan = planFromJson(json::parse(file.readAll()));
    } catch (...) {
        dropStaging(paths);
        co_return false;
    }
    if (plan.fromStagedDatabase) {
        auto reading = runInWorker([paths] { return readStagedDatabase(paths); });
        plan.data = co_await std::move(reading);
        auto keeping = keepLocalData(services.db(), plan);
        co_await std::move(keeping);
    }
    auto applying = applyRestorePlan(services, std::move(plan));
    co_await std::move(applying);
    co_return true;
}

QCoro::Task<QString> BackupAction::backup() {
    ActionServices& s = services();
    db::Database& db = s.db();
    auto profileNames = db.profilesDao().fileNames().get();
    auto scriptNames = db.scriptsDao().fileNames().get();
    QStringList names = co_await std::move(profileNames);
    names.append(co_await std::move(scriptNames));

    Json map = container().read(configProvider).toJson();
    map["version"] = s.preferences ? s.preferences->getVersion() : 0;

    const AppPath paths = s.paths;
    const QString copy = paths.tempFilePath();
    try {
        auto copying = copyDatabase(db, copy);
        co_await std::move(copying);
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    auto building = backupTask(paths, copy, std::move(map), std::move(names));
    co_return co_await std::move(building);
}

QCoro::Task<void> BackupAction::restore(RestoreOption option) {
    ActionServices& s = services();
    const AppPath paths = s.paths;
    StateContainer& c = container();
    const MountGuard guard = mountGuard();
    const AppSettingProps app = c.read(appSettingProvider);
    const AppLocalizations& l = currentAppLocalizations();

    auto reading = restoreTask(paths, limits_, l.invalidBackupFile());
    RestoredArchive archive = co_await std::move(reading);
    MigrationData& data = archive.data;
    if (!QFileInfo(paths.restoreDirPath()).isDir()) throw BackupError(l.restoreException());

    RestorePlan plan;
    try {
        plan.isOverride = app.restoreStrategy == RestoreStrategy::override;
        if (option != RestoreOption::onlyProfiles && data.configMap && !data.configMap->is_null())
            plan.config = restoredConfig(c.read(configProvider), Config::fromJson(*data.configMap));
        plan.data = std::move(data);
        plan.fromStagedDatabase = archive.fromDatabase;
        auto keeping = keepLocalData(s.db(), plan);
        co_await std::move(keeping);
        // The service's profiles it brings back are marked before the point of no return, so that a restore
        // finished at the next start has them marked too; a mark of a profile that never comes names nothing.
        if (s.markRestoredServiceProfiles) s.markRestoredServiceProfiles(plan.data.profiles);
        auto writing = runInWorker([journal = paths.restoreJournalPath(), plan] {
            safeWriteAsBytes(journal, QByteArray::fromStdString(json::dump(planToJson(plan))));
            return true;
        });
        co_await std::move(writing);
    } catch (...) {
        dropStaging(paths);
        throw;
    }
    // The journal is written: from here on the restore completes, now or at the next start.
    auto applying = applyRestorePlan(s, std::move(plan), [&c, guard](const RestorePlan& stored) {
        if (stored.config && guard) setSettings(c, *stored.config);
    });
    co_await std::move(applying);
}

} // namespace qv
