#pragma once

// Access to the rules and the links that place them in lists: the global list, and per profile the added,
// custom and disabled lists. A link's id is its key (profile, rule, scene), so a rule stands at most once in
// each list; its order key places it there.

#include "database/database.h"

namespace qv::db {

class RulesDao {
public:
    explicit RulesDao(Database& db) : db_(db) {}

    // The rules of one list, by their link's order key (nulls first). Without a profile: the global list.
    Selectable<QList<Rule>> _query(std::optional<ProfileId> profileId = std::nullopt,
                                   std::optional<RuleScene> scene = std::nullopt);
    Selectable<QList<Rule>> queryProfileAddedRules(ProfileId profileId);
    Selectable<QList<Rule>> queryProfileCustomRules(ProfileId profileId);
    Selectable<QList<Rule>> queryProfileDisabledRules(ProfileId profileId);
    // The global rules not disabled for the profile, then the profile's added rules not disabled for it,
    // each group in its list order (the order the lists show).
    Selectable<QList<Rule>> queryAddedRules(ProfileId profileId);
    Selectable<qint64> profileCustomRulesCount(ProfileId profileId);

    // Inserts or updates the rule and its link in the list, in one transaction; returns the link's row
    // number.
    QCoro::Task<qint64> _put(Rule rule, std::optional<ProfileId> profileId = std::nullopt,
                             std::optional<RuleScene> scene = std::nullopt);
    QCoro::Task<qint64> putProfileAddedRule(ProfileId profileId, Rule rule);
    QCoro::Task<qint64> putProfileCustomRule(ProfileId profileId, Rule rule);

    // Gives the rule's link in the list a new order key; returns the number of links changed.
    QCoro::Task<int> _order(QString order, RuleId ruleId, std::optional<ProfileId> profileId = std::nullopt,
                            std::optional<RuleScene> scene = std::nullopt);
    QCoro::Task<int> orderGlobalRule(QString order, RuleId ruleId);
    QCoro::Task<int> orderProfileAddedRule(ProfileId profileId, QString order, RuleId ruleId);
    QCoro::Task<int> orderProfileCustomRule(ProfileId profileId, QString order, RuleId ruleId);

    // Takes the rules out of one list, in one batch: their links in that list go (for the global list also
    // the links that disable them for a profile), and a rule row goes only when no link to it is left, so a
    // rule that another list also holds stays there.
    QCoro::Task<void> _delAll(QList<RuleId> ruleIds, std::optional<ProfileId> profileId = std::nullopt,
                              std::optional<RuleScene> scene = std::nullopt);

    QCoro::Task<qint64> putDisabledLink(ProfileId profileId, RuleId ruleId);
    // True when a link row was deleted.
    QCoro::Task<bool> delDisabledLink(ProfileId profileId, RuleId ruleId);

    // Replaces the profile's custom rules: rules written, the profile's custom links replaced by fresh ones
    // in list order ("a0", "a1", ...), and the rules that left the list deleted when no link is left to them.
    void _setWithBatch(Batch& batch, QList<Rule> rules, ProfileId profileId);
    // Makes the rules and links exactly the given ones; the links are renumbered in the given order.
    void restoreWithBatch(Batch& batch, QList<Rule> rules, QList<ProfileRuleLink> links);
    // Gives every link a fresh key: by scene, then old key descending, then id descending.
    QCoro::Task<void> resetOrders();

    // Renames a target in the profile's custom rules; returns how many rules changed.
    QCoro::Task<int> renameCustomRuleTarget(ProfileId profileId, QString newName, QString oldName);
    void renameCustomRuleTargetWithBatch(Batch& batch, ProfileId profileId, QString newName, QString oldName);

private:
    Database& db_;
};

} // namespace qv::db
