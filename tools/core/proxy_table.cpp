/*
 * Keeps the proxies and groups of a profile in entries_, with order_ remembering the order they
 * were added. build refills both and carries choices and delay histories over from the previous
 * table. applySelections and select change what a group points to, while recordDelay stores a
 * measurement and lets the automatic groups containing that proxy choose again through
 * pickAutomatic. chainOf and lastDelay follow each group's current choice down to an endpoint.
 */
#include "proxy_table.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <set>

namespace core {
namespace {

// Measurements kept per entry; recordDelay drops the oldest beyond this.
constexpr size_t kHistory = 10;

ProxyTable::Entry builtin(const std::string& name, const std::string& type) {
    ProxyTable::Entry e;
    e.name = name;
    e.type = type;
    e.udp = true;
    return e;
}

// An empty pattern matches every name and an invalid one matches none. Callers using it to exclude
// must therefore test for an empty pattern first, or they would exclude everything.
bool matchesPattern(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return true;
    QRegularExpression rx(QString::fromStdString(pattern));
    return rx.isValid() && rx.match(QString::fromStdString(name)).hasMatch();
}

// The list is separated by bars and compared, ignoring case, with the configuration's type word
// rather than the reported name: "SS|vmess" excludes a proxy of type "ss", while "Shadowsocks"
// does not.
bool excludedType(const std::string& excludeType, const std::string& typeWord) {
    if (excludeType.empty()) return false;
    const QStringList types = QString::fromStdString(excludeType).split('|', Qt::SkipEmptyParts);
    for (const QString& t : types)
        if (t.trimmed().compare(QString::fromStdString(typeWord), Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

namespace {
// Groups that choose by themselves but let the user pin a member over that choice.
bool isPinnable(const ProxyTable::Entry& e) {
    return e.type == "URLTest" || e.type == "Fallback";
}
} // namespace

void ProxyTable::build(const Profile& profile,
                       const std::map<std::string, std::vector<ProxyDef>>& providerProxies) {
    // Choices, pins and histories are saved by name before the table is cleared, so reloading a
    // profile does not reset them.
    std::map<std::string, std::string> previousNow, previousFixed;
    for (const auto& [name, e] : entries_) {
        if (e.group) previousNow[name] = e.now;
        if (!e.fixed.empty()) previousFixed[name] = e.fixed;
    }
    std::map<std::string, std::deque<std::pair<std::string, int>>> previousHistory;
    for (auto& [name, e] : entries_)
        previousHistory[name] = std::move(e.history);

    entries_.clear();
    order_.clear();
    // The first entry of a name wins and later ones are dropped, so the built-in policies, added
    // first, cannot be replaced by a proxy or group of the same name.
    auto add = [&](Entry e) {
        if (entries_.count(e.name)) return;
        if (auto it = previousHistory.find(e.name); it != previousHistory.end())
            e.history = std::move(it->second);
        order_.push_back(e.name);
        entries_.emplace(e.name, std::move(e));
    };
    for (const char* name : {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"}) {
        static const std::map<std::string, std::string> types = {{"DIRECT", "Direct"},
                                                                 {"REJECT", "Reject"},
                                                                 {"REJECT-DROP", "RejectDrop"},
                                                                 {"PASS", "Pass"},
                                                                 {"COMPATIBLE", "Compatible"}};
        add(builtin(name, types.at(name)));
    }

    std::vector<const ProxyDef*> configProxies, fromProviders;
    // Filled while proxies are added, because the groups below need the type words for their type
    // exclusion.
    std::map<std::string, std::string> typeWord;
    auto addProxy = [&](const ProxyDef& p) {
        Entry e;
        e.name = p.name;
        e.type = proxyTypeName(p.type);
        e.udp = p.udp;
        e.server = p.server;
        e.port = p.port;
        e.proxy = p;
        typeWord[p.name] = p.type;
        add(std::move(e));
    };
    for (const auto& p : profile.proxies) {
        configProxies.push_back(&p);
        addProxy(p);
    }
    for (const auto& provider : profile.proxyProviders) {
        auto it = providerProxies.find(provider.name);
        if (it == providerProxies.end()) continue;
        for (const auto& p : it->second) {
            fromProviders.push_back(&p);
            addProxy(p);
        }
    }

    for (const auto& g : profile.groups) {
        Entry e;
        e.name = g.name;
        e.type = g.type;
        e.group = true;
        e.udp = true;
        e.testUrl = g.url;
        e.timeoutMs = g.timeoutMs;
        e.hidden = g.hidden;
        e.icon = g.icon;
        std::set<std::string> seen;
        // Names the group lists itself are taken unfiltered; those drawn from providers or the
        // include-all options must pass the filters. A repeated name keeps its first position.
        auto member = [&](const std::string& name, bool filtered) {
            if (filtered) {
                if (!matchesPattern(g.filter, name)) return;
                if (!g.excludeFilter.empty() && matchesPattern(g.excludeFilter, name)) return;
                if (excludedType(g.excludeType, typeWord[name])) return;
            }
            if (seen.insert(name).second) e.all.push_back(name);
        };
        for (const auto& name : g.proxies)
            member(name, false);
        for (const auto& providerName : g.use) {
            auto it = providerProxies.find(providerName);
            if (it == providerProxies.end()) continue;
            for (const auto& p : it->second)
                member(p.name, true);
        }
        if (g.includeAllProxies)
            for (const auto* p : configProxies)
                member(p->name, true);
        if (g.includeAllProviders)
            for (const auto* p : fromProviders)
                member(p->name, true);
        // A group never stays without members, which is what lets other methods call all.front()
        // on it.
        if (e.all.empty()) e.all.push_back("COMPATIBLE");
        add(std::move(e));
    }

    // Added last so that order_ already holds the proxies and groups it offers.
    Entry global = builtin("GLOBAL", "Selector");
    global.group = true;
    for (const auto& name : order_)
        if (name != "REJECT-DROP" && name != "PASS" && name != "COMPATIBLE") global.all.push_back(name);
    add(std::move(global));

    // This needs the finished table, since automatic choices look up their members. An old choice
    // or pin returns only if it is still a member: if "B" was chosen and is gone, a Selector falls
    // back to its first member.
    for (auto& [name, e] : entries_) {
        if (!e.group) continue;
        auto prev = previousNow.find(name);
        if (prev != previousNow.end() && std::find(e.all.begin(), e.all.end(), prev->second) != e.all.end())
            e.now = prev->second;
        auto pin = previousFixed.find(name);
        if (pin != previousFixed.end() && isPinnable(e) &&
            std::find(e.all.begin(), e.all.end(), pin->second) != e.all.end())
            e.fixed = pin->second;
        if (e.type == "Selector") {
            if (e.now.empty()) e.now = e.all.front();
        } else {
            pickAutomatic(e);
        }
    }
}

// Takes an object of group name to proxy name. Entries that no longer fit, such as a removed group
// or member, are skipped silently, where select would return a reason.
void ProxyTable::applySelections(const Json& selectedMap) {
    if (!selectedMap.is_object()) return;
    for (auto it = selectedMap.begin(); it != selectedMap.end(); ++it) {
        if (!it.value().is_string()) continue;
        auto entry = entries_.find(it.key());
        if (entry == entries_.end()) continue;
        Entry& g = entry->second;
        if (g.type != "Selector" && !isPinnable(g)) continue;
        const std::string proxy = it.value().get<std::string>();
        if (std::find(g.all.begin(), g.all.end(), proxy) == g.all.end()) continue;
        g.now = proxy;
        if (isPinnable(g)) g.fixed = proxy;
    }
}

Json ProxyTable::toJson() const {
    Json proxies = Json::object();
    Json all = Json::array();
    for (const auto& name : order_) {
        const Entry& e = entries_.at(name);
        Json o = Json::object();
        o["name"] = e.name;
        o["type"] = e.type;
        o["udp"] = e.udp;
        o["alive"] = alive(e.name);
        Json history = Json::array();
        for (const auto& [time, delay] : e.history)
            history.push_back({{"time", time}, {"delay", delay}});
        o["history"] = std::move(history);
        if (e.group) {
            o["all"] = e.all;
            if (!e.now.empty()) o["now"] = e.now;
            if (e.hidden) o["hidden"] = *e.hidden;
            if (!e.testUrl.empty()) o["testUrl"] = e.testUrl;
            if (!e.icon.empty()) o["icon"] = e.icon;
        }
        proxies[name] = std::move(o);
        // The separate list passes on the table's order, which the keys of an object need not
        // keep.
        all.push_back(name);
    }
    return Json{{"proxies", std::move(proxies)}, {"all", std::move(all)}};
}

// Returns an empty text on success, else the reason. An empty proxy name releases the pin of a
// URLTest or Fallback group and lets it choose by itself again; for a Selector it is simply not a
// member.
std::string ProxyTable::select(const std::string& group, const std::string& proxy) {
    auto it = entries_.find(group);
    if (it == entries_.end() || !it->second.group) return "group " + group + " not found";
    Entry& g = it->second;
    if (g.type != "Selector" && !isPinnable(g))
        return "group " + group + " does not allow a manual selection";
    if (proxy.empty() && isPinnable(g)) {
        g.fixed.clear();
        pickAutomatic(g);
        return {};
    }
    if (std::find(g.all.begin(), g.all.end(), proxy) == g.all.end())
        return "proxy " + proxy + " is not a member of " + group;
    g.now = proxy;
    if (isPinnable(g)) g.fixed = proxy;
    return {};
}

const ProxyTable::Entry* ProxyTable::find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

// The result runs from the endpoint back to the policy: if A selects B and B selects DIRECT, it is
// DIRECT, B, A. A name not in the table ends the chain as its endpoint.
std::vector<std::string> ProxyTable::chainOf(const std::string& policy, std::string* loop) const {
    std::vector<std::string> chain;
    std::string current = policy;
    for (;;) {
        const Entry* e = find(current);
        chain.push_back(current);
        if (!e || !e->group) break;
        const std::string next = e->now.empty() ? e->all.front() : e->now;
        const auto seen = std::find(chain.begin(), chain.end(), next);
        // Stopping at a name already visited keeps groups that select each other from looping
        // forever. With A selecting B and B selecting A, loop becomes "A -> B -> A".
        if (seen != chain.end()) {
            if (loop) {
                std::string text;
                for (auto it = seen; it != chain.end(); ++it)
                    text += *it + " -> ";
                *loop = text + next;
            }
            break;
        }
        current = next;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

void ProxyTable::recordDelay(const std::string& name, int delay, const std::string& isoTime) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return;
    auto& history = it->second.history;
    // A negative delay is stored as 0, which alive reads as a failed test.
    history.emplace_back(isoTime, std::max(delay, 0));
    while (history.size() > kHistory)
        history.pop_front();
    // Groups that list the proxy directly choose again; a Selector keeps the user's choice.
    for (auto& [groupName, e] : entries_) {
        if (!e.group || e.type == "Selector") continue;
        if (std::find(e.all.begin(), e.all.end(), name) != e.all.end()) pickAutomatic(e);
    }
}

// Zero means no usable delay, either never measured or failed. A chain without repeats cannot be
// longer than the table, so a depth beyond its size proves a cycle.
int ProxyTable::lastDelay(const std::string& name, int depth) const {
    const Entry* e = find(name);
    if (!e || depth > int(entries_.size())) return 0; // groups that select each other have no delay
    if (e->group) {
        if (e->now.empty() || e->now == name) return 0;
        return lastDelay(e->now, depth + 1);
    }
    return e->history.empty() ? 0 : e->history.back().second;
}

// An entry without measurements counts as alive, so a Fallback group can use its first member
// before any test has run. The reject policies stay alive whatever was measured.
bool ProxyTable::alive(const std::string& name) const {
    const Entry* e = find(name);
    if (!e) return false;
    if (e->type == "Reject" || e->type == "RejectDrop") return true;
    return e->history.empty() || e->history.back().second > 0;
}

void ProxyTable::pickAutomatic(Entry& g) {
    if (g.all.empty()) return;
    // A pin beats every measurement, even when the pinned member is failing, until select releases
    // it.
    if (!g.fixed.empty()) {
        g.now = g.fixed;
        return;
    }
    if (g.type == "URLTest") {
        std::string best;
        int bestDelay = 0;
        for (const auto& m : g.all) {
            const int d = m == g.name ? 0 : lastDelay(m);
            // Zero delays are passed over and ties keep the earlier member: delays of 0, 120 and
            // 80 choose the third.
            if (d > 0 && (bestDelay == 0 || d < bestDelay)) {
                best = m;
                bestDelay = d;
            }
        }
        // With nothing measured the current choice stays, and the first member is used only if
        // there is none.
        g.now = best.empty() ? (g.now.empty() ? g.all.front() : g.now) : best;
    } else if (g.type == "Fallback" || g.type == "LoadBalance") {
        // The first member stands when none is alive; otherwise the earliest living one in list
        // order replaces it, however slow it is.
        g.now = g.all.front();
        for (const auto& m : g.all) {
            if (alive(m)) {
                g.now = m;
                break;
            }
        }
    } else {
        g.now = g.all.front(); // Relay: the first hop
    }
}

} // namespace core
