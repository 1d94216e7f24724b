/*
 * Forwards the port calls to the action that answers each: starting, stopping and the address
 * check to SetupAction, the configuration and the mode to ConfigApplyAction, the user's transport
 * switches to TransportAction. The port keeps no state of its own.
 */
#include "providers/setup/setup_ports.h"

#include "providers/setup/setup_actions.h"

namespace qv {

void ClientConnectionPort::requestStatus(bool start) {
    actions_.setup.requestStatus(start);
}
QCoro::Task<void> ClientConnectionPort::updateStatus(bool start, bool isInit) {
    // The task is handed on without being awaited here, so its end and its error reach the port's
    // caller directly.
    return actions_.setup.updateStatus(start, isInit);
}
void ClientConnectionPort::applyProfileDebounce() {
    actions_.apply.applyProfileDebounce();
}
QCoro::Task<void> ClientConnectionPort::applyProfile(bool force, bool silence) {
    return actions_.apply.applyProfile(force, silence);
}
std::optional<qint64> ClientConnectionPort::startTime() const {
    return actions_.setup.startTime();
}
QCoro::Task<QString> ClientConnectionPort::generatedProfile(ProfileId id) {
    return actions_.apply.getProfileWithId(id);
}
void ClientConnectionPort::changeMode(Mode mode) {
    actions_.apply.changeMode(mode);
}
bool ClientConnectionPort::setSystemProxyByUser(bool on) {
    return actions_.transport.setSystemProxyByUser(on);
}
bool ClientConnectionPort::setEnhancedByUser(bool on) {
    return actions_.transport.setEnhancedByUser(on);
}
void ClientConnectionPort::tryCheckIp() {
    actions_.setup.tryCheckIp();
}

} // namespace qv
