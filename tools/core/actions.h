#pragma once

// Every action the client can ask of the core, answered from what the client sent and the configuration it
// gave. Replies are asynchronous: a handler answers through the Reply it is handed, exactly once.

#include "core_log.h"
#include "delay_tester.h"
#include "downloader.h"
#include "mixed_port.h"
#include "profile.h"
#include "providers.h"
#include "proxy_table.h"
#include "rules.h"
#include "tracker.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>

namespace core {

// (data, ok): ok false gives the reply the error code.
using Reply = std::function<void(Json data, bool ok)>;

class Actions : public QObject {
public:
    Actions(CoreLog& log, EventSink events, QObject* parent = nullptr);

    // Known methods are answered; an unknown one gets an error reply.
    void handle(const std::string& method, const Json& data, const Reply& reply);
    static bool isMethod(const std::string& method);

    // Set when the client asked the core to end (shutdown) or to fail (crash).
    std::function<void()> onShutdown;
    std::function<void()> onCrash;

private:
    using Handler = void (Actions::*)(const Json& data, const Reply& reply);
    static const std::map<std::string, Handler>& table();

    // configuration (actions.cpp)
    void initClash(const Json& data, const Reply& reply);
    void getIsInit(const Json& data, const Reply& reply);
    void validateConfig(const Json& data, const Reply& reply);
    void getConfig(const Json& data, const Reply& reply);
    void setupConfig(const Json& data, const Reply& reply);
    void updateConfig(const Json& data, const Reply& reply);
    void getProxies(const Json& data, const Reply& reply);
    void changeProxy(const Json& data, const Reply& reply);
    void deleteFile(const Json& data, const Reply& reply);
    void setState(const Json& data, const Reply& reply);
    void getCurrentProfileName(const Json& data, const Reply& reply);
    void updateDns(const Json& data, const Reply& reply);
    void tunControl(const Json& data, const Reply& reply);
    void getAndroidVpnOptions(const Json& data, const Reply& reply);
    void shutdown(const Json& data, const Reply& reply);
    void crash(const Json& data, const Reply& reply);
    void simple(const Json& data, const Reply& reply);
    void message(const Json& data, const Reply& reply);

    // traffic, listener, delays, providers (actions_runtime.cpp)
    void getTraffic(const Json& data, const Reply& reply);
    void getTotalTraffic(const Json& data, const Reply& reply);
    void resetTraffic(const Json& data, const Reply& reply);
    void getConnections(const Json& data, const Reply& reply);
    void closeConnections(const Json& data, const Reply& reply);
    void resetConnections(const Json& data, const Reply& reply);
    void closeConnection(const Json& data, const Reply& reply);
    void startListener(const Json& data, const Reply& reply);
    void stopListener(const Json& data, const Reply& reply);
    void getRunTime(const Json& data, const Reply& reply);
    void getMemory(const Json& data, const Reply& reply);
    void getCountryCode(const Json& data, const Reply& reply);
    void startLog(const Json& data, const Reply& reply);
    void stopLog(const Json& data, const Reply& reply);
    void asyncTestDelay(const Json& data, const Reply& reply);
    void getExternalProviders(const Json& data, const Reply& reply);
    void getExternalProvider(const Json& data, const Reply& reply);
    void updateExternalProvider(const Json& data, const Reply& reply);
    void sideLoadExternalProvider(const Json& data, const Reply& reply);
    void updateGeoData(const Json& data, const Reply& reply);

    // Checks a configuration file fully; the parsed result and its providers on success.
    Profile checkConfigFile(const QString& path, ProviderSet& providers, RuleEngine& rules) const;
    void applyOptions(const Json& options);
    void rebuildTable();
    void reopenListener();
    void measure(const std::string& name, const std::string& url, int timeoutMs, int depth,
                 std::function<void(int)> done);
    void storeProvider(const std::string& name, const QByteArray& bytes, const Json& subscriptionInfo,
                       const Reply& reply);
    Route route(const ConnMeta& meta) const;
    Carrier carrierFor(const std::string& name) const;
    void connectionOpened(const std::string& id);

    CoreLog& log_;
    EventSink events_;
    QString homeDir_;
    bool initialised_ = false;
    Profile profile_;
    ProxyTable table_;
    RuleEngine rules_;
    ProviderSet providers_;
    ConnectionTracker tracker_;
    MixedPort mixedPort_;
    DelayTester delays_;
    Downloader downloader_;
    Json selectedMap_ = Json::object();
    Json state_ = Json::object();
    Json dns_;
    Json tun_ = Json::object();
    std::string mode_ = "rule";
    std::string testUrl_;
    int port_ = 0; // the mixed port in force (configuration, then updateConfig)
    bool listening_ = false;
    bool allowLan_ = false;
    bool ipv6_ = false;
    std::string findProcessMode_ = "off";
    bool tcpConcurrent_ = false;
    std::string externalController_;
    bool unifiedDelay_ = false;
    QElapsedTimer runTime_;
};

// Data of a request: a record's JSON text (or the object itself), a text, a flag.
Json recordOf(const Json& data);
std::string textOf(const Json& data);
bool flagOf(const Json& data);
// The JSON text of a value, as replies that carry "text holding JSON" need it.
std::string jsonText(const Json& value);

} // namespace core
