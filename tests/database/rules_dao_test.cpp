// Rule lists and their links over a real file.

#include "database/daos_rules.h"
#include "db_fixture.h"

using namespace qv;
using namespace qv::db;
using qvtest::makeRule;

namespace {

// Tests how rules are kept in lists. A rule is one row in rules, and each list that holds it has a
// link in profile_rule_mapping with its own order key. Tests write through the put methods or a
// batch, read the lists with contents() and orders(), and use plain SQL to find rows the lists
// would not show. Much of it concerns when a rule row must stay because another list still links
// to it, and when it must go.
class RulesDaoTest : public qvtest::DbTest {
protected:
    RulesDao& dao() { return db->rulesDao(); }
    // Runs the query once and keeps its order, so a comparison checks both which rules are listed
    // and how they are sorted.
    QStringList contents(const Selectable<QList<Rule>>& query) {
        QStringList out;
        for (const Rule& r : await(query.get()))
            out.append(r.content.value_or(QStringLiteral("-")));
        return out;
    }
    QStringList orders(const Selectable<QList<Rule>>& query) {
        QStringList out;
        for (const Rule& r : await(query.get()))
            out.append(r.order.value_or(QStringLiteral("-")));
        return out;
    }
    const ProfileId p7{7};
};

} // namespace

TEST_F(RulesDaoTest, OneRuleInTwoListsHasTwoLinksThatMoveApart) {
    const Rule r = makeRule(42, QStringLiteral("a.com"), QStringLiteral("DIRECT"), QStringLiteral("a0"));
    await(dao()._put(r));
    // The second put finds the rule row in place and adds a link, which is why the checks below
    // see two links but one rule.
    EXPECT_GT(await(dao().putProfileCustomRule(p7, r)), 0);
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profile_rule_mapping ORDER BY id"),
              (QList<QStringList>{{"42", "a0"}, {"7_42_custom", "a0"}}));
    EXPECT_EQ(cell("SELECT count(*) FROM rules"), "1");

    // The result is the number of links changed. It must be 1, as the global link of the same rule
    // has to keep a0.
    EXPECT_EQ(await(dao().orderProfileCustomRule(p7, QStringLiteral("b0"), RuleId(42))), 1);
    EXPECT_EQ(orders(dao()._query()), QStringList{"a0"});
    EXPECT_EQ(orders(dao().queryProfileCustomRules(p7)), QStringList{"b0"});
    EXPECT_EQ(await(dao().orderGlobalRule(QStringLiteral("Zz"), RuleId(42))), 1);
    EXPECT_EQ(orders(dao()._query()), QStringList{"Zz"});
    EXPECT_EQ(orders(dao().queryProfileCustomRules(p7)), QStringList{"b0"});
}

TEST_F(RulesDaoTest, AddedRulesAreGlobalThenAddedInTheOrderTheListsShow) {
    await(dao()._put(makeRule(1, QStringLiteral("g0"), QStringLiteral("DIRECT"), QStringLiteral("a0"))));
    await(dao()._put(makeRule(2, QStringLiteral("g1"), QStringLiteral("DIRECT"), QStringLiteral("a1"))));
    await(dao()._put(
        makeRule(5, QStringLiteral("g-disabled"), QStringLiteral("DIRECT"), QStringLiteral("a2"))));
    await(dao().putProfileAddedRule(p7, makeRule(11, QStringLiteral("p1"), QStringLiteral("DIRECT"), "a1")));
    // Put after p1 but with the smaller key, so p0 coming first below shows sorting by key and not
    // by time of insertion.
    await(dao().putProfileAddedRule(p7, makeRule(10, QStringLiteral("p0"), QStringLiteral("DIRECT"), "a0")));
    await(dao().putProfileCustomRule(p7, makeRule(20, QStringLiteral("custom"))));
    await(dao().putProfileAddedRule(ProfileId(8), makeRule(30, QStringLiteral("other-profile"))));
    await(dao().putDisabledLink(p7, RuleId(5)));

    // Global rules come first as a group: p0 has a0, which is below the a1 of g1, and still
    // follows it. The disabled rule and the custom one are left out.
    EXPECT_EQ(contents(dao().queryAddedRules(p7)), (QStringList{"g0", "g1", "p0", "p1"}));
    // Disabling belongs to one profile, so g-disabled is still listed for profile 8.
    EXPECT_EQ(contents(dao().queryAddedRules(ProfileId(8))),
              (QStringList{"g0", "g1", "g-disabled", "other-profile"}));
    EXPECT_EQ(contents(dao().queryProfileDisabledRules(p7)), QStringList{"g-disabled"});

    EXPECT_EQ(await(dao().profileCustomRulesCount(p7).get()), 1);
    EXPECT_EQ(await(dao().profileCustomRulesCount(ProfileId(8)).get()), 0);

    EXPECT_TRUE(await(dao().delDisabledLink(p7, RuleId(5))));
    // The link is gone after the first call, so the second reports that nothing was removed.
    EXPECT_FALSE(await(dao().delDisabledLink(p7, RuleId(5))));
    EXPECT_EQ(contents(dao().queryAddedRules(p7)), (QStringList{"g0", "g1", "g-disabled", "p0", "p1"}));
}

TEST_F(RulesDaoTest, TakingARuleOutOfOneListKeepsItInTheOthers) {
    const Rule shared =
        makeRule(42, QStringLiteral("shared.com"), QStringLiteral("DIRECT"), QStringLiteral("a0"));
    await(dao()._put(shared));
    await(dao().putProfileCustomRule(p7, shared));
    await(dao().putProfileCustomRule(p7, makeRule(43, QStringLiteral("only-custom.com"))));
    // A disabling link from another profile, which matters at the end: it must not keep the rule
    // alive once the global link is gone.
    await(dao().putDisabledLink(ProfileId(8), RuleId(42)));

    // Removes the two custom links of profile 7. Rule 42 still has its global link, while rule 43
    // has none left and loses its row.
    await(dao()._delAll({RuleId(42), RuleId(43)}, p7, RuleScene::custom));
    EXPECT_EQ(contents(dao()._query()), QStringList{"shared.com"});
    EXPECT_TRUE(contents(dao().queryProfileCustomRules(p7)).isEmpty());
    EXPECT_EQ(rows("SELECT id FROM rules"), QList<QStringList>{{"42"}});

    // Out of the global list it goes with the links that disabled it, and then nothing holds the row.
    await(dao()._delAll({RuleId(42)}));
    EXPECT_EQ(cell("SELECT count(*) FROM profile_rule_mapping"), "0");
    EXPECT_EQ(cell("SELECT count(*) FROM rules"), "0");
}

TEST_F(RulesDaoTest, CustomRulesAreReplacedInOneBatch) {
    await(dao()._put(makeRule(1, QStringLiteral("global"), QStringLiteral("DIRECT"), QStringLiteral("a0"))));
    // Rule 1 is now in both lists, so replacing the custom ones must take its link but leave its
    // row.
    await(dao().putProfileCustomRule(p7, makeRule(1, QStringLiteral("global"))));
    await(dao().putProfileCustomRule(p7, makeRule(2, QStringLiteral("old-custom"))));

    Batch b;
    // The rules carry no keys; they get a0 and a1 from their position in the list.
    dao()._setWithBatch(b, {makeRule(3, QStringLiteral("new0")), makeRule(4, QStringLiteral("new1"))}, p7);
    await(db->run(std::move(b)));
    EXPECT_EQ(contents(dao().queryProfileCustomRules(p7)), (QStringList{"new0", "new1"}));
    EXPECT_EQ(orders(dao().queryProfileCustomRules(p7)), (QStringList{"a0", "a1"}));
    // Rule 2 was linked by the replaced list alone and is gone, while rule 1 is held by the global
    // list.
    EXPECT_EQ(rows("SELECT id FROM rules ORDER BY id"), (QList<QStringList>{{"1"}, {"3"}, {"4"}}));

    Batch empty;
    // An empty list is a valid replacement that clears the custom rules.
    dao()._setWithBatch(empty, {}, p7);
    await(db->run(std::move(empty)));
    EXPECT_EQ(cell("SELECT count(*) FROM profile_rule_mapping WHERE scene = 'custom'"), "0");
    EXPECT_EQ(rows("SELECT id FROM rules"), QList<QStringList>{{"1"}});
}

TEST_F(RulesDaoTest, RestoreRenumbersLinksInTheGivenOrder) {
    // Not part of the restored data, so neither this rule nor its link may be left afterwards.
    await(dao()._put(makeRule(99, QStringLiteral("stale"))));
    // The keys z9, none and a0 are not kept. One sequence runs through the whole list across
    // profiles and scenes, giving a0, a1, a2 by position.
    const QList<ProfileRuleLink> links{{p7, RuleId(1), RuleScene::custom, QStringLiteral("z9")},
                                       {std::nullopt, RuleId(2), std::nullopt, std::nullopt},
                                       {p7, RuleId(3), RuleScene::added, QStringLiteral("a0")}};
    Batch b;
    dao().restoreWithBatch(b, {makeRule(1, "c"), makeRule(2, "g"), makeRule(3, "a")}, links);
    await(db->run(std::move(b)));
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profile_rule_mapping ORDER BY \"order\""),
              (QList<QStringList>{{"7_1_custom", "a0"}, {"2", "a1"}, {"7_3_added", "a2"}}));
    EXPECT_EQ(rows("SELECT id FROM rules ORDER BY id"), (QList<QStringList>{{"1"}, {"2"}, {"3"}}));
}

TEST_F(RulesDaoTest, ResetGivesTheGreatestOldKeyTheSmallestNewOne) {
    await(dao()._put(makeRule(1, "g-small", "DIRECT", "a0")));
    await(dao()._put(makeRule(2, "g-big", "DIRECT", "a5")));
    await(dao().putProfileAddedRule(p7, makeRule(3, "added", "DIRECT", "a1")));
    await(dao().resetOrders());
    // Within the global list the order is reversed: a5 becomes a0 and a0 becomes a1. The added
    // rule follows with a2, although its old a1 lay between the two, so lists are numbered one
    // after another.
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profile_rule_mapping ORDER BY \"order\""),
              (QList<QStringList>{{"2", "a0"}, {"1", "a1"}, {"7_3_added", "a2"}}));
}

TEST_F(RulesDaoTest, RenamingATargetTouchesOnlyTheProfilesCustomRules) {
    await(dao().putProfileCustomRule(p7, makeRule(1, "x", "Proxy")));
    // Contains the old name but is not equal to it, so it must stay as it is.
    await(dao().putProfileCustomRule(p7, makeRule(2, "y", "Proxy 2")));
    await(dao().putProfileCustomRule(ProfileId(8), makeRule(3, "z", "Proxy")));
    await(dao().putProfileAddedRule(p7, makeRule(4, "w", "Proxy")));
    await(dao()._put(makeRule(5, "v", "Proxy")));
    // The new name comes before the old one. Of the four rules that target "Proxy", only rule 1 is
    // a custom rule of profile 7, hence the count of 1.
    EXPECT_EQ(await(dao().renameCustomRuleTarget(p7, QStringLiteral("Auto"), QStringLiteral("Proxy"))), 1);
    EXPECT_EQ(rows("SELECT id, rule_target FROM rules ORDER BY id"),
              (QList<QStringList>{
                  {"1", "Auto"}, {"2", "Proxy 2"}, {"3", "Proxy"}, {"4", "Proxy"}, {"5", "Proxy"}}));
}
