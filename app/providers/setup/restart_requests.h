#pragma once

// The connection's asks for a restart of itself. A step that finds the connection needs a new core under it
// (the supervision's checks of TUN, the transport once the helper service's rights were granted or asked for
// again) asks here and goes on; the start's owner (SetupAction) listens, runs the restart and handles its
// end. Nothing that asks waits for the restart or learns its outcome, so no step calls back into the start.

#include <functional>
#include <utility>

namespace qv {

enum class RestartReason {
    tunRecovery,     // TUN failed its checks under a running connection: one controlled restart, started
    tunFallback,     // TUN failed them again: restarted, started, on the system proxy
    tunGranted,      // the helper service's rights were just granted: the configuration applied again with
                     // them; a failure ends the start's wait
    tunReauthorized, // the user asked for the helper service's rights again
};

// Whether the connection comes back started in any case (else as it was).
constexpr bool restartStarts(RestartReason reason) {
    return reason == RestartReason::tunRecovery || reason == RestartReason::tunFallback;
}

class RestartRequests {
public:
    using Listener = std::function<void(RestartReason)>;

    RestartRequests() = default;
    RestartRequests(const RestartRequests&) = delete;
    RestartRequests& operator=(const RestartRequests&) = delete;

    // The one listener; a later one replaces it.
    void listen(Listener listener) { listener_ = std::move(listener); }
    // Nothing happens while no one listens (the start's owner has gone).
    void ask(RestartReason reason) const {
        if (listener_) listener_(reason);
    }

private:
    Listener listener_;
};

} // namespace qv
