#pragma once

// The file-heavy work of backups, restores, the old-data conversion and the orphan scan, each run in a
// short-lived background worker on copies of its inputs. The paths come from a copy of AppPath.

#include "models/core_payloads.h"
#include "models/error.h"
#include "models/json_fwd.h"
#include "models/work_records.h"
#include "storage/path.h"

#include <QCoroTask>
#include <QSet>
#include <QStringList>

#include <stdexcept>

namespace qv {

// A backup that cannot be restored: the message says why, for the user.
class BackupError : public AppError {
public:
    explicit BackupError(const QString& message) : AppError(ErrorKind::format, message) {}
    QString message() const { return QString::fromStdString(what()); }
};

// What an archive to restore may hold. An archive of this client holds a few hundred entries at most; the
// caps keep a hostile or broken one from filling the disk.
struct ArchiveLimits {
    qint64 maxEntries = 10'000;
    qint64 maxTotalBytes = 1024LL * 1024 * 1024;
};

// The archive entries of the database and the settings.
inline constexpr char kBackupDatabaseEntry[] = "database.sqlite";
inline constexpr char kBackupConfigEntry[] = "config.json";

// Builds the archive at a fresh temporary path and returns that path: the database copy (a consistent copy
// made beforehand, deleted afterwards) as "database.sqlite", the settings map as "config.json", and the
// regular files directly in the profiles and scripts directories whose names are in fileNames.
QCoro::Task<QString> backupTask(AppPath paths, QString databaseCopy, Json configMap, QStringList fileNames);
QString runBackup(const AppPath& paths, const QString& databaseCopy, const Json& configMap,
                  const QStringList& fileNames);

// Unpacks the archive at the backup file path into the restore directory (made afresh, for the user alone)
// and reads it. Nothing outside the restore directory is written: the profile and script files of the result
// stay there under "profiles" and "scripts" until the caller moves them into place. The whole archive is
// refused, before anything is written, when an entry is absolute, has a ".." part or is a link, when there
// are too many entries or they would unpack to too many bytes; the restore directory is removed on failure.
// invalidText is the message for an archive without settings.
struct RestoredArchive {
    MigrationData data;
    // Whether the records were read from the unpacked "database.sqlite", which stays in the restore
    // directory and can be read again (readStagedDatabase).
    bool fromDatabase = false;
};
QCoro::Task<RestoredArchive> restoreTask(AppPath paths, ArchiveLimits limits, QString invalidText);
RestoredArchive runRestore(const AppPath& paths, const ArchiveLimits& limits, const QString& invalidText);
// The records of the unpacked database in the restore directory.
MigrationData readStagedDatabase(const AppPath& paths);

// Converts a settings map of the oldest format: its scripts are written to the target's scripts directory
// and its profile files copied from the source's profiles directory to the target's, under fresh ids.
QCoro::Task<MigrationData> oldToNowTask(Json oldMap, QString sourceHome, QString targetHome);
MigrationData runOldToNow(Json oldMap, const QString& sourceHome, const QString& targetHome);

// The files in the profiles directory, the providers root and the scripts directory that no stored profile
// or script owns: named by no id of theirs, or not by a number. Directories and links are never reported.
QCoro::Task<QStringList> shakingProfileTask(AppPath paths, QSet<qint64> profileIds, QSet<qint64> scriptIds);
QStringList runShakingProfile(const AppPath& paths, const QSet<qint64>& profileIds,
                              const QSet<qint64>& scriptIds);

// The text form of each entry, joined with line breaks (none at the end).
QCoro::Task<QString> encodeLogsTask(QList<Log> logs);

} // namespace qv
