/*
 * Creates or upgrades the tables of a SQLite file inside one transaction. prepareDatabase compares
 * the file's user_version with kSchemaVersion: 0 gets the whole schema, another differing number
 * goes to upgrade, and the new number is written before the commit. upgrade adds one column to a
 * version-2 file; for older ones it creates two tables, renumbers the rule links, splits each
 * stored rule line into columns and then adds missing indexes. The hooks supply the rule parser
 * and the order keys, which this layer does not know itself.
 */
#include "database/database_open.h"
#include "database/schema.h"
#include "models/error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace qv::db {

namespace {

// No value is bound as NULL, which keeps an absent part apart from an empty text.
void bindOptional(SQLite::Statement& st, int index, const std::optional<QString>& value) {
    if (value)
        st.bind(index, value->toStdString());
    else
        st.bind(index);
}

// sqlite_master lists tables and indexes alike, so the name alone is matched and either kind
// counts.
bool hasEntity(SQLite::Database& db, const QString& name) {
    SQLite::Statement st(db, "SELECT 1 FROM sqlite_master WHERE name = ?");
    st.bind(1, name.toStdString());
    return st.executeStep();
}

void resetOrders(SQLite::Database& db, const OpenHooks& hooks) {
    if (!hasEntity(db, QStringLiteral("profile_rule_mapping"))) return;
    QStringList ids;
    {
        // Within each list the link with the greatest old key gets the smallest new one.
        SQLite::Statement st(
            db, "SELECT id FROM profile_rule_mapping ORDER BY scene ASC, \"order\" DESC, id DESC");
        while (st.executeStep())
            ids.append(QString::fromStdString(st.getColumn(0).getString()));
    }
    if (ids.isEmpty() || !hooks.freshOrderKeys) return;
    // One run of keys covers all scenes. With old keys "a1" and "a2" in a scene, the "a2" link
    // comes first in ids and takes the lower key. The hook has to return at least as many keys as
    // there are ids.
    const QStringList keys = hooks.freshOrderKeys(static_cast<int>(ids.size()));
    SQLite::Statement up(db, "UPDATE profile_rule_mapping SET \"order\" = ? WHERE id = ?");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        up.bind(1, keys.at(i).toStdString());
        up.bind(2, ids.at(i).toStdString());
        up.exec();
        up.reset();
    }
}

void migrateRules(SQLite::Database& db, const OpenHooks& hooks) {
    QStringList columns;
    {
        SQLite::Statement info(db, "PRAGMA table_info(rules)");
        while (info.executeStep())
            columns.append(QString::fromStdString(info.getColumn("name").getString()));
    }
    // table_info gives no rows for a table that does not exist.
    if (columns.isEmpty()) {
        db.exec(createTableStatement(QString::fromLatin1(table::kRules)).toStdString());
        return;
    }
    if (columns.contains(QLatin1String("rule_action"))) return;
    // SQLite adds a NOT NULL column only with a default that is not null; the loop below then
    // writes the real values.
    db.exec("ALTER TABLE rules ADD COLUMN rule_action TEXT NOT NULL DEFAULT \"\"");
    db.exec("ALTER TABLE rules ADD COLUMN content TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN rule_target TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN rule_provider TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN sub_rule TEXT");
    db.exec("ALTER TABLE rules ADD COLUMN no_resolve INTEGER NOT NULL DEFAULT 0");
    db.exec("ALTER TABLE rules ADD COLUMN src INTEGER NOT NULL DEFAULT 0");

    struct Row {
        qint64 id;
        QString value;
    };
    // Read in full first, because the loop below updates and deletes in the same table.
    QList<Row> rows;
    {
        SQLite::Statement sel(db, "SELECT id, value FROM rules");
        while (sel.executeStep()) {
            if (sel.getColumn(0).isNull() || sel.getColumn(1).isNull())
                throw AppError(ErrorKind::format, "a version-1 rule row lacks its id or its value");
            rows.append({sel.getColumn(0).getInt64(), QString::fromStdString(sel.getColumn(1).getString())});
        }
    }
    SQLite::Statement up(db,
                         "UPDATE rules SET rule_action = ?, content = ?, rule_target = ?, rule_provider = ?, "
                         "sub_rule = ?, no_resolve = ?, src = ? WHERE id = ?");
    SQLite::Statement dropRule(db, "DELETE FROM rules WHERE id = ?");
    // Preparing a statement on a missing table throws, so this one exists only when the link table
    // does.
    std::optional<SQLite::Statement> dropLinks;
    if (hasEntity(db, QStringLiteral("profile_rule_mapping")))
        dropLinks.emplace(db, "DELETE FROM profile_rule_mapping WHERE rule_id = ?");
    for (const Row& row : rows) {
        // Checked per row, so a file with no rules upgrades even without a parser.
        if (!hooks.parseRule) throw std::logic_error("no rule parser for the upgrade");
        const std::optional<MigratedRule> parsed = hooks.parseRule(row.id, row.value);
        if (!parsed) {
            dropRule.bind(1, static_cast<int64_t>(row.id));
            dropRule.exec();
            dropRule.reset();
            if (dropLinks) {
                dropLinks->bind(1, static_cast<int64_t>(row.id));
                dropLinks->exec();
                dropLinks->reset();
            }
            continue;
        }
        const MigratedRule& r = *parsed;
        up.bind(1, r.ruleAction.toStdString());
        bindOptional(up, 2, r.content);
        bindOptional(up, 3, r.ruleTarget);
        bindOptional(up, 4, r.ruleProvider);
        bindOptional(up, 5, r.subRule);
        up.bind(6, r.noResolve ? 1 : 0);
        up.bind(7, r.src ? 1 : 0);
        up.bind(8, static_cast<int64_t>(row.id));
        up.exec();
        up.reset();
    }
    // Only now, when every kept line is split, may the source column go.
    db.exec("ALTER TABLE rules DROP COLUMN value");
    db.exec("CREATE INDEX idx_rule_target ON rules (rule_target)");
}

void upgrade(SQLite::Database& db, int from, const OpenHooks& hooks) {
    if (from >= kSchemaVersion) return;
    if (from == 2) {
        // Existing groups keep their rows; they have no other keys.
        db.exec("ALTER TABLE proxy_groups ADD COLUMN other_keys TEXT");
        return;
    }
    db.exec(createTableStatement(QString::fromLatin1(table::kProxyGroups)).toStdString());
    db.exec(createTableStatement(QString::fromLatin1(table::kIconRecords)).toStdString());
    resetOrders(db, hooks);
    migrateRules(db, hooks);
    // An upgraded file gets every index a fresh one has, so queries are as fast on both.
    for (const auto& e : allSchemaEntities()) {
        // From "... ON rules (rule_target)" the first cut leaves "rules (rule_target)" and the
        // second "rules".
        const QString table = e.statement.section(QStringLiteral(" ON "), 1).section(QLatin1Char(' '), 0, 0);
        if (e.isIndex && !hasEntity(db, e.name) && hasEntity(db, table)) db.exec(e.statement.toStdString());
    }
}

} // namespace

int userVersion(SQLite::Database& db) {
    return db.execAndGet("PRAGMA user_version;").getInt();
}

void prepareDatabase(SQLite::Database& db, const OpenHooks& hooks) {
    const int stored = userVersion(db);
    if (stored == kSchemaVersion) return;
    // Rolls back on destruction unless committed, so an exception undoes the tables and the
    // version number together.
    SQLite::Transaction tx(db);
    if (stored == 0) {
        for (const auto& e : allSchemaEntities())
            db.exec(e.statement.toStdString());
    } else {
        upgrade(db, stored, hooks);
    }
    db.exec(QStringLiteral("PRAGMA user_version = %1;").arg(kSchemaVersion).toStdString());
    tx.commit();
}

} // namespace qv::db
