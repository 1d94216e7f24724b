// Rule lines as profiles, archives and the rule editors hand them over: Rule::parse fails only with
// FormatError, and what it reads (a type the list does not hold included) prints back to a line that reads
// as the same rule.

#include "fuzz_target.h"

// First: the record headers need the whole JSON type (the build's precompiled header has it).
#include <nlohmann/json.hpp>

#include "models/rule.h"

namespace {

QString lineText(const qv::Rule& r) {
    return r.rawValue();
}

} // namespace

QV_FUZZ_TARGET(rule_line, 57000,
               {"DOMAIN",
                "DOMAIN-SUFFIX",
                "domain-keyword",
                "IP-CIDR",
                "GEOIP",
                "RULE-SET",
                "SUB-RULE",
                "AND",
                "OR",
                "NOT",
                "MATCH",
                "DIRECT",
                "REJECT",
                "src",
                "no-resolve",
                "((",
                "))",
                ",",
                ",,",
                " , ",
                "(",
                ")",
                "\xEF\xBC\x8C",
                "\xC2\xA0",
                "\xE2\x80\x83"}) {
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)qv::parseGroupType(line);
    } catch (const qv::FormatError&) {
    }
    qv::Rule r;
    try {
        r = qv::Rule::parse(line, qv::RuleId(7));
    } catch (const qv::FormatError&) {
        return 0;
    }
    qvfuzz::check(r.id == qv::RuleId(7), "the id given is the rule's");
    const QString printed = lineText(r);
    // Every rule of a listed type read has its condition: one without (an empty line read as a rule) would
    // gain the target as its condition on reading back.
    qvfuzz::check(r.content || r.ruleProvider || r.otherType, "a rule was read without a condition");
    qvfuzz::check(!line.trimmed().isEmpty(), "an empty line was read as a rule");
    qv::Rule back;
    try {
        back = qv::Rule::parse(printed, qv::RuleId(7));
    } catch (const qv::FormatError& e) {
        qvfuzz::fail("the printed line does not read: " + printed.toStdString() + ": " + e.what());
    }
    const auto same = [&](const auto& a, const auto& b, const char* what) {
        if (a != b)
            qvfuzz::fail(std::string(what) + " differs after print and read: " + printed.toStdString() +
                         " reads back as " + lineText(back).toStdString());
    };
    same(back.ruleAction, r.ruleAction, "the type");
    same(back.otherType, r.otherType, "the unlisted type");
    same(back.content, r.content, "the condition");
    same(back.ruleProvider, r.ruleProvider, "the provider");
    same(back.ruleTarget, r.ruleTarget, "the target");
    same(back.subRule, r.subRule, "the sub-rule");
    if (r.otherType || qv::hasParams(r.ruleAction)) {
        same(back.src, r.src, "src");
        same(back.noResolve, r.noResolve, "no-resolve");
    }
    same(lineText(back), printed, "the printed line");
    return 0;
}
