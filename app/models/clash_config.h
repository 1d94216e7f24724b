#pragma once

// A profile's configuration as the core read it: proxy groups, rules, proxies and provider names; the custom
// proxy groups of an override; the choices the custom override editors offer; override scripts.

#include "models/profile.h"
#include "models/rule.h"

namespace qv {

// One proxy by name and type; as a group member, `now` is its current selection when it is itself a group.
struct Proxy {
    static constexpr std::string_view kTypeName = "Proxy";
    QString name;
    QString type;
    std::optional<QString> now;
    bool operator==(const Proxy&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("name", &Proxy::name).required(), field("type", &Proxy::type).required(),
                          field("now", &Proxy::now)};
    }
    Json toJson() const;
    static Proxy fromJson(const Json& j);
};

// A proxy group read from a profile, or a custom group of a profile's custom override. The JSON keys are the
// core's; "profileId", "id" and "order" are the client's own. Keys of the core that the record does not model
// (tolerance, strategy, dialer options, ...) are kept as they came and written back beside the others.
struct ProxyGroup {
    static constexpr std::string_view kTypeName = "ProxyGroup";
    std::optional<ProfileId> profileId;
    ProxyGroupId id{-1}; // -1: held by an editor, not stored yet
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QList<QString>> proxies;
    std::optional<QList<QString>> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<bool> disableUDP;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    std::optional<QString> expectedStatus;
    std::optional<bool> includeAll;
    std::optional<bool> includeAllProxies;
    std::optional<bool> includeAllProviders;
    std::optional<bool> hidden;
    std::optional<QString> icon;
    std::optional<QString> order;
    // The JSON text of an object with the keys the fields below do not read, in the order they came.
    std::optional<QString> otherKeys;
    bool operator==(const ProxyGroup&) const = default;
    static constexpr auto fields() {
        using G = ProxyGroup;
        return std::tuple{field("profileId", &G::profileId),
                          field("id", &G::id),
                          field("name", &G::name).required(),
                          field("type", &G::type).required(),
                          field("proxies", &G::proxies),
                          field("use", &G::use),
                          field("interval", &G::interval),
                          field("lazy", &G::lazy),
                          field("disableUDP", "disable-udp", &G::disableUDP),
                          field("url", &G::url),
                          field("timeout", &G::timeout),
                          field("maxFailedTimes", "max-failed-times", &G::maxFailedTimes),
                          field("filter", &G::filter),
                          field("excludeFilter", "exclude-filter", &G::excludeFilter),
                          field("excludeType", "exclude-type", &G::excludeType),
                          field("expectedStatus", "expected-status", &G::expectedStatus),
                          field("includeAll", "include-all", &G::includeAll),
                          field("includeAllProxies", "include-all-proxies", &G::includeAllProxies),
                          field("includeAllProviders", "include-all-providers", &G::includeAllProviders),
                          field("hidden", &G::hidden),
                          field("icon", &G::icon),
                          field("order", &G::order)};
    }
    Json toJson() const;
    Json writeJson() const;
    // A group without an "id" gets a fresh one.
    static ProxyGroup fromJson(const Json& j);
    static ProxyGroup readJson(const Json& j) { return fromJson(j); }
};

struct ClashConfig {
    static constexpr std::string_view kTypeName = "ClashConfig";
    QList<ProxyGroup> proxyGroups;
    QList<Rule> rules;
    QList<Proxy> proxies;
    QList<QString> proxyProviders;
    QList<QString> ruleProviders;
    QList<QString> subRules;
    OrderedMap<QString, QString> proxyTypeMap;
    bool operator==(const ClashConfig&) const = default;
    static constexpr auto fields() {
        using C = ClashConfig;
        return std::tuple{field("proxyGroups", "proxy-groups", &C::proxyGroups),
                          field("rules", &C::rules),
                          field("proxies", &C::proxies),
                          field("proxyProviders", "proxy-providers", &C::proxyProviders),
                          field("ruleProviders", "rule-providers", &C::ruleProviders),
                          field("subRules", "sub-rules", &C::subRules),
                          field("proxyTypeMap", &C::proxyTypeMap)};
    }

    // Reads the core's map of a profile's top-level keys. A rule line or a group that cannot be read is
    // skipped and logged; the rest of the profile still reads.
    static ClashConfig fromJson(const Json& j);
    static ClashConfig readJson(const Json& j) { return fromJson(j); }
    // The written form ("proxy-groups", "rules" as rule objects, ...); not the form the reader takes.
    Json toJson() const;

    // The name of every proxy to its type, then of every group to its type word, a later name winning.
    OrderedMap<QString, QString> computeProxyTypeMap() const;
};

// The choices the custom override editors offer for one profile. (The name is the system's own.)
struct CustomOverwriteDate {
    static constexpr std::string_view kTypeName = "CustomOverwriteDate";
    QList<Proxy> proxies;
    QList<ProxyGroup> proxyGroups;
    OrderedSet<QString> proxyProviders;
    OrderedSet<QString> ruleTargets;
    OrderedSet<QString> subRules;
    bool operator==(const CustomOverwriteDate&) const = default;
    static constexpr auto fields() {
        using D = CustomOverwriteDate;
        return std::tuple{field("proxies", &D::proxies), field("proxyGroups", &D::proxyGroups),
                          field("proxyProviders", &D::proxyProviders), field("ruleTargets", &D::ruleTargets),
                          field("subRules", &D::subRules)};
    }

    // From the profile's configuration and its stored custom groups; what is not available yet gives empty
    // collections. Rule targets: "DIRECT", "REJECT", every proxy, every custom group, each name once.
    static CustomOverwriteDate build(const std::optional<ClashConfig>& config,
                                     const std::optional<QList<ProxyGroup>>& customGroups);
};

// One stored JavaScript override script; its text is the file named by the id.
struct Script {
    static constexpr std::string_view kTypeName = "Script";
    ScriptId id;
    QString label;
    DateTime lastUpdateTime;
    bool operator==(const Script&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("id", &Script::id).required(), field("label", &Script::label),
                          field("lastUpdateTime", &Script::lastUpdateTime)};
    }

    static Script create(const QString& label);
    Json toJson() const;
    static Script fromJson(const Json& j);
};

// The first script with this id, or none.
std::optional<Script> getScript(const QList<Script>& scripts, std::optional<ScriptId> id);

} // namespace qv
