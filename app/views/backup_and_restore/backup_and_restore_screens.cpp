// The backup and restore page, opened from the advanced settings.

#include "views/backup_and_restore/backup_and_restore_view.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/view_context.h"

namespace qv {

void registerBackupAndRestoreScreens(ScreenRegistry& screens) {
    screens.add(routes::kBackup,
                [](ViewContext& ctx, QWidget* parent) { return new BackupAndRestore(ctx, parent); });
}

} // namespace qv
