// Row records, insert records and their conversions, through a real file.

#include "database/daos.h"
#include "database/daos_rules.h"
#include "db_fixture.h"

using namespace qv;
using namespace qv::db;
using qvtest::makeGroup;
using qvtest::makeProfile;
using qvtest::makeRule;

namespace {

// Checks the conversions between value types and table rows. A record goes through toCompanion()
// and put() into the file, its columns are compared as text, and a query of the access objects
// reads it back. The RowsTest cases do this for profiles, rules, links and proxy groups, and also
// cover undecodable columns and incomplete inserts. The RowRecords tests at the end use no
// database: they hold the bulk encoders to the output of the insert records and fix the text
// forms.
class RowsTest : public qvtest::DbTest {};

} // namespace

TEST_F(RowsTest, ProfileColumnsAreEncodedAndReadBack) {
    Profile p = makeProfile(7, QStringLiteral("Home"), 3);
    p.autoUpdateDuration = std::chrono::milliseconds(1500);
    // The last six digits are a fraction of a second. The column keeps whole seconds, so
    // 1'700'000'000'123'456 is stored as 1700000000.
    p.lastUpdateDate = DateTime::fromMicros(1'700'000'000'123'456LL);
    p.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    p.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
    p.unfoldSet.insert(QStringLiteral("Proxy"));
    p.scriptId = ScriptId(9);
    p.overwriteType = OverwriteType::script;
    Profile bare = makeProfile(8, QStringLiteral("Bare"));
    // 999 microseconds are less than one millisecond, the unit of the column, so 0 is stored and
    // read back.
    bare.autoUpdateDuration = std::chrono::microseconds(999);
    await(db->put(toCompanion(p)));
    await(db->put(toCompanion(bare)));

    // Row 7 shows each field filled. Row 8 shows the empty forms: a missing subscription or date
    // becomes NULL, while an empty map and an empty set become {} and [].
    EXPECT_EQ(rows("SELECT auto_update_duration_millis, subscription_info, selected_map, unfold_set, "
                   "last_update_date, overwrite_type, auto_update FROM profiles ORDER BY id"),
              (QList<QStringList>{{"1500", R"({"upload":1,"download":2,"total":3,"expire":4})",
                                   R"({"Proxy":"HK"})", R"(["Proxy"])", "1700000000", "script", "1"},
                                  {"0", "NULL", "{}", "[]", "NULL", "standard", "1"}}));

    const QList<Profile> back = await(db->profilesDao().query().get());
    ASSERT_EQ(back.size(), 2);
    // Everything but the date must come back unchanged, so the expected profile is a copy with
    // that one field replaced.
    Profile expected = p;
    expected.lastUpdateDate = DateTime::fromMicros(1'700'000'000'000'000LL); // seconds, local
    EXPECT_EQ(back[0], expected);                                            // ordered 3 before none
    EXPECT_EQ(back[1].autoUpdateDuration, Duration(0));
    EXPECT_FALSE(back[1].subscriptionInfo);

    // A profile written without its current group clears the stored one; without a position it keeps its own.
    p.currentGroupName = QStringLiteral("Proxy");
    await(db->put(toCompanion(p)));
    p.currentGroupName.reset();
    // The put before this one stored "Proxy". This one must write NULL for the missing name
    // instead of leaving the column alone.
    await(db->put(toCompanion(p)));
    EXPECT_EQ(rows("SELECT current_group_name, \"order\" FROM profiles WHERE id = 7"),
              (QList<QStringList>{{"NULL", "3"}}));
    // An explicit position wins over the 3 the profile carries, and 0 counts as a position, not as
    // none.
    EXPECT_EQ(toCompanion(p, 0).order.value, std::optional<qint64>(0));
}

TEST_F(RowsTest, StoredRuleTypesReadLeniently) {
    // One row is enough: the loop rewrites its type by SQL, which gets words into the column that
    // a put would not write.
    await(db->rulesDao()._put(makeRule(1, QStringLiteral("a.com"))));
    // The hyphen and underscore spellings of a listed type read alike, while an empty or unknown
    // word falls back to DOMAIN instead of failing the query.
    const struct {
        const char* stored;
        RuleAction read;
    } cases[] = {{"DOMAIN-SUFFIX", RuleAction::DOMAIN_SUFFIX},
                 {"IP_CIDR6", RuleAction::IP_CIDR6},
                 {"SUB-RULE", RuleAction::SUB_RULE},
                 {"", RuleAction::DOMAIN},
                 {"no-such-type", RuleAction::DOMAIN}};
    for (const auto& c : cases) {
        exec(std::string("UPDATE rules SET rule_action = '") + c.stored + "'");
        const QList<Rule> rules = await(db->rulesDao()._query().get());
        ASSERT_EQ(rules.size(), 1);
        EXPECT_EQ(rules[0].ruleAction, c.read) << c.stored;
    }
    // Reading does not repair the row: the word from the last case is still there after it was
    // read as DOMAIN.
    EXPECT_EQ(cell("SELECT rule_action FROM rules"), "no-such-type");
    await(db->rulesDao()._put(makeRule(1, QStringLiteral("a.com"))));
    EXPECT_EQ(cell("SELECT rule_action FROM rules"), "DOMAIN_SUFFIX"); // written by value name
}

// A rule of a type the client does not list keeps its word, also when that word is a listed type's name
// ("DOMAIN_SUFFIX" is no word of the core's, and "RULE_SET" keeps its condition where the line had it),
// through a single write and through a batch.
TEST_F(RowsTest, RulesReadBackAsTheyWereStored) {
    // The position in this list sets the rule id, counted from 1, and both the helper and the last
    // two checks rely on that.
    const QStringList lines = {
        "DOMAIN_SUFFIX,example.com,DIRECT", "RULE_SET,ads,REJECT",     "IP_CIDR,10.0.0.0/8,DIRECT,no-resolve",
        "DOMAIN-WILDCARD,*.a.com,DIRECT",   "RULE-SET,ads,REJECT,src", "DOMAIN-SUFFIX,example.com,DIRECT"};
    QList<Rule> rules;
    for (const QString& line : lines)
        rules.append(Rule::parse(line, RuleId(rules.size() + 1)));
    // Returns nothing, so the fatal size check is allowed here. It leaves only the helper, not the
    // test.
    const auto readBack = [&](Selectable<QList<Rule>> query) {
        const QList<Rule> back = await(query.get());
        ASSERT_EQ(back.size(), rules.size());
        for (const Rule& r : back) {
            // Finds the source by id and not by position, so the check does not depend on the
            // order the query gives: id 1 is index 0.
            const Rule& stored = rules[qsizetype(r.id.value() - 1)];
            EXPECT_EQ(r.ruleAction, stored.ruleAction) << lines[qsizetype(r.id.value() - 1)].toStdString();
            EXPECT_EQ(r.otherType, stored.otherType);
            // The strictest of the three checks: the whole line has to come back, with its
            // original spelling and trailing options such as no-resolve or src.
            EXPECT_EQ(r.rawValue(), lines[qsizetype(r.id.value() - 1)]);
        }
    };
    for (const Rule& r : rules)
        await(db->rulesDao()._put(r));
    readBack(db->rulesDao()._query());
    // Both tables are emptied, so the second readBack can see nothing but what the batch wrote.
    exec("DELETE FROM profile_rule_mapping");
    exec("DELETE FROM rules");
    Batch b;
    // Fills the batch without running it. The profile it belongs to is stored on the next line,
    // before run() executes the statements.
    db->rulesDao()._setWithBatch(b, rules, ProfileId(1));
    await(db->put(toCompanion(makeProfile(1, "p"))));
    await(db->run(std::move(b)));
    // The batch links its rules to profile 1 as custom rules, so they are read through that query
    // and not the global one.
    readBack(db->rulesDao().queryProfileCustomRules(ProfileId(1)));
    // Listed types are stored by name, unlisted words as they stand.
    EXPECT_EQ(cell("SELECT rule_action FROM rules WHERE id = 6"), "DOMAIN_SUFFIX");
    // Id 4 is the fourth line, DOMAIN-WILDCARD, and id 6 the sixth, DOMAIN-SUFFIX.
    EXPECT_EQ(cell("SELECT rule_action FROM rules WHERE id = 4"), "DOMAIN-WILDCARD");
}

TEST_F(RowsTest, LinkKeysFollowProfileRuleAndScene) {
    // Missing parts are left out of the key along with their separators, so a global link is keyed
    // by the rule id alone.
    EXPECT_EQ(toCompanion(ProfileRuleLink{std::nullopt, RuleId(5), std::nullopt, std::nullopt}).id.value,
              "5");
    EXPECT_EQ(
        toCompanion(ProfileRuleLink{ProfileId(9), RuleId(5), RuleScene::disabled, std::nullopt}).id.value,
        "9_5_disabled");
    await(db->rulesDao()._put(
        makeRule(5, QStringLiteral("a.com"), QStringLiteral("DIRECT"), QStringLiteral("a0"))));
    await(db->rulesDao().putDisabledLink(ProfileId(9), RuleId(5)));
    EXPECT_EQ(rows("SELECT id, profile_id, scene, \"order\" FROM profile_rule_mapping ORDER BY id"),
              (QList<QStringList>{{"5", "NULL", "NULL", "a0"}, {"9_5_disabled", "9", "disabled", "NULL"}}));

    // A link read back and written again keeps its row key.
    const QList<QStringList> before = rows("SELECT rowid, id FROM profile_rule_mapping ORDER BY id");
    const ProfileRuleLink link{ProfileId(9), RuleId(5), RuleScene::disabled, std::nullopt};
    // The raw id is a value that must not survive: toLink() drops it, and toCompanion() builds
    // 9_5_disabled again from the three parts.
    RawProfileRuleLink raw{QStringLiteral("ignored"), link.profileId, link.ruleId, link.scene,
                           QStringLiteral("b1")};
    await(db->put(toCompanion(toLink(raw))));
    // The same rowid shows an update in place. Deleting and inserting the row again could have
    // given it a new one.
    EXPECT_EQ(rows("SELECT rowid, id FROM profile_rule_mapping ORDER BY id"), before);
    // Shows that the write reached the row; without this, unchanged row ids would also fit a write
    // that did nothing.
    EXPECT_EQ(cell("SELECT \"order\" FROM profile_rule_mapping WHERE id = '9_5_disabled'"), "b1");
}

TEST_F(RowsTest, ProxyGroupColumnsAndProfiles) {
    ProxyGroup own = makeGroup(1, QStringLiteral("Own"));
    // A profile id set on the group itself wins over the argument: this group is stored under 3
    // although 7 is passed below.
    own.profileId = ProfileId(3);
    own.type = GroupType::URLTest;
    own.lazy = false;
    ProxyGroup loose = makeGroup(2, QStringLiteral("Loose"));
    // Removes the list altogether, which is stored as NULL. The other group keeps its empty list,
    // stored as [].
    loose.proxies.reset();
    await(db->put(toCompanion(own, ProfileId(7))));
    await(db->put(toCompanion(loose, ProfileId(7), QStringLiteral("a5"))));
    EXPECT_EQ(
        rows("SELECT id, profile_id, type, proxies, lazy, hidden, \"order\" FROM proxy_groups ORDER BY id"),
        (QList<QStringList>{{"1", "3", "url-test", "[]", "0", "NULL", "NULL"},
                            {"2", "7", "select", "NULL", "NULL", "NULL", "a5"}}));
    // Only the second group is found, because the first one went to profile 3.
    const QList<ProxyGroup> back = await(db->proxyGroupsDao().query(ProfileId(7)).get());
    ASSERT_EQ(back.size(), 1);
    EXPECT_FALSE(back[0].proxies); // absent, not an empty list
    EXPECT_EQ(back[0].profileId, ProfileId(7));

    exec("UPDATE proxy_groups SET type = 'bogus' WHERE id = 2");
    // Group types are read strictly, unlike rule types: an unknown word fails the whole query
    // instead of falling back to a default.
    EXPECT_THROW(await(db->proxyGroupsDao().query(ProfileId(7)).get()), FormatError);
}

TEST_F(RowsTest, UndecodableColumnsFailTheQuery) {
    await(db->put(toCompanion(makeProfile(1, QStringLiteral("A")))));
    for (const char* bad :
         {"UPDATE profiles SET selected_map = '[1]'", "UPDATE profiles SET selected_map = '{'",
          "UPDATE profiles SET overwrite_type = 'Standard'",
          // Seconds whose microseconds do not fit in 64 bits, and the first second past the date range.
          "UPDATE profiles SET last_update_date = 9223372036854775807",
          "UPDATE profiles SET last_update_date = -8640000000001"}) {
        // Resets the three columns before each case, so that exactly one is bad. The date is the
        // last valid second, 100,000,000 days of 86,400 seconds; the last case lies one second
        // beyond the same limit on the negative side.
        exec("UPDATE profiles SET selected_map = '{}', overwrite_type = 'standard', last_update_date = "
             "8640000000000");
        // Proves that the reset row can be read, limit included, so the failure below comes from
        // the bad column.
        ASSERT_EQ(await(db->profilesDao().query().get()).size(), 1);
        exec(bad);
        EXPECT_ANY_THROW(await(db->profilesDao().query().get())) << bad;
    }
}

TEST_F(RowsTest, AnInsertLackingARequiredColumnWritesNothing) {
    ProfilesCompanion partial;
    partial.id = ProfileId(1);
    partial.label = QStringLiteral("A");
    // Id and label are set, but other required columns such as the overwrite type are not.
    EXPECT_THROW(await(db->put(partial)), std::invalid_argument);
    EXPECT_EQ(cell("SELECT count(*) FROM profiles"), "0");
    // The insert constructor carries what an insert needs.
    ProfilesCompanion full =
        ProfilesCompanion::insert(QStringLiteral("A"), QString(), OverwriteType::standard, 0, true, {}, {});
    // insert() takes no id, so it is set afterwards.
    full.id = ProfileId(1);
    EXPECT_EQ(await(db->put(full)), 1);
    EXPECT_EQ(cell("SELECT label FROM profiles"), "A");
}

TEST(RowRecords, BulkRowsEqualTheInsertRecordsRows) {
    Rule flagged = makeRule(3, QStringLiteral("a.com"), QStringLiteral("Proxy"), QStringLiteral("a0"));
    flagged.noResolve = true;
    flagged.ruleProvider = QStringLiteral("provider");
    for (const Rule& r : {makeRule(1, QStringLiteral("b.com")), flagged}) {
        EXPECT_EQ(encodeRule(r).values, toCompanion(r).encode().values);
        // Equal values alone could hide a difference in which columns are marked as present.
        EXPECT_EQ(encodeRule(r).present, toCompanion(r).encode().present);
    }
    // Covers the three shapes of a link: global without a profile, disabled without a key, and
    // custom with one.
    const QList<ProfileRuleLink> links{{std::nullopt, RuleId(5), std::nullopt, std::nullopt},
                                       {ProfileId(9), RuleId(5), RuleScene::disabled, std::nullopt},
                                       {ProfileId(7), RuleId(42), RuleScene::custom, QStringLiteral("a3")}};
    for (const ProfileRuleLink& l : links) {
        EXPECT_EQ(encodeLink(l).values, toCompanion(l).encode().values);
        // The separate key is tried on links without a key and on the one that already has a3.
        EXPECT_EQ(encodeLink(l, QStringLiteral("b0")).values,
                  toCompanion(l, QStringLiteral("b0")).encode().values);
    }
}

TEST(RowRecords, TextForms) {
    // The second argument makes the time UTC, which the text form shows as a trailing Z.
    const RawScript s{ScriptId(4), QStringLiteral("main"), DateTime::fromMicros(0, true)};
    EXPECT_EQ(s.toString(),
              QStringLiteral("RawScript(id: 4, label: main, lastUpdateTime: 1970-01-01T00:00:00.000Z)"));
    EXPECT_EQ(s.toJson().dump(), R"({"id":4,"label":"main","lastUpdateTime":0})");
    const IconRecordsCompanion c = IconRecordsCompanion::insert(QStringLiteral("u"), 5);
    // The row id was never set and prints as absent, which is different from a value that is set
    // to null.
    EXPECT_EQ(
        c.toString(),
        QStringLiteral("IconRecordsCompanion(url: Value(u), lastAccessed: Value(5), rowid: Value.absent())"));
}
