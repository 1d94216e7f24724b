// Profiles, scripts, proxy groups and icon records over a real file.

#include "database/daos.h"
#include "database/daos_rules.h"
#include "db_fixture.h"

using namespace qv;
using namespace qv::db;
using qvtest::makeGroup;
using qvtest::makeProfile;
using qvtest::makeRule;

namespace {

// Writes records through the data access objects and checks them by typed queries and by raw SQL,
// so that stored columns such as order keys and link ids are seen as they are. Each test works on
// the fresh database that DbTest installs. await() runs a task to its end before the next line, so
// a read sees the writes before it. A Batch only gathers statements; nothing is stored until it is
// moved into db->run().
class DaosTest : public qvtest::DbTest {
protected:
    QList<qint64> profileIds() {
        QList<qint64> out;
        for (const Profile& p : await(db->profilesDao().query().get()))
            out.append(p.id.value());
        return out;
    }
};

// The time is fixed, so whole records can be compared for equality.
Script makeScript(qint64 id, const QString& label) {
    return Script{ScriptId(id), label, DateTime::fromMicros(0)};
}

} // namespace

TEST_F(DaosTest, ProfilesListByPositionWithUnplacedLast) {
    await(db->put(toCompanion(makeProfile(5, "five", 1))));
    await(db->put(toCompanion(makeProfile(3, "three"))));
    await(db->put(toCompanion(makeProfile(9, "nine", 0))));
    await(db->put(toCompanion(makeProfile(4, "four", 1))));
    // Profile 9 has position 0; 4 and 5 share position 1 and fall back to the id, although 5 was
    // written first; 3 has no position and comes last.
    EXPECT_EQ(profileIds(), (QList<qint64>{9, 4, 5, 3}));
    EXPECT_EQ(await(db->profilesDao().fileNames().get()),
              (QList<QString>{"3.yaml", "4.yaml", "5.yaml", "9.yaml"}));

    // B then A: B gets position 0, A position 1, everything else goes.
    await(db->profilesDao().setAll({makeProfile(9, "B", 7), makeProfile(3, "A")}));
    // Positions come from the place in the list: the 7 that B carried is overwritten, and A gets a
    // position although it had none. Profiles 4 and 5 weren't in the list and are gone.
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profiles ORDER BY \"order\""),
              (QList<QStringList>{{"9", "0"}, {"3", "1"}}));
}

TEST_F(DaosTest, DeletingAProfileTakesItsLinksGroupsAndOwnRules) {
    const ProfileId p7(7);
    await(db->put(toCompanion(makeProfile(7, "seven"))));
    // Rule 1 gets two links, a global one here and one owned by profile 7 on the next line. Rule 2
    // is linked from profile 7 alone.
    await(db->rulesDao()._put(makeRule(1, "global", "DIRECT", "a0")));
    await(db->rulesDao().putProfileCustomRule(p7, makeRule(1, "global")));
    await(db->rulesDao().putProfileCustomRule(p7, makeRule(2, "own")));
    await(db->rulesDao().putProfileCustomRule(ProfileId(8), makeRule(3, "other")));
    await(db->put(toCompanion(makeGroup(1, "G"), p7)));
    await(db->put(toCompanion(makeGroup(2, "H"), ProfileId(8))));

    await(db->profilesDao().del(p7));
    EXPECT_EQ(cell("SELECT count(*) FROM profiles"), "0");
    // A global link uses the rule id as its own id; a custom one is built from profile, rule and
    // scene, as in "8_3_custom". Only profile 7's links were removed.
    EXPECT_EQ(rows("SELECT id FROM profile_rule_mapping ORDER BY id"),
              (QList<QStringList>{{"1"}, {"8_3_custom"}}));
    EXPECT_EQ(rows("SELECT id FROM proxy_groups"), QList<QStringList>{{"2"}});
    // Rule 2 lost its last link and went too. Rule 1 survives through its global link, and rule 3
    // belongs to profile 8.
    EXPECT_EQ(rows("SELECT id FROM rules ORDER BY id"), (QList<QStringList>{{"1"}, {"3"}}));
}

TEST_F(DaosTest, ScriptsAreReadWrittenAndNamed) {
    Batch b;
    db->scriptsDao().setAllWithBatch(b, {makeScript(7, "a"), makeScript(8, "b")});
    await(db->run(std::move(b)));
    EXPECT_EQ(await(db->scriptsDao().fileNames().get()), (QList<QString>{"7.js", "8.js"}));
    EXPECT_EQ(await(db->scriptsDao().get(ScriptId(8)).get()), makeScript(8, "b"));
    // An unknown id yields an empty result, not an error.
    EXPECT_FALSE(await(db->scriptsDao().get(ScriptId(9)).get()));

    Batch again;
    db->scriptsDao().setAllWithBatch(again, {makeScript(8, "renamed")});
    await(db->run(std::move(again)));
    // The second batch listed script 8 alone, so script 7 was removed: the call replaces the whole
    // set.
    EXPECT_EQ(await(db->scriptsDao().query().get()), QList<Script>{makeScript(8, "renamed")});
}

TEST_F(DaosTest, RenamingAProxyChangesWholeMemberNamesOfTheProfileOnly) {
    ProxyGroup mine = makeGroup(1, "Mine", {"HK", "US", "HK 2"});
    mine.use = QList<QString>{"HK"};
    await(db->put(toCompanion(mine, ProfileId(7))));
    await(db->put(toCompanion(makeGroup(2, "Theirs", {"HK"}), ProfileId(8))));
    // The new name comes before the old one. The result 1 matches the one group changed.
    EXPECT_EQ(await(db->proxyGroupsDao().renameProxies(ProfileId(7), "Hong Kong", "HK")), 1);
    // "HK 2" merely contains the old name and stays, as does the "HK" in the use column, which
    // isn't a list of proxies. The group of profile 8 keeps its "HK".
    EXPECT_EQ(rows("SELECT proxies, use FROM proxy_groups ORDER BY id"),
              (QList<QStringList>{{R"(["Hong Kong","US","HK 2"])", R"(["HK"])"}, {R"(["HK"])", "NULL"}}));
}

TEST_F(DaosTest, RenamingToANameWithQuotesKeepsTheMembersReadable) {
    // Members are stored as a JSON array in a text column, so quotes and backslashes in a name
    // need escaping both when it is searched for and when it is written.
    await(db->put(toCompanion(makeGroup(1, "Mine", {"HK", R"(say "hi")"}), ProfileId(7))));
    EXPECT_EQ(await(db->proxyGroupsDao().renameProxies(ProfileId(7), R"(a"b\c)", "HK")), 1);
    // Here the old name is the one with quotes, so the search must match its escaped form.
    EXPECT_EQ(await(db->proxyGroupsDao().renameProxies(ProfileId(7), "hi", R"(say "hi")")), 1);
    const QList<ProxyGroup> groups = await(db->proxyGroupsDao().query(ProfileId(7)).get());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().proxies, (QList<QString>{R"(a"b\c)", "hi"}));
}

TEST_F(DaosTest, ProxyGroupsAreReplacedPerProfileAndMoved) {
    await(db->put(toCompanion(makeGroup(1, "A"), ProfileId(7), QStringLiteral("a1"))));
    await(db->put(toCompanion(makeGroup(2, "B"), ProfileId(7))));
    await(db->put(toCompanion(makeGroup(3, "C"), ProfileId(7), QStringLiteral("a0"))));
    await(db->put(toCompanion(makeGroup(4, "D"), ProfileId(8))));
    QStringList names;
    for (const ProxyGroup& g : await(db->proxyGroupsDao().query(ProfileId(7)).get()))
        names.append(g.name);
    // Sorted by order key, a0 before a1, with the keyless B last.
    EXPECT_EQ(names, (QStringList{"C", "A", "B"}));
    EXPECT_EQ(await(db->proxyGroupsDao().count(ProfileId(7)).get()), 3);

    EXPECT_GT(await(db->proxyGroupsDao().order(ProfileId(7), "Zz", makeGroup(2, "B2"))), 0);
    // The whole record is written along with the key: the name changed to B2 and the profile
    // stayed.
    EXPECT_EQ(rows("SELECT name, \"order\", profile_id FROM proxy_groups WHERE id = 2"),
              (QList<QStringList>{{"B2", "Zz", "7"}}));

    Batch b;
    db->proxyGroupsDao().setAllWithBatch(ProfileId(7), b, {makeGroup(5, "E"), makeGroup(6, "F")});
    await(db->run(std::move(b)));
    // The old groups of profile 7 are gone and the new ones get keys in list order, a0 and a1.
    // Group 4 belongs to profile 8 and isn't touched, not even its missing key.
    EXPECT_EQ(rows("SELECT id, profile_id, \"order\" FROM proxy_groups ORDER BY id"),
              (QList<QStringList>{{"4", "8", "NULL"}, {"5", "7", "a0"}, {"6", "7", "a1"}}));
    Batch none;
    db->proxyGroupsDao().setAllWithBatch(ProfileId(7), none, {});
    await(db->run(std::move(none)));
    EXPECT_EQ(cell("SELECT count(*) FROM proxy_groups"), "1");
    Batch all;
    // Without a profile the scope is the whole table, so an empty list clears the group of profile
    // 8 as well.
    db->proxyGroupsDao().setAllWithBatch(std::nullopt, all, {});
    await(db->run(std::move(all)));
    EXPECT_EQ(cell("SELECT count(*) FROM proxy_groups"), "0");
}

TEST_F(DaosTest, IconRecordsKeepTheThousandMostRecent) {
    // The clock is set in microseconds while the records hold milliseconds: 1'000'000'000 is
    // stored as 1000000 below.
    qvtest::FakeClock clock(1'000'000'000);
    // 1000 records used at 1 .. 1000 ms; "u1" is the oldest.
    std::string values;
    for (int i = 1; i <= 1000; ++i)
        values += (i > 1 ? "," : "") + ("('u" + std::to_string(i) + "', " + std::to_string(i) + ")");
    // Plain SQL lets the test choose the times, which put() would take from the clock.
    exec("INSERT INTO icon_records VALUES " + values);

    auto& icons = db->iconRecordsDao();
    await(icons.putIfAbsent("u2")); // known: keeps its time
    EXPECT_EQ(cell("SELECT last_accessed FROM icon_records WHERE url = 'u2'"), "2");
    await(icons.put("u3")); // used now
    EXPECT_EQ(cell("SELECT last_accessed FROM icon_records WHERE url = 'u3'"), "1000000");
    // This makes 1001 records, so the one with the smallest time, u1, is dropped.
    await(icons.putIfAbsent("new"));
    EXPECT_EQ(cell("SELECT count(*) FROM icon_records"), "1000");
    EXPECT_EQ(cell("SELECT count(*) FROM icon_records WHERE url = 'u1'"), "0");

    clock.advance(5);
    await(icons.put("U10"));
    const QList<IconRecord> found = await(icons.query("u10"));
    ASSERT_GE(found.size(), 3); // u10, u100..u109, u1000 and the new U10 (LIKE ignores ASCII case)
    // Newest first: the clock moved on by 5 ms, from 1'000'000 to 1'000'005, so U10 leads the
    // older matches.
    EXPECT_EQ(found.first(), (IconRecord{"U10", 1'000'005}));
    const QList<IconRecord> all = await(icons.query(""));
    // An empty search text matches every record. The count is still 1000, because adding U10
    // pushed out another old one.
    EXPECT_EQ(all.size(), 1000);
    // A strict comparison lets equal times stand side by side, as u3 and "new" do.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const IconRecord& a, const IconRecord& b) {
        return a.lastAccessed > b.lastAccessed;
    }));
}
