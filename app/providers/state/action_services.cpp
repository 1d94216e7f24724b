/*
 * Gives the action objects their way to the shared services, and supplies the ShellControl
 * defaults for a client that has no tray or save dialog.
 */
#include "providers/state/action_services.h"

#include "database/database.h"

#include <QFile>

#include <stdexcept>

namespace qv {

const NotifierProvider<ActionServicesHolder> actionServicesProvider{"actionServicesProvider",
                                                                    Lifetime::wholeRun};

QCoro::Task<void> ShellControl::updateTray(std::optional<Traffic>, TrayState) {
    co_return;
}

QCoro::Task<std::optional<QString>> ShellControl::saveFileWithPath(QString path, QString) {
    // The file is deleted here too, as the interface promises; the none returned reads like a
    // cancelled dialog, so exportLogs goes on to its downloads folder.
    QFile::remove(path);
    co_return std::nullopt;
}

db::Database& ActionServices::db() const {
    return database ? *database : db::database();
}

ActionServices& ActionNotifier::services() const {
    const auto& held = ref().read(actionServicesProvider);
    // Reached when an action runs before the provider was seeded.
    if (!held) throw std::logic_error("the actions have no services");
    return *held;
}

} // namespace qv
