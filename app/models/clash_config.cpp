/*
 * Turns the JSON of a profile, its groups, proxies and scripts into records and back, mostly
 * through the generic record reader and writer. ClashConfig::fromJson is the main path: it reads
 * groups, rules and proxies one by one and reduces the provider and sub-rule sections to their
 * names. ProxyGroup adds a side channel for keys it has no field for, filled on reading and merged
 * again on writing. CustomOverwriteDate::build then combines a read configuration with separately
 * stored custom groups into the choices an editor shows.
 */
#include "models/clash_config.h"

#include "models/model_services.h"
#include "models/record_json.h"

namespace qv {

namespace {

// Keeps only the names of a section and ignores the values: {"p1": {...}, "p2": {...}} gives p1,
// p2. An absent section gives an empty list, while one of the wrong kind throws.
QList<QString> objectKeys(const Json& obj, const char* key) {
    QList<QString> out;
    const Json* v = json::member(obj, key);
    if (!v) return out;
    if (!v->is_object()) json::throwType(key, "an object", *v);
    out.reserve(static_cast<qsizetype>(v->size()));
    for (auto it = v->begin(); it != v->end(); ++it)
        out.append(json::toQString(it.key()));
    return out;
}

// Returns null for an absent key, so callers can skip the section. A present value that is not a
// list throws, and fromJson calls this outside its per-entry try blocks, so that ends the whole
// reading.
const Json* arrayMember(const Json& obj, const char* key) {
    const Json* v = json::member(obj, key);
    if (v && !v->is_array()) json::throwType(key, "a list", *v);
    return v;
}

QString reason(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

Json Proxy::toJson() const {
    return json::writeRecord(*this);
}
Proxy Proxy::fromJson(const Json& j) {
    return json::readRecord<Proxy>(j);
}

Json ProxyGroup::toJson() const {
    Json out = json::writeRecord(*this);
    // otherKeys is not listed in fields(), so the generic writer leaves it out and it has to be
    // merged by hand below.
    if (!otherKeys || otherKeys->isEmpty()) return out;
    // A modelled key wins over a stored one of the same name. A stored text that does not read (a damaged
    // database) loses its keys, not the group: the writers of groups never fail.
    Json other;
    try {
        other = json::parse(otherKeys->toUtf8());
    } catch (const FormatError& e) {
        modelLog(QStringLiteral("proxy group %1: dropped its unreadable extra keys: %2").arg(name, reason(e)),
                 LogLevel::warning);
        return out;
    }
    // Stored text that parses to something other than an object, such as [1], adds nothing.
    if (other.is_object())
        for (auto it = other.begin(); it != other.end(); ++it)
            if (!out.contains(it.key())) out[it.key()] = it.value();
    return out;
}

Json ProxyGroup::writeJson() const {
    return toJson();
}

ProxyGroup ProxyGroup::fromJson(const Json& j) {
    ProxyGroup g = json::readRecord<ProxyGroup>(j);
    // Groups read from a profile carry no id; every reading gives them fresh ones.
    if (!json::member(j, "id")) g.id = ProxyGroupId(newRecordId());
    // Collects what the record has no field for, so that toJson can write it back. For example,
    // "tolerance": 50 matches no field and ends up in otherKeys as {"tolerance":50}.
    Json other = Json::object();
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool modelled = false;
        forEachField<ProxyGroup>([&](const auto& f) { modelled = modelled || f.key == it.key(); });
        if (!modelled) other[it.key()] = it.value();
    }
    // With no extra keys otherKeys stays unset rather than holding "{}", which lets toJson return
    // early.
    if (!other.empty()) g.otherKeys = QString::fromStdString(json::dump(other));
    return g;
}

ClashConfig ClashConfig::fromJson(const Json& j) {
    if (!j.is_object()) json::throwType(kTypeName, "an object", j);
    ClashConfig c;
    if (const Json* groups = arrayMember(j, "proxy-groups")) {
        c.proxyGroups.reserve(static_cast<qsizetype>(groups->size()));
        for (const Json& g : *groups) {
            try {
                c.proxyGroups.append(ProxyGroup::fromJson(g));
            } catch (const FormatError& e) {
                // The entry may not be an object, or its name may be missing or not a text. The
                // log then shows the first 80 characters of its JSON instead.
                const Json* name = g.is_object() ? json::member(g, "name") : nullptr;
                const QString shown = name && name->is_string()
                                          ? json::toQString(name->get<std::string>())
                                          : QString::fromStdString(json::dump(g)).left(80);
                modelLog(
                    QStringLiteral("profile config: skipped the proxy group %1: %2").arg(shown, reason(e)),
                    LogLevel::warning);
            }
        }
    }
    if (const Json* rules = arrayMember(j, "rules")) {
        c.rules.reserve(static_cast<qsizetype>(rules->size()));
        for (const Json& r : *rules) {
            try {
                if (!r.is_string()) json::throwType("rules", "a text", r);
                c.rules.append(Rule::parse(json::toQString(r.get_ref<const std::string&>())));
            } catch (const FormatError& e) {
                modelLog(QStringLiteral("profile config: skipped the rule %1: %2")
                             .arg(QString::fromStdString(json::dump(r)).left(200), reason(e)),
                         LogLevel::warning);
            }
        }
    }
    // Unlike groups and rules, proxies are read without a catch: an exception from one entry
    // leaves fromJson and no configuration is returned.
    if (const Json* proxies = arrayMember(j, "proxies")) {
        c.proxies.reserve(static_cast<qsizetype>(proxies->size()));
        for (const Json& p : *proxies)
            c.proxies.append(Proxy::fromJson(p));
    }
    c.proxyProviders = objectKeys(j, "proxy-providers");
    c.ruleProviders = objectKeys(j, "rule-providers");
    c.subRules = objectKeys(j, "sub-rules");
    if (const Json* map = json::member(j, "proxyTypeMap"))
        c.proxyTypeMap = json::read<OrderedMap<QString, QString>>(*map, "proxyTypeMap");
    return c;
}

Json ClashConfig::toJson() const {
    return json::writeRecord(*this);
}

OrderedMap<QString, QString> ClashConfig::computeProxyTypeMap() const {
    OrderedMap<QString, QString> out;
    // Proxies go in before groups, so a group that shares a proxy's name decides the type stored
    // under it.
    for (const auto& p : proxies)
        out.insert(p.name, p.type);
    for (const auto& g : proxyGroups)
        out.insert(g.name, storedName(g.type));
    return out;
}

// Groups come only from customGroups; the profile's own proxyGroups are not offered. With proxies
// A and B and custom groups G and A, the targets are the base ones followed by A, B and G.
CustomOverwriteDate CustomOverwriteDate::build(const std::optional<ClashConfig>& config,
                                               const std::optional<QList<ProxyGroup>>& customGroups) {
    CustomOverwriteDate d;
    d.ruleTargets = baseTargets();
    if (config) {
        d.proxies = config->proxies;
        d.proxyProviders = OrderedSet<QString>(config->proxyProviders);
        d.subRules = OrderedSet<QString>(config->subRules);
        for (const auto& p : config->proxies)
            d.ruleTargets.insert(p.name);
    }
    if (customGroups) {
        d.proxyGroups = *customGroups;
        for (const auto& g : *customGroups)
            d.ruleTargets.insert(g.name);
    }
    return d;
}

// Only builds the record, with a new id and the current time; storing it is left to the caller.
Script Script::create(const QString& label) {
    return {ScriptId(newRecordId()), label, DateTime::now()};
}
Json Script::toJson() const {
    return json::writeRecord(*this);
}
Script Script::fromJson(const Json& j) {
    return json::readRecord<Script>(j);
}

// Returns a copy, so changing the result does not change the list.
std::optional<Script> getScript(const QList<Script>& scripts, std::optional<ScriptId> id) {
    if (!id) return std::nullopt;
    for (const auto& s : scripts)
        if (s.id == *id) return s;
    return std::nullopt;
}

} // namespace qv
