#pragma once

// What the core's replies and events carry: proxies and groups, delay results and their order, providers,
// traffic samples, connections and requests, log lines.

#include "models/clash_config.h"
#include "models/profile.h"
#include "models/traffic_show.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace qv {

// Test URL -> proxy name -> delay in milliseconds (absent while a test runs; negative: failed).
using DelayMap = OrderedMap<QString, OrderedMap<QString, std::optional<qint64>>>;

// A proxy group as the core reports it.
struct Group {
    static constexpr std::string_view kTypeName = "Group";
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;
    bool operator==(const Group&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("type", &Group::type),
                          field("all", &Group::all),
                          field("now", &Group::now),
                          field("hidden", &Group::hidden),
                          field("testUrl", &Group::testUrl),
                          field("icon", &Group::icon),
                          field("name", &Group::name).required()};
    }
    Json toJson() const;
    // "type" is read in any of its spellings ("Selector", "select", ...); "all" and "icon" may be missing.
    static Group fromJson(const Json& j);
    static Group readJson(const Json& j) { return fromJson(j); }

    // The member in effect, given the name stored for this group in the profile's selection.
    QString getCurrentSelectedName(const QString& stored) const;
};

// The first group with this name, or none.
std::optional<Group> getGroup(const QList<Group>& groups, const QString& name);

// The getProxies reply: every proxy and group by name as the core describes it, and the names in order.
struct ProxiesData {
    static constexpr std::string_view kTypeName = "ProxiesData";
    Json proxies = Json::object();
    QList<QString> all;
    bool operator==(const ProxiesData&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("proxies", &ProxiesData::proxies).required(),
                          field("all", &ProxiesData::all).required()};
    }
    Json toJson() const;
    static ProxiesData fromJson(const Json& j);
    static ProxiesData readJson(const Json& j) { return fromJson(j); }

    // The groups in `all` order (entries whose "type" is one of the group type names), each with its members'
    // own entries; member names without an entry are dropped. Unsorted.
    QList<Group> toGroups() const;
};

struct Delay {
    static constexpr std::string_view kTypeName = "Delay";
    QString name;
    QString url;
    std::optional<qint64> value; // negative: failed
    bool operator==(const Delay&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("name", &Delay::name).required(), field("url", &Delay::url).required(),
                          field("value", &Delay::value)};
    }
    Json toJson() const;
    static Delay fromJson(const Json& j);
};

// The sort key of one member of a delay-sorted group.
struct DelayState {
    static constexpr std::string_view kTypeName = "DelayState";
    qint64 delay = 0; // > 0 measured, 0 untested, < 0 failed
    bool group = false;
    bool operator==(const DelayState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("delay", &DelayState::delay), field("group", &DelayState::group)};
    }

    // Negative, zero or positive as this sorts before, with or after `other`: measured (fastest first), then
    // untested, then failed (smallest first); at equal delay a group first.
    int compareTo(const DelayState& other) const;
};

// The proxy a name really stands for, following group selections.
struct SelectedProxyState {
    static constexpr std::string_view kTypeName = "SelectedProxyState";
    QString proxyName;
    bool group = false;
    std::optional<QString> testUrl;
    bool operator==(const SelectedProxyState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("proxyName", &SelectedProxyState::proxyName),
                          field("group", &SelectedProxyState::group),
                          field("testUrl", &SelectedProxyState::testUrl)};
    }
};

// Groups by name (the first of a name), for resolutions that look groups up many times.
class GroupIndex {
public:
    explicit GroupIndex(const QList<Group>& groups);
    const Group* find(const QString& name) const { return byName_.value(name, nullptr); }

private:
    QList<Group> groups_; // shared with the caller's list; keeps the pointers valid
    QHash<QString, const Group*> byName_;
};

// Follows `name` through nested groups to the proxy in use, carrying the test URL of the last group passed.
// A chain of groups that leads back to a group already passed stops there.
SelectedProxyState computeRealSelectedProxyState(const QString& name, const GroupIndex& groups,
                                                 const OrderedMap<QString, QString>& selectedMap);
SelectedProxyState computeRealSelectedProxyState(const QString& name, const QList<Group>& groups,
                                                 const OrderedMap<QString, QString>& selectedMap);
// The delay state of `name`: the delay recorded for the proxy it resolves to, under the resolved group's test
// URL when it has one, else `testUrl`; 0 when none is recorded.
DelayState computeProxyDelayState(const DelayMap& delayMap, const GroupIndex& groups, const QString& name,
                                  const OrderedMap<QString, QString>& selectedMap, const QString& testUrl);

// The "subscription-info" object of a provider, with its capitalised keys.
std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json* info);

// A rule or proxy provider of the running configuration.
struct ExternalProvider {
    static constexpr std::string_view kTypeName = "ExternalProvider";
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    QString vehicleType;
    DateTime updateAt;
    bool operator==(const ExternalProvider&) const = default;
    static constexpr auto fields() {
        using P = ExternalProvider;
        return std::tuple{field("name", &P::name).required(),
                          field("type", &P::type).required(),
                          field("path", &P::path),
                          field("count", &P::count).required(),
                          field("subscriptionInfo", "subscription-info", &P::subscriptionInfo),
                          field("vehicleType", "vehicle-type", &P::vehicleType).required(),
                          field("updateAt", "update-at", &P::updateAt).required()};
    }
    Json toJson() const;
    static ExternalProvider fromJson(const Json& j);
    static ExternalProvider readJson(const Json& j) { return fromJson(j); }

    // "provider_" and the name: the key of the flag that marks an update in progress.
    QString updatingKey() const { return QStringLiteral("provider_") + name; }
};

// One traffic sample in bytes (or bytes per second).
struct Traffic {
    static constexpr std::string_view kTypeName = "Traffic";
    double up = 0;
    double down = 0;
    bool operator==(const Traffic&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("up", &Traffic::up), field("down", &Traffic::down)};
    }
    Json toJson() const;
    static Traffic fromJson(const Json& j);

    double speed() const { return up + down; }
    // "↑ 1.5KB/s   ↓ 0B/s"
    QString speedText() const;
    // "1.5KB ↑ 0B ↓"
    QString desc() const;
};

// What the core knows of a connection; every key may be missing.
struct Metadata {
    static constexpr std::string_view kTypeName = "Metadata";
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QList<QString> sourceGeoIP;
    QList<QString> destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;
    bool operator==(const Metadata&) const = default;
    static constexpr auto fields() {
        using M = Metadata;
        return std::tuple{field("uid", &M::uid),
                          field("network", &M::network),
                          field("sourceIP", &M::sourceIP),
                          field("sourcePort", &M::sourcePort),
                          field("destinationIP", &M::destinationIP),
                          field("destinationPort", &M::destinationPort),
                          field("host", &M::host),
                          field("dnsMode", &M::dnsMode),
                          field("process", &M::process),
                          field("processPath", &M::processPath),
                          field("remoteDestination", &M::remoteDestination),
                          field("sourceGeoIP", &M::sourceGeoIP),
                          field("destinationGeoIP", &M::destinationGeoIP),
                          field("destinationIPASN", &M::destinationIPASN),
                          field("sourceIPASN", &M::sourceIPASN),
                          field("specialRules", &M::specialRules),
                          field("specialProxy", &M::specialProxy)};
    }
};

// One connection or request.
struct TrackerInfo {
    static constexpr std::string_view kTypeName = "TrackerInfo";
    QString id;
    qint64 upload = 0;
    qint64 download = 0;
    DateTime start;
    Metadata metadata;
    QList<QString> chains;
    QString rule;
    QString rulePayload;
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;
    bool operator==(const TrackerInfo&) const = default;
    static constexpr auto fields() {
        using T = TrackerInfo;
        return std::tuple{field("id", &T::id).required(),
                          field("upload", &T::upload),
                          field("download", &T::download),
                          field("start", &T::start).required(),
                          field("metadata", &T::metadata).required(),
                          field("chains", &T::chains).required(),
                          field("rule", &T::rule).required(),
                          field("rulePayload", &T::rulePayload).required(),
                          field("downloadSpeed", &T::downloadSpeed),
                          field("uploadSpeed", &T::uploadSpeed)};
    }
    Json toJson() const;
    static TrackerInfo fromJson(const Json& j);

    // "tcp://host/1.2.3.4:443"
    QString desc() const;
    // "app.exe(501)"
    QString progressText() const;
};

// One log line.
struct Log {
    static constexpr std::string_view kTypeName = "Log";
    LogLevel logLevel = LogLevel::info;
    QString payload;
    QString dateTime; // "2024-03-05 14:07:09", local time
    bool operator==(const Log&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("logLevel", "LogLevel", &Log::logLevel),
                          field("payload", "Payload", &Log::payload), field("dateTime", &Log::dateTime)};
    }
    Json toJson() const;
    // Takes level and payload; the time stamp is the moment of reading.
    static Log fromJson(const Json& j);
    static Log readJson(const Json& j) { return fromJson(j); }

    // A client log line: level info, stamped now.
    static Log app(const QString& text);
};

// The log time stamp of now.
QString logTimeStamp();

} // namespace qv
