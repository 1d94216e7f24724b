#include "providers/setup/setup_ports.h"

#include "providers/setup/config_apply_action.h"
#include "providers/setup/setup_action.h"
#include "providers/setup/transport_action.h"

namespace qv {

void SetupPorts::requestStatus(bool start) {
    container_.notifier(setupActionProvider).requestStatus(start);
}
QCoro::Task<void> SetupPorts::updateStatus(bool start, bool isInit) {
    return container_.notifier(setupActionProvider).updateStatus(start, isInit);
}
void SetupPorts::applyProfileDebounce() {
    container_.notifier(configApplyActionProvider).applyProfileDebounce();
}
QCoro::Task<void> SetupPorts::applyProfile(bool force, bool silence) {
    return container_.notifier(configApplyActionProvider).applyProfile(force, silence);
}
std::optional<qint64> SetupPorts::startTime() const {
    return container_.notifier(setupActionProvider).startTime();
}
QCoro::Task<QString> SetupPorts::generatedProfile(ProfileId id) {
    return container_.notifier(configApplyActionProvider).getProfileWithId(id);
}
void SetupPorts::changeMode(Mode mode) {
    container_.notifier(transportActionProvider).changeMode(mode);
}
bool SetupPorts::setSystemProxyByUser(bool on) {
    return container_.notifier(transportActionProvider).setSystemProxyByUser(on);
}
bool SetupPorts::setEnhancedByUser(bool on) {
    return container_.notifier(transportActionProvider).setEnhancedByUser(on);
}
void SetupPorts::tryCheckIp() {
    container_.notifier(setupActionProvider).tryCheckIp();
}

} // namespace qv
