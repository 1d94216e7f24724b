/*
 * Turns rule lines into trees of conditions and walks them in order to find where a connection
 * goes. load() compiles the main list and the named sub-rule lists, and has to run before match()
 * can find anything. A malformed payload throws during compilation and compileList() sets that
 * line aside, so matching works on checked data and has no error path. match() takes the first
 * rule that holds, descending into a named list when the rule is a SUB-RULE. Rule sets are not
 * stored here: the caller passes a lookup with each match, and a null one makes those conditions
 * fail.
 */
#include "rules.h"
#include "text_util.h"

#include "numbers.h"
#include "profile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace core {
namespace {

// The name under which the core reports a rule type in its connections.
std::string reportedName(const std::string& type) {
    // Keys are upper case and the lookup is exact, so the caller folds the type first. IP-CIDR and
    // IP-CIDR6 share one reported name.
    static const std::map<std::string, std::string> names = {{"DOMAIN", "Domain"},
                                                             {"DOMAIN-SUFFIX", "DomainSuffix"},
                                                             {"DOMAIN-KEYWORD", "DomainKeyword"},
                                                             {"DOMAIN-REGEX", "DomainRegex"},
                                                             {"GEOSITE", "GeoSite"},
                                                             {"IP-CIDR", "IPCIDR"},
                                                             {"IP-CIDR6", "IPCIDR"},
                                                             {"IP-SUFFIX", "IPSuffix"},
                                                             {"IP-ASN", "IPASN"},
                                                             {"GEOIP", "GeoIP"},
                                                             {"SRC-GEOIP", "SrcGeoIP"},
                                                             {"SRC-IP-ASN", "SrcIPASN"},
                                                             {"SRC-IP-CIDR", "SrcIPCIDR"},
                                                             {"SRC-IP-SUFFIX", "SrcIPSuffix"},
                                                             {"DST-PORT", "DstPort"},
                                                             {"SRC-PORT", "SrcPort"},
                                                             {"IN-PORT", "InPort"},
                                                             {"IN-TYPE", "InType"},
                                                             {"IN-USER", "InUser"},
                                                             {"IN-NAME", "InName"},
                                                             {"PROCESS-PATH", "ProcessPath"},
                                                             {"PROCESS-PATH-REGEX", "ProcessPathRegex"},
                                                             {"PROCESS-NAME", "Process"},
                                                             {"PROCESS-NAME-REGEX", "ProcessNameRegex"},
                                                             {"UID", "Uid"},
                                                             {"NETWORK", "Network"},
                                                             {"DSCP", "DSCP"},
                                                             {"RULE-SET", "RuleSet"},
                                                             {"AND", "AND"},
                                                             {"OR", "OR"},
                                                             {"NOT", "NOT"},
                                                             {"SUB-RULE", "SubRules"},
                                                             {"MATCH", "Match"}};
    auto it = names.find(type);
    // A type without an entry is reported as it was passed in.
    return it == names.end() ? type : it->second;
}

// One port of a rule's payload: decimal digits only (blanks around them allowed), 0-65535.
int rulePortOf(const std::string& item, std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    if (first == std::string_view::npos) throw NumberError("no port in \"" + item + "\"");
    text = text.substr(first, last - first + 1);
    // from_chars would accept a minus sign, so the first character is checked: in "80--5" the
    // upper bound reads "-5" and is refused here.
    if (text[0] < '0' || text[0] > '9') throw NumberError("\"" + item + "\" is no port or port range");
    int port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // On overflow from_chars still consumes all the digits, so "99999999999" passes this check and
    // is reported below as out of range, while "80x" stops at the x and is no number at all.
    if (end != text.data() + text.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        throw NumberError("\"" + item + "\" is no port or port range");
    // port stays 0 when from_chars overflows, so the error code has to be tested beside the value.
    if (ec == std::errc::result_out_of_range || port > 65535)
        throw PortError("port " + std::string(text) + " in \"" + item + "\" is outside 0-65535");
    return port;
}

// Splits at "/" or "," and stores inclusive ranges, a single port as a range of one:
// "80/443,1000-2000" gives {80,80}, {443,443}, {1000,2000}. One bad item throws and rejects the
// whole payload.
std::vector<std::pair<int, int>> parsePorts(const std::string& payload) {
    std::vector<std::pair<int, int>> out;
    size_t start = 0;
    // The "<=" lets an empty payload, or the end after a trailing separator as in "80,", count as
    // one empty item, which rulePortOf() refuses.
    while (start <= payload.size()) {
        size_t end = payload.find_first_of("/,", start);
        if (end == std::string::npos) end = payload.size();
        const std::string item = payload.substr(start, end - start);
        const std::string_view view(item);
        const size_t dash = item.find('-');
        // Without a dash the position is npos and substr() takes the whole item.
        const int lo = rulePortOf(item, view.substr(0, dash));
        const int hi = dash == std::string::npos ? lo : rulePortOf(item, view.substr(dash + 1));
        if (lo > hi) throw PortError("invalid port range " + item);
        out.emplace_back(lo, hi);
        start = end + 1;
    }
    return out;
}

bool inPorts(const std::vector<std::pair<int, int>>& ports, int port) {
    return std::any_of(ports.begin(), ports.end(),
                       [port](auto r) { return port >= r.first && port <= r.second; });
}

// "((A,x),(B,y))" -> {"A,x", "B,y"}
std::vector<std::string> logicalItems(const std::string& payload) {
    std::string inner = payload;
    // Takes off one outer pair only; parentheses further in belong to nested rules and are needed
    // when compile() splits those.
    if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')')
        inner = inner.substr(1, inner.size() - 2);
    std::vector<std::string> items;
    for (std::string part : splitRule(inner)) {
        if (part.size() >= 2 && part.front() == '(' && part.back() == ')')
            part = part.substr(1, part.size() - 2);
        // Throwing here makes the whole rule line bad instead of dropping one operand, which would
        // change what an AND or OR means.
        if (part.empty()) throw std::runtime_error("empty logical rule item");
        items.push_back(part);
    }
    return items;
}

} // namespace

// Entries are kept in lower case without their marker, each form in its own set, so contains() can
// look up plain names: "+.Example.com" is stored as "example.com" in withSubdomains_.
void DomainSet::add(const std::string& raw) {
    std::string entry = lower(raw);
    if (entry.empty()) return;
    // Counts accepted entries, not distinct ones: a duplicate raises the count although its set
    // holds it once.
    ++count_;
    if (entry.rfind("+.", 0) == 0) {
        withSubdomains_.insert(entry.substr(2));
    } else if (entry.rfind("*.", 0) == 0) {
        oneLevel_.insert(entry.substr(2));
    } else if (entry[0] == '.') {
        subdomainsOnly_.insert(entry.substr(1));
    } else {
        exact_.insert(entry);
    }
}

bool DomainSet::contains(const std::string& rawHost) const {
    if (rawHost.empty()) return false;
    const std::string host = lower(rawHost);
    // Only these two forms cover the name itself; the other two need at least one more label in
    // front.
    if (exact_.count(host) || withSubdomains_.count(host)) return true;
    bool first = true;
    // Looks up each parent in turn, so the cost grows with the labels of the host and not with the
    // number of entries: "a.b.example.com" tries "b.example.com", "example.com" and "com".
    for (size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1)) {
        const std::string parent = host.substr(dot + 1);
        if (withSubdomains_.count(parent) || subdomainsOnly_.count(parent)) return true;
        // Only the first parent is exactly one level up, so "*.example.com" holds for
        // "a.example.com" but not for "a.b.example.com".
        if (first && oneLevel_.count(parent)) return true;
        first = false;
    }
    return false;
}

bool CidrSet::add(const std::string& entry) {
    auto subnet = QHostAddress::parseSubnet(QString::fromStdString(entry));
    // parseSubnet() signals text it cannot read by a null address; such an entry is not stored.
    if (subnet.first.isNull()) return false;
    subnets_.push_back(subnet);
    return true;
}

bool CidrSet::contains(const QHostAddress& address) const {
    if (address.isNull()) return false;
    return std::any_of(subnets_.begin(), subnets_.end(),
                       [&](const auto& s) { return address.isInSubnet(s); });
}

// Builds one node and, for logical rules and SUB-RULE, its children by calling itself on each
// item. An error at any depth leaves through the outermost call, so no half-built tree is
// returned.
Condition Condition::compile(const std::vector<std::string>& parts) {
    Condition c;
    const std::string type = parts.empty() ? std::string() : upper(parts[0]);
    c.typeName_ = reportedName(type);
    c.payload_ = parts.size() > 1 ? parts[1] : std::string();
    const std::string& p = c.payload_;
    if (!isRuleType(type)) throw std::runtime_error("unsupported rule type " + type);
    if (type == "MATCH") {
        c.kind_ = Kind::always;
        // In "MATCH,DIRECT" the second part is the target, not a payload, so the copy taken above
        // is dropped.
        c.payload_.clear();
    } else if (type == "DOMAIN") {
        c.kind_ = Kind::domain;
    } else if (type == "DOMAIN-SUFFIX") {
        c.kind_ = Kind::suffix;
    } else if (type == "DOMAIN-KEYWORD") {
        c.kind_ = Kind::keyword;
    } else if (type == "DOMAIN-REGEX") {
        c.kind_ = Kind::regex;
        // Compiled once and held by a shared pointer, so copies of the condition use the same
        // expression.
        c.regex_ = std::make_shared<QRegularExpression>(QString::fromStdString(p));
        if (!c.regex_->isValid()) throw std::runtime_error("invalid regular expression " + p);
    } else if (type == "IP-CIDR" || type == "IP-CIDR6" || type == "SRC-IP-CIDR") {
        c.kind_ = type == "SRC-IP-CIDR" ? Kind::srcCidr : Kind::dstCidr;
        c.subnet_ = QHostAddress::parseSubnet(QString::fromStdString(p));
        if (c.subnet_.first.isNull()) throw std::runtime_error("invalid subnet " + p);
    } else if (type == "DST-PORT" || type == "SRC-PORT" || type == "IN-PORT") {
        c.kind_ = type == "DST-PORT" ? Kind::dstPort : type == "SRC-PORT" ? Kind::srcPort : Kind::inPort;
        c.ports_ = parsePorts(p);
    } else if (type == "IN-TYPE") {
        c.kind_ = Kind::inType;
    } else if (type == "NETWORK") {
        c.kind_ = Kind::network;
    } else if (type == "RULE-SET") {
        c.kind_ = Kind::ruleSet;
    } else if (type == "SUB-RULE") {
        // The payload is the condition that leads into the named sub-rules.
        c.kind_ = Kind::both;
        // The added pair makes the payload look like a list of one: "(NETWORK,tcp)" becomes
        // "((NETWORK,tcp))" and yields the item "NETWORK,tcp". With a single child, Kind::both
        // just passes on that child's result. at() throws if there is no item, which makes the
        // line bad.
        c.children_.push_back(compile(splitRule(logicalItems("(" + p + ")").at(0))));
    } else if (type == "AND" || type == "OR" || type == "NOT") {
        c.kind_ = type == "AND" ? Kind::both : type == "OR" ? Kind::either : Kind::negate;
        for (const auto& item : logicalItems(p))
            c.children_.push_back(compile(splitRule(item)));
        // matches() reads the first child of a negation without looking, so the count has to be
        // settled here.
        if (c.kind_ == Kind::negate && c.children_.size() != 1)
            throw std::runtime_error("NOT takes exactly one rule");
    } else {
        // Types that isRuleType() accepts but no branch above handles still compile. Their lines
        // stay in the list without ever matching, and are not reported as bad.
        c.kind_ = Kind::never;
    }
    return c;
}

// Evaluates the tree recursively and changes nothing. Domain kinds fail on an empty host and
// subnet kinds on a null address, so a rule is not applied to a destination given in the other
// form.
bool Condition::matches(const ConnMeta& m, const RuleSetLookup* sets) const {
    switch (kind_) {
    case Kind::never:
        return false;
    case Kind::always:
        return true;
    case Kind::domain:
        return !m.host.empty() && lower(m.host) == lower(payload_);
    case Kind::suffix: {
        if (m.host.empty()) return false;
        const std::string host = lower(m.host), suffix = lower(payload_);
        if (host == suffix) return true;
        // The character before the suffix must be a dot: "a.example.com" matches "example.com",
        // but "notexample.com" has a "t" there and does not. The size test comes first because it
        // keeps both subtractions from wrapping.
        return host.size() > suffix.size() &&
               host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
               host[host.size() - suffix.size() - 1] == '.';
    }
    case Kind::keyword:
        return !m.host.empty() && lower(m.host).find(lower(payload_)) != std::string::npos;
    case Kind::regex:
        // The host goes in as given, not lower-cased as for the other domain kinds, so case
        // matters unless the pattern turns that off.
        return !m.host.empty() && regex_->match(QString::fromStdString(m.host)).hasMatch();
    case Kind::dstCidr:
        return !m.dstIp.isNull() && m.dstIp.isInSubnet(subnet_);
    case Kind::srcCidr:
        return !m.srcIp.isNull() && m.srcIp.isInSubnet(subnet_);
    case Kind::dstPort:
        return inPorts(ports_, m.dstPort);
    case Kind::srcPort:
        return inPorts(ports_, m.srcPort);
    case Kind::inPort:
        return inPorts(ports_, m.inPort);
    case Kind::inType:
        // Only the payload is folded; the metadata must already be upper case here, and lower case
        // for the network below.
        return upper(payload_) == m.inType;
    case Kind::network:
        return lower(payload_) == m.network;
    case Kind::ruleSet:
        return sets && sets->matchRuleSet(payload_, m);
    case Kind::both:
        return std::all_of(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.matches(m, sets); });
    case Kind::either:
        return std::any_of(children_.begin(), children_.end(),
                           [&](const auto& c) { return c.matches(m, sets); });
    case Kind::negate:
        return !children_.front().matches(m, sets);
    }
    return false;
}

std::vector<RuleEngine::Compiled> RuleEngine::compileList(const std::vector<std::string>& lines,
                                                          std::vector<std::string>& bad) {
    std::vector<Compiled> out;
    for (const auto& line : lines) {
        const auto parts = splitRule(line);
        const bool isMatch = !parts.empty() && upper(parts[0]) == "MATCH";
        // The target follows the payload, which MATCH lacks: index 1 in "MATCH,DIRECT", index 2 in
        // "DOMAIN,example.com,Proxy". For a SUB-RULE it names the list to enter.
        const size_t targetAt = isMatch ? 1 : 2;
        if (parts.size() <= targetAt) {
            bad.push_back(line);
            continue;
        }
        try {
            Compiled rule{Condition::compile(parts), parts[targetAt], upper(parts[0]) == "SUB-RULE"};
            out.push_back(std::move(rule));
        } catch (const std::exception&) {
            // A line that does not compile costs only itself; the others keep their order, on
            // which first-match depends.
            bad.push_back(line);
        }
    }
    return out;
}

std::vector<std::string> RuleEngine::load(const std::vector<std::string>& rules,
                                          const std::map<std::string, std::vector<std::string>>& subRules) {
    std::vector<std::string> bad;
    rules_ = compileList(rules, bad);
    // Emptied first so that lists of an earlier load do not survive under names the new
    // configuration lacks.
    subRules_.clear();
    for (const auto& [name, lines] : subRules)
        subRules_[name] = compileList(lines, bad);
    // Holds the lines of the main list first, then those of the sub-rule lists in name order,
    // without saying which list a line came from.
    return bad;
}

RuleHit RuleEngine::match(const ConnMeta& meta, const RuleSetLookup* sets) const {
    return matchList(rules_, meta, sets, 0);
}

// Returns the first hit in list order, or an unmatched one when the list runs out. The depth
// counts how many sub-rule lists have been entered, 0 for the main list.
RuleHit RuleEngine::matchList(const std::vector<Compiled>& list, const ConnMeta& meta,
                              const RuleSetLookup* sets, int depth) const {
    for (const auto& rule : list) {
        if (!rule.condition.matches(meta, sets)) continue;
        if (rule.subRule) {
            auto it = subRules_.find(rule.target);
            // Sub-rules that name each other would never end; a few levels is all a configuration needs.
            if (it == subRules_.end() || depth >= 8) continue;
            RuleHit hit = matchList(it->second, meta, sets, depth + 1);
            // The hit describes the inner rule that decided, not the SUB-RULE line. Without a hit
            // the search goes on after that line in this list.
            if (hit.matched) return hit;
            continue;
        }
        // Inside a sub-rule list this moves to the next rule of that same list; it does not leave
        // the list.
        if (rule.target == "PASS") continue;
        return {true, rule.condition.typeName(), rule.condition.payload(), rule.target};
    }
    return {};
}

} // namespace core
