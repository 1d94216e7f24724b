#pragma once

// The connection's two ports: starting and stopping it, applying the profile and previewing what a profile
// generates (connection), and the routing the user changes on the dashboard (modes). ClientConnectionPort
// implements both over the setup action; the global state makes one at start, the actions reach it through
// ActionServices and the views through ViewContext::ports(). Tests hand in fakes.

#include "base/snowflake.h"
#include "enum/enum.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class ConnectionPort {
public:
    virtual ~ConnectionPort() = default;
    // The user's wish to start or stop (the connect button): the transport a start needs at once, then one
    // debounced updateStatus with the first-start flag; the wait for the start is startWaitProvider
    // (providers/setup/start_requests.h).
    virtual void requestStatus(bool start) = 0;
    // Starts or stops the connection; isInit while the application is still being set up.
    virtual QCoro::Task<void> updateStatus(bool start, bool isInit = false) = 0;
    // Applies the current profile again after the quiet time.
    virtual void applyProfileDebounce() = 0;
    virtual QCoro::Task<void> applyProfile(bool force, bool silence) = 0;
    // When the running connection started (milliseconds since the epoch); none while stopped.
    virtual std::optional<qint64> startTime() const = 0;
    // The YAML of the configuration that applying the profile would generate, sending nothing to the core;
    // an empty text once the failure was shown as a transient message. Without a generator, an empty text.
    virtual QCoro::Task<QString> generatedProfile(ProfileId id) {
        Q_UNUSED(id);
        co_return QString();
    }
};

class ModesPort {
public:
    virtual ~ModesPort() = default;
    virtual void changeMode(Mode mode) = 0;
    // False (and nothing changes) when it would leave neither transport on.
    virtual bool setSystemProxyByUser(bool on) = 0;
    virtual bool setEnhancedByUser(bool on) = 0;
    // Looks the exit address up unless it is known or being looked up.
    virtual void tryCheckIp() = 0;
};

} // namespace qv
