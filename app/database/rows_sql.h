#pragma once

// The SQL side of the row records: the tables' column lists, rows encoded for writing, row filters, and the
// writer that runs statements on the connection's worker with prepared statements kept for reuse.

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace qv::db {

// One value bound to a statement: NULL, an integer or a UTF-8 text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

std::string toSqlText(const QString& text);
inline SqlValue idValue(qint64 id) {
    return static_cast<std::int64_t>(id);
}

inline SqlValue sqlText(const QString& text) {
    return toSqlText(text);
}

struct ColumnInfo {
    const char* name;
    bool nullable = false;
    bool hasDefault = false; // an insert may leave it out
};

// One table of the schema: its SQL name, its columns in declared order and its primary key.
struct TableInfo {
    const char* name;
    std::vector<ColumnInfo> columns;
    int primaryKey = 0;        // index into columns
    bool integerKey = false;   // the key is an INTEGER the database could number itself
    std::vector<int> required; // the columns an insert must carry

    bool operator==(const TableInfo& other) const { return this == &other; }
    int columnIndex(const char* column) const; // throws when the table has no such column
    // `"alias"."col", ...` for every column in declared order, for a SELECT that reads the row record.
    std::string selectList(const char* alias) const;
};

const TableInfo& profilesTable();
const TableInfo& scriptsTable();
const TableInfo& rulesTable();
const TableInfo& profileRuleLinksTable();
const TableInfo& proxyGroupsTable();
const TableInfo& iconRecordsTable();

// A row ready to write: a value for each column that the insert record carries.
struct EncodedRow {
    const TableInfo* table = nullptr;
    std::uint32_t present = 0; // bit i: column i is written
    std::vector<SqlValue> values;

    explicit EncodedRow(const TableInfo& t) : table(&t), values(t.columns.size()) {}
    void set(int column, SqlValue value) {
        present |= 1u << column;
        values[static_cast<size_t>(column)] = std::move(value);
    }
    bool has(int column) const { return present & (1u << column); }
    const SqlValue& key() const { return values[static_cast<size_t>(table->primaryKey)]; }
};

// A condition on a table's rows (the text after WHERE) with its bound values.
struct Filter {
    std::string sql;
    std::vector<SqlValue> args;

    static Filter all();
    // column = value; a NULL value tests IS NULL.
    static Filter equals(const char* column, SqlValue value);
    // The column's value is not among `values` (bound as one JSON array, so the list may be of any length).
    static Filter notAmong(const char* column, const std::vector<SqlValue>& values);
    static Filter among(const char* column, const std::vector<SqlValue>& values);
    Filter operator&&(const Filter& other) const;
};

// Runs statements on the connection's worker. Prepared statements are kept while the writer lives, so a batch
// of a hundred thousand rows prepares each distinct statement once.
class Writer {
public:
    explicit Writer(SQLite::Database& db);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    SQLite::Database& db() const { return db_; }
    // A prepared statement for sql, reset and bound to `args`.
    SQLite::Statement& prepare(const std::string& sql, const std::vector<SqlValue>& args = {});
    // Runs a statement that returns no rows; returns the number of rows it changed.
    int exec(const std::string& sql, const std::vector<SqlValue>& args = {});
    // Inserts the row, or updates the present columns of the row with the same primary key. A row that
    // lacks a column an insert must carry is refused first.
    void upsert(const EncodedRow& row);
    // The same, returning the row number of the row written.
    std::int64_t upsertRowId(const EncodedRow& row);
    // Deletes the rows for which the filter holds; returns how many.
    int remove(const TableInfo& table, const Filter& filter);
    std::int64_t count(const TableInfo& table, const Filter& filter = Filter::all());

private:
    SQLite::Database& db_;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    std::map<std::pair<const TableInfo*, std::uint32_t>, SQLite::Statement*> upserts_;
};

void bindValue(SQLite::Statement& st, int index, const SqlValue& value);

} // namespace qv::db
