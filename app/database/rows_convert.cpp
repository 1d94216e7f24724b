/*
 * Copies records between three shapes: the raw rows read from the database, the models the program
 * works with, and the companions that carry values for a write. The toProfile, toScript, toRule,
 * toLink and toProxyGroup functions go from row to model, and the toCompanion overloads go from
 * model to companion. Most fields pass unchanged; the work lies in the few that change unit or
 * form, or that a caller may override. A field added to a model has to be copied in both
 * directions, or its value is lost on the way.
 */
#include "database/rows.h"

#include <chrono>

namespace qv::db {

// ---- Conversions
// -------------------------------------------------------------------------------------------

Profile toProfile(const RawProfile& row) {
    Profile p;
    p.id = row.id;
    p.label = row.label;
    p.currentGroupName = row.currentGroupName;
    p.url = row.url;
    p.lastUpdateDate = row.lastUpdateDate;
    // The row counts whole milliseconds while the model holds a Duration, so this cast must stay
    // the inverse of the division in toCompanion(const Profile&).
    p.autoUpdateDuration =
        std::chrono::duration_cast<Duration>(std::chrono::milliseconds(row.autoUpdateDurationMillis));
    p.subscriptionInfo = row.subscriptionInfo;
    p.autoUpdate = row.autoUpdate;
    p.selectedMap = row.selectedMap;
    p.unfoldSet = row.unfoldSet;
    p.overwriteType = row.overwriteType;
    p.scriptId = row.scriptId;
    p.order = row.order;
    return p;
}

Script toScript(const RawScript& row) {
    // The values fill the members by position, so this list depends on the order in which Script
    // declares them.
    return Script{row.id, row.label, row.lastUpdateTime};
}

// The order is a separate argument because the rules table has no such column: a rule's place
// belongs to its link with a profile.
Rule toRule(const RawRule& row, const std::optional<QString>& order) {
    Rule r;
    r.id = row.id;
    r.ruleAction = row.ruleAction;
    r.content = row.content;
    r.ruleTarget = row.ruleTarget;
    r.ruleProvider = row.ruleProvider;
    r.subRule = row.subRule;
    r.noResolve = row.noResolve;
    r.src = row.src;
    r.order = order;
    r.otherType = row.otherType;
    return r;
}

ProfileRuleLink toLink(const RawProfileRuleLink& row) {
    return ProfileRuleLink{row.profileId, row.ruleId, row.scene, row.order};
}

ProxyGroup toProxyGroup(const RawProxyGroup& row) {
    ProxyGroup g;
    g.profileId = row.profileId;
    g.id = row.id;
    g.name = row.name;
    // The row keeps the type in its stored form; storedName in toCompanion is the way back, and
    // the two must agree on the names.
    g.type = parseGroupType(row.type);
    g.proxies = row.proxies;
    g.use = row.use;
    g.interval = row.interval;
    g.lazy = row.lazy;
    g.disableUDP = row.disableUDP;
    g.url = row.url;
    g.timeout = row.timeout;
    g.maxFailedTimes = row.maxFailedTimes;
    g.filter = row.filter;
    g.excludeFilter = row.excludeFilter;
    g.excludeType = row.excludeType;
    g.expectedStatus = row.expectedStatus;
    g.includeAll = row.includeAll;
    g.includeAllProxies = row.includeAllProxies;
    g.includeAllProviders = row.includeAllProviders;
    g.hidden = row.hidden;
    g.icon = row.icon;
    g.order = row.order;
    g.otherKeys = row.otherKeys;
    return g;
}

ProfilesCompanion toCompanion(const Profile& p, std::optional<qint64> position) {
    ProfilesCompanion c;
    c.id = p.id;
    c.label = p.label;
    c.currentGroupName = p.currentGroupName;
    c.url = p.url;
    c.lastUpdateDate = p.lastUpdateDate;
    c.overwriteType = p.overwriteType;
    c.scriptId = p.scriptId;
    // With a Duration tick of one microsecond, 1,500,000 ticks become 1500 milliseconds; a
    // remainder below one millisecond is dropped.
    c.autoUpdateDurationMillis = static_cast<qint64>(p.autoUpdateDuration.count() / 1000);
    c.subscriptionInfo = p.subscriptionInfo;
    c.autoUpdate = p.autoUpdate;
    c.selectedMap = p.selectedMap;
    c.unfoldSet = p.unfoldSet;
    // A given position wins over the profile's own order. The test is for presence, not for value,
    // so position 0 replaces an order of 4, while an absent position keeps the 4.
    c.order = position ? position : p.order;
    return c;
}

ScriptsCompanion toCompanion(const Script& s) {
    ScriptsCompanion c;
    c.id = s.id;
    c.label = s.label;
    c.lastUpdateTime = s.lastUpdateTime;
    return c;
}

// The rule's order is left out here; it is written through the link's companion instead.
RulesCompanion toCompanion(const Rule& r) {
    RulesCompanion c;
    c.id = r.id;
    c.ruleAction = r.ruleAction;
    c.content = r.content;
    c.ruleTarget = r.ruleTarget;
    c.ruleProvider = r.ruleProvider;
    c.subRule = r.subRule;
    c.noResolve = r.noResolve;
    c.src = r.src;
    c.otherType = r.otherType;
    return c;
}

ProfileRuleLinksCompanion toCompanion(const ProfileRuleLink& link, const std::optional<QString>& order) {
    ProfileRuleLinksCompanion c;
    // The row id is derived from the link by key() rather than carried over from the row that was
    // read, as toLink drops that id.
    c.id = link.key();
    c.profileId = link.profileId;
    c.ruleId = link.ruleId;
    c.scene = link.scene;
    c.order = order ? order : link.order;
    return c;
}

ProxyGroupsCompanion toCompanion(const ProxyGroup& g, std::optional<ProfileId> profileId,
                                 const std::optional<QString>& order) {
    ProxyGroupsCompanion c;
    c.id = g.id;
    // The group's own profile wins here and the argument only fills a gap, the reverse of how
    // order is chosen below. A group that already names a profile therefore stays with it,
    // whatever the caller passes.
    c.profileId = g.profileId ? g.profileId : profileId;
    c.name = g.name;
    c.type = storedName(g.type);
    c.proxies = g.proxies;
    c.use = g.use;
    c.url = g.url;
    c.interval = g.interval;
    c.timeout = g.timeout;
    c.maxFailedTimes = g.maxFailedTimes;
    c.lazy = g.lazy;
    c.disableUDP = g.disableUDP;
    c.filter = g.filter;
    c.excludeFilter = g.excludeFilter;
    c.excludeType = g.excludeType;
    c.expectedStatus = g.expectedStatus;
    c.includeAll = g.includeAll;
    c.includeAllProxies = g.includeAllProxies;
    c.includeAllProviders = g.includeAllProviders;
    c.hidden = g.hidden;
    c.icon = g.icon;
    c.order = order ? order : g.order;
    c.otherKeys = g.otherKeys;
    return c;
}

} // namespace qv::db
