#pragma once

// The connection's and the modes' ports over the container's connection actions.

#include "providers/state/connection_port.h"

namespace qv {

class StateContainer;

class ClientConnectionPort final : public ConnectionPort, public ModesPort {
public:
    explicit ClientConnectionPort(StateContainer& container) : container_(container) {}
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
    StateContainer& container_;
};

} // namespace qv
