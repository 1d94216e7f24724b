#pragma once

// The inputs that the heavier configuration work receives whole, often in a background worker: group sorting,
// the per-profile setup inputs, configuration generation, and what a migration or restore hands back.

#include "models/clash_config.h"
#include "models/core_payloads.h"
#include "models/patch_clash_config.h"
#include "models/profile.h"

namespace qv {

// Input of the group sorting.
struct ComputeGroupsState {
    static constexpr std::string_view kTypeName = "ComputeGroupsState";
    ProxiesData proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    DelayMap delayMap;
    OrderedMap<QString, QString> selectedMap;
    QString defaultTestUrl;
    bool operator==(const ComputeGroupsState&) const = default;
    static constexpr auto fields() {
        using C = ComputeGroupsState;
        return std::tuple{field("proxiesData", &C::proxiesData), field("sortType", &C::sortType),
                          field("delayMap", &C::delayMap), field("selectedMap", &C::selectedMap),
                          field("defaultTestUrl", &C::defaultTestUrl)};
    }
};

// What a setup needs to know of one profile.
struct SetupState {
    static constexpr std::string_view kTypeName = "SetupState";
    std::optional<ProfileId> profileId;
    std::optional<qint64> profileLastUpdateDate; // milliseconds since the epoch, rounded down
    OverwriteType overwriteType = OverwriteType::standard;
    QList<Rule> rules;             // custom override only
    QList<ProxyGroup> proxyGroups; // custom override only
    QList<Rule> addedRules;        // standard override only
    std::optional<Script> script;  // script override only
    bool overrideDns = false;
    Dns dns = defaultDns();
    bool operator==(const SetupState&) const = default;
    static constexpr auto fields() {
        using S = SetupState;
        return std::tuple{field("profileId", &S::profileId),
                          field("profileLastUpdateDate", &S::profileLastUpdateDate),
                          field("overwriteType", &S::overwriteType),
                          field("rules", &S::rules),
                          field("proxyGroups", &S::proxyGroups),
                          field("addedRules", &S::addedRules),
                          field("script", &S::script),
                          field("overrideDns", &S::overrideDns),
                          field("dns", &S::dns)};
    }

    // The profile's part (id, last update, override type) with the DNS inputs; no profile gives the standard
    // override and nothing else. The caller fills the list and the script that the override type asks for.
    static SetupState forProfile(const std::optional<Profile>& profile, bool overrideDns, const Dns& dns);
};

// Input of the configuration generation.
struct MakeRealProfileState {
    static constexpr std::string_view kTypeName = "MakeRealProfileState";
    QString profilesPath;
    ProfileId profileId;
    Json rawConfig =
        Json::object(); // the profile's configuration as the core parsed it (or as the script left it)
    PatchClashConfig realPatchConfig = defaultPatchClashConfig();
    bool overrideDns = false;
    bool appendSystemDns = false;
    QList<ProxyGroup> proxyGroups;
    QList<Rule> rules;
    QList<Rule> addedRules;
    QString defaultUA;
    bool operator==(const MakeRealProfileState&) const = default;
    static constexpr auto fields() {
        using M = MakeRealProfileState;
        return std::tuple{
            field("profilesPath", &M::profilesPath), field("profileId", &M::profileId),
            field("rawConfig", &M::rawConfig),       field("realPatchConfig", &M::realPatchConfig),
            field("overrideDns", &M::overrideDns),   field("appendSystemDns", &M::appendSystemDns),
            field("proxyGroups", &M::proxyGroups),   field("rules", &M::rules),
            field("addedRules", &M::addedRules),     field("defaultUA", &M::defaultUA)};
    }
};

// What a settings migration or a restore hands back for storing.
struct MigrationData {
    static constexpr std::string_view kTypeName = "MigrationData";
    std::optional<Json> configMap; // the settings in their JSON form
    QList<Rule> rules;
    QList<Script> scripts;
    QList<Profile> profiles;
    QList<ProfileRuleLink> links;
    QList<ProxyGroup> proxyGroups;
    bool operator==(const MigrationData&) const = default;
    static constexpr auto fields() {
        using M = MigrationData;
        return std::tuple{field("configMap", &M::configMap), field("rules", &M::rules),
                          field("scripts", &M::scripts),     field("profiles", &M::profiles),
                          field("links", &M::links),         field("proxyGroups", &M::proxyGroups)};
    }
};

} // namespace qv
