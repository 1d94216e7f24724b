/*
 * Produces the SQL that creates the database: tables first, then the indexes over them. Column
 * lists are turned into CREATE TABLE texts by one helper, while the index statements are written
 * out in full. The list is built once, on the first request, and lookups by table name search that
 * same list. Column names must agree with the TableInfo lists that the writer uses, since nothing
 * here compares the two.
 */
#include "database/schema.h"

namespace qv::db {

namespace {

// One column definition, filled by position in the tables below: name, SQL type, whether NULL is
// accepted, whether the default is 0, and an optional constraint text that is null when there is
// none.
struct Column {
    const char* name;
    const char* type;
    bool nullable;
    bool defaultZero = false;
    const char* constraint = nullptr;
};

QString tableStatement(const char* table, std::initializer_list<Column> columns, const char* key) {
    QStringList defs;
    for (const Column& c : columns) {
        // Passing the three texts to a single arg() call replaces the marks in one pass, so a
        // percent sign inside one of them is not taken for another mark.
        QString def = QStringLiteral("\"%1\" %2 %3")
                          .arg(QLatin1String(c.name), QLatin1String(c.type),
                               c.nullable ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"));
        // The default and the constraint follow the NULL part, each with its own leading space.
        // For no_resolve the result is "no_resolve" INTEGER NOT NULL DEFAULT 0 CHECK ("no_resolve"
        // IN (0, 1)).
        if (c.defaultZero) def += QStringLiteral(" DEFAULT 0");
        if (c.constraint) def += QLatin1Char(' ') + QLatin1String(c.constraint);
        defs.append(def);
    }
    // The key is a clause of its own at the end. On a single INTEGER column this form still makes
    // the column an alias of the rowid, which lets SQLite number new rows.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (%2, PRIMARY KEY (\"%3\"));")
        .arg(QLatin1String(table), defs.join(QStringLiteral(", ")), QLatin1String(key));
}

// The order of the appends is the creation order. An index can only be created once its table
// exists, so a new table belongs before the first index.
QList<SchemaEntity> buildEntities() {
    QList<SchemaEntity> out;
    out.append({QStringLiteral("profiles"),
                tableStatement("profiles",
                               {{"id", "INTEGER", false},
                                {"label", "TEXT", false},
                                {"current_group_name", "TEXT", true},
                                {"url", "TEXT", false},
                                {"last_update_date", "INTEGER", true},
                                {"overwrite_type", "TEXT", false},
                                {"script_id", "INTEGER", true},
                                {"auto_update_duration_millis", "INTEGER", false},
                                {"subscription_info", "TEXT", true},
                                {"auto_update", "INTEGER", false, false, "CHECK (\"auto_update\" IN (0, 1))"},
                                {"selected_map", "TEXT", false},
                                {"unfold_set", "TEXT", false},
                                {"order", "INTEGER", true}},
                               "id")});
    out.append({QStringLiteral("scripts"), tableStatement("scripts",
                                                          {{"id", "INTEGER", false},
                                                           {"label", "TEXT", false},
                                                           {"last_update_time", "INTEGER", false}},
                                                          "id")});
    // The two flags default to 0, which is why their entries in rulesTable are marked as having a
    // default and an insert may leave them out.
    out.append({QStringLiteral("rules"),
                tableStatement("rules",
                               {{"id", "INTEGER", false},
                                {"rule_action", "TEXT", false},
                                {"content", "TEXT", true},
                                {"rule_target", "TEXT", true},
                                {"rule_provider", "TEXT", true},
                                {"sub_rule", "TEXT", true},
                                {"no_resolve", "INTEGER", false, true, "CHECK (\"no_resolve\" IN (0, 1))"},
                                {"src", "INTEGER", false, true, "CHECK (\"src\" IN (0, 1))"}},
                               "id")});
    // A link goes away with its profile or its rule, provided foreign keys are enabled on the
    // connection, as SQLite ignores these clauses otherwise. A NULL profile_id refers to no
    // profile, so such a link is removed only with its rule.
    out.append(
        {QStringLiteral("profile_rule_mapping"),
         tableStatement("profile_rule_mapping",
                        {{"id", "TEXT", false},
                         {"profile_id", "INTEGER", true, false, "REFERENCES profiles (id) ON DELETE CASCADE"},
                         {"rule_id", "INTEGER", false, false, "REFERENCES rules (id) ON DELETE CASCADE"},
                         {"scene", "TEXT", true},
                         {"order", "TEXT", true}},
                        "id")});
    // The checked flags here may also be NULL: a CHECK fails only when its condition is false, and
    // NULL IN (0, 1) is NULL. This keeps an unset flag apart from 0. The order is text, unlike the
    // integer in profiles, because groups are placed by generated keys that sort between their
    // neighbours.
    out.append(
        {QStringLiteral("proxy_groups"),
         tableStatement(
             "proxy_groups",
             {{"id", "INTEGER", false},
              {"profile_id", "INTEGER", true, false, "REFERENCES profiles (id) ON DELETE CASCADE"},
              {"name", "TEXT", false},
              {"type", "TEXT", false},
              {"proxies", "TEXT", true},
              {"use", "TEXT", true},
              {"url", "TEXT", true},
              {"interval", "INTEGER", true},
              {"timeout", "INTEGER", true},
              {"max_failed_times", "INTEGER", true},
              {"lazy", "INTEGER", true, false, "CHECK (\"lazy\" IN (0, 1))"},
              {"disable_u_d_p", "INTEGER", true, false, "CHECK (\"disable_u_d_p\" IN (0, 1))"},
              {"filter", "TEXT", true},
              {"exclude_filter", "TEXT", true},
              {"exclude_type", "TEXT", true},
              {"expected_status", "TEXT", true},
              {"include_all", "INTEGER", true, false, "CHECK (\"include_all\" IN (0, 1))"},
              {"include_all_proxies", "INTEGER", true, false, "CHECK (\"include_all_proxies\" IN (0, 1))"},
              {"include_all_providers", "INTEGER", true, false,
               "CHECK (\"include_all_providers\" IN (0, 1))"},
              {"hidden", "INTEGER", true, false, "CHECK (\"hidden\" IN (0, 1))"},
              {"icon", "TEXT", true},
              {"order", "TEXT", true},
              {"other_keys", "TEXT", true}},
             "id")});
    out.append({QStringLiteral("icon_records"),
                tableStatement("icon_records", {{"url", "TEXT", false}, {"last_accessed", "INTEGER", false}},
                               "url")});
    // Index statements carry no IF NOT EXISTS, so running one against a database that already has
    // the index fails. The third value marks the entry as an index.
    out.append({QStringLiteral("idx_rule_target"),
                QStringLiteral("CREATE INDEX idx_rule_target ON rules (rule_target)"), true});
    out.append(
        {QStringLiteral("idx_profile_scene_order"),
         QStringLiteral(
             "CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, \"order\")"),
         true});
    out.append(
        {QStringLiteral("idx_profile_name_order"),
         QStringLiteral("CREATE INDEX idx_profile_name_order ON proxy_groups (profile_id, name, \"order\")"),
         true});
    out.append({QStringLiteral("last_accessed_url"),
                QStringLiteral("CREATE INDEX last_accessed_url ON icon_records (last_accessed, url)"), true});
    return out;
}

} // namespace

const QList<SchemaEntity>& allSchemaEntities() {
    // Built on the first call and kept for the run, so references to the list and its entries stay
    // valid.
    static const QList<SchemaEntity> entities = buildEntities();
    return entities;
}

// The name must match exactly. An unknown name gives an empty string, and so does the name of an
// index, since index entries are skipped.
QString createTableStatement(const QString& table) {
    for (const auto& e : allSchemaEntities())
        if (!e.isIndex && e.name == table) return e.statement;
    return {};
}

} // namespace qv::db
