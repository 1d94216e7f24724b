#pragma once

// The quick rules of the connection settings: a plain website, keyword or IPv4 range typed by the user
// becomes one global rule. What is typed is checked and normalised here before it reaches the rule reader;
// a text that cannot be made into the type's content gives nothing.

#include "enum/enum.h"
#include "models/core_payloads.h"
#include "models/rule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class AppLocalizations;

// The four types the add dialog offers, in its order (domain and subdomains first, the default).
const QList<RuleAction>& quickRuleActions();
// The label of a rule type in the quick settings; any type but the four reads as its rule-line word.
QString quickRuleActionLabel(const AppLocalizations& l10n, RuleAction action);
// The example shown in the content field for one of the four types.
QString quickRuleHint(const AppLocalizations& l10n, RuleAction action);

// The rule content for what was typed, or nothing when it is not acceptable for the type.
std::optional<QString> normalizeQuickRuleContent(RuleAction action, const QString& text);

// The targets the dialog offers: DIRECT, the core's groups that are shown and not GLOBAL (in its order),
// REJECT.
QStringList quickRuleTargets(const QList<Group>& groups);
// How a target is shown: DIRECT and REJECT by their labels, a group by its name.
QString quickRuleTargetLabel(const AppLocalizations& l10n, const QString& target);

// The global rule for a normalised content and a target, with a fresh id and no ordering key; none when its
// rule line would not read back as this same rule (a target whose name the line cannot carry).
std::optional<Rule> makeQuickRule(RuleAction action, const QString& content, const QString& target);

} // namespace qv
