#pragma once

#include "service/hub/peer_account.h"
#include "service/hub/routes.h"

#include <chrono>
#include <memory>
#include <string>

namespace helper {

inline constexpr size_t kMaxBodyBytes = 64 * 1024;
inline constexpr int kListenBacklog = 128;

// What one caller may hold of the server. Every connection has a worker of its own, so a caller that sends
// slowly holds only its own workers, and each account holds at most perAccountConnections of them.
struct ServerLimits {
    // From a request's first byte to the end of its body, however slowly it comes.
    std::chrono::milliseconds requestDeadline{5000};
    // A kept-alive connection that starts no new request within this is closed.
    std::chrono::milliseconds idleTimeout{5000};
    std::chrono::milliseconds writeDeadline{5000};
    size_t maxHeaderBytes = 16 * 1024;
    size_t maxBodyBytes = kMaxBodyBytes; // counted after the chunk framing is removed
    int perAccountConnections = 8;
    // All accounts other than the installer together; the installer's own slots are not among them.
    int otherAccountsConnections = 64;
    // The account that installed the helper (its client's), as the install recorded it; unknown: the
    // service's own account.
    Account installer = kUnknownAccount;
};

// Serves the hub on 127.0.0.1:port. Returns only when the address could not be bound, with the reason in
// error.
void serveLoopback(const std::shared_ptr<const Hub>& hub, int port, std::string& error,
                   ServerLimits limits = {});

} // namespace helper
