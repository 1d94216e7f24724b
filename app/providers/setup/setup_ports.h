/*
 * Lets callers that know only the ConnectionPort and ModesPort interfaces reach the connection's
 * actions, with one object serving both.
 */
#pragma once

// The connection's and the modes' ports over the connection's actions.

#include "providers/state/connection_port.h"

namespace qv {

// The declaration is enough for a reference member, so users of this header do not pull in the
// actions' headers; the implementation file includes them.
class SetupActions;

class ClientConnectionPort final : public ConnectionPort, public ModesPort {
public:
    // actions outlive the port.
    explicit ClientConnectionPort(SetupActions& actions) : actions_(actions) {}
    void requestStatus(bool start) override;
    QCoro::Task<void> updateStatus(bool start, bool isInit) override;
    void applyProfileDebounce() override;
    QCoro::Task<void> applyProfile(bool force, bool silence) override;
    std::optional<qint64> startTime() const override;
    QCoro::Task<QString> generatedProfile(ProfileId id) override;
    void changeMode(Mode mode) override;
    bool setSystemProxyByUser(bool on) override;
    bool setEnhancedByUser(bool on) override;
    void tryCheckIp() override;

private:
    SetupActions& actions_;
};

} // namespace qv
