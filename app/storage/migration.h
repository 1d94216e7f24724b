#pragma once

#include "models/config.h"
#include "models/error.h"
#include "models/json_fwd.h"
#include "models/work_records.h"
#include "storage/preferences.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace qv {

// Stored settings that cannot be read in the current format; start-up stops with this message.
class DamagedDataError : public AppError {
public:
    DamagedDataError()
        : AppError(ErrorKind::format, "Local data is damaged. A reset is required to fix this issue.") {}
};

// Brings stored settings of an older format version up to the current one at start-up.
class Migration {
public:
    static constexpr int kCurrentVersion = Preferences::kCurrentVersion;

    // What the stored settings need, read from the store without changing it.
    struct Plan {
        // The settings to start with, when they are already in the current format: nothing more to do.
        std::optional<Config> current;
        // Otherwise the settings map after the steps of its version (absent on a first start)...
        std::optional<Json> configMap;
        // ...and whether it is of the oldest format, whose old data are to be converted.
        bool oldFormat = false;
        // Whether "clash_config" was merged into the map (remove it once the migration has been stored).
        bool mergedClashConfig = false;
    };

    // The caller's completion step: stores the lists, parses the map into the settings and saves them.
    using Completion = std::function<QCoro::Task<Config>(MigrationData)>;
    // Converts the oldest format's data (in a background worker) into the current format.
    using OldDataConverter = std::function<QCoro::Task<MigrationData>(MigrationData)>;

    explicit Migration(Preferences& prefs = preferences()) : prefs_(prefs) {}

    // Without a converter the oldest format's map is handed on as it is.
    void setOldDataConverter(OldDataConverter convert) { convert_ = std::move(convert); }

    // The settings to start with: current ones as stored (nothing written, the completion step not called),
    // or older ones migrated, handed to the completion step and marked with the current version. Throws
    // DamagedDataError as plan() does; a failing conversion or completion step passes its error on and leaves
    // the store as it was.
    QCoro::Task<Config> migrationIfNeeded(std::optional<Json> configMap, Completion complete);

    // Reads the version and decides. Throws DamagedDataError for current-format settings that do not read
    // and are not of the oldest format.
    Plan plan(std::optional<Json> configMap) const;

    // The steps that change a settings map of `version` in memory: TUN on below 4, the former default mixed
    // port below 5, the former default test URLs below 6.
    static void upgradeSettingsMap(Json& map, qint64 version);
    // The test URLs that were defaults of older versions.
    static const QStringList& formerDefaultTestUrls();

private:
    Preferences& prefs_;
    OldDataConverter convert_;
};

} // namespace qv
