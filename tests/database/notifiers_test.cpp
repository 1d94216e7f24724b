// The storage notifiers over a real file: optimistic lists, the stored result winning, rollback on failure.

#include "database/daos.h"
#include "database/daos_rules.h"
#include "database/storage_notifiers.h"
#include "db_fixture.h"

using namespace qv;
using namespace qv::db;
using qvtest::makeGroup;
using qvtest::makeProfile;
using qvtest::makeRule;

namespace {

// Drives the list notifiers of a StateContainer over a database file and compares three things:
// the list in memory, the list read back from storage, and the rows themselves. Most tests get a
// notifier from watched(), which keeps its subscription in subs, then await writes and use
// settles() to wait for the read-back. holdWorker() and releaseWorker() bracket the checks that
// must see the list while a write is still pending. Subscriptions must go before the container,
// and the container before the database, which TearDown ensures.
class NotifiersTest : public qvtest::DbTest {
protected:
    // Without these two steps both members would live until the fixture's destructor, which runs
    // after TearDown, and so would outlast whatever the base class takes down.
    void TearDown() override {
        subs.clear();
        state.reset();
        DbTest::TearDown();
    }

    // Watches p for the rest of the test (an unwatched source is released) and waits for its first result.
    template <typename P> auto& watched(const P& p) {
        subs.push_back(std::make_unique<Subscription>(state->listen(p, [](const auto&) {})));
        // The reference stays good only while the subscription just stored in subs keeps the
        // source alive; a test that clears subs has to fetch the notifier again.
        auto& n = state->notifier(p);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a reference.
        EXPECT_TRUE(qvtest::waitUntil([&] { return !n.value().isLoading(); }));
        return n;
    }
    // Waits until the stored result has replaced the state and holds.
    template <typename N, typename F> bool settles(N& n, F&& holds) {
        // The condition is tried on whatever list is current, the optimistic one included. To
        // prove a read-back it must be false for the list in memory, for instance by comparing
        // stored order keys. A timeout gives false, which the callers assert on.
        return qvtest::waitUntil([&] { return holds(n.dataOr()); });
    }
    template <typename T> static QStringList namesOf(const QList<T>& list) {
        QStringList out;
        for (const auto& x : list) {
            // The branches are chosen at compile time because the element types have no common
            // name field: a Rule has an optional content, a Profile a label, and the others a
            // name.
            if constexpr (std::is_same_v<T, Rule>)
                out.append(x.content.value_or("-"));
            else if constexpr (std::is_same_v<T, Profile>)
                out.append(x.label);
            else
                out.append(x.name);
        }
        return out;
    }
    // Fits types whose order is an optional text key, with "-" for a missing one. A Profile does
    // not fit, as its order is a number.
    template <typename T> static QStringList ordersOf(const QList<T>& list) {
        QStringList out;
        for (const auto& x : list)
            out.append(x.order.value_or("-"));
        return out;
    }

    // Declared before subs, so that even without TearDown the subscriptions are destroyed first,
    // members being destroyed in reverse order.
    std::unique_ptr<StateContainer> state = std::make_unique<StateContainer>();
    std::vector<std::unique_ptr<Subscription>> subs;
    const ProfileId p7{7};
};

} // namespace

TEST_F(NotifiersTest, ProfilesGetUniqueLabelsAndTheStoredOrderWins) {
    // watched() does not fit here: the value of this notifier is the plain list, which has no
    // isLoading() to wait on.
    subs.push_back(std::make_unique<Subscription>(state->listen(profilesProvider, [](const auto&) {})));
    auto& profiles = state->notifier(profilesProvider);
    // Positions come from the place in this argument and not from the ids: 3, 1, 2 are stored with
    // 0, 1, 2.
    await(profiles.setAndReorder({makeProfile(3, "C"), makeProfile(1, "A"), makeProfile(2, "B")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return profiles.value().size() == 3 && profiles.value()[0].order; }));
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profiles ORDER BY \"order\""),
              (QList<QStringList>{{"3", "0"}, {"1", "1"}, {"2", "2"}}));

    // A new profile comes first in memory, is stored under a free label and lists last once stored.
    holdWorker();
    // "A" is already taken by profile 1, so the new label becomes "A(1)". The held worker keeps
    // the write pending, and the next check sees the list before storage has answered.
    auto put = profiles.put(makeProfile(4, "A"));
    EXPECT_EQ(namesOf(profiles.value()), (QStringList{"A(1)", "C", "A", "B"}));
    releaseWorker();
    await(std::move(put));
    ASSERT_TRUE(qvtest::waitUntil([&] { return profiles.value().last().id == ProfileId(4); }));
    EXPECT_EQ(namesOf(profiles.value()), (QStringList{"C", "A", "B", "A(1)"}));

    await(profiles.updateProfile(ProfileId(1), [](const Profile& p) {
        Profile next = p;
        next.url = QStringLiteral("https://example.com/sub");
        return next;
    }));
    // There is no profile 99, so the callback must not run. If it did, its logic_error would come
    // out of await and fail the test.
    await(profiles.updateProfile(ProfileId(99),
                                 [](const Profile&) -> Profile { throw std::logic_error("unused"); }));
    EXPECT_EQ(cell("SELECT url FROM profiles WHERE id = 1"), "https://example.com/sub");

    await(profiles.del(ProfileId(3)));
    ASSERT_TRUE(qvtest::waitUntil([&] { return profiles.value().size() == 3; }));
    EXPECT_EQ(cell("SELECT count(*) FROM profiles WHERE id = 3"), "0");
}

TEST_F(NotifiersTest, NewRulesGoFirstAndMovesRewriteOneLink) {
    auto& global = watched(globalRulesProvider);
    await(global.put(makeRule(1, "first")));
    // The first key given in an empty list is a0.
    EXPECT_EQ(cell("SELECT \"order\" FROM profile_rule_mapping WHERE id = '1'"), "a0");
    await(global.put(makeRule(2, "second")));
    holdWorker();
    // The given key a5 is kept as it is; the two rules before it had theirs made by put.
    auto keyed = global.put(makeRule(3, "keyed", "DIRECT", "a5"));
    // In memory a keyed rule also comes first; the stored order puts it after the others.
    EXPECT_EQ(namesOf(global.dataOr()), (QStringList{"keyed", "second", "first"}));
    releaseWorker();
    await(std::move(keyed));
    // The second rule got Zz, a key below a0, since "Z" (0x5A) sorts before "a" (0x61). The list
    // in memory has a different order, so this condition can hold only after the read-back.
    ASSERT_TRUE(settles(global, [](const QList<Rule>& l) {
        return ordersOf(l) == QStringList{"Zz", "a0", "a5"};
    }));
    EXPECT_EQ(namesOf(global.dataOr()), (QStringList{"second", "first", "keyed"}));

    auto& added = watched(profileAddedRulesProvider(p7));
    for (int i = 0; i < 3; ++i)
        await(added.put(makeRule(10 + i, "r" + QString::number(i), "DIRECT", "a" + QString::number(i))));
    // Each put shows its rule first in memory, while the keys a0, a1, a2 give the opposite order.
    // The moves below work with indexes, so the stored order must be in place before them.
    ASSERT_TRUE(settles(added, [](const QList<Rule>& l) {
        return ordersOf(l) == QStringList{"a0", "a1", "a2"};
    }));
    // The first of three to the end: a key after the last, and only its own link changes.
    await(added.order(0, 3));
    // The target 3 is an insertion point counted with the moved entry still in its place, hence
    // one past the last index. Taking r0 out and adding it at the end leaves r1, r2, r0.
    EXPECT_EQ(namesOf(added.dataOr()), (QStringList{"r1", "r2", "r0"}));
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profile_rule_mapping WHERE scene = 'added' ORDER BY id"),
              (QList<QStringList>{{"7_10_added", "a3"}, {"7_11_added", "a1"}, {"7_12_added", "a2"}}));
    ASSERT_TRUE(settles(added, [](const QList<Rule>& l) {
        return ordersOf(l) == QStringList{"a1", "a2", "a3"};
    }));
    // The last of a0, a1, a2 to the top: a key before the first.
    auto& other = watched(profileAddedRulesProvider(ProfileId(8)));
    for (int i = 0; i < 3; ++i)
        await(other.put(makeRule(20 + i, "s" + QString::number(i), "DIRECT", "a" + QString::number(i))));
    ASSERT_TRUE(settles(other, [](const QList<Rule>& l) {
        return ordersOf(l) == QStringList{"a0", "a1", "a2"};
    }));
    await(other.order(2, 0));
    // Rule 22 is s2, the entry that stood at index 2. Nothing lies before a0, so its new key is
    // Zz, and the other two links need no change.
    EXPECT_EQ(cell("SELECT \"order\" FROM profile_rule_mapping WHERE id = '8_22_added'"), "Zz");
    EXPECT_EQ(namesOf(other.dataOr()), (QStringList{"s2", "s0", "s1"}));
    // The list has three entries, so 5 is no valid source index. The expectation covers a throw
    // from order() itself as well as one from the awaited result.
    EXPECT_THROW(await(added.order(5, 0)), std::out_of_range);

    // Two moves before the stored list is read back: the second takes the first's new key as its neighbour.
    await(other.order(0, 3));
    // Starting from s2 Zz, s0 a0, s1 a1, the first move gives s2 the key a2. This one moves s0
    // behind s2 and must derive a3 from that a2; with the outdated Zz as neighbour, s0 would get a
    // key that sorts too early.
    await(other.order(0, 3));
    EXPECT_EQ(namesOf(other.dataOr()), (QStringList{"s1", "s2", "s0"}));
    EXPECT_EQ(ordersOf(other.dataOr()), (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(rows("SELECT id, \"order\" FROM profile_rule_mapping WHERE scene = 'added' AND id LIKE '8_%' "
                   "ORDER BY \"order\""),
              (QList<QStringList>{{"8_21_added", "a1"}, {"8_22_added", "a2"}, {"8_20_added", "a3"}}));
}

TEST_F(NotifiersTest, ARulePutBeforeTheListHasLoadedStillGoesFirst) {
    await(watched(profileAddedRulesProvider(p7)).put(makeRule(1, "stored")));
    subs.clear(); // released; the next watch starts loading again
    // Held before that load is asked for: on an idle worker it may end before its first wait, within the
    // watch.
    holdWorker();
    subs.push_back(
        std::make_unique<Subscription>(state->listen(profileAddedRulesProvider(p7), [](const auto&) {})));
    auto& added = state->notifier(profileAddedRulesProvider(p7));
    auto putting = added.put(makeRule(2, "early"));
    // Confirms that the put was made with no list in memory, so the key for the front cannot have
    // come from there.
    EXPECT_TRUE(added.value().isLoading());
    releaseWorker();
    await(std::move(putting));
    // The two keys are compared as text: rule 2, "early", must sort before rule 1, "stored",
    // although it was put without knowing that list.
    EXPECT_LT(cell("SELECT \"order\" FROM profile_rule_mapping WHERE id = '7_2_added'"),
              cell("SELECT \"order\" FROM profile_rule_mapping WHERE id = '7_1_added'"));
    ASSERT_TRUE(settles(added, [](const QList<Rule>& l) {
        return namesOf(l) == QStringList{"early", "stored"};
    }));
}

TEST_F(NotifiersTest, DeletingACustomRuleKeepsItInTheGlobalList) {
    auto& global = watched(globalRulesProvider);
    auto& custom = watched(profileCustomRulesProvider(p7));
    auto& count = watched(customRulesCountProvider(p7));
    const Rule shared = makeRule(42, "shared.com");
    await(global.put(shared));
    // The same rule is put in both lists, which gives one row in rules with two links.
    await(custom.put(shared));
    await(custom.put(makeRule(43, "own.com")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return count.dataOr() == 2; }));

    // Rule 42 loses its custom link but is still held by the global one. Rule 43 had no other
    // link, so its row goes too.
    await(custom.delAll({RuleId(42), RuleId(43)}));
    EXPECT_TRUE(custom.dataOr().isEmpty());
    ASSERT_TRUE(qvtest::waitUntil([&] { return count.dataOr() == 0; }));
    EXPECT_EQ(namesOf(global.dataOr()), QStringList{"shared.com"});
    EXPECT_EQ(rows("SELECT id FROM rules"), QList<QStringList>{{"42"}});
}

TEST_F(NotifiersTest, DisabledRuleIds) {
    EXPECT_EQ(profileDisabledRuleIdsProvider(p7).toString(),
              QStringLiteral("profileDisabledRuleIdsProvider(7)"));
    EXPECT_EQ(scriptProvider(ScriptId(3)).toString(), QStringLiteral("scriptProvider(3)"));
    auto& disabled = watched(profileDisabledRuleIdsProvider(p7));
    // Only global rules are switched off.
    await(db->rulesDao()._put(makeRule(5, "five", "DIRECT", "a0")));
    // Rules 5 and 6 are written through the access object as global rules, because the disabled
    // list refers to rules that exist there.
    await(db->rulesDao()._put(makeRule(6, "six", "DIRECT", "a1")));
    await(disabled.put(RuleId(5)));
    // Waits for the stored list to hold rule 5, so that the next put starts from a known state.
    ASSERT_TRUE(settles(disabled, [](const QList<RuleId>& l) { return l == QList<RuleId>{RuleId(5)}; }));
    holdWorker();
    auto second = disabled.put(RuleId(6));
    EXPECT_EQ(disabled.dataOr(), (QList<RuleId>{RuleId(6), RuleId(5)})); // before the write is done
    releaseWorker();
    await(std::move(second));
    // Rule 5 is disabled already. The link key is built from profile, rule and scene, so a second
    // put meets the same key and adds no row.
    await(disabled.put(RuleId(5)));
    EXPECT_EQ(rows("SELECT id FROM profile_rule_mapping WHERE scene = 'disabled' ORDER BY id"),
              (QList<QStringList>{{"7_5_disabled"}, {"7_6_disabled"}}));
    await(disabled.del(RuleId(5)));
    EXPECT_EQ(disabled.dataOr(), QList<RuleId>{RuleId(6)});
    EXPECT_EQ(cell("SELECT count(*) FROM profile_rule_mapping WHERE scene = 'disabled'"), "1");
    ASSERT_TRUE(settles(disabled, [](const QList<RuleId>& l) { return l == QList<RuleId>{RuleId(6)}; }));
}

TEST_F(NotifiersTest, ProxyGroupsRefuseDuplicatesRenameInOneBatchAndKeyNewGroups) {
    auto& groups = watched(proxyGroupsProvider(p7));
    auto& custom = watched(profileCustomRulesProvider(p7));
    auto& count = watched(proxyGroupsCountProvider(p7));
    await(custom.put(makeRule(1, "a.com", "Auto")));
    // "Auto 2" begins with the name that is renamed below, which shows that a rename compares
    // whole names and not prefixes.
    await(custom.put(makeRule(2, "b.com", "Auto 2")));

    ProxyGroup icon = makeGroup(10, "Auto");
    icon.icon = QStringLiteral("https://icons.example/auto.png");
    EXPECT_TRUE(await(groups.put(icon)));
    EXPECT_TRUE(await(groups.put(makeGroup(11, "Main", {"Auto", "Auto 2", "DIRECT"}))));
    // Id 12 is new but the name is taken by group 10, so put answers false instead of throwing.
    EXPECT_FALSE(await(groups.put(makeGroup(12, "Auto"))));
    // A rename onto another group's name is refused as well, and renames nothing.
    EXPECT_FALSE(await(groups.put(makeGroup(11, "Auto", {"Auto", "Auto 2", "DIRECT"}))));
    // New groups are appended, unlike new rules: Main gets a1, the key after a0.
    EXPECT_EQ(rows("SELECT name, \"order\" FROM proxy_groups ORDER BY \"order\""),
              (QList<QStringList>{{"Auto", "a0"}, {"Main", "a1"}}));
    EXPECT_EQ(cell("SELECT url FROM icon_records"), "https://icons.example/auto.png");
    ASSERT_TRUE(qvtest::waitUntil([&] { return count.dataOr() == 2; }));

    ProxyGroup renamed = icon;
    renamed.name = QStringLiteral("Fast");
    // The copy comes from icon, which was built without a key, so the stored a0 is set by hand to
    // keep the group in front.
    renamed.order = QStringLiteral("a0");
    // The id 10 is known and the name differs, which makes this a rename. The rules and the other
    // groups that name "Auto" have to follow.
    EXPECT_TRUE(await(groups.put(renamed)));
    EXPECT_EQ(rows("SELECT id, rule_target FROM rules ORDER BY id"),
              (QList<QStringList>{{"1", "Fast"}, {"2", "Auto 2"}}));
    // The entry "Auto" is replaced inside the stored list, while "Auto 2" and the order of the
    // entries stay.
    EXPECT_EQ(cell("SELECT proxies FROM proxy_groups WHERE id = 11"), R"(["Fast","Auto 2","DIRECT"])");
    ASSERT_TRUE(settles(groups, [](const QList<ProxyGroup>& l) {
        return namesOf(l) == QStringList{"Fast", "Main"};
    }));

    // Both keyed, so the second can move above the first.
    await(groups.order(1, 0));
    EXPECT_EQ(cell("SELECT \"order\" FROM proxy_groups WHERE id = 11"), "Zz");
    ASSERT_TRUE(settles(groups, [](const QList<ProxyGroup>& l) {
        return namesOf(l) == QStringList{"Main", "Fast"};
    }));

    // Groups are deleted by name, not by id, so this has to be the name after the rename.
    await(groups.del(QStringLiteral("Fast")));
    ASSERT_TRUE(
        settles(groups, [](const QList<ProxyGroup>& l) { return namesOf(l) == QStringList{"Main"}; }));
}

TEST_F(NotifiersTest, AProxyGroupPutWhileNobodyShowsTheListReadsTheStoredGroupsFirst) {
    // Each put goes to a list nobody watches: its names and last key come from storage.
    for (const char* name : {"One", "Two"})
        EXPECT_TRUE(await(state->notifier(proxyGroupsProvider(p7)).put(makeGroup(qint64(name[0]), name))));
    // The earlier ids are the character codes of "O" and "T", 79 and 84. Id 99 differs from both,
    // so it is the name that gets this put refused.
    EXPECT_FALSE(await(state->notifier(proxyGroupsProvider(p7)).put(makeGroup(99, "One"))));
    EXPECT_EQ(rows("SELECT name, \"order\" FROM proxy_groups ORDER BY \"order\""),
              (QList<QStringList>{{"One", "a0"}, {"Two", "a1"}}));
}

TEST_F(NotifiersTest, AFailedWritePutsThePreviousListBackAndReports) {
    auto& scripts = watched(scriptsProvider);
    await(scripts.put(Script{ScriptId(1), QStringLiteral("Main"), DateTime::fromMicros(0)}));
    ASSERT_TRUE(settles(scripts, [](const QList<Script>& l) { return l.size() == 1; }));
    EXPECT_TRUE(scripts.isExits(QStringLiteral("Main")));
    // The name check is case-sensitive.
    EXPECT_FALSE(scripts.isExits(QStringLiteral("main")));
    const auto& one = state->read(scriptProvider(ScriptId(1)));
    ASSERT_TRUE(one.hasValue());
    // Two steps: the outer one reaches the loaded value, the inner one the script, which may be
    // absent.
    EXPECT_EQ((*one.valueOrNull())->label, QStringLiteral("Main"));
    // No id gives a loaded value without a script, not an error and not a list that is still
    // loading.
    EXPECT_FALSE(*state->read(scriptProvider(std::nullopt)).valueOrNull());

    auto& rules = watched(globalRulesProvider);
    // Writes fail from here on while reads still work.
    exec("CREATE TRIGGER refuse_scripts BEFORE INSERT ON scripts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The insert trigger does not fire on a delete, so the rollback of del() below needs one of
    // its own.
    exec("CREATE TRIGGER keep_scripts BEFORE DELETE ON scripts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER refuse_rules BEFORE INSERT ON rules BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Holds the worker so that the optimistic entry can be seen before the trigger refuses the
    // write.
    holdWorker();
    auto failing = scripts.put(Script{ScriptId(2), QStringLiteral("Late"), DateTime::fromMicros(0)});
    EXPECT_EQ(scripts.dataOr().size(), 2); // shown at once
    releaseWorker();
    EXPECT_ANY_THROW(await(std::move(failing)));
    // Checked without waiting: the previous list is back by the time the caller gets the error.
    EXPECT_EQ(scripts.dataOr().size(), 1);
    EXPECT_ANY_THROW(await(rules.put(makeRule(1, "late"))));
    EXPECT_TRUE(rules.dataOr().isEmpty());
    EXPECT_ANY_THROW(await(scripts.del(ScriptId(1))));
    EXPECT_EQ(scripts.dataOr().size(), 1);
    // A condition that never holds turns waitUntil into a pause, in which a late read-back could
    // still change the list.
    qvtest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(scripts.dataOr().size(), 1);
    // A failed write is reported to its caller and must not turn the list itself into an error.
    EXPECT_TRUE(scripts.value().hasValue());

    // A closed database fails every later write as well; the list stays as it was.
    await(db->close());
    EXPECT_ANY_THROW(await(rules.put(makeRule(1, "closed"))));
    EXPECT_TRUE(rules.dataOr().isEmpty());
}

TEST_F(NotifiersTest, ListsFollowWritesOfOtherAccessObjects) {
    auto& custom = watched(profileCustomRulesProvider(p7));
    int notices = 0;
    // A second listener on the same list, there only to count how often listeners are told.
    auto sub = state->listen(profileCustomRulesProvider(p7), [&](const auto&) { ++notices; });
    await(db->setProfileCustomData(p7, {}, {makeRule(1, "x"), makeRule(2, "y")}));
    ASSERT_TRUE(settles(custom, [](const QList<Rule>& l) { return namesOf(l) == QStringList{"x", "y"}; }));
    // Taken once the list has settled, so that notices from the write above are not counted
    // against the next two.
    const int after = notices;
    // A write that leaves the list as it was tells nobody.
    await(db->put(toCompanion(makeProfile(1, "unrelated"))));
    // Rule 9 is written to the tables that hold the custom rules too, but it gets a global link,
    // so the list for profile 7 stays equal.
    await(db->rulesDao()._put(makeRule(9, "elsewhere")));
    qvtest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(notices, after);
}

TEST_F(NotifiersTest, AWaitForTheFirstResultMayBeTheListsOnlyHolder) {
    // The wait ends inside the query's answer and lets go of the list, which is then released.
    exec("INSERT INTO scripts (id, label, last_update_time) VALUES (1, 'Main', 0)");
    // No subscription is kept in this test, so the wait alone holds the list while it loads.
    const QList<Script> loaded = await(state->future(scriptsProvider));
    EXPECT_EQ(loaded.size(), 1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state->contains(scriptsProvider); }));
    // Built again by the next wait.
    EXPECT_EQ(await(state->future(scriptsProvider)).size(), 1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !state->contains(scriptsProvider); }));
}
