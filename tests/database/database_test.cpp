// The database object: opening with the real rule parser, the writes across tables, setAll and batches.

#include "database/daos.h"
#include "database/daos_rules.h"
#include "db_fixture.h"

using namespace qv;
using namespace qv::db;
using qvtest::makeGroup;
using qvtest::makeProfile;
using qvtest::makeRule;

namespace {

// Exercises operations that span several tables: upgrading an old file, restoring a backup,
// replacing a profile's custom data, and batches. Most tests start from seed(), call one operation
// on the database object and then read the tables with raw SQL to see what was kept, replaced or
// removed. The upgrade test is the exception: it swaps the fixture's database for one opened on a
// file it builds itself. Ids differ between seeded and new rows, so a surviving row can be told
// from a written one.
class DatabaseTest : public qvtest::DbTest {
protected:
    // Leaves profiles 1 and 2 at positions 5 and 9, a global rule 50 and a group 60 that belongs
    // to profile 1. The tests below rely on these numbers.
    void seed() {
        await(db->put(toCompanion(makeProfile(1, "old", 5))));
        await(db->put(toCompanion(makeProfile(2, "B", 9))));
        await(db->rulesDao()._put(makeRule(50, "old-rule")));
        ProxyGroup g = makeGroup(60, "Old");
        await(db->put(toCompanion(g, ProfileId(1))));
    }
};

} // namespace

TEST_F(DatabaseTest, AVersion1FileOpensThroughTheRealRuleParser) {
    // Uninstalls the database from SetUp. The member db has to be pointed at the new one before
    // rows() or cell() is used again.
    qv::db::replaceDatabase(nullptr);
    const QString path = home.file("v1.sqlite");
    {
        // The inner block closes this raw connection before the same file is opened as a Database.
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        raw.exec("CREATE TABLE \"rules\" (\"id\" INTEGER NOT NULL, \"value\" TEXT NOT NULL, PRIMARY KEY "
                 "(\"id\"))");
        raw.exec(
            "CREATE TABLE \"profile_rule_mapping\" (\"id\" TEXT NOT NULL, \"profile_id\" INTEGER NULL, "
            "\"rule_id\" INTEGER NOT NULL, \"scene\" TEXT NULL, \"order\" TEXT NULL, PRIMARY KEY (\"id\"))");
        // The lower-case type word reads, a type the client does not list is kept as written, and the empty
        // line, which is no rule, is dropped with its link.
        raw.exec("INSERT INTO rules VALUES (1, 'DOMAIN-SUFFIX,example.com,DIRECT'), (2, ''), "
                 "(0, 'domain-keyword,ads,REJECT'), (3, 'DOMAIN-WILDCARD,*.a.com,DIRECT')");
        raw.exec(
            "INSERT INTO profile_rule_mapping VALUES ('1', NULL, 1, NULL, 'x'), ('2', NULL, 2, NULL, 'y'), "
            "('0', NULL, 0, NULL, 'w'), ('3', NULL, 3, NULL, 'z')");
        // The stored version is what makes the next open treat the file as an old one and upgrade
        // it; the last check expects it to have become 3.
        raw.exec("PRAGMA user_version = 1;");
    }
    qv::db::replaceDatabase(std::make_unique<Database>(path));
    db = &database();
    const QList<Rule> rules = await(db->rulesDao()._query().get());
    // Four rules went in and the empty one was dropped.
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(cell("SELECT count(*) FROM profile_rule_mapping WHERE rule_id = 2"), "0");
    // The link with the greater old key comes first after the renumbering.
    EXPECT_EQ(rules[0].id, RuleId(3));
    // A type outside the known list is kept as text, so the rule can be written out again
    // unchanged.
    EXPECT_EQ(rules[0].otherType, QStringLiteral("DOMAIN-WILDCARD"));
    EXPECT_EQ(rules[0].rawValue(), QStringLiteral("DOMAIN-WILDCARD,*.a.com,DIRECT"));
    // The old keys z, x and w belong to rules 3, 1 and 0, which gives this order; y went with the
    // empty rule 2.
    EXPECT_EQ(rules[1].ruleAction, RuleAction::DOMAIN_SUFFIX);
    EXPECT_EQ(rules[1].content, QStringLiteral("example.com"));
    EXPECT_FALSE(rules[1].noResolve);
    EXPECT_EQ(rules[2].id, RuleId(0));
    EXPECT_EQ(rules[2].ruleAction, RuleAction::DOMAIN_KEYWORD);
    EXPECT_EQ(cell("PRAGMA user_version"), "3");
}

TEST_F(DatabaseTest, RestoreWithNothingButGroupsWritesNothing) {
    seed();
    // Even with override set, a restore that holds groups alone neither clears the old data nor
    // adds group 61.
    await(db->restore({}, {}, {}, {}, {makeGroup(61, "New")}, true));
    EXPECT_EQ(rows("SELECT id FROM proxy_groups"), QList<QStringList>{{"60"}});
    EXPECT_EQ(cell("SELECT count(*) FROM profiles"), "2");
}

TEST_F(DatabaseTest, RestoreOverrideReplacesEverythingInTheGivenOrder) {
    seed();
    ProxyGroup g = makeGroup(61, "New");
    // The group carries its own profile id, which the restore keeps.
    g.profileId = ProfileId(2);
    await(db->restore({makeProfile(2, "B", 9), makeProfile(3, "A", 4)}, {}, {makeRule(51, "r")},
                      {{std::nullopt, RuleId(51), std::nullopt, std::nullopt}}, {g}, true));
    // Positions follow the list: B goes from 9 to 0 and A from 4 to 1. Profile 1 isn't in the list
    // and is removed.
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profiles ORDER BY id"),
              (QList<QStringList>{{"2", "0"}, {"3", "1"}}));
    EXPECT_EQ(rows("SELECT id FROM rules"), QList<QStringList>{{"51"}});
    // The link was given without an order, so it receives the first key, a0.
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profile_rule_mapping"), (QList<QStringList>{{"51", "a0"}}));
    EXPECT_EQ(rows("SELECT id, profile_id, \"order\" FROM proxy_groups"),
              (QList<QStringList>{{"61", "2", "a0"}}));
}

TEST_F(DatabaseTest, RestoreWithoutOverrideMergesProfiles) {
    seed();
    await(db->restore({makeProfile(2, "B", 9), makeProfile(3, "A", 4)}, {}, {}, {}, {}));
    // Here profiles keep the positions they bring, 9 and 4, and profile 1 stays although it wasn't
    // given.
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profiles ORDER BY id"),
              (QList<QStringList>{{"1", "5"}, {"2", "9"}, {"3", "4"}}));
    // Everything but the profiles holds exactly what was given: nothing.
    EXPECT_EQ(cell("SELECT count(*) FROM rules"), "0");
    EXPECT_EQ(cell("SELECT count(*) FROM proxy_groups"), "0");
}

TEST_F(DatabaseTest, ProfileCustomDataIsReplacedTogether) {
    seed();
    const ProfileId p1(1);
    // Rule 50 is already linked globally, so it now has two links, while rule 52 has just the one
    // from profile 1.
    await(db->rulesDao().putProfileCustomRule(p1, makeRule(50, "old-rule")));
    await(db->rulesDao().putProfileCustomRule(p1, makeRule(52, "old-custom")));
    await(db->put(toCompanion(makeGroup(62, "Other"), ProfileId(2))));
    ProxyGroup own = makeGroup(63, "Own");
    // A group that names another profile, to show that its own id wins over the p1 passed to the
    // call.
    own.profileId = ProfileId(2);
    await(db->setProfileCustomData(p1, {makeGroup(64, "G0"), own}, {makeRule(53, "new")}));
    // Group 60 of profile 1 was replaced, while 62 of profile 2 wasn't touched. Keys follow the
    // list across profiles: 64 gets a0, and 63 gets a1 and stays with profile 2.
    EXPECT_EQ(rows("SELECT id, profile_id, \"order\" FROM proxy_groups ORDER BY id"),
              (QList<QStringList>{{"62", "2", "NULL"}, {"63", "2", "a1"}, {"64", "1", "a0"}}));
    EXPECT_EQ(rows("SELECT id FROM profile_rule_mapping ORDER BY id"),
              (QList<QStringList>{{"1_53_custom"}, {"50"}}));
    // Rule 52 lost its only link and is gone; rule 50 lives on through its global link.
    EXPECT_EQ(rows("SELECT id FROM rules ORDER BY id"), (QList<QStringList>{{"50"}, {"53"}}));
}

TEST_F(DatabaseTest, SetAllScopes) {
    seed();
    Batch pre;
    // With no rows to write, setAll() just deletes what the filter selects, here the one group of
    // profile 1.
    Database::setAll(
        pre, proxyGroupsTable(), {},
        [](const TableInfo&) { return Filter::equals("profile_id", std::int64_t(1)); }, true);
    await(db->run(std::move(pre)));
    EXPECT_EQ(cell("SELECT count(*) FROM proxy_groups"), "0");

    Batch exact;
    // No id is among an empty list, so this filter selects every row and the table is emptied.
    Database::setAll(exact, profilesTable(), {}, [](const TableInfo&) { return Filter::notAmong("id", {}); });
    await(db->run(std::move(exact)));
    EXPECT_EQ(cell("SELECT count(*) FROM profiles"), "0");
    EXPECT_EQ(await(db->count(profilesTable()).get()), std::optional<qint64>(0));
}

TEST_F(DatabaseTest, ABatchWithOneBadRowWritesNothing) {
    seed();
    ProfilesCompanion bad;
    bad.id = ProfileId(4); // lacks the columns an insert must carry
    Batch b;
    b.put(toCompanion(makeProfile(3, "fine")).encode());
    // A valid write to other tables placed before the bad row, so the test sees whether the
    // rollback covers them too.
    db->rulesDao()._setWithBatch(b, {makeRule(70, "x")}, ProfileId(3));
    b.put(bad.encode());
    // The incomplete row is accepted into the batch and raises the error when the batch is run.
    EXPECT_THROW(await(db->run(std::move(b))), std::invalid_argument);
    // Neither profile 3 nor rule 70 was stored, although both came before the bad row.
    EXPECT_EQ(rows("SELECT id FROM profiles ORDER BY id"), (QList<QStringList>{{"1"}, {"2"}}));
    EXPECT_EQ(rows("SELECT id FROM rules"), QList<QStringList>{{"50"}});
}

TEST_F(DatabaseTest, AClosedDatabaseRefusesLaterRequests) {
    seed();
    await(db->close());
    // Reads and writes must both fail by throwing instead of waiting for a connection that has
    // ended; the kind of exception is left open.
    EXPECT_ANY_THROW(await(db->profilesDao().query().get()));
    EXPECT_ANY_THROW(await(db->put(toCompanion(makeProfile(9, "late")))));
}
