#pragma once

// Backup and restore of everything stored: the database, the settings and the profile and script files.
//
// A restore never leaves a mix of old and new data. The archive is unpacked and read into the private
// restore directory first; then a journal that says what is to be stored is written atomically, which is the
// point of no return; then the records, the files and the settings are stored, and the journal removed. A
// restore interrupted after the journal was written is finished at the next start (recoverRestore), one
// interrupted before it leaves the old data untouched.

#include "controller/task.h"
#include "enum/enum.h"
#include "models/config.h"
#include "providers/state/action_services.h"

#include <QCoroTask>

#include <functional>

namespace qv {

class BackupAction : public ActionNotifier {
public:
    // Builds the archive and returns its path, a fresh temporary file that the caller copies or uploads.
    QCoro::Task<QString> backup();
    // Restores from the archive already placed at the backup file path. With onlyProfiles the settings stay.
    QCoro::Task<void> restore(RestoreOption option);

    void setLimits(ArchiveLimits limits) { limits_ = limits; }

private:
    ArchiveLimits limits_;
};
extern const NotifierProvider<BackupAction> backupActionProvider;

// What a restore stores once its journal is written.
struct RestorePlan {
    MigrationData data;
    // The records come from the staged database: the journal names it instead of holding them.
    bool fromStagedDatabase = false;
    bool isOverride = false;
    std::optional<Config> config; // none: the settings stay
};

// Finishes a restore that an ended process left with its journal; true when there was one. Run it at start-up
// before the settings are loaded. A journal that cannot be read is dropped with the staged data.
QCoro::Task<bool> recoverRestore(ActionServices& services);

// Stores the plan: the records, the staged files moved into place, the settings saved. Every step can run
// again after an interruption and gives the same result.
// recordsStored runs once the records are stored, before the files and settings follow.
QCoro::Task<void> applyRestorePlan(ActionServices& services, RestorePlan plan,
                                   std::function<void(const RestorePlan&)> recordsStored = {});

} // namespace qv
