#pragma once

#include "service/hub/routes.h"

#include <memory>
#include <string>

namespace helper {

inline constexpr size_t kMaxBodyBytes = 64 * 1024;
inline constexpr int kListenBacklog = 128;

// Serves the hub on 127.0.0.1:port with one worker per logical processor. Returns only when the address could
// not be bound, with the reason in error.
void serveLoopback(const std::shared_ptr<const Hub>& hub, int port, std::string& error);

} // namespace helper
