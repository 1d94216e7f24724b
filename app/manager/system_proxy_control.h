#pragma once

// The system-proxy operations of the "proxy" channel, each answered with a bool or none (no answer).

#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {

class SystemProxyControl {
public:
    virtual ~SystemProxyControl() = default;
    virtual QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) = 0;
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;
};

// Over the process-wide facade of the channel.
std::unique_ptr<SystemProxyControl> channelSystemProxy();

} // namespace qv
