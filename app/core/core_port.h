#pragma once

// What the controller layer asks of the core: the one port that the core facade implements and that tests
// replace with a fake. Operations only the views use (connections, delays) stay on the facade; the memory
// card reaches the core's memory through this port on its context (`ViewPorts::core`).

#include "base/snowflake.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

class CorePort {
public:
    using Step = std::function<QCoro::Task<void>()>;
    virtual ~CorePort() = default;

    // ---- Start, link and stop ----
    virtual QCoro::Task<bool> init(int version) = 0;
    virtual QCoro::Task<bool> isInit() = 0;
    // Starts the core and brings the link up: an error text, empty on success.
    virtual QCoro::Task<QString> preload() = 0;
    virtual QCoro::Task<bool> shutdown(bool waitDisconnect) = 0;
    // Shuts the core down and closes the pipe.
    virtual QCoro::Task<bool> destroy() = 0;
    // Whether the link is up now.
    virtual bool isCompleted() const = 0;
    // Ends every request still waiting for the core with nothing, at once.
    virtual void cancelPending() = 0;

    // ---- Configuration ----
    virtual QCoro::Task<std::optional<Json>> getConfig(ProfileId profileId) = 0;
    // The core's answer (empty on success); none when no answer came. step runs while the core loads.
    virtual QCoro::Task<std::optional<QString>> setupConfig(SetupParams params, Step step) = 0;
    virtual QCoro::Task<QString> updateConfig(UpdateParams params) = 0;
    // Has the core check the configuration file at path: its complaint, empty when it accepts the file, none
    // when no answer came in time.
    virtual QCoro::Task<std::optional<QString>> validateConfig(QString path) = 0;
    virtual QCoro::Task<bool> startListener() = 0;
    virtual QCoro::Task<bool> stopListener() = 0;
    // Asks the core to stream its log lines; does not wait.
    virtual void startLog() = 0;

    // ---- Proxies and providers ----
    virtual QCoro::Task<QList<Group>> getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                                       OrderedMap<QString, QString> selectedMap,
                                                       ProxiesSortType sortType) = 0;
    virtual QCoro::Task<QString> changeProxy(ChangeProxyParams params) = 0;
    virtual QCoro::Task<QList<ExternalProvider>> getExternalProviders() = 0;
    virtual QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name) = 0;
    virtual QCoro::Task<QString> updateExternalProvider(QString name) = 0;
    // Has the core download one geo data file again: empty on success, the core's text on failure, none
    // when no reply came (which is no success).
    virtual QCoro::Task<std::optional<QString>> updateGeoData(UpdateGeoDataParams params) = 0;

    // ---- Traffic and connections ----
    virtual QCoro::Task<Traffic> getTraffic(bool onlyProxy) = 0;
    virtual QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy) = 0;
    // Does not wait for the core.
    virtual void resetTraffic() = 0;
    virtual QCoro::Task<void> closeConnections() = 0;
    virtual QCoro::Task<void> resetConnections() = 0;

    // ---- Memory ----
    // The core's memory in bytes; 0 when no answer came.
    virtual QCoro::Task<qint64> getMemory() = 0;
    virtual QCoro::Task<void> requestGc() = 0;
};

} // namespace qv
