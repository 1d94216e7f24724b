// The system-proxy operations over the process-wide "proxy" facade.
#include "manager/system_proxy_control.h"
#include "packages/proxy.h"

namespace qv {

namespace {

// Keeps no state of its own: both calls go to the one Proxy instance, so separately made objects
// steer the same system proxy. Its answer is handed back unchanged, an empty one included.
class ChannelSystemProxy final : public SystemProxyControl {
public:
    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomain) override {
        return packages::Proxy::instance().startProxy(port, std::move(bypassDomain));
    }
    QCoro::Task<std::optional<bool>> stopProxy() override { return packages::Proxy::instance().stopProxy(); }
};

} // namespace

std::unique_ptr<SystemProxyControl> channelSystemProxy() {
    return std::make_unique<ChannelSystemProxy>();
}

} // namespace qv
