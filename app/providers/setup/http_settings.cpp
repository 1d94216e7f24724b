/*
 * Mirrors the connection state into atomics that the installed proxy rule reads, so the rule never
 * touches the state container itself.
 */
#include "providers/setup/http_settings.h"

#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"

namespace qv {

HttpProxySettings::HttpProxySettings(StateContainer& state) {
    // The lambdas share ownership of the snapshot, so it outlives this object while any of them
    // remains.
    auto snap = snapshot_;
    started_ = state.listen(isStartProvider, [snap](bool v) { snap->started = v; });
    suspended_ = state.listen(suspendProvider, [snap](bool v) { snap->suspended = v; });
    port_ = state.listen(
        patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mixedPort; },
        [snap](int v) { snap->port = v; });
    // Without these reads the rule would start from the defaults: not started, not suspended, port
    // 0.
    snap->started = state.read(isStartProvider);
    snap->suspended = state.read(suspendProvider);
    snap->port = state.read(patchClashConfigProvider).mixedPort;
    QuorvelHttpOverrides::install([snap] {
        return ProxyRuleState{snap->started.load(), snap->suspended.load(), snap->port.load()};
    });
}

HttpProxySettings::~HttpProxySettings() {
    QuorvelHttpOverrides::uninstall();
}

ProxyRuleState HttpProxySettings::snapshot() const {
    return {snapshot_->started.load(), snapshot_->suspended.load(), snapshot_->port.load()};
}

} // namespace qv
