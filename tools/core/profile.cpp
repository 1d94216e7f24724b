/*
 * Reads a configuration, already parsed into JSON, into typed proxies, providers, groups and
 * rules, and checks that the names they use exist. Small readers fetch one field each and settle
 * what a missing or mistyped value means; the readers of whole entries build on them and name the
 * entry in their errors. The order of the passes matters: names are collected first from proxies,
 * rule providers and groups, then references between them are checked, and the rules come after
 * the sub-rules they may point to. The first fault throws ProfileError, so a caller gets a
 * complete profile or none.
 */
#include "profile.h"
#include "numbers.h"
#include "text_util.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace core {
namespace {

// YAML gives names like 1 or true as numbers and booleans; the core reads them as texts.
std::optional<std::string> textOf(const Json& v) {
    // A null, a list or a map has no text form and gives none, which lets list readers reject it
    // and single fields fall back to empty.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) return v.dump();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    return std::nullopt;
}

// Missing, null, list and map all come back as an empty text, so a caller's test for empty covers
// each of these cases at once.
std::string textAt(const Json& obj, const char* key) {
    if (!obj.contains(key)) return {};
    return textOf(obj.at(key)).value_or("");
}

// A number out of its range is a fault of the configuration like any other: the reader's callers catch
// ProfileError.
std::optional<int> intAt(const Json& obj, const char* key, const std::string& where) {
    // None covers both a missing key and a value that is no number, so the caller's default
    // applies to both; just a number that does not fit an int is an error.
    if (!obj.contains(key)) return std::nullopt;
    try {
        return intIn(obj.at(key), where + ": '" + key + "'");
    } catch (const NumberError& e) {
        throw ProfileError(e.what());
    }
}

// Like intAt, with the port range. The PortError thrown below is a NumberError too, so the handler
// here catches it.
std::optional<int> portAt(const Json& obj, const char* key, const std::string& where, bool anyPort) {
    if (!obj.contains(key)) return std::nullopt;
    try {
        return portIn(obj.at(key), where + ": '" + key + "'", anyPort);
    } catch (const NumberError& e) {
        throw ProfileError(e.what());
    }
}

std::optional<bool> boolAt(const Json& obj, const char* key) {
    // Accepts real booleans alone: the text "true" or the number 1 counts as not set.
    if (!obj.contains(key) || !obj.at(key).is_boolean()) return std::nullopt;
    return obj.at(key).get<bool>();
}

std::vector<std::string> textListAt(const Json& obj, const char* key, const std::string& where) {
    std::vector<std::string> out;
    // A key written with nothing after it is null in YAML and means an empty list, not a fault.
    if (!obj.contains(key) || obj.at(key).is_null()) return out;
    if (!obj.at(key).is_array()) throw ProfileError(where + ": '" + key + "' is not a list");
    for (const Json& item : obj.at(key)) {
        auto text = textOf(item);
        // One bad item fails the whole list, since dropping it quietly would change what a rule
        // list or a group does.
        if (!text) throw ProfileError(where + ": '" + key + "' holds a value that is not a text");
        out.push_back(*text);
    }
    return out;
}

// Reads the fields common to the proxy types. Name and type are required; the rest fall back to
// empty, false or 0, because whether a proxy can be carried is decided later, when its carrier is
// made.
ProxyDef readProxy(const Json& item, const std::string& where) {
    if (!item.is_object()) throw ProfileError(where + ": not a map");
    ProxyDef p;
    p.name = textAt(item, "name");
    if (p.name.empty()) throw ProfileError(where + ": missing name");
    // Lower case here, because later comparisons such as the one for "socks5" are exact.
    p.type = lower(textAt(item, "type"));
    if (p.type.empty()) throw ProfileError(where + ": " + p.name + ": missing type");
    p.server = textAt(item, "server");
    // A missing port becomes 0, but a written 0 is an error, as the range for a proxy starts at 1.
    p.port = portAt(item, "port", where, false).value_or(0);
    p.udp = boolAt(item, "udp").value_or(false);
    p.username = textAt(item, "username");
    p.password = textAt(item, "password");
    p.tls = boolAt(item, "tls").value_or(false);
    return p;
}

// Reads a proxy provider or, with `rule` set, a rule provider. The vehicle type decides which
// source is required: http a url, file a path, inline a payload. A missing type is empty and so
// ends in the unsupported error.
ProviderDef readProvider(const std::string& name, const Json& def, bool rule) {
    const std::string where = std::string(rule ? "rule provider " : "proxy provider ") + name;
    if (!def.is_object()) throw ProfileError(where + ": not a map");
    ProviderDef p;
    p.name = name;
    p.rule = rule;
    p.vehicle = lower(textAt(def, "type"));
    p.url = textAt(def, "url");
    p.path = textAt(def, "path");
    p.filter = textAt(def, "filter");
    p.excludeFilter = textAt(def, "exclude-filter");
    // Kept for the other vehicles too when present, but required just for inline.
    if (def.contains("payload")) p.inlinePayload = def.at("payload");
    if (p.vehicle == "http") {
        if (p.url.empty()) throw ProfileError(where + ": missing url");
    } else if (p.vehicle == "file") {
        if (p.path.empty()) throw ProfileError(where + ": missing path");
    } else if (p.vehicle == "inline") {
        if (p.inlinePayload.is_null()) throw ProfileError(where + ": missing payload");
    } else {
        throw ProfileError(where + ": unsupported vehicle type: " + p.vehicle);
    }
    // Behavior and format belong to rule providers; for a proxy provider they are not read, so a
    // stray value there raises no error.
    if (rule) {
        p.behavior = lower(textAt(def, "behavior"));
        if (p.behavior.empty()) p.behavior = "classical";
        if (p.behavior != "domain" && p.behavior != "ipcidr" && p.behavior != "classical")
            throw ProfileError(where + ": unsupported behavior: " + p.behavior);
        p.format = lower(textAt(def, "format"));
        if (p.format.empty()) p.format = "yaml";
        if (p.format != "yaml" && p.format != "text" && p.format != "mrs")
            throw ProfileError(where + ": unsupported format: " + p.format);
    }
    return p;
}

std::vector<ProviderDef> readProviders(const Json& config, const char* key, bool rule) {
    std::vector<ProviderDef> out;
    if (!config.contains(key) || config.at(key).is_null()) return out;
    if (!config.at(key).is_object()) throw ProfileError(std::string(key) + " is not a map");
    // The JSON type keeps insertion order, so the providers come out in the order the
    // configuration lists them.
    for (auto it = config.at(key).begin(); it != config.at(key).end(); ++it)
        out.push_back(readProvider(it.key(), it.value(), rule));
    return out;
}

// Checks the group by itself. Whether its members and providers exist is left to parseProfile,
// because a group may name another that comes later in the list.
GroupDef readGroup(const Json& item, size_t index) {
    const std::string where = "proxy group[" + std::to_string(index) + "]";
    if (!item.is_object()) throw ProfileError(where + ": not a map");
    GroupDef g;
    g.name = textAt(item, "name");
    if (g.name.empty()) throw ProfileError(where + ": missing name");
    const std::string word = textAt(item, "type");
    // The reported spelling is stored, while the error below shows the word as the user wrote it.
    g.type = groupTypeName(word);
    if (g.type.empty()) throw ProfileError(where + ": " + g.name + ": unsupported group type: " + word);
    g.proxies = textListAt(item, "proxies", where + ": " + g.name);
    g.use = textListAt(item, "use", where + ": " + g.name);
    g.url = textAt(item, "url");
    g.timeoutMs = intAt(item, "timeout", where).value_or(0);
    // Stays optional, so that "not set" remains distinct from an explicit false.
    g.hidden = boolAt(item, "hidden");
    g.icon = textAt(item, "icon");
    g.filter = textAt(item, "filter");
    g.excludeFilter = textAt(item, "exclude-filter");
    g.excludeType = textAt(item, "exclude-type");
    // The general switch turns on both specific ones and cannot be narrowed by them: include-all
    // true with include-all-proxies false still includes the proxies.
    const bool all = boolAt(item, "include-all").value_or(false);
    g.includeAllProxies = all || boolAt(item, "include-all-proxies").value_or(false);
    g.includeAllProviders = all || boolAt(item, "include-all-providers").value_or(false);
    return g;
}

// The names declared so far, filled by parseProfile as it goes. A check against a set is
// meaningful once the pass that fills that set is over.
struct Names {
    std::set<std::string> proxies;
    std::set<std::string> groups;
    std::set<std::string> subRules;
    std::set<std::string> ruleProviders;

    // Tells whether a rule or a group may name this as a policy. Providers are not policies, and
    // neither are the proxies loaded from them, as these are not known at this point.
    bool isPolicy(const std::string& name) const {
        return isBuiltinPolicy(name) || proxies.count(name) || groups.count(name);
    }
};

// Checks one rule line: a known type, enough parts, and an existing target. The condition itself,
// such as a domain or a network, is not validated.
void checkRule(const std::string& line, const std::string& where, const Names& names) {
    const auto parts = splitRule(line);
    const std::string type = parts.empty() ? std::string() : upper(parts[0]);
    const std::string prefix = where + " [" + line + "] error: ";
    if (!isRuleType(type))
        throw ProfileError(prefix + "unsupported rule type " + (parts.empty() ? "" : parts[0]));
    // MATCH has no condition, so its target comes second: "MATCH,DIRECT" has it at 1 and
    // "DOMAIN,example.org,DIRECT" at 2. Parts after the target are allowed and not looked at.
    const size_t targetAt = type == "MATCH" ? 1 : 2;
    if (parts.size() <= targetAt) throw ProfileError(prefix + "format invalid");
    const std::string& target = parts[targetAt];
    // The target here names a list of sub-rules, not a policy, so it must return before the policy
    // check, which would reject it.
    if (type == "SUB-RULE") {
        if (!names.subRules.count(target)) throw ProfileError(prefix + "sub-rule [" + target + "] not found");
        return;
    }
    if (!names.isPolicy(target)) throw ProfileError(prefix + "proxy [" + target + "] not found");
    // The second part names the rule provider; the length check above guarantees that it exists.
    if (type == "RULE-SET" && !names.ruleProviders.count(parts[1]))
        throw ProfileError(prefix + "rule set [" + parts[1] + "] not found");
}

} // namespace

// Returns null for an unknown name. The pointer leads into the profile's own vector, so it holds
// as long as the profile lives and that vector is not changed.
const ProviderDef* Profile::proxyProvider(const std::string& name) const {
    for (const auto& p : proxyProviders)
        if (p.name == name) return &p;
    return nullptr;
}

const ProviderDef* Profile::ruleProvider(const std::string& name) const {
    for (const auto& p : ruleProviders)
        if (p.name == name) return &p;
    return nullptr;
}

// These names exist without being declared, so parseProfile bars proxies and groups from taking
// them. The comparison is exact: "direct" is not built in.
bool isBuiltinPolicy(const std::string& name) {
    static const std::set<std::string> names = {"DIRECT", "REJECT",     "REJECT-DROP",
                                                "PASS",   "COMPATIBLE", "GLOBAL"};
    return names.count(name) > 0;
}

std::string groupTypeName(const std::string& word) {
    std::string w = lower(word);
    // Dropping the hyphens makes "url-test" and "urltest" the same word, so one comparison per
    // type is enough.
    w.erase(std::remove(w.begin(), w.end(), '-'), w.end());
    if (w == "select" || w == "selector") return "Selector";
    if (w == "urltest") return "URLTest";
    if (w == "fallback") return "Fallback";
    if (w == "loadbalance") return "LoadBalance";
    if (w == "relay") return "Relay";
    // Empty is how an unsupported type is reported; readGroup turns it into an error.
    return {};
}

std::string proxyTypeName(const std::string& word) {
    static const std::map<std::string, std::string> names = {
        {"ss", "Shadowsocks"},    {"ssr", "ShadowsocksR"},
        {"snell", "Snell"},       {"socks5", "Socks5"},
        {"http", "Http"},         {"vmess", "Vmess"},
        {"vless", "Vless"},       {"trojan", "Trojan"},
        {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"},
        {"tuic", "Tuic"},         {"wireguard", "WireGuard"},
        {"ssh", "Ssh"},           {"mieru", "Mieru"},
        {"anytls", "AnyTLS"},     {"direct", "Direct"},
        {"dns", "Dns"},           {"reject", "Reject"}};
    const std::string w = lower(word);
    if (auto it = names.find(w); it != names.end()) return it->second;
    // An unknown type is no fault here: it is shown with a capital first letter, "foo" as "Foo",
    // and carrierOf refuses to carry it.
    std::string out = w;
    // The cast matters because toupper is undefined for negative values, which a plain char
    // holding a non-ASCII byte may have.
    if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// Splits at commas outside parentheses, so a logical rule keeps its conditions in one piece:
// "AND,((DOMAIN,a),(NETWORK,UDP)),REJECT" gives three parts, with the target at index 2.
// Parentheses stay in the text.
std::vector<std::string> splitRule(const std::string& line) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (char c : line) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part has no comma after it and is added here. The result therefore has at least one
    // part, an empty one for an empty line, and empty parts between commas keep their place.
    parts.push_back(trim(current));
    return parts;
}

bool isRuleType(const std::string& word) {
    static const std::set<std::string> types = {"DOMAIN",
                                                "DOMAIN-SUFFIX",
                                                "DOMAIN-KEYWORD",
                                                "DOMAIN-REGEX",
                                                "GEOSITE",
                                                "IP-CIDR",
                                                "IP-CIDR6",
                                                "IP-SUFFIX",
                                                "IP-ASN",
                                                "GEOIP",
                                                "SRC-GEOIP",
                                                "SRC-IP-ASN",
                                                "SRC-IP-CIDR",
                                                "SRC-IP-SUFFIX",
                                                "DST-PORT",
                                                "SRC-PORT",
                                                "IN-PORT",
                                                "IN-TYPE",
                                                "IN-USER",
                                                "IN-NAME",
                                                "PROCESS-PATH",
                                                "PROCESS-PATH-REGEX",
                                                "PROCESS-NAME",
                                                "PROCESS-NAME-REGEX",
                                                "UID",
                                                "NETWORK",
                                                "DSCP",
                                                "RULE-SET",
                                                "AND",
                                                "OR",
                                                "NOT",
                                                "SUB-RULE",
                                                "MATCH"};
    return types.count(upper(word)) > 0;
}

// Accepts either a map with a "proxies" list or the bare list, so an inline payload and a
// provider's document can both be passed in.
std::vector<ProxyDef> parseProviderProxies(const Json& payload, const std::string& provider) {
    const Json* list = &payload;
    if (payload.is_object()) {
        if (!payload.contains("proxies")) throw ProfileError("proxy provider " + provider + ": no proxies");
        list = &payload.at("proxies");
    }
    if (!list->is_array()) throw ProfileError("proxy provider " + provider + ": proxies is not a list");
    std::vector<ProxyDef> out;
    std::set<std::string> seen;
    size_t index = 0;
    for (const Json& item : *list) {
        // The index counts positions in the source list, duplicates included, so the number in an
        // error matches what the provider wrote, starting from 0.
        ProxyDef p = readProxy(item, "proxy provider " + provider + ": proxy " + std::to_string(index++));
        p.provider = provider;
        // A repeated name is dropped and the first one wins, unlike in the configuration itself,
        // where a duplicate is an error.
        if (seen.insert(p.name).second) out.push_back(std::move(p));
    }
    return out;
}

Profile parseProfile(const Json& config) {
    Profile profile;
    // An empty document parses to null and is a valid configuration with the defaults.
    if (config.is_null()) return profile;
    if (!config.is_object()) throw ProfileError("configuration is not a map");
    // A full copy of the source is kept alongside the typed fields.
    profile.raw = config;

    Names names;
    if (config.contains("proxies") && !config.at("proxies").is_null()) {
        if (!config.at("proxies").is_array()) throw ProfileError("proxies is not a list");
        size_t index = 0;
        for (const Json& item : config.at("proxies")) {
            ProxyDef p = readProxy(item, "proxy " + std::to_string(index++));
            // The insert inside the condition also registers the name; its result is false when
            // the name was there already.
            if (isBuiltinPolicy(p.name) || !names.proxies.insert(p.name).second)
                throw ProfileError("proxy " + p.name + " is the duplicate name");
            profile.proxies.push_back(std::move(p));
        }
    }

    profile.proxyProviders = readProviders(config, "proxy-providers", false);
    profile.ruleProviders = readProviders(config, "rule-providers", true);
    // Gathered before the rules are read, because a RULE-SET rule is checked against these names.
    for (const auto& p : profile.ruleProviders)
        names.ruleProviders.insert(p.name);

    if (config.contains("proxy-groups") && !config.at("proxy-groups").is_null()) {
        if (!config.at("proxy-groups").is_array()) throw ProfileError("proxy-groups is not a list");
        size_t index = 0;
        for (const Json& item : config.at("proxy-groups")) {
            GroupDef g = readGroup(item, index++);
            // Proxies and groups share one namespace, since a rule or a group member names either
            // without saying which. The name is registered just when the first two tests pass.
            if (isBuiltinPolicy(g.name) || names.proxies.count(g.name) || !names.groups.insert(g.name).second)
                throw ProfileError("proxy group " + g.name + " is the duplicate name");
            profile.groups.push_back(std::move(g));
        }
    }
    // A second pass over the groups, now that all their names are known, so that a member may be a
    // group declared further down.
    for (size_t i = 0; i < profile.groups.size(); ++i) {
        const GroupDef& g = profile.groups[i];
        const std::string where = "proxy group[" + std::to_string(i) + "]: " + g.name + ": ";
        for (const auto& member : g.proxies) {
            // A group may not contain itself or GLOBAL, although a rule may target GLOBAL. Longer
            // circles, such as two groups listing each other, pass this check and have to be
            // handled when a chain is followed.
            if (member == g.name || !names.isPolicy(member) || member == "GLOBAL")
                throw ProfileError(where + "'" + member + "' not found");
        }
        for (const auto& provider : g.use) {
            if (!profile.proxyProvider(provider))
                throw ProfileError(where + "proxy provider '" + provider + "' not found");
        }
        // A group needs some source of members. Include switches count as one, even if they turn
        // out to match nothing.
        if (g.proxies.empty() && g.use.empty() && !g.includeAllProxies && !g.includeAllProviders)
            throw ProfileError(where + "`use` or `proxies` missing");
    }

    // A value of another shape is ignored here, unlike for proxies and groups, where it is an
    // error.
    if (config.contains("sub-rules") && config.at("sub-rules").is_object()) {
        for (auto it = config.at("sub-rules").begin(); it != config.at("sub-rules").end(); ++it)
            names.subRules.insert(it.key());
        // The names were collected in the loop above, so a sub-rule may point to a list that comes
        // after its own.
        for (auto it = config.at("sub-rules").begin(); it != config.at("sub-rules").end(); ++it) {
            auto lines = textListAt(config.at("sub-rules"), it.key().c_str(), "sub-rules");
            for (size_t i = 0; i < lines.size(); ++i)
                checkRule(lines[i], "sub-rules[" + it.key() + "][" + std::to_string(i) + "]", names);
            profile.subRules[it.key()] = std::move(lines);
        }
    }
    // Kept in their written order and unsplit; the check below parses each line without storing
    // the result.
    profile.rules = textListAt(config, "rules", "rules");
    for (size_t i = 0; i < profile.rules.size(); ++i)
        checkRule(profile.rules[i], "rules[" + std::to_string(i) + "]", names);

    // Zero is accepted here, unlike for a proxy's port. A missing key leaves the field unset,
    // which is not the same as 0.
    profile.mixedPort = portAt(config, "mixed-port", "configuration", true);
    // Tested for a text first, because textAt would turn a number or a boolean into one; with
    // another type the profile's default stays.
    if (config.contains("mode") && config.at("mode").is_string())
        profile.mode = lower(textAt(config, "mode"));
    if (config.contains("log-level") && config.at("log-level").is_string())
        profile.logLevel = lower(textAt(config, "log-level"));
    // Both stay unset when missing or not boolean, so a reader of the profile can tell that from
    // false.
    profile.allowLan = boolAt(config, "allow-lan");
    profile.ipv6 = boolAt(config, "ipv6");
    // Copied as it stands, without a look at its contents, as is geox-url below.
    if (config.contains("tun") && config.at("tun").is_object()) profile.tun = config.at("tun");
    if (config.contains("geox-url") && config.at("geox-url").is_object())
        profile.geoxUrl = config.at("geox-url");
    return profile;
}

} // namespace core
