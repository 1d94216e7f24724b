#pragma once

// Rule matching for connections through the mixed port: which policy a connection goes to, and which rule
// sent it there. Rules that need data the core does not carry (geo databases, process lookup, users) never
// match; IP rules match only destinations given as addresses (the core does not resolve names to route).

#include <QHostAddress>
#include <QRegularExpression>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core {

struct ConnMeta {
    std::string network = "tcp";
    std::string host; // the destination's domain name; empty when it was given as an address
    QHostAddress dstIp;
    quint16 dstPort = 0;
    QHostAddress srcIp;
    quint16 srcPort = 0;
    quint16 inPort = 0;
    std::string inType; // "HTTP", "HTTPS" or "SOCKS5"
};

class RuleSetLookup {
public:
    virtual ~RuleSetLookup() = default;
    virtual bool matchRuleSet(const std::string& name, const ConnMeta& meta) const = 0;
};

// Domains of a "domain" rule set: "example.com" exactly, "+.example.com" with its subdomains,
// ".example.com" only its subdomains, "*.example.com" one level below.
class DomainSet {
public:
    void add(const std::string& entry);
    bool contains(const std::string& host) const;
    size_t size() const { return count_; }

private:
    std::set<std::string> exact_, withSubdomains_, subdomainsOnly_, oneLevel_;
    size_t count_ = 0;
};

class CidrSet {
public:
    bool add(const std::string& entry); // false when the entry is no subnet
    bool contains(const QHostAddress& address) const;
    size_t size() const { return subnets_.size(); }

private:
    std::vector<std::pair<QHostAddress, int>> subnets_;
};

// One compiled rule condition (a rule line without its target).
class Condition {
public:
    // Compiles type and payload (parts[0], parts[1]); throws std::runtime_error on a malformed payload
    // (NumberError for a port that does not read, PortError for one outside 0-65535).
    static Condition compile(const std::vector<std::string>& parts);

    bool matches(const ConnMeta& meta, const RuleSetLookup* sets) const;
    const std::string& typeName() const { return typeName_; }
    const std::string& payload() const { return payload_; }

private:
    enum class Kind {
        never,
        domain,
        suffix,
        keyword,
        regex,
        dstCidr,
        srcCidr,
        dstPort,
        srcPort,
        inPort,
        inType,
        network,
        ruleSet,
        both,
        either,
        negate,
        always
    };
    Kind kind_ = Kind::never;
    std::string typeName_;
    std::string payload_;
    std::shared_ptr<QRegularExpression> regex_;
    std::pair<QHostAddress, int> subnet_;
    std::vector<std::pair<int, int>> ports_;
    std::vector<Condition> children_;
};

struct RuleHit {
    bool matched = false;
    std::string type; // "DomainSuffix", "Match", ...
    std::string payload;
    std::string target; // a policy name
};

class RuleEngine {
public:
    // Compiles the checked rule lines (see parseProfile); lines that still fail to compile are skipped and
    // named in the returned list.
    std::vector<std::string> load(const std::vector<std::string>& rules,
                                  const std::map<std::string, std::vector<std::string>>& subRules);
    // The first rule whose condition holds, through sub-rules; PASS goes on to the next rule.
    RuleHit match(const ConnMeta& meta, const RuleSetLookup* sets) const;
    size_t size() const { return rules_.size(); }

private:
    struct Compiled {
        Condition condition;
        std::string target;
        bool subRule = false;
    };
    RuleHit matchList(const std::vector<Compiled>& list, const ConnMeta& meta, const RuleSetLookup* sets,
                      int depth) const;
    static std::vector<Compiled> compileList(const std::vector<std::string>& lines,
                                             std::vector<std::string>& bad);

    std::vector<Compiled> rules_;
    std::map<std::string, std::vector<Compiled>> subRules_;
};

} // namespace core
