#pragma once

// Keeps the process-wide proxy rule of the HTTP clients in line with the connection state: whether the
// connection runs and is suspended, and the mixed port. The rule reads a snapshot that this object updates
// on every change, so any thread may open a connection.

#include "base/state.h"
#include "corelink/http.h"

#include <atomic>
#include <memory>

namespace qv {

class HttpProxySettings {
public:
    // Installs the rule as the process-wide one; it stays in force while this object lives.
    explicit HttpProxySettings(StateContainer& state);
    ~HttpProxySettings();
    HttpProxySettings(const HttpProxySettings&) = delete;
    HttpProxySettings& operator=(const HttpProxySettings&) = delete;

    ProxyRuleState snapshot() const;

private:
    struct Snapshot {
        std::atomic<bool> started{false};
        std::atomic<bool> suspended{false};
        std::atomic<int> port{0};
    };
    std::shared_ptr<Snapshot> snapshot_ = std::make_shared<Snapshot>();
    Subscription started_;
    Subscription suspended_;
    Subscription port_;
};

} // namespace qv
