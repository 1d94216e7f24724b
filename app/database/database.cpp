/*
 * Collects writes into batches, hands them to one background connection and waits for them in
 * coroutines. A Batch holds closures and the names of the tables they touch; run() passes both to
 * the connection, where the closures run in the order they were added. Single writes go the same
 * way without a Batch. The lambdas handed over for writing refer to locals of the waiting
 * coroutine, so each coroutine has to await its request before it returns. The access objects are
 * made on first use and are given the Database that owns them.
 */
#include "database/database.h"

#include "base/indexing.h"
#include "database/daos.h"
#include "database/daos_rules.h"
#include "database/rows.h"
#include "models/model_services.h"
#include "storage/path.h"

#include <SQLiteCpp/Database.h>

namespace qv::db {

QSet<QString> tableNames(std::initializer_list<const TableInfo*> tables) {
    QSet<QString> out;
    for (const TableInfo* t : tables)
        out.insert(QString::fromLatin1(t->name));
    return out;
}

// ---- Batch
// -------------------------------------------------------------------------------------------------

void Batch::add(Step step, std::initializer_list<const TableInfo*> writes) {
    steps_.push_back(std::move(step));
    writes_.unite(tableNames(writes));
}

void Batch::put(EncodedRow row) {
    // The reference is taken before the row moves into the closure; it points at the table
    // description and not into the row, so it stays good after the move.
    const TableInfo& table = *row.table;
    add([row = std::move(row)](Writer& w) { w.upsert(row); }, {&table});
}

void Batch::remove(const TableInfo& table, Filter filter) {
    // The filter moves into the step, but the table description is captured by reference and has
    // to outlive the batch.
    add([&table, filter = std::move(filter)](Writer& w) { w.remove(table, filter); }, {&table});
}

void Batch::run(Writer& writer) const {
    for (const Step& step : steps_)
        step(writer);
}

// ---- Opening
// -----------------------------------------------------------------------------------------------

OpenHooks defaultOpenHooks() {
    OpenHooks hooks;
    hooks.parseRule = [](qint64 id, const QString& line) -> std::optional<MigratedRule> {
        Rule rule;
        try {
            rule = Rule::parse(line, RuleId(id));
        } catch (const FormatError& e) {
            // One unreadable line costs only itself, not the upgrade of the whole file.
            modelLog(QStringLiteral("database upgrade: dropped the rule %1: %2")
                         .arg(id)
                         .arg(QString::fromUtf8(e.what())),
                     LogLevel::warning);
            // Without a value migrateRules deletes the row and its links. Only a FormatError ends
            // up here; another exception leaves the hook and ends the upgrade.
            return std::nullopt;
        }
        MigratedRule out;
        out.ruleAction = storedRuleType(rule.ruleAction, rule.otherType);
        out.content = rule.content;
        out.ruleTarget = rule.ruleTarget;
        out.ruleProvider = rule.ruleProvider;
        out.subRule = rule.subRule;
        out.noResolve = rule.noResolve;
        out.src = rule.src;
        return out;
    };
    // Keys are pure functions of the count, so the worker may make them.
    hooks.freshOrderKeys = [](int count) { return indexing().generateNKeysBetween(count); };
    return hooks;
}

Database::Database(const QString& path, OpenHooks hooks)
    : conn_(std::make_unique<Connection>(
          path, [hooks = std::move(hooks)](SQLite::Database& db) { prepareDatabase(db, hooks); })) {}

// Defined here because the header only forward-declares the access classes, and deleting them
// through unique_ptr needs their full types.
Database::~Database() = default;

ProfilesDao& Database::profilesDao() {
    if (!profilesDao_) profilesDao_ = std::make_unique<ProfilesDao>(*this);
    return *profilesDao_;
}
ScriptsDao& Database::scriptsDao() {
    if (!scriptsDao_) scriptsDao_ = std::make_unique<ScriptsDao>(*this);
    return *scriptsDao_;
}
RulesDao& Database::rulesDao() {
    if (!rulesDao_) rulesDao_ = std::make_unique<RulesDao>(*this);
    return *rulesDao_;
}
ProxyGroupsDao& Database::proxyGroupsDao() {
    if (!proxyGroupsDao_) proxyGroupsDao_ = std::make_unique<ProxyGroupsDao>(*this);
    return *proxyGroupsDao_;
}
IconRecordsDao& Database::iconRecordsDao() {
    if (!iconRecordsDao_) iconRecordsDao_ = std::make_unique<IconRecordsDao>(*this, kIconRecordLimit);
    return *iconRecordsDao_;
}

// ---- Running writes
// ----------------------------------------------------------------------------------------

QCoro::Task<void> Database::run(Batch batch) {
    if (batch.isEmpty()) co_return;
    const QSet<QString> writes = batch.writes();
    // The lambda borrows the batch from this coroutine's frame, which lives until the await below
    // is done.
    auto running = conn_->batch(
        [&batch](SQLite::Database& db) {
            Writer writer(db);
            batch.run(writer);
        },
        writes);
    co_await std::move(running);
}

QCoro::Task<void> Database::batch(const std::function<void(Batch&)>& fill) {
    Batch b;
    // Runs before the first suspension, so the caller's function is no longer needed once the
    // write is under way.
    fill(b);
    auto running = run(std::move(b));
    co_await std::move(running);
}

QCoro::Task<qint64> Database::put(EncodedRow row) {
    const QSet<QString> writes = tableNames({row.table});
    // Filled in on the worker, so it may be read only after the await.
    qint64 rowId = 0;
    auto writing = conn_->write(
        [&rowId, &row](SQLite::Database& db) {
            Writer writer(db);
            rowId = writer.upsertRowId(row);
        },
        writes);
    co_await std::move(writing);
    co_return rowId;
}

QCoro::Task<int> Database::remove(const TableInfo& table, Filter filter) {
    int removed = 0;
    const QSet<QString> writes = tableNames({&table});
    auto writing = conn_->write(
        [&removed, &table, &filter](SQLite::Database& db) {
            Writer writer(db);
            removed = writer.remove(table, filter);
        },
        writes);
    co_await std::move(writing);
    co_return removed;
}

void Database::setAll(Batch& batch, const TableInfo& table, std::vector<EncodedRow> rows,
                      const std::function<Filter(const TableInfo&)>& filter, bool preDelete) {
    // The filter is asked for its scope now, while the batch is built, and not on the worker.
    batch.add(
        [&table, rows = std::move(rows), scope = filter(table), preDelete](Writer& w) {
            // With the delete first, the scope may cover the rows being written. Otherwise it must
            // spare them, or the delete after the loop takes them out again: for rows 1 and 2 the
            // filter would be one like "id not in (1, 2)".
            if (preDelete) w.remove(table, scope);
            for (const EncodedRow& row : rows)
                w.upsert(row);
            if (!preDelete) w.remove(table, scope);
        },
        {&table});
}

Selectable<std::optional<qint64>> Database::count(const TableInfo& table) {
    return select<std::optional<qint64>>({&table}, [&table](SQLite::Database& db) -> std::optional<qint64> {
        Writer w(db);
        return w.count(table);
    });
}

// ---- Writes across tables
// ----------------------------------------------------------------------------------

QCoro::Task<void> Database::restore(QList<Profile> profiles, QList<Script> scripts, QList<Rule> rules,
                                    QList<ProfileRuleLink> links, QList<ProxyGroup> proxyGroups,
                                    bool isOverride) {
    if (profiles.isEmpty() && scripts.isEmpty() && rules.isEmpty() && links.isEmpty()) co_return;
    Batch b;
    if (isOverride) {
        profilesDao().setAllWithBatch(b, profiles);
    } else {
        QList<ProfilesCompanion> companions;
        companions.reserve(profiles.size());
        for (const Profile& p : profiles)
            companions.append(toCompanion(p));
        profilesDao().putAllWithBatch(b, companions);
    }
    scriptsDao().setAllWithBatch(b, scripts);
    rulesDao().restoreWithBatch(b, std::move(rules), std::move(links));
    proxyGroupsDao().setAllWithBatch(std::nullopt, b, proxyGroups);
    auto running = run(std::move(b));
    co_await std::move(running);
}

QCoro::Task<void> Database::setProfileCustomData(ProfileId profileId, QList<ProxyGroup> proxyGroups,
                                                 QList<Rule> rules) {
    // There is no early return here, unlike in restore: empty lists still go to the access
    // objects, so a profile's custom data can be emptied.
    Batch b;
    proxyGroupsDao().setAllWithBatch(profileId, b, proxyGroups);
    rulesDao()._setWithBatch(b, std::move(rules), profileId);
    auto running = run(std::move(b));
    co_await std::move(running);
}

QCoro::Task<void> Database::close() {
    co_await conn_->close();
}

// ---- The process-wide instance
// -----------------------------------------------------------------------------

namespace {
std::unique_ptr<Database>& instance() {
    static std::unique_ptr<Database> db;
    return db;
}
} // namespace

Database& database() {
    auto& db = instance();
    // Also true after replaceDatabase was given a null pointer; the next call then makes a
    // database on the default path.
    if (!db) db = std::make_unique<Database>(appPath().databasePath());
    return *db;
}

std::unique_ptr<Database> replaceDatabase(std::unique_ptr<Database> next) {
    // The caller now owns the previous database; references that database() gave out before still
    // point to it and end with it.
    return std::exchange(instance(), std::move(next));
}

} // namespace qv::db
