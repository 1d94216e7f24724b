#pragma once

// Row records (one stored row, columns decoded), insert records (which columns to write, with which value),
// and the conversions between them and the client's records.

#include "database/rows_sql.h"
#include "models/clash_config.h"
#include "models/profile.h"
#include "models/rule.h"

#include <optional>

namespace SQLite {
class Statement;
}

namespace qv::db {

// ---- Row records ---------------------------------------------------------------------------------------

struct RawProfile {
    static constexpr std::string_view kTypeName = "RawProfile";
    ProfileId id;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<DateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<ScriptId> scriptId;
    qint64 autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = false;
    OrderedMap<QString, QString> selectedMap;
    OrderedSet<QString> unfoldSet;
    std::optional<qint64> order;
    bool operator==(const RawProfile&) const = default;
    static constexpr auto fields() {
        using R = RawProfile;
        return std::tuple{field("id", &R::id),
                          field("label", &R::label),
                          field("currentGroupName", &R::currentGroupName),
                          field("url", &R::url),
                          field("lastUpdateDate", &R::lastUpdateDate),
                          field("overwriteType", &R::overwriteType),
                          field("scriptId", &R::scriptId),
                          field("autoUpdateDurationMillis", &R::autoUpdateDurationMillis),
                          field("subscriptionInfo", &R::subscriptionInfo),
                          field("autoUpdate", &R::autoUpdate),
                          field("selectedMap", &R::selectedMap),
                          field("unfoldSet", &R::unfoldSet),
                          field("order", &R::order)};
    }
    // Reads the row whose columns start at `offset`, in declared order (TableInfo::selectList).
    static RawProfile read(SQLite::Statement& st, int offset = 0);
    Json toJson() const;
    QString toString() const;
};

struct RawScript {
    static constexpr std::string_view kTypeName = "RawScript";
    ScriptId id;
    QString label;
    DateTime lastUpdateTime;
    bool operator==(const RawScript&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("id", &RawScript::id), field("label", &RawScript::label),
                          field("lastUpdateTime", &RawScript::lastUpdateTime)};
    }
    static RawScript read(SQLite::Statement& st, int offset = 0);
    Json toJson() const;
    QString toString() const;
};

struct RawRule {
    static constexpr std::string_view kTypeName = "RawRule";
    RuleId id;
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content;
    std::optional<QString> ruleTarget;
    std::optional<QString> ruleProvider;
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;
    // The stored type text when it names no listed type: the word of a rule the core knows (Rule::otherType).
    std::optional<QString> otherType;
    bool operator==(const RawRule&) const = default;
    static constexpr auto fields() {
        using R = RawRule;
        return std::tuple{field("id", &R::id),
                          field("ruleAction", &R::ruleAction),
                          field("content", &R::content),
                          field("ruleTarget", &R::ruleTarget),
                          field("ruleProvider", &R::ruleProvider),
                          field("subRule", &R::subRule),
                          field("noResolve", &R::noResolve),
                          field("src", &R::src),
                          field("otherType", &R::otherType)};
    }
    static RawRule read(SQLite::Statement& st, int offset = 0);
    Json toJson() const;
    QString toString() const;
};

struct RawProfileRuleLink {
    static constexpr std::string_view kTypeName = "RawProfileRuleLink";
    QString id;
    std::optional<ProfileId> profileId;
    RuleId ruleId;
    std::optional<RuleScene> scene;
    std::optional<QString> order;
    bool operator==(const RawProfileRuleLink&) const = default;
    static constexpr auto fields() {
        using R = RawProfileRuleLink;
        return std::tuple{field("id", &R::id), field("profileId", &R::profileId), field("ruleId", &R::ruleId),
                          field("scene", &R::scene), field("order", &R::order)};
    }
    static RawProfileRuleLink read(SQLite::Statement& st, int offset = 0);
    Json toJson() const;
    QString toString() const;
};

struct RawProxyGroup {
    static constexpr std::string_view kTypeName = "RawProxyGroup";
    ProxyGroupId id;
    std::optional<ProfileId> profileId;
    QString name;
    QString type;
    std::optional<QList<QString>> proxies;
    std::optional<QList<QString>> use;
    std::optional<QString> url;
    std::optional<qint64> interval;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<bool> lazy;
    std::optional<bool> disableUDP;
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
    std::optional<QString> otherKeys;
    bool operator==(const RawProxyGroup&) const = default;
    static constexpr auto fields() {
        using R = RawProxyGroup;
        return std::tuple{field("id", &R::id),
                          field("profileId", &R::profileId),
                          field("name", &R::name),
                          field("type", &R::type),
                          field("proxies", &R::proxies),
                          field("use", &R::use),
                          field("url", &R::url),
                          field("interval", &R::interval),
                          field("timeout", &R::timeout),
                          field("maxFailedTimes", &R::maxFailedTimes),
                          field("lazy", &R::lazy),
                          field("disableUDP", &R::disableUDP),
                          field("filter", &R::filter),
                          field("excludeFilter", &R::excludeFilter),
                          field("excludeType", &R::excludeType),
                          field("expectedStatus", &R::expectedStatus),
                          field("includeAll", &R::includeAll),
                          field("includeAllProxies", &R::includeAllProxies),
                          field("includeAllProviders", &R::includeAllProviders),
                          field("hidden", &R::hidden),
                          field("icon", &R::icon),
                          field("order", &R::order),
                          field("otherKeys", &R::otherKeys)};
    }
    static RawProxyGroup read(SQLite::Statement& st, int offset = 0);
    Json toJson() const;
    QString toString() const;
};

struct IconRecord {
    static constexpr std::string_view kTypeName = "IconRecord";
    QString url;
    qint64 lastAccessed = 0; // milliseconds since the epoch
    bool operator==(const IconRecord&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("url", &IconRecord::url), field("lastAccessed", &IconRecord::lastAccessed)};
    }
    static IconRecord read(SQLite::Statement& st, int offset = 0);
    Json toJson() const;
    QString toString() const;
};

// ---- Insert records ------------------------------------------------------------------------------------

// One entry of an insert record: absent (an insert leaves the column to its default, an update leaves it
// alone) or present with a value. A nullable column's entry holds an optional, so "write NULL" is present.
template <typename T> struct Value {
    bool present = false;
    T value{};

    Value() = default;
    Value(T v) : present(true), value(std::move(v)) {} // NOLINT: an entry is made from its value
    static Value absent() { return {}; }
    bool operator==(const Value&) const = default;
};

struct ProfilesCompanion {
    Value<ProfileId> id;
    Value<QString> label;
    Value<std::optional<QString>> currentGroupName;
    Value<QString> url;
    Value<std::optional<DateTime>> lastUpdateDate;
    Value<OverwriteType> overwriteType;
    Value<std::optional<ScriptId>> scriptId;
    Value<qint64> autoUpdateDurationMillis;
    Value<std::optional<SubscriptionInfo>> subscriptionInfo;
    Value<bool> autoUpdate;
    Value<OrderedMap<QString, QString>> selectedMap;
    Value<OrderedSet<QString>> unfoldSet;
    Value<std::optional<qint64>> order;
    bool operator==(const ProfilesCompanion&) const = default;

    // The entries an insert must carry; the others stay absent.
    static ProfilesCompanion insert(QString label, QString url, OverwriteType overwriteType,
                                    qint64 autoUpdateDurationMillis, bool autoUpdate,
                                    OrderedMap<QString, QString> selectedMap, OrderedSet<QString> unfoldSet);
    EncodedRow encode() const;
    QString toString() const;
};

struct ScriptsCompanion {
    Value<ScriptId> id;
    Value<QString> label;
    Value<DateTime> lastUpdateTime;
    bool operator==(const ScriptsCompanion&) const = default;
    static ScriptsCompanion insert(QString label, DateTime lastUpdateTime);
    EncodedRow encode() const;
    QString toString() const;
};

struct RulesCompanion {
    Value<RuleId> id;
    Value<RuleAction> ruleAction;
    Value<std::optional<QString>> content;
    Value<std::optional<QString>> ruleTarget;
    Value<std::optional<QString>> ruleProvider;
    Value<std::optional<QString>> subRule;
    Value<bool> noResolve;
    Value<bool> src;
    // Written as the type in place of ruleAction: the word of a type the list does not hold.
    std::optional<QString> otherType;
    bool operator==(const RulesCompanion&) const = default;
    static RulesCompanion insert(RuleAction ruleAction);
    EncodedRow encode() const;
    QString toString() const;
};

struct ProfileRuleLinksCompanion {
    Value<QString> id;
    Value<std::optional<ProfileId>> profileId;
    Value<RuleId> ruleId;
    Value<std::optional<RuleScene>> scene;
    Value<std::optional<QString>> order;
    Value<qint64> rowid; // SQLite's row number; always left absent
    bool operator==(const ProfileRuleLinksCompanion&) const = default;
    static ProfileRuleLinksCompanion insert(QString id, RuleId ruleId);
    EncodedRow encode() const;
    QString toString() const;
};

struct ProxyGroupsCompanion {
    Value<ProxyGroupId> id;
    Value<std::optional<ProfileId>> profileId;
    Value<QString> name;
    Value<QString> type;
    Value<std::optional<QList<QString>>> proxies;
    Value<std::optional<QList<QString>>> use;
    Value<std::optional<QString>> url;
    Value<std::optional<qint64>> interval;
    Value<std::optional<qint64>> timeout;
    Value<std::optional<qint64>> maxFailedTimes;
    Value<std::optional<bool>> lazy;
    Value<std::optional<bool>> disableUDP;
    Value<std::optional<QString>> filter;
    Value<std::optional<QString>> excludeFilter;
    Value<std::optional<QString>> excludeType;
    Value<std::optional<QString>> expectedStatus;
    Value<std::optional<bool>> includeAll;
    Value<std::optional<bool>> includeAllProxies;
    Value<std::optional<bool>> includeAllProviders;
    Value<std::optional<bool>> hidden;
    Value<std::optional<QString>> icon;
    Value<std::optional<QString>> order;
    Value<std::optional<QString>> otherKeys;
    bool operator==(const ProxyGroupsCompanion&) const = default;
    static ProxyGroupsCompanion insert(QString name, QString type);
    EncodedRow encode() const;
    QString toString() const;
};

struct IconRecordsCompanion {
    Value<QString> url;
    Value<qint64> lastAccessed;
    Value<qint64> rowid; // always left absent
    bool operator==(const IconRecordsCompanion&) const = default;
    static IconRecordsCompanion insert(QString url, qint64 lastAccessed);
    EncodedRow encode() const;
    QString toString() const;
};

// ---- Column encodings ------------------------------------------------------------------------------------

// Whole seconds since the epoch, the fraction dropped (toward the past).
qint64 toEpochSeconds(const DateTime& t);
// A local date-time at second precision.
DateTime fromEpochSeconds(qint64 seconds);
// The stored rule type: a value name, or the core's text form; anything else reads as DOMAIN.
RuleAction readRuleAction(const QString& stored);
// The text stored for a rule's type: a listed type's name, or an unlisted word (Rule::otherType) as it
// stands. An unlisted word that a reader would take for a listed type ("DOMAIN_SUFFIX", the name of the type
// whose word is "DOMAIN-SUFFIX"; "RULE_SET", whose condition sits in another slot) is stored behind
// kUnlistedRuleTypeMark, which no type word holds, so that the rule reads back as it was.
inline constexpr char kUnlistedRuleTypeMark[] = "unlisted:";
QString storedRuleType(RuleAction action, const std::optional<QString>& otherType);

// ---- Conversions ---------------------------------------------------------------------------------------

Profile toProfile(const RawProfile& row);
Script toScript(const RawScript& row);
// The rules table keeps no order: the caller passes the order of the link the rule was read through.
Rule toRule(const RawRule& row, const std::optional<QString>& order = std::nullopt);
// The stored id is dropped: the link's key follows from its other fields.
ProfileRuleLink toLink(const RawProfileRuleLink& row);
// Fails with FormatError when the stored type is no group type.
ProxyGroup toProxyGroup(const RawProxyGroup& row);

// Every entry present; an absent value of the record writes NULL.
ProfilesCompanion toCompanion(const Profile& profile, std::optional<qint64> position = std::nullopt);
ScriptsCompanion toCompanion(const Script& script);
RulesCompanion toCompanion(const Rule& rule);
ProfileRuleLinksCompanion toCompanion(const ProfileRuleLink& link,
                                      const std::optional<QString>& order = std::nullopt);
// `profileId` applies when the group has no profile of its own; `order` replaces the group's own when given.
ProxyGroupsCompanion toCompanion(const ProxyGroup& group, std::optional<ProfileId> profileId,
                                 const std::optional<QString>& order = std::nullopt);

// The rows of toCompanion(...).encode(), made directly: the bulk writes make a hundred thousand of them.
EncodedRow encodeRule(const Rule& rule);
EncodedRow encodeLink(const ProfileRuleLink& link, const std::optional<QString>& order = std::nullopt);

} // namespace qv::db
