/*
 * Passes the connection's questions about the machine on to System and gives the actions their
 * shared helpers: the choice of core, small state writes and messages to the user. The helpers
 * that show something do nothing without GlobalServices. SetupPart's destructor clears the flag
 * that resumed work checks.
 */
#include "providers/setup/setup_services.h"

#include "core/core_controller.h"
#include "corelink/system.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/global_services.h"

namespace qv {

const NotifierProvider<SetupServicesHolder> setupServicesProvider{"setupServicesProvider",
                                                                  Lifetime::wholeRun};

// ---- The machine behind the interface ------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SystemSetupSystem::detectThirdPartyTunnel() {
    return system_.detectThirdPartyTunnel();
}
QCoro::Task<QStringList> SystemSetupSystem::listOtherProxyProcesses() {
    return system_.listOtherProxyProcesses();
}
QCoro::Task<bool> SystemSetupSystem::verifyDesktopTunTransport() {
    return system_.verifyDesktopTunTransport();
}
QCoro::Task<DesktopProxyCheck> SystemSetupSystem::checkDesktopSystemProxy(int mixedPort) {
    return system_.checkDesktopSystemProxy(mixedPort);
}
QCoro::Task<AuthorizeCode> SystemSetupSystem::authorizeCore() {
    return system_.authorizeCore();
}

bool SystemSetupSystem::helperBusy() const {
    return system_.helperBusy();
}

// ---- What the connection's actions share ---------------------------------------------------------------

SetupPart::~SetupPart() {
    *alive_ = false;
}

CorePort& SetupPart::core() const {
    // Chosen anew at each call, so a core set in the services takes precedence from then on.
    if (CorePort* own = services().core) return *own;
    return CoreController::instance();
}

void SetupPart::setRunTimeNone() {
    // Stopped is an empty run time, not 0: applyAndListen writes 0 for a start that is under way.
    container().notifier(runTimeProvider).setValue(std::nullopt);
}

void SetupPart::bumpCheckIp() {
    container().notifier(checkIpNumProvider).add();
}

void SetupPart::notify(const QString& text) {
    if (GlobalServices* global = services().global) global->showNotifier(text);
}

void SetupPart::showDialog(const QString& text, MessageOptions options) {
    GlobalServices* global = services().global;
    if (!global) return;
    // The task object goes at the end of this function while the dialog runs on by itself, so the
    // user's answer is not used.
    auto showing = global->showMessage(text, std::move(options)); // not awaited
}

} // namespace qv
