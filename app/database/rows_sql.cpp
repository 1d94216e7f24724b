/*
 * Builds and runs the SQL that writes, deletes and counts rows. Each table has one TableInfo,
 * built on first use, whose column order gives meaning to the bit positions and value slots of an
 * EncodedRow. Filters pair a condition's text with its values, and Writer joins both to a table
 * name, prepares the text once and binds the values by position. Statements are shared through the
 * writer's cache, so a result has to be read to its end before the same SQL is prepared again.
 */
#include "database/rows_sql.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace qv::db {

std::string toSqlText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The length is passed explicitly so that a text with a zero character inside is not cut short
    // there.
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

namespace {

TableInfo makeTable(const char* name, std::vector<ColumnInfo> columns, const char* key, bool integerKey) {
    TableInfo t{name, std::move(columns), 0, integerKey, {}};
    // The key is found by name, so a misspelt key throws when the table is first used.
    t.primaryKey = t.columnIndex(key);
    for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) {
        const ColumnInfo& c = t.columns[static_cast<size_t>(i)];
        // An insert may omit a column that accepts NULL, has a default, or is an integer key that
        // SQLite numbers itself. For rules, only rule_action is left as required; for
        // profile_rule_mapping, whose key is text, id and rule_id are.
        if (c.nullable || c.hasDefault || (integerKey && i == t.primaryKey)) continue;
        t.required.push_back(i);
    }
    return t;
}

// Quoting is needed because a column is named order, which is an SQL keyword. Nothing is escaped,
// so the identifier must not contain a double quote.
std::string quoted(const char* identifier) {
    return std::string("\"") + identifier + "\"";
}

} // namespace

int TableInfo::columnIndex(const char* column) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (std::string_view(columns[i].name) == column) return static_cast<int>(i);
    throw std::invalid_argument(std::string("the table ") + name + " has no column " + column);
}

// The result columns come out in declared order, so a reader can use a column's index in the table
// as its index in the result.
std::string TableInfo::selectList(const char* alias) const {
    std::string out;
    for (const ColumnInfo& c : columns) {
        if (!out.empty()) out += ", ";
        out += quoted(alias) + "." + quoted(c.name);
    }
    return out;
}

const TableInfo& profilesTable() {
    // A static local gives the table one address for the whole run. TableInfo equality and the
    // writer's upsert cache both go by that address, so a copy would count as another table. The
    // names here have to match the CREATE TABLE statement in the schema.
    static const TableInfo t = makeTable("profiles",
                                         {{"id"},
                                          {"label"},
                                          {"current_group_name", true},
                                          {"url"},
                                          {"last_update_date", true},
                                          {"overwrite_type"},
                                          {"script_id", true},
                                          {"auto_update_duration_millis"},
                                          {"subscription_info", true},
                                          {"auto_update"},
                                          {"selected_map"},
                                          {"unfold_set"},
                                          {"order", true}},
                                         "id", true);
    return t;
}

const TableInfo& scriptsTable() {
    static const TableInfo t = makeTable("scripts", {{"id"}, {"label"}, {"last_update_time"}}, "id", true);
    return t;
}

const TableInfo& rulesTable() {
    static const TableInfo t = makeTable("rules",
                                         {{"id"},
                                          {"rule_action"},
                                          {"content", true},
                                          {"rule_target", true},
                                          {"rule_provider", true},
                                          {"sub_rule", true},
                                          {"no_resolve", false, true},
                                          {"src", false, true}},
                                         "id", true);
    return t;
}

const TableInfo& profileRuleLinksTable() {
    static const TableInfo t =
        makeTable("profile_rule_mapping",
                  {{"id"}, {"profile_id", true}, {"rule_id"}, {"scene", true}, {"order", true}}, "id", false);
    return t;
}

const TableInfo& proxyGroupsTable() {
    static const TableInfo t = makeTable("proxy_groups",
                                         {{"id"},
                                          {"profile_id", true},
                                          {"name"},
                                          {"type"},
                                          {"proxies", true},
                                          {"use", true},
                                          {"url", true},
                                          {"interval", true},
                                          {"timeout", true},
                                          {"max_failed_times", true},
                                          {"lazy", true},
                                          {"disable_u_d_p", true},
                                          {"filter", true},
                                          {"exclude_filter", true},
                                          {"exclude_type", true},
                                          {"expected_status", true},
                                          {"include_all", true},
                                          {"include_all_proxies", true},
                                          {"include_all_providers", true},
                                          {"hidden", true},
                                          {"icon", true},
                                          {"order", true},
                                          {"other_keys", true}},
                                         "id", true);
    return t;
}

const TableInfo& iconRecordsTable() {
    static const TableInfo t = makeTable("icon_records", {{"url"}, {"last_accessed"}}, "url", false);
    return t;
}

// ---- Filters
// -----------------------------------------------------------------------------------------------

Filter Filter::all() {
    // A condition that holds for each row keeps the WHERE clause valid without a special case.
    // Passed to Writer::remove, it empties the table.
    return {"1", {}};
}

Filter Filter::equals(const char* column, SqlValue value) {
    // In SQL a comparison with NULL by = is never true, so a NULL value needs IS NULL, which has
    // no mark and thus no argument.
    if (std::holds_alternative<std::monostate>(value)) return {quoted(column) + " IS NULL", {}};
    return {quoted(column) + " = ?", {std::move(value)}};
}

namespace {
// Integers stay numbers and texts stay strings, so json_each returns them with matching SQL types.
// The values 7, "a" and NULL give [7,"a",null], and an empty list gives [].
std::string jsonArray(const std::vector<SqlValue>& values) {
    nlohmann::json arr = nlohmann::json::array();
    for (const SqlValue& v : values) {
        if (const auto* i = std::get_if<std::int64_t>(&v))
            arr.push_back(*i);
        else if (const auto* s = std::get_if<std::string>(&v))
            arr.push_back(*s);
        else
            arr.push_back(nullptr);
    }
    return arr.dump();
}
} // namespace

Filter Filter::notAmong(const char* column, const std::vector<SqlValue>& values) {
    // With an empty list the condition holds for each row, so a delete by it clears the table.
    // With a filled list, a row whose column is NULL does not match, and a NULL inside the list
    // makes the condition true for no row.
    return {quoted(column) + " NOT IN (SELECT value FROM json_each(?))", {jsonArray(values)}};
}

Filter Filter::among(const char* column, const std::vector<SqlValue>& values) {
    return {quoted(column) + " IN (SELECT value FROM json_each(?))", {jsonArray(values)}};
}

Filter Filter::operator&&(const Filter& other) const {
    // The parentheses keep an OR inside either side from binding to the wrong part. The arguments
    // are joined left side first, since the marks are numbered in the order they appear in the
    // text.
    Filter out{"(" + sql + ") AND (" + other.sql + ")", args};
    out.args.insert(out.args.end(), other.args.begin(), other.args.end());
    return out;
}

// ---- Writer
// ------------------------------------------------------------------------------------------------

void bindValue(SQLite::Statement& st, int index, const SqlValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value))
        st.bind(index, static_cast<int64_t>(*i));
    else if (const auto* s = std::get_if<std::string>(&value))
        st.bind(index, *s);
    else
        st.bind(index);
}

Writer::Writer(SQLite::Database& db) : db_(db) {}
// Defined here because the header only forward-declares SQLite::Statement, and destroying the
// unique_ptr entries needs the full type. The statements belong to the connection, so the database
// must outlive the writer.
Writer::~Writer() = default;

SQLite::Statement& Writer::prepare(const std::string& sql, const std::vector<SqlValue>& args) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, std::make_unique<SQLite::Statement>(db_, sql)).first;
    SQLite::Statement& st = *it->second;
    // The cached statement may still stand in an earlier run, and SQLite refuses to bind until it
    // is reset. Clearing the bindings then makes a mark without an argument NULL instead of the
    // previous call's value.
    st.tryReset();
    st.clearBindings();
    for (size_t i = 0; i < args.size(); ++i)
        bindValue(st, static_cast<int>(i) + 1, args[i]);
    return st;
}

int Writer::exec(const std::string& sql, const std::vector<SqlValue>& args) {
    SQLite::Statement& st = prepare(sql, args);
    const int changed = st.exec();
    // Resetting at once ends the run, so an idle statement in the cache does not hold a
    // transaction open.
    st.tryReset();
    return changed;
}

void Writer::upsert(const EncodedRow& row) {
    const TableInfo& t = *row.table;
    for (int c : t.required)
        if (!row.has(c))
            throw std::invalid_argument(std::string("an insert into ") + t.name + " lacks the column " +
                                        t.columns[static_cast<size_t>(c)].name);

    // Rows of one table with the same present columns share one statement, so the table and the
    // bit mask identify it without building the text again. A new entry starts as null and is
    // filled below; if preparing throws, it stays null and the next call tries again.
    SQLite::Statement*& cached = upserts_[{&t, row.present}];
    if (!cached) {
        std::string cols, marks, updates;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            if (!row.has(static_cast<int>(i))) continue;
            if (!cols.empty()) {
                cols += ", ";
                marks += ", ";
            }
            cols += quoted(t.columns[i].name);
            marks += "?";
            if (static_cast<int>(i) == t.primaryKey) continue;
            if (!updates.empty()) updates += ", ";
            // Here excluded names the row that the insert tried to add. Only present columns are
            // assigned, so a column absent from the row keeps its stored value. A scripts row with
            // all three columns updates label and last_update_time on a clash of id.
            updates += quoted(t.columns[i].name) + " = excluded." + quoted(t.columns[i].name);
        }
        std::string sql = "INSERT INTO " + quoted(t.name) + " (" + cols + ") VALUES (" + marks + ")";
        if (row.has(t.primaryKey)) {
            sql += " ON CONFLICT (" + quoted(t.columns[static_cast<size_t>(t.primaryKey)].name) + ") DO ";
            // UPDATE SET needs at least one assignment, so a row carrying the key alone turns into
            // DO NOTHING.
            sql += updates.empty() ? std::string("NOTHING") : "UPDATE SET " + updates;
        }
        cached = &prepare(sql);
    }
    SQLite::Statement& st = *cached;
    int index = 1;
    // This loop must skip the same columns in the same order as the one that wrote the marks. With
    // columns 0, 1 and 3 present, their values go to marks 1, 2 and 3.
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (!row.has(static_cast<int>(i))) continue;
        // The row outlives the step, so its texts need no copy.
        const SqlValue& v = row.values[i];
        if (const auto* text = std::get_if<std::string>(&v))
            st.bindNoCopy(index++, *text);
        else
            bindValue(st, index++, v);
    }
    st.exec();
    st.reset();
}

std::int64_t Writer::upsertRowId(const EncodedRow& row) {
    upsert(row);
    const TableInfo& t = *row.table;
    // An update reports no row number of its own, so the row is looked up by its key.
    if (!row.has(t.primaryKey)) return db_.getLastInsertRowid();
    SQLite::Statement& sel = prepare("SELECT rowid FROM " + quoted(t.name) + " WHERE " +
                                         quoted(t.columns[static_cast<size_t>(t.primaryKey)].name) + " = ?",
                                     {row.key()});
    // An integer key is itself the rowid, while tables with a text key have a separate one, so the
    // query asks for rowid in both cases. The result stays 0 if no row is found.
    std::int64_t rowId = 0;
    if (sel.executeStep()) rowId = sel.getColumn(0).getInt64();
    sel.tryReset();
    return rowId;
}

// The count covers rows deleted directly; SQLite does not add those removed through ON DELETE
// CASCADE.
int Writer::remove(const TableInfo& table, const Filter& filter) {
    return exec("DELETE FROM " + quoted(table.name) + " WHERE " + filter.sql, filter.args);
}

std::int64_t Writer::count(const TableInfo& table, const Filter& filter) {
    SQLite::Statement& st =
        prepare("SELECT COUNT(*) FROM " + quoted(table.name) + " WHERE " + filter.sql, filter.args);
    std::int64_t n = 0;
    if (st.executeStep()) n = st.getColumn(0).getInt64();
    st.tryReset();
    return n;
}

} // namespace qv::db
