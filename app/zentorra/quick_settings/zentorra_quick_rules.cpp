/*
 * Turns typed text into a single rule and supplies the choices and labels for entering it. The
 * text first goes through normalizeQuickRuleContent, which trims and lower-cases it and hands it
 * to the check for its type. The result and a target then go to makeQuickRule, which does not
 * check the content's form again but tests that the finished rule survives being written as a line
 * and parsed back. Unusable input gives an empty optional at either stage.
 */
#include "zentorra/quick_settings/zentorra_quick_rules.h"

#include "base/snowflake.h"
#include "l10n/app_localizations.h"
#include "models/error.h"

#include <QRegularExpression>

namespace qv {

namespace {

const QRegularExpression& quickDomainRe() {
    static const QRegularExpression re(
        QStringLiteral("^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\\.)+[a-z]{2,63}$"));
    return re;
}

const QRegularExpression& quickIpv4Re() {
    static const QRegularExpression re(QStringLiteral(
        "^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)\\.){3}(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)$"));
    return re;
}

// What lies before the first occurrence of sep (all of text when there is none).
QString quickCutAt(const QString& text, QChar sep) {
    const qsizetype at = text.indexOf(sep);
    return at < 0 ? text : text.left(at);
}

std::optional<QString> quickDomain(QString text) {
    const QString scheme = QStringLiteral("://");
    if (const qsizetype at = text.indexOf(scheme); at >= 0) {
        text = text.mid(at + scheme.size());
        if (const qsizetype next = text.indexOf(scheme); next >= 0) text.truncate(next);
    }
    for (QChar sep : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#'), QLatin1Char(':')})
        text = quickCutAt(text, sep);
    // "*.example.com" and ".example.com" both become "example.com".
    if (text.startsWith(QLatin1String("*."))) text.remove(0, 2);
    if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
    if (!quickDomainRe().match(text).hasMatch()) return std::nullopt;
    return text;
}

std::optional<QString> quickIpCidr(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() > 2 || !quickIpv4Re().match(parts[0]).hasMatch()) return std::nullopt;
    if (parts.size() == 1) return parts[0] + QStringLiteral("/32");
    bool ok = false;
    const int length = parts[1].toInt(&ok);
    if (!ok || length < 0 || length > 32) return std::nullopt;
    // The length is written anew from the number, so "/08" comes out as "/8".
    return parts[0] + QLatin1Char('/') + QString::number(length);
}

} // namespace

const QList<RuleAction>& quickRuleActions() {
    static const QList<RuleAction> actions{RuleAction::DOMAIN_SUFFIX, RuleAction::DOMAIN,
                                           RuleAction::DOMAIN_KEYWORD, RuleAction::IP_CIDR};
    return actions;
}

QString quickRuleActionLabel(const AppLocalizations& l10n, RuleAction action) {
    switch (action) {
    case RuleAction::DOMAIN_SUFFIX:
        return l10n.ztRuleTypeDomainSuffix();
    case RuleAction::DOMAIN:
        return l10n.ztRuleTypeDomain();
    case RuleAction::DOMAIN_KEYWORD:
        return l10n.ztRuleTypeKeyword();
    case RuleAction::IP_CIDR:
        return l10n.ztRuleTypeIpCidr();
    default:
        return ruleActionWord(action);
    }
}

QString quickRuleHint(const AppLocalizations& l10n, RuleAction action) {
    switch (action) {
    case RuleAction::DOMAIN_KEYWORD:
        return l10n.ztRuleHintKeyword();
    case RuleAction::IP_CIDR:
        return l10n.ztRuleHintIp();
    default:
        return l10n.ztRuleHintDomain();
    }
}

std::optional<QString> normalizeQuickRuleContent(RuleAction action, const QString& text) {
    // Lower-casing comes before the checks because the domain pattern accepts only small letters.
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t.contains(QLatin1Char(','))) return std::nullopt;
    switch (action) {
    case RuleAction::DOMAIN:
    case RuleAction::DOMAIN_SUFFIX:
        return quickDomain(t);
    case RuleAction::DOMAIN_KEYWORD: {
        static const QRegularExpression blank(QStringLiteral("\\s"));
        // The ends are already trimmed, so this refuses blanks inside the keyword.
        if (t.size() < 2 || t.size() > 64 || t.contains(blank)) return std::nullopt;
        return t;
    }
    case RuleAction::IP_CIDR:
        return quickIpCidr(t);
    default:
        return std::nullopt;
    }
}

QStringList quickRuleTargets(const QList<Group>& groups) {
    QStringList targets{QStringLiteral("DIRECT")};
    for (const Group& g : groups)
        if (!g.hidden.value_or(false) && g.name != QLatin1String("GLOBAL")) targets << g.name;
    targets << QStringLiteral("REJECT");
    return targets;
}

QString quickRuleTargetLabel(const AppLocalizations& l10n, const QString& target) {
    if (target == QLatin1String("DIRECT")) return l10n.ztRuleTargetDirect();
    if (target == QLatin1String("REJECT")) return l10n.ztRuleTargetReject();
    return target;
}

std::optional<Rule> makeQuickRule(RuleAction action, const QString& content, const QString& target) {
    Rule rule;
    rule.id = snowflake().next<RuleIdTag>();
    rule.ruleAction = action;
    rule.content = content;
    rule.ruleTarget = target;
    rule.noResolve = action == RuleAction::IP_CIDR;
    rule.src = false;
    // The core reads the rule from its line: a line that reads back as another rule is never stored.
    try {
        // The same id is passed in, so the comparison concerns only what the line itself carries.
        // A changed field and a parse error both give no rule.
        const Rule back = Rule::parse(rule.rawValue(), rule.id);
        if (back.ruleAction != rule.ruleAction || back.content != rule.content ||
            back.ruleTarget != rule.ruleTarget || back.noResolve != rule.noResolve || back.src)
            return std::nullopt;
    } catch (const AppError&) {
        return std::nullopt;
    }
    return rule;
}

} // namespace qv
