#pragma once

// The proxies and groups of the running configuration as the core reports them: members, the selection of
// every group, delay history, and the chain a policy resolves to.

#include "profile.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace core {

class ProxyTable {
public:
    struct Entry {
        std::string name;
        std::string type; // as reported: "Direct", "Shadowsocks", "Selector", ...
        bool group = false;
        bool udp = false;
        std::string server;
        int port = 0;
        ProxyDef proxy;               // proxies: as the configuration or its provider gives it
        std::vector<std::string> all; // groups: the members
        std::string now;              // groups: the member in use
        std::string fixed; // url-test and fallback groups: a member the user pinned over the automatic pick
        std::string testUrl;
        int timeoutMs = 0;
        std::optional<bool> hidden;
        std::string icon;
        std::deque<std::pair<std::string, int>> history; // (ISO time, delay) of the latest tests
    };

    // Builds the table from a configuration and the proxies its providers gave. Selections of groups that
    // keep their member survive a rebuild.
    void build(const Profile& profile, const std::map<std::string, std::vector<ProxyDef>>& providerProxies);
    // Sets the selection of every selector group named in the map whose member it is, and pins that member in
    // url-test and fallback groups.
    void applySelections(const Json& selectedMap);

    // {"proxies": name -> entry, "all": names in order}
    Json toJson() const;
    // Selects proxy in group; in a url-test or fallback group it pins the member, and the empty text releases
    // the pin. An empty text on success, else the reason.
    std::string select(const std::string& group, const std::string& proxy);

    const Entry* find(const std::string& name) const;
    // From the policy to the proxy that finally carries the traffic: [proxy, ..., policy]. A selection that
    // leads back to a group already passed ends the walk; loop then names the groups ("A -> B -> A").
    std::vector<std::string> chainOf(const std::string& policy, std::string* loop = nullptr) const;
    // Records one test result; an automatic group whose member it was picks again.
    void recordDelay(const std::string& name, int delay, const std::string& isoTime);
    const std::vector<std::string>& order() const { return order_; }

private:
    void pickAutomatic(Entry& group);
    bool alive(const std::string& name) const;
    int lastDelay(const std::string& name, int depth = 0) const;

    std::map<std::string, Entry> entries_;
    std::vector<std::string> order_;
};

} // namespace core
