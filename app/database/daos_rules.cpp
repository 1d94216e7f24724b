/*
 * Stores rules and the links that place them in lists. A rule row exists once, while each link
 * puts it into the global list or into a profile's list for one scene, and carries the order key
 * for that place. One filter builder selects a list for reading, reordering and deleting, so these
 * agree on what belongs to it. Taking rules out of a list removes links first and then the rule
 * rows that no link refers to; that order matters, because a remaining link keeps its rule alive.
 * Changes run in a transaction of their own or are queued on the caller's batch.
 */
#include "database/daos_rules.h"

#include "base/indexing.h"

#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace qv::db {

namespace {

const TableInfo& rules() {
    return rulesTable();
}
const TableInfo& links() {
    return profileRuleLinksTable();
}

// Scenes are bound as the text of their enum name. Some statements below spell scenes as literals
// such as 'custom', so renaming an enum value must be matched there and in stored rows.
SqlValue sceneValue(RuleScene scene) {
    return std::string(enumName(scene));
}
// The rules joined with their links, each row the rule's columns followed by the link's order.
std::string ruleSelect() {
    // The inner join drops links whose rule row is gone. A rule held by several lists appears once
    // per link, so callers add a WHERE clause to pick the list.
    return "SELECT " + rulesTable().selectList("r") +
           ", l.\"order\" FROM \"rules\" r INNER JOIN \"profile_rule_mapping\" l ON l.\"rule_id\" = r.\"id\"";
}
// Columns count from 0, so the link's order, selected right after the n rule columns, has index n.
// Adding a column after the rule's columns in ruleSelect must keep the order first.
const int kOrderColumn = static_cast<int>(rulesTable().columns.size());

// The links of one list: the global list has no profile (its scene is not tested); a profile's list is the
// profile and the scene, an absent scene testing NULL.
Filter listFilter(const char* alias, std::optional<ProfileId> profileId, std::optional<RuleScene> scene) {
    // The alias must be the name the table has in the caller's statement: "l" in the joined reads,
    // the full table name in updates and deletes.
    const std::string p = std::string(alias) + ".\"profile_id\"";
    const std::string s = std::string(alias) + ".\"scene\"";
    if (!profileId) return {p + " IS NULL", {}};
    if (!scene) return {p + " = ? AND " + s + " IS NULL", {idValue(profileId->value())}};
    // The arguments follow the question marks, profile first and scene second. Callers that add
    // parameters of their own must keep to this order.
    return {p + " = ? AND " + s + " IS NOT NULL AND " + s + " = ?",
            {idValue(profileId->value()), sceneValue(*scene)}};
}

QList<Rule> readRules(SQLite::Database& db, const std::string& sql, const std::vector<SqlValue>& args) {
    SQLite::Statement st(db, sql);
    for (size_t i = 0; i < args.size(); ++i)
        bindValue(st, static_cast<int>(i) + 1, args[i]);
    QList<Rule> out;
    while (st.executeStep()) {
        const RawRule row = RawRule::read(st, 0);
        // The order belongs to the link and is not part of the rule row, so it is read separately
        // and handed to the conversion. A NULL order stays an empty optional instead of becoming
        // an empty text.
        SQLite::Column order = st.getColumn(kOrderColumn);
        out.append(toRule(row, order.isNull()
                                   ? std::nullopt
                                   : std::optional<QString>(QString::fromUtf8(
                                         order.getText(), static_cast<qsizetype>(order.getBytes())))));
    }
    return out;
}

std::vector<SqlValue> ruleIdValues(const QList<RuleId>& ids) {
    std::vector<SqlValue> out;
    out.reserve(static_cast<size_t>(ids.size()));
    for (RuleId id : ids)
        out.push_back(idValue(id.value()));
    return out;
}

// Deletes the rules among `ids` that no link refers to any more.
void deleteUnlinkedRules(Writer& w, const std::vector<SqlValue>& ids) {
    // With no candidates there is nothing to delete, so no statement is run.
    if (ids.empty()) return;
    const Filter among = Filter::among("id", ids);
    // Only the given ids are candidates, so unlinked rules outside them are not touched. Call this
    // after the link changes: a link that still exists at this point, of any scene or profile,
    // keeps its rule.
    w.exec("DELETE FROM \"rules\" WHERE " + among.sql +
               " AND \"id\" NOT IN (SELECT \"rule_id\" FROM \"profile_rule_mapping\")",
           among.args);
}

// The rules a list holds now: the candidates for deletion once its links are replaced.
std::vector<SqlValue> ruleIdsOfList(Writer& w, ProfileId profileId, RuleScene scene) {
    // Must run before the links of the list are removed, or it finds nothing.
    const Filter f = listFilter("profile_rule_mapping", profileId, scene);
    SQLite::Statement& st =
        w.prepare("SELECT \"rule_id\" FROM \"profile_rule_mapping\" WHERE " + f.sql, f.args);
    std::vector<SqlValue> out;
    while (st.executeStep())
        out.push_back(static_cast<std::int64_t>(st.getColumn(0).getInt64()));
    // Resetting the borrowed statement ends its read, so it does not stay open while the caller
    // changes the same table.
    st.tryReset();
    return out;
}

// The custom links of the rules, keyed "a0", "a1", ... in list order.
std::vector<EncodedRow> customLinkRows(const QList<Rule>& ruleList, ProfileId profileId) {
    // One key is made per rule and passed beside the link, whose own order stays empty. Two rules
    // get "a0" and "a1", whatever order they carried before.
    const QStringList keys = indexing().generateNKeysBetween(static_cast<int>(ruleList.size()));
    std::vector<EncodedRow> out;
    out.reserve(static_cast<size_t>(ruleList.size()));
    for (qsizetype i = 0; i < ruleList.size(); ++i)
        out.push_back(
            encodeLink(ProfileRuleLink{profileId, ruleList[i].id, RuleScene::custom, std::nullopt}, keys[i]));
    return out;
}

// Only the profile's custom rules that target exactly the old name change.
int renameTarget(Writer& w, ProfileId profileId, const QString& newName, const QString& oldName) {
    // The values are bound in the order new name, old name, profile. The target is kept in the
    // rule row, so another list that links the same rule sees the new name as well.
    return w.exec("UPDATE \"rules\" SET \"rule_target\" = ? WHERE \"rule_target\" = ? AND \"id\" IN"
                  " (SELECT \"rule_id\" FROM \"profile_rule_mapping\" WHERE \"profile_id\" = ?"
                  " AND \"scene\" = 'custom')",
                  {toSqlText(newName), toSqlText(oldName), idValue(profileId.value())});
}

} // namespace

// ---- Queries
// -----------------------------------------------------------------------------------------------

Selectable<QList<Rule>> RulesDao::_query(std::optional<ProfileId> profileId, std::optional<RuleScene> scene) {
    const Filter f = listFilter("l", profileId, scene);
    // Sorts by the link's key as text. SQLite puts NULL first in ascending order, so rules without
    // a key lead the list.
    const std::string sql = ruleSelect() + " WHERE " + f.sql + " ORDER BY l.\"order\" ASC";
    return db_.select<QList<Rule>>({&rules(), &links()}, [sql, args = f.args](SQLite::Database& db) {
        return readRules(db, sql, args);
    });
}

Selectable<QList<Rule>> RulesDao::queryProfileAddedRules(ProfileId profileId) {
    return _query(profileId, RuleScene::added);
}
Selectable<QList<Rule>> RulesDao::queryProfileCustomRules(ProfileId profileId) {
    return _query(profileId, RuleScene::custom);
}
Selectable<QList<Rule>> RulesDao::queryProfileDisabledRules(ProfileId profileId) {
    return _query(profileId, RuleScene::disabled);
}

// Both places that need the profile use ?1, so a single value is bound. The CASE gives 1 for
// global links and NULL for the others; as NULL sorts last in descending order, global rules lead.
// A disabled link of this profile hides its rule from both groups.
Selectable<QList<Rule>> RulesDao::queryAddedRules(ProfileId profileId) {
    // Global rules first, then the profile's added ones; within each group ascending keys, as the lists show
    // them, so the rules reach the configuration in the order the user arranged.
    const std::string sql =
        ruleSelect() +
        " WHERE (l.\"profile_id\" IS NULL OR (l.\"profile_id\" = ?1 AND l.\"scene\" = 'added'))"
        " AND l.\"rule_id\" NOT IN (SELECT \"rule_id\" FROM \"profile_rule_mapping\""
        " WHERE \"profile_id\" = ?1 AND \"scene\" = 'disabled')"
        " ORDER BY (CASE WHEN l.\"profile_id\" IS NULL THEN 1 END) DESC, l.\"order\" ASC";
    return db_.select<QList<Rule>>(
        {&rules(), &links()},
        [sql, pid = profileId.value()](SQLite::Database& db) { return readRules(db, sql, {idValue(pid)}); });
}

Selectable<qint64> RulesDao::profileCustomRulesCount(ProfileId profileId) {
    const Filter f = listFilter("l", profileId, RuleScene::custom);
    // The join makes the count agree with the list that queryProfileCustomRules returns, as links
    // without a rule row are not counted.
    const std::string sql = "SELECT COUNT(*) FROM \"rules\" r INNER JOIN \"profile_rule_mapping\" l"
                            " ON l.\"rule_id\" = r.\"id\" WHERE " +
                            f.sql;
    return db_.select<qint64>({&rules(), &links()}, [sql, args = f.args](SQLite::Database& db) -> qint64 {
        SQLite::Statement st(db, sql);
        for (size_t i = 0; i < args.size(); ++i)
            bindValue(st, static_cast<int>(i) + 1, args[i]);
        return st.executeStep() ? st.getColumn(0).getInt64() : 0;
    });
}

// ---- Single writes
// -----------------------------------------------------------------------------------------

QCoro::Task<qint64> RulesDao::_put(Rule rule, std::optional<ProfileId> profileId,
                                   std::optional<RuleScene> scene) {
    // Both rows are encoded before the transaction starts, so the work on the database only has to
    // write them. The rule's own order goes into the link.
    EncodedRow ruleRow = toCompanion(rule).encode();
    EncodedRow linkRow = toCompanion(ProfileRuleLink{profileId, rule.id, scene, rule.order}).encode();
    // The link is written whether the rule row was inserted or updated: SQLite reports no row number for an
    // updated row, so a rule already stored elsewhere still reaches this list.
    const QSet<QString> writes = tableNames({&rules(), &links()});
    std::function<qint64(Writer&)> work = [ruleRow = std::move(ruleRow),
                                           linkRow = std::move(linkRow)](Writer& w) {
        // The rule is written before the link that refers to it, and the returned number is the
        // link's, not the rule's.
        w.upsert(ruleRow);
        return static_cast<qint64>(w.upsertRowId(linkRow));
    };
    auto task = db_.transaction<qint64>(std::move(work), writes);
    co_return co_await std::move(task);
}

QCoro::Task<qint64> RulesDao::putProfileAddedRule(ProfileId profileId, Rule rule) {
    return _put(std::move(rule), profileId, RuleScene::added);
}
QCoro::Task<qint64> RulesDao::putProfileCustomRule(ProfileId profileId, Rule rule) {
    return _put(std::move(rule), profileId, RuleScene::custom);
}

QCoro::Task<int> RulesDao::_order(QString order, RuleId ruleId, std::optional<ProfileId> profileId,
                                  std::optional<RuleScene> scene) {
    // Changes the key on one existing link. A rule that is not in the list matches no row, so the
    // result is 0 and no link is created.
    const Filter f = listFilter("profile_rule_mapping", profileId, scene);
    std::string sql =
        "UPDATE \"profile_rule_mapping\" SET \"order\" = ? WHERE " + f.sql + " AND \"rule_id\" = ?";
    // The arguments follow the question marks in the SQL: the new key, then those of the list
    // filter, then the rule id.
    std::vector<SqlValue> args{toSqlText(order)};
    args.insert(args.end(), f.args.begin(), f.args.end());
    args.push_back(idValue(ruleId.value()));
    // The filter for the global list does not test the scene, so the test is added here. It has no
    // parameter, and the argument list stays as it is.
    if (!profileId) sql += " AND \"scene\" IS NULL";
    const QSet<QString> writes = tableNames({&links()});
    std::function<int(Writer&)> work = [sql, args](Writer& w) { return w.exec(sql, args); };
    auto task = db_.transaction<int>(std::move(work), writes);
    co_return co_await std::move(task);
}

QCoro::Task<int> RulesDao::orderGlobalRule(QString order, RuleId ruleId) {
    return _order(std::move(order), ruleId);
}
QCoro::Task<int> RulesDao::orderProfileAddedRule(ProfileId profileId, QString order, RuleId ruleId) {
    return _order(std::move(order), ruleId, profileId, RuleScene::added);
}
QCoro::Task<int> RulesDao::orderProfileCustomRule(ProfileId profileId, QString order, RuleId ruleId) {
    return _order(std::move(order), ruleId, profileId, RuleScene::custom);
}

QCoro::Task<void> RulesDao::_delAll(QList<RuleId> ruleIds, std::optional<ProfileId> profileId,
                                    std::optional<RuleScene> scene) {
    // An empty list ends here, before a batch is made, so nothing is written or announced.
    if (ruleIds.isEmpty()) co_return;
    const std::vector<SqlValue> ids = ruleIdValues(ruleIds);
    Batch b;
    b.add(
        [ids, profileId, scene](Writer& w) {
            const Filter inList = Filter::among("rule_id", ids);
            if (profileId) {
                // Only this list's links go. A rule that is also linked elsewhere keeps its row in
                // the step after this.
                w.remove(links(), inList && listFilter("profile_rule_mapping", profileId, scene));
            } else {
                // A global rule's disabled links only switch it off; they go with it.
                w.remove(links(), inList && Filter{"\"profile_id\" IS NULL OR \"scene\" = 'disabled'", {}});
            }
            deleteUnlinkedRules(w, ids);
        },
        {&rules(), &links()});
    auto running = db_.run(std::move(b));
    co_await std::move(running);
}

QCoro::Task<qint64> RulesDao::putDisabledLink(ProfileId profileId, RuleId ruleId) {
    // A disabled link marks a rule as switched off for this profile and needs no order key. The
    // rule and its other links stay as they are.
    return db_.put(toCompanion(ProfileRuleLink{profileId, ruleId, RuleScene::disabled, std::nullopt}));
}

QCoro::Task<bool> RulesDao::delDisabledLink(ProfileId profileId, RuleId ruleId) {
    // Builds the same link as putDisabledLink to get the same key, so the two methods must agree
    // on profile, rule and scene. The result is false when there was no such link.
    const QString key = ProfileRuleLink{profileId, ruleId, RuleScene::disabled, std::nullopt}.key();
    auto removing = db_.remove(links(), Filter::equals("id", toSqlText(key)));
    const int removed = co_await std::move(removing);
    co_return removed > 0;
}

// ---- Batch writes
// ------------------------------------------------------------------------------------------

void RulesDao::_setWithBatch(Batch& batch, QList<Rule> ruleList, ProfileId profileId) {
    // Replaces the custom list in one unit of work. If it held rules 1, 2 and 3 and now gets 2, 3
    // and 4, the links become 2, 3 and 4, and rule 1 is deleted unless another link holds it.
    batch.add(
        [ruleList = std::move(ruleList), profileId](Writer& w) {
            // The links are made on another thread while the rules are written.
            QFuture<std::vector<EncodedRow>> linkRows =
                QtConcurrent::run([ruleList, profileId] { return customLinkRows(ruleList, profileId); });
            for (const Rule& r : ruleList)
                w.upsert(encodeRule(r));
            // The old ids are collected after the rules are written but before the links are
            // removed, while the old list can still be read.
            const std::vector<SqlValue> before = ruleIdsOfList(w, profileId, RuleScene::custom);
            w.remove(links(), listFilter("profile_rule_mapping", profileId, RuleScene::custom));
            // takeResult waits until the other thread is done, and the rows are written after the
            // old links are gone.
            for (const EncodedRow& row : linkRows.takeResult())
                w.upsert(row);
            // Rules that left the list go when no other list holds them.
            deleteUnlinkedRules(w, before);
        },
        {&rules(), &links()});
}

// Makes both tables match the given lists: each row is written first and its id noted, then rows
// with other ids are deleted. This reaches the rules of all profiles and the global list, so the
// input must be the complete set.
void RulesDao::restoreWithBatch(Batch& batch, QList<Rule> ruleList, QList<ProfileRuleLink> linkList) {
    batch.add(
        [ruleList = std::move(ruleList), linkList = std::move(linkList)](Writer& w) {
            std::vector<SqlValue> ruleIds;
            ruleIds.reserve(static_cast<size_t>(ruleList.size()));
            for (const Rule& r : ruleList) {
                w.upsert(encodeRule(r));
                ruleIds.push_back(idValue(r.id.value()));
            }
            w.remove(rules(), Filter::notAmong("id", ruleIds));
            // One run of keys covers the links of all lists together. Each list still sorts as in
            // the input, because its keys ascend, though they need not be adjacent.
            const QStringList keys = indexing().generateNKeysBetween(static_cast<int>(linkList.size()));
            std::vector<SqlValue> linkKeys;
            linkKeys.reserve(static_cast<size_t>(linkList.size()));
            for (qsizetype i = 0; i < linkList.size(); ++i) {
                EncodedRow row = encodeLink(linkList[i], keys[i]);
                // The key is taken from the encoded row, so the deletion below compares the same
                // id that was written.
                linkKeys.push_back(row.key());
                w.upsert(row);
            }
            w.remove(links(), Filter::notAmong("id", linkKeys));
        },
        {&rules(), &links()});
}

QCoro::Task<void> RulesDao::resetOrders() {
    Batch b;
    b.add(
        [](Writer& w) {
            // All rows are read before the first write, and the inner block destroys the
            // statement. Changing the order while the query still sorts by it could disturb the
            // read.
            QList<RawProfileRuleLink> rows;
            {
                SQLite::Statement st(w.db(),
                                     "SELECT " + links().selectList("l") +
                                         " FROM \"profile_rule_mapping\" l"
                                         " ORDER BY l.\"scene\" ASC, l.\"order\" DESC, l.\"id\" DESC");
                while (st.executeStep())
                    rows.append(RawProfileRuleLink::read(st));
            }
            // Keys ascend over rows read in descending order, so each list is turned round: links
            // with "a0", "a1" and "a2" are read as "a2", "a1", "a0" and get "a0", "a1", "a2".
            // Running this twice therefore turns the order back.
            const QStringList keys = indexing().generateNKeysBetween(static_cast<int>(rows.size()));
            for (qsizetype i = 0; i < rows.size(); ++i)
                w.upsert(encodeLink(toLink(rows[i]), keys[i]));
        },
        {&links()});
    auto running = db_.run(std::move(b));
    co_await std::move(running);
}

// Renames in a transaction of its own and returns the number of rules whose target was the old
// name.
QCoro::Task<int> RulesDao::renameCustomRuleTarget(ProfileId profileId, QString newName, QString oldName) {
    const QSet<QString> writes = tableNames({&rules()});
    std::function<int(Writer&)> work = [profileId, newName, oldName](Writer& w) {
        return renameTarget(w, profileId, newName, oldName);
    };
    auto task = db_.transaction<int>(std::move(work), writes);
    co_return co_await std::move(task);
}

void RulesDao::renameCustomRuleTargetWithBatch(Batch& batch, ProfileId profileId, QString newName,
                                               QString oldName) {
    // Queues the same rename for the caller's batch. Only the rules table is announced, since no
    // link changes.
    batch.add([profileId, newName = std::move(newName),
               oldName = std::move(oldName)](Writer& w) { renameTarget(w, profileId, newName, oldName); },
              {&rules()});
}

} // namespace qv::db
