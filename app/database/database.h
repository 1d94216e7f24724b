#pragma once

// The one database object: the background connection to "database.sqlite", the access objects, the writes
// that span several tables (restore, a profile's custom data) and the few operations every table has.

#include "database/connection.h"
#include "database/database_open.h"
#include "database/rows.h"

#include <QSet>

#include <functional>
#include <memory>
#include <vector>

namespace qv::db {

class ProfilesDao;
class ScriptsDao;
class RulesDao;
class ProxyGroupsDao;
class IconRecordsDao;

// The writes of one batch: collected on the GUI thread, run on the worker in one transaction, so all of
// them remain or none. Each step names the tables it writes; they are announced as changed afterwards.
class Batch {
public:
    using Step = std::function<void(Writer&)>;

    void add(Step step, std::initializer_list<const TableInfo*> writes);
    void put(EncodedRow row);
    void remove(const TableInfo& table, Filter filter);

    bool isEmpty() const { return steps_.empty(); }
    const QSet<QString>& writes() const { return writes_; }
    void run(Writer& writer) const;

private:
    std::vector<Step> steps_;
    QSet<QString> writes_;
};

// A query that callers read once (`get`) or watch (a result again after every change of a table it reads).
template <typename T> class Selectable {
public:
    using Read = std::function<T(SQLite::Database&)>;

    Selectable(Connection& conn, QSet<QString> reads, Read read)
        : conn_(&conn), reads_(std::move(reads)), read_(std::move(read)) {}

    QCoro::Task<T> get() const { return conn_->query<T>(read_); }
    std::unique_ptr<WatchedQuery<T>> watch(std::function<void(const T&)> onResult,
                                           std::function<void(std::exception_ptr)> onError = {}) const {
        return std::make_unique<WatchedQuery<T>>(*conn_, reads_, read_, std::move(onResult),
                                                 std::move(onError));
    }
    // The same query with its result turned by f (on the worker).
    template <typename F> auto map(F f) const -> Selectable<std::decay_t<std::invoke_result_t<F&, T>>> {
        using U = std::decay_t<std::invoke_result_t<F&, T>>;
        return Selectable<U>(*conn_, reads_,
                             [read = read_, f](SQLite::Database& db) mutable -> U { return f(read(db)); });
    }
    const QSet<QString>& reads() const { return reads_; }
    // Runs the query on the worker's open database (inside another request).
    T readWith(SQLite::Database& db) const { return read_(db); }

private:
    Connection* conn_;
    QSet<QString> reads_;
    Read read_;
};

// The SQL names of the tables.
QSet<QString> tableNames(std::initializer_list<const TableInfo*> tables);

// The opening steps wired to the rule parser and the ordering keys.
OpenHooks defaultOpenHooks();

class Database {
public:
    static constexpr int kIconRecordLimit = 1000;

    explicit Database(const QString& path, OpenHooks hooks = defaultOpenHooks());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Connection& connection() { return *conn_; }
    const QString& path() const { return conn_->path(); }

    ProfilesDao& profilesDao();
    ScriptsDao& scriptsDao();
    RulesDao& rulesDao();
    ProxyGroupsDao& proxyGroupsDao();
    IconRecordsDao& iconRecordsDao();

    template <typename T>
    Selectable<T> select(std::initializer_list<const TableInfo*> reads, typename Selectable<T>::Read read) {
        return Selectable<T>(*conn_, tableNames(reads), std::move(read));
    }

    // Runs the batch in one transaction; an empty batch writes nothing.
    QCoro::Task<void> run(Batch batch);
    // Fills a batch and runs it.
    QCoro::Task<void> batch(const std::function<void(Batch&)>& fill);
    // Runs work on the worker in one transaction and returns its value; `writes` are announced afterwards.
    template <typename T> QCoro::Task<T> transaction(std::function<T(Writer&)> work, QSet<QString> writes) {
        std::optional<T> out;
        auto running = conn_->batch(
            [&out, &work](SQLite::Database& db) {
                Writer writer(db);
                out.emplace(work(writer));
            },
            std::move(writes));
        co_await std::move(running);
        co_return std::move(*out);
    }

    // ---- Operations of every table ----
    // Inserts the record, or updates the present columns of the row with its primary key; returns the row
    // number.
    QCoro::Task<qint64> put(EncodedRow row);
    template <typename C> QCoro::Task<qint64> put(const C& companion) { return put(companion.encode()); }
    // Deletes the rows for which the filter holds; returns how many.
    QCoro::Task<int> remove(const TableInfo& table, Filter filter);
    // Adds to the batch the writes that make the table's rows within the filter's scope equal to `rows`:
    // without preDelete every row is inserted or updated, then the rows the filter holds for are deleted;
    // with preDelete the rows in scope are deleted first.
    static void setAll(Batch& batch, const TableInfo& table, std::vector<EncodedRow> rows,
                       const std::function<Filter(const TableInfo&)>& filter, bool preDelete = false);
    // The table's row count; absent when there is no result.
    Selectable<std::optional<qint64>> count(const TableInfo& table);

    // ---- Writes across tables ----
    // Replaces the stored records with the given ones (backup restore, old-settings conversion). Nothing is
    // written when the profile, script, rule and link lists are all empty. Without isOverride the profiles
    // are merged into the stored ones; everything else is replaced.
    QCoro::Task<void> restore(QList<Profile> profiles, QList<Script> scripts, QList<Rule> rules,
                              QList<ProfileRuleLink> links, QList<ProxyGroup> proxyGroups,
                              bool isOverride = false);
    // Replaces one profile's custom proxy groups and custom rules, in one batch.
    QCoro::Task<void> setProfileCustomData(ProfileId profileId, QList<ProxyGroup> proxyGroups,
                                           QList<Rule> rules);

    // Closes the file after every pending request; later requests fail.
    QCoro::Task<void> close();

private:
    std::unique_ptr<Connection> conn_;
    std::unique_ptr<ProfilesDao> profilesDao_;
    std::unique_ptr<ScriptsDao> scriptsDao_;
    std::unique_ptr<RulesDao> rulesDao_;
    std::unique_ptr<ProxyGroupsDao> proxyGroupsDao_;
    std::unique_ptr<IconRecordsDao> iconRecordsDao_;
};

// The process-wide database on the home directory's "database.sqlite", made on first use. The file is
// opened at the first statement.
Database& database();
// Replaces the process-wide database (tests, the restore of a backup); returns the previous one, if any.
std::unique_ptr<Database> replaceDatabase(std::unique_ptr<Database> next);

} // namespace qv::db
