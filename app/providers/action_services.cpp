/*
 * Gives action objects their services, picks the database they use and forwards core calls to the
 * controller, whose reference must outlive the forwarding object.
 */
#include "providers/action_services.h"

#include "core/core_controller.h"
#include "database/database.h"

#include <QFile>

#include <stdexcept>

namespace qv {

const NotifierProvider<ActionServicesHolder> actionServicesProvider{"actionServicesProvider",
                                                                    Lifetime::wholeRun};

QCoro::Task<void> ShellControl::updateTray(std::optional<Traffic>, TrayState) {
    co_return;
}

// Nothing is saved here: the file at path is deleted and the answer is none, so a caller must not
// expect the file to remain.
QCoro::Task<std::optional<QString>> ShellControl::saveFileWithPath(QString path, QString) {
    QFile::remove(path);
    co_return std::nullopt;
}

db::Database& ActionServices::db() const {
    return database ? *database : db::database();
}

ActionServices& ActionNotifier::services() const {
    const auto& held = ref().read(actionServicesProvider);
    // An unseeded provider holds a null pointer; throwing here keeps it from being dereferenced.
    // The returned reference does not extend the services' lifetime.
    if (!held) throw std::logic_error("the actions have no services");
    return *held;
}

QCoro::Task<std::optional<Json>> CoreControllerCalls::getConfig(ProfileId profileId) {
    return core_.getConfig(profileId);
}

QCoro::Task<Traffic> CoreControllerCalls::getTraffic(bool onlyProxy) {
    return core_.getTraffic(onlyProxy);
}

QCoro::Task<Traffic> CoreControllerCalls::getTotalTraffic(bool onlyProxy) {
    return core_.getTotalTraffic(onlyProxy);
}

QCoro::Task<void> CoreControllerCalls::destroy() {
    auto destroying = core_.destroy();
    co_await std::move(destroying);
}

} // namespace qv
