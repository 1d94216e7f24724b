#include "providers/setup/setup_ports.h"

#include "providers/setup/config_apply_action.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/transport_action.h"

namespace qv {

void ClientConnectionPort::requestStatus(bool start) {
    container_.notifier(setupActionProvider).requestStatus(start);
}
QCoro::Task<void> ClientConnectionPort::updateStatus(bool start, bool isInit) {
    return container_.notifier(setupActionProvider).updateStatus(start, isInit);
}
void ClientConnectionPort::applyProfileDebounce() {
    container_.notifier(configApplyActionProvider).applyProfileDebounce();
}
QCoro::Task<void> ClientConnectionPort::applyProfile(bool force, bool silence) {
    return container_.notifier(configApplyActionProvider).applyProfile(force, silence);
}
std::optional<qint64> ClientConnectionPort::startTime() const {
    return container_.notifier(setupActionProvider).startTime();
}
QCoro::Task<QString> ClientConnectionPort::generatedProfile(ProfileId id) {
    return container_.notifier(configApplyActionProvider).getProfileWithId(id);
}
void ClientConnectionPort::changeMode(Mode mode) {
    container_.notifier(transportActionProvider).changeMode(mode);
}
bool ClientConnectionPort::setSystemProxyByUser(bool on) {
    return container_.notifier(transportActionProvider).setSystemProxyByUser(on);
}
bool ClientConnectionPort::setEnhancedByUser(bool on) {
    return container_.notifier(transportActionProvider).setEnhancedByUser(on);
}
void ClientConnectionPort::tryCheckIp() {
    container_.notifier(setupActionProvider).tryCheckIp();
}

} // namespace qv
