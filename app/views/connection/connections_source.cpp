/*
 * Forwards each call to one CoreController and returns its task; the controller is picked at
 * construction and held by reference, so one passed in must outlive this object.
 */
#include "views/connection/connections_source.h"

#include "core/core_controller.h"

namespace qv {

CoreConnectionsSource::CoreConnectionsSource(CoreController* core)
    : core_(core ? *core : CoreController::instance()) {}

QCoro::Task<std::optional<QList<TrackerInfo>>> CoreConnectionsSource::getConnections() {
    return core_.getConnections();
}

QCoro::Task<void> CoreConnectionsSource::closeConnection(QString id) {
    return core_.closeConnection(std::move(id));
}

QCoro::Task<void> CoreConnectionsSource::closeConnections() {
    return core_.closeConnections();
}

} // namespace qv
