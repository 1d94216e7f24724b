#pragma once

// A configuration the core runs, read from its JSON form (see yaml_json.h) and checked the way the core
// checks it before running it: proxies, groups, rules, providers and the options the core itself acts on.

#include "yaml_json.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core {

// The core's complaint about a configuration.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProxyDef {
    std::string name;
    std::string type; // the configuration's type word, lower case ("ss", "vmess", "socks5", ...)
    std::string server;
    int port = 0;
    bool udp = false;
    std::string username; // socks5 and http proxies
    std::string password;
    bool tls = false;     // http: TLS to the proxy itself (not carried here, so skip-cert-verify is not read)
    std::string provider; // the proxy provider it came from; empty for a proxy of the configuration
};

struct GroupDef {
    std::string name;
    std::string type; // Selector, URLTest, Fallback, LoadBalance or Relay
    std::vector<std::string> proxies;
    std::vector<std::string> use;
    std::string url;
    int timeoutMs = 0;
    std::optional<bool> hidden;
    std::string icon;
    std::string filter;
    std::string excludeFilter;
    std::string excludeType;
    bool includeAllProxies = false;
    bool includeAllProviders = false;
};

struct ProviderDef {
    std::string name;
    bool rule = false;   // a rule provider; otherwise a proxy provider
    std::string vehicle; // "http", "file" or "inline"
    std::string url;
    std::string path;     // as written; resolved against the home directory by the provider set
    std::string behavior; // rule providers: "domain", "ipcidr" or "classical"
    std::string format;   // rule providers: "yaml", "text" or "mrs"
    std::string filter;   // proxy providers
    std::string excludeFilter;
    Json inlinePayload;
};

struct Profile {
    Json raw = Json::object();
    std::vector<ProxyDef> proxies;
    std::vector<GroupDef> groups;
    std::vector<std::string> rules;
    std::map<std::string, std::vector<std::string>> subRules;
    std::vector<ProviderDef> proxyProviders;
    std::vector<ProviderDef> ruleProviders;

    std::optional<int> mixedPort;
    std::optional<std::string> mode;
    std::optional<std::string> logLevel;
    std::optional<bool> allowLan;
    std::optional<bool> ipv6;
    Json tun; // null when the configuration has no "tun"
    Json geoxUrl = Json::object();

    const ProviderDef* proxyProvider(const std::string& name) const;
    const ProviderDef* ruleProvider(const std::string& name) const;
};

// The names that every configuration has without declaring them.
bool isBuiltinPolicy(const std::string& name);

// "select" -> "Selector" and so on (any case, with or without the dash); empty for an unknown word.
std::string groupTypeName(const std::string& word);
// The name under which the core reports a proxy of the given type word ("ss" -> "Shadowsocks").
std::string proxyTypeName(const std::string& word);

// Splits a rule line at its top-level commas (commas inside parentheses belong to logical rules).
std::vector<std::string> splitRule(const std::string& line);
// Whether the word is a rule type the core knows.
bool isRuleType(const std::string& word);

// Reads and checks a configuration; throws ProfileError with the complaint.
Profile parseProfile(const Json& config);

// Reads the proxies of a proxy provider's payload (a map with "proxies", or a list of proxies).
std::vector<ProxyDef> parseProviderProxies(const Json& payload, const std::string& provider);

} // namespace core
