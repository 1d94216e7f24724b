#pragma once

// Override rules in the core's rule line syntax, the rule type vocabulary and the reading of group type
// words.

#include "enum/enum.h"
#include "models/json_fwd.h"
#include "models/record.h"
#include "models/record_ids.h"

#include <functional>
#include <optional>

namespace qv {

struct Rule {
    static constexpr std::string_view kTypeName = "Rule";
    RuleId id{-1}; // -1: held by an editor, not stored yet
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content;      // the condition (every type but RULE-SET)
    std::optional<QString> ruleTarget;   // the target (every type but SUB-RULE)
    std::optional<QString> ruleProvider; // RULE-SET's provider
    std::optional<QString> subRule;      // SUB-RULE's sub-rule set
    bool noResolve = false;
    bool src = false;
    std::optional<QString> order;
    // The type word as the line had it, when it is none of RuleAction's: the core knows more types than
    // the client lists, and such a rule of a profile is kept and written back as it came (ruleAction is
    // then only the default).
    std::optional<QString> otherType;
    bool operator==(const Rule&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("id", &Rule::id),
                          field("ruleAction", &Rule::ruleAction),
                          field("content", &Rule::content),
                          field("ruleTarget", &Rule::ruleTarget),
                          field("ruleProvider", &Rule::ruleProvider),
                          field("subRule", &Rule::subRule),
                          field("noResolve", &Rule::noResolve),
                          field("src", &Rule::src),
                          field("order", &Rule::order),
                          field("otherType", &Rule::otherType)};
    }

    // Reads a rule line; the id is `id` or a fresh one. Commas inside parentheses (the conditions of AND, OR,
    // NOT and SUB-RULE) do not split, and the pieces between the condition and the target stay in the
    // condition, so such lines print back unchanged; empty pieces are empty slots. The type word is read in
    // any letter case; a word of no listed type is kept in otherType, its line read as a condition and a
    // target like the logical types' (flags included; with two parts, a target alone, printed as it came).
    // Throws FormatError for a line that is no rule: an
    // empty or blank line, a first part that is no type word, or fewer than two parts.
    static Rule parse(const QString& line, std::optional<RuleId> id = std::nullopt);
    // The blank rule the custom rules editor starts from.
    static Rule init();

    // The rule line: the type word, the condition (or provider), the target (or sub-rule set), and for the
    // types that take them the flags "src" and "no-resolve" (an unlisted type: the flags it was read with).
    // An absent slot is left out.
    QString rawValue() const;
    // This rule when it has an order key, else the rule with a key that sorts before `key`.
    Rule autoOrder(const std::optional<QString>& key) const;

    Json toJson() const;
};

// The word of a rule type in a rule line ("DOMAIN-SUFFIX").
QString ruleActionWord(RuleAction action);
// Whether the type takes the flags "src" and "no-resolve".
bool hasParams(RuleAction action);
// The message key of the type's description ("ruleActionMatchDesc").
QString ruleActionDescKey(RuleAction action);
// The localised description, through a message lookup by key.
QString getDesc(RuleAction action, const std::function<QString(const QString& key)>& lookup);
// The types the editor for added rules offers: every type but RULE-SET, SUB-RULE and MATCH.
QList<RuleAction> addedRuleActions();

// "DIRECT", "REJECT".
OrderedSet<QString> baseTargets();

// Reads a group type word in any letter case ("url-test", "URLTest", "select", "Selector", ...); throws
// FormatError on any other word.
GroupType parseGroupType(const QString& text);
// URLTest and Fallback: the core picks their member itself.
bool isComputedSelected(GroupType type);
// "Selector", "URLTest", "Fallback", "LoadBalance", "Relay": the type names under which the core reports
// groups.
const QStringList& groupTypeValueList();

} // namespace qv
