#pragma once

// The one facade through which the client talks to the core: each operation names a core action, shapes what
// it sends and turns the reply into a typed value, with a fixed fallback for a request that yields nothing.
// Requests never throw for want of a reply; an operation throws only where its reply says so (getConfig) or
// when a reply has not the shape it must have.

#include "base/snowflake.h"
#include "core/core_handler.h"
#include "core/core_port.h"
#include "models/core_payloads.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class CoreController final : public CorePort {
public:
    // The groups of a getProxies reply, sorted for the proxies views (handed in by the controller layer).
    using GroupsTask = std::function<QCoro::Task<QList<Group>>(
        ProxiesData data, QString defaultTestUrl, DelayMap delayMap, OrderedMap<QString, QString> selectedMap,
        ProxiesSortType sortType)>;
    // The reply limit of a delay test; the core itself is told 8000 ms.
    static constexpr qint64 kDelayReplyMs = 11'000;
    // The geo data files that init seeds into the home directory, in order.
    static const QStringList& geoFileNames();

    explicit CoreController(std::shared_ptr<CoreHandlerInterface> handler);
    // The process-wide facade over the process-wide CoreService.
    static CoreController& instance();

    void setGroupsTask(GroupsTask task) { groupsTask_ = std::move(task); }
    // Where initGeo takes the geo data files from: <executable dir>/assets/data unless set.
    static void setGeoAssetDir(const QString& dir);
    static QString geoAssetDir();

    // Seeds the geo data, then initClash with the home directory and the OS version; false without a reply.
    QCoro::Task<bool> init(int version) override;
    // Copies each missing geo data file into the home directory; throws (after logging) when one cannot be.
    static void initGeo();
    QCoro::Task<bool> isInit() override;
    QCoro::Task<QString> preload() override;

    // The profile's configuration as the core reads it, with its "rule" under "rules"; throws the core's
    // message on an error reply. None when no reply came, so that a silent core is never taken for an empty
    // but valid configuration.
    QCoro::Task<std::optional<Json>> getConfig(ProfileId profileId) override;
    // The core's complaint about the file, empty when it accepts it; none when no reply came, which is no
    // acceptance.
    QCoro::Task<std::optional<QString>> validateConfig(QString path) override;
    // validateConfig of a temporary file holding the text; throws a CoreError when no reply came.
    QCoro::Task<QString> validateConfigWithData(QString data);
    // Sends the request, runs step while the core works on it, then waits for the reply: the core's text
    // (empty on success), or none when no reply came, which is not a success.
    QCoro::Task<std::optional<QString>> setupConfig(SetupParams params, Step step = {}) override;
    QCoro::Task<QString> updateConfig(UpdateParams params) override;

    QCoro::Task<ProxiesData> getProxiesRaw();
    QCoro::Task<QList<Group>> getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                               OrderedMap<QString, QString> selectedMap,
                                               ProxiesSortType sortType) override;
    QCoro::Task<QString> changeProxy(ChangeProxyParams params) override;

    QCoro::Task<Traffic> getTraffic(bool onlyProxy) override;
    QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy) override;
    // Does not wait for the core.
    void resetTraffic() override;

    // The connections; none when the core gave no reply (the caller keeps what it has).
    QCoro::Task<std::optional<QList<TrackerInfo>>> getConnections();
    QCoro::Task<void> closeConnection(QString id);
    QCoro::Task<void> closeConnections() override;
    QCoro::Task<void> resetConnections() override;

    QCoro::Task<QList<ExternalProvider>> getExternalProviders() override;
    QCoro::Task<std::optional<ExternalProvider>> getExternalProvider(QString name) override;
    QCoro::Task<QString> updateExternalProvider(QString name) override;
    QCoro::Task<QString> sideLoadExternalProvider(QString name, QString data);
    QCoro::Task<std::optional<QString>> updateGeoData(UpdateGeoDataParams params) override;

    // A failed or missing measurement is the value -1.
    QCoro::Task<Delay> getDelay(QString testUrl, QString proxyName);
    // Resident bytes of the core; 0 without a reply.
    QCoro::Task<qint64> getMemory() override;
    QCoro::Task<void> requestGc() override;
    QCoro::Task<bool> startListener() override;
    QCoro::Task<bool> stopListener() override;
    // Does not wait for the core.
    void startLog() override;
    QCoro::Task<QString> deleteFile(QString path);
    QCoro::Task<void> crash();

    QCoro::Task<bool> shutdown(bool waitDisconnect) override;
    QCoro::Task<bool> destroy() override;
    // Whether the core is connected now.
    bool isCompleted() const override;
    void cancelPending() override;

private:
    QCoro::Task<std::optional<CoreReply>> request(ActionMethod method, std::optional<Json> data = {},
                                                  std::optional<qint64> timeoutMs = {});
    QCoro::Task<QString> requestText(ActionMethod method, std::optional<Json> data = {});
    QCoro::Task<bool> requestBool(ActionMethod method, std::optional<Json> data = {});
    QCoro::Task<Traffic> requestTraffic(ActionMethod method, bool onlyProxy);
    void requestUnawaited(ActionMethod method);

    std::shared_ptr<CoreHandlerInterface> _interface;
    GroupsTask groupsTask_;
};

} // namespace qv
