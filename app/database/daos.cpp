/*
 * Builds the SQL that reads, replaces and trims the stored profiles, scripts, proxy groups and
 * icon records. Reads name the tables they depend on and turn each row into a domain value through
 * one shared reader. Writes are either queued on a batch that the caller passes in, so that they
 * can commit with other changes, or run here in a batch or transaction of their own. Replacing a
 * whole list means writing the given rows and naming, by a filter, which stored rows the
 * replacement covers. The objects hold a reference to the database and no rows, so the database
 * must outlive them.
 */
#include "database/daos.h"

#include "base/clock.h"
#include "base/indexing.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

namespace qv::db {

namespace {

// Runs one SELECT and converts each row in the order SQLite returns it; no rows give an empty
// list. Row must offer a static read(statement) whose column order matches the select list in the
// SQL. Row and T are named by the caller, while Convert is deduced.
template <typename Row, typename T, typename Convert>
QList<T> readAll(SQLite::Database& db, const std::string& sql, const std::vector<SqlValue>& args,
                 Convert convert) {
    SQLite::Statement st(db, sql);
    // SQLite numbers its parameters from 1, so args[0] goes to the first question mark.
    for (size_t i = 0; i < args.size(); ++i)
        bindValue(st, static_cast<int>(i) + 1, args[i]);
    QList<T> out;
    while (st.executeStep())
        out.append(convert(Row::read(st)));
    return out;
}

// Builds names from the ids alone, so id 12 with the suffix ".yaml" gives "12.yaml". The table
// name is pasted into the SQL because SQLite cannot bind identifiers; pass a fixed name here, not
// text from outside.
QList<QString> readFileNames(SQLite::Database& db, const char* table, const QString& suffix) {
    SQLite::Statement st(db, std::string("SELECT \"id\" FROM \"") + table + "\"");
    QList<QString> out;
    while (st.executeStep())
        out.append(QString::number(st.getColumn(0).getInt64()) + suffix);
    return out;
}

// The ids of the records as bound values, for a filter that keeps exactly them.
template <typename Records> std::vector<SqlValue> idsOf(const Records& records) {
    std::vector<SqlValue> out;
    out.reserve(static_cast<size_t>(records.size()));
    for (const auto& r : records)
        out.push_back(idValue(r.id.value()));
    return out;
}

// Rewrites the stored JSON text in place instead of parsing it. Renaming a to b in ["a","ab"]
// searches for "a" with its quotes and gives ["b","ab"]. REPLACE takes the searched text before
// the replacement, so the old name is bound first although the parameters list the new one first.
int renameMembers(Writer& w, ProfileId profileId, const QString& newName, const QString& oldName) {
    // Names are matched and written in their JSON-encoded form (quotes included), so only whole member names
    // of the stored array change and a name with quotes or backslashes keeps the array valid JSON.
    const auto quoted = [](const QString& name) {
        return toSqlText(QString::fromStdString(nlohmann::json(name.toStdString()).dump()));
    };
    return w.exec(
        "UPDATE \"proxy_groups\" SET \"proxies\" = REPLACE(\"proxies\", ?, ?) WHERE \"profile_id\" = ?",
        {quoted(oldName), quoted(newName), idValue(profileId.value())});
}

// Writes the record first and counts afterwards, so a new URL takes part in the limit. With a
// limit of 3 and a fourth URL, the count is 4 and the one record with the oldest access time goes.
// Call it inside a transaction, so that the write and the trimming take effect together.
void putIcon(Writer& w, const QString& url, qint64 now, int limit) {
    w.upsert(IconRecordsCompanion::insert(url, now).encode());
    const std::int64_t count = w.count(iconRecordsTable());
    if (count <= limit) return;
    w.exec("DELETE FROM \"icon_records\" WHERE \"url\" IN (SELECT \"url\" FROM \"icon_records\""
           " ORDER BY \"last_accessed\" ASC LIMIT ?)",
           {static_cast<std::int64_t>(count - limit)});
}

} // namespace

// ---- Profiles
// ----------------------------------------------------------------------------------------------

Selectable<QList<Profile>> ProfilesDao::query() {
    // SQLite sorts NULL before other values, so the IS NULL term (0 or 1) comes first to move
    // profiles without a position to the end. The id settles equal positions and keeps the result
    // stable.
    const std::string sql =
        "SELECT " + profilesTable().selectList("p") +
        " FROM \"profiles\" p ORDER BY p.\"order\" IS NULL, p.\"order\" ASC, p.\"id\" ASC";
    // The SQL is captured by value because the query may run after this method has returned.
    return db_.select<QList<Profile>>({&profilesTable()}, [sql](SQLite::Database& db) {
        return readAll<RawProfile, Profile>(db, sql, {}, toProfile);
    });
}

// The index in the list becomes the stored position: the third profile is written with 2, whatever
// position it carried before.
void ProfilesDao::setAllWithBatch(Batch& batch, const QList<Profile>& profiles) {
    std::vector<EncodedRow> rows;
    rows.reserve(static_cast<size_t>(profiles.size()));
    for (qsizetype i = 0; i < profiles.size(); ++i)
        rows.push_back(toCompanion(profiles[i], i).encode());
    const std::vector<SqlValue> ids = idsOf(profiles);
    // The filter picks the stored rows whose id is not in the list, which are the ones to delete.
    // It reads the ids by reference, so it must be built before this method returns.
    Database::setAll(batch, profilesTable(), std::move(rows),
                     [&ids](const TableInfo&) { return Filter::notAmong("id", ids); });
}

QCoro::Task<void> ProfilesDao::setAll(QList<Profile> profiles) {
    Batch b;
    setAllWithBatch(b, profiles);
    auto running = db_.run(std::move(b));
    co_await std::move(running);
}

// Queues one put per companion and no deletion, so profiles outside the list stay, unlike in
// setAllWithBatch.
void ProfilesDao::putAllWithBatch(Batch& batch, const QList<ProfilesCompanion>& profiles) {
    for (const ProfilesCompanion& c : profiles)
        batch.put(c.encode());
}

Selectable<QList<QString>> ProfilesDao::fileNames() {
    return db_.select<QList<QString>>({&profilesTable()}, [](SQLite::Database& db) {
        return readFileNames(db, "profiles", QStringLiteral(".yaml"));
    });
}

QCoro::Task<void> ProfilesDao::del(ProfileId profileId) {
    Batch b;
    b.add(
        [profileId](Writer& w) {
            // The rule ids are read before the links go, since the links are the sole record of
            // which rules this profile held. If profile 1 links rules 10 and 11 and profile 2 also
            // links 11, the last step deletes 10 and keeps 11.
            const SqlValue pid = idValue(profileId.value());
            std::vector<SqlValue> ruleIds;
            {
                SQLite::Statement& st = w.prepare(
                    "SELECT \"rule_id\" FROM \"profile_rule_mapping\" WHERE \"profile_id\" = ?", {pid});
                while (st.executeStep())
                    ruleIds.push_back(static_cast<std::int64_t>(st.getColumn(0).getInt64()));
                // The statement is borrowed from the writer and not destroyed at the end of this
                // block, so it is reset here to end its read before the deletes start.
                st.tryReset();
            }
            w.remove(profilesTable(), Filter::equals("id", pid));
            w.remove(profileRuleLinksTable(), Filter::equals("profile_id", pid));
            w.remove(proxyGroupsTable(), Filter::equals("profile_id", pid));
            // Rules that only this profile's lists held have no way back; those another list holds stay.
            const Filter among = Filter::among("id", ruleIds);
            w.exec("DELETE FROM \"rules\" WHERE " + among.sql +
                       " AND \"id\" NOT IN (SELECT \"rule_id\" FROM \"profile_rule_mapping\")",
                   among.args);
        },
        {&profilesTable(), &profileRuleLinksTable(), &proxyGroupsTable(), &rulesTable()});
    auto running = db_.run(std::move(b));
    co_await std::move(running);
}

// ---- Scripts
// -----------------------------------------------------------------------------------------------

Selectable<QList<Script>> ScriptsDao::query() {
    // No ORDER BY is given, so callers must not rely on the order of the scripts.
    const std::string sql = "SELECT " + scriptsTable().selectList("s") + " FROM \"scripts\" s";
    return db_.select<QList<Script>>({&scriptsTable()}, [sql](SQLite::Database& db) {
        return readAll<RawScript, Script>(db, sql, {}, toScript);
    });
}

Selectable<std::optional<Script>> ScriptsDao::get(ScriptId id) {
    const std::string sql =
        "SELECT " + scriptsTable().selectList("s") + " FROM \"scripts\" s WHERE s.\"id\" = ?";
    return db_.select<std::optional<Script>>({&scriptsTable()}, [sql, id](SQLite::Database& db) {
        const QList<Script> found = readAll<RawScript, Script>(db, sql, {idValue(id.value())}, toScript);
        // An unknown id is not an error: it gives an empty optional.
        return found.isEmpty() ? std::nullopt : std::optional<Script>(found.first());
    });
}

void ScriptsDao::setAllWithBatch(Batch& batch, const QList<Script>& scripts) {
    std::vector<EncodedRow> rows;
    rows.reserve(static_cast<size_t>(scripts.size()));
    // Scripts have no stored position, so the order of the list is not kept, unlike for profiles.
    for (const Script& s : scripts)
        rows.push_back(toCompanion(s).encode());
    const std::vector<SqlValue> ids = idsOf(scripts);
    Database::setAll(batch, scriptsTable(), std::move(rows),
                     [&ids](const TableInfo&) { return Filter::notAmong("id", ids); });
}

Selectable<QList<QString>> ScriptsDao::fileNames() {
    return db_.select<QList<QString>>({&scriptsTable()}, [](SQLite::Database& db) {
        return readFileNames(db, "scripts", QStringLiteral(".js"));
    });
}

// ---- Proxy groups
// ------------------------------------------------------------------------------------------

Selectable<QList<ProxyGroup>> ProxyGroupsDao::query(ProfileId profileId) {
    // Keys are compared as text, so "a0" comes before "a1". The IS NULL term puts groups without a
    // key after the others.
    const std::string sql = "SELECT " + proxyGroupsTable().selectList("g") +
                            " FROM \"proxy_groups\" g WHERE g.\"profile_id\" = ?"
                            " ORDER BY g.\"order\" IS NULL, g.\"order\" ASC";
    return db_.select<QList<ProxyGroup>>(
        {&proxyGroupsTable()}, [sql, pid = profileId.value()](SQLite::Database& db) {
            return readAll<RawProxyGroup, ProxyGroup>(db, sql, {idValue(pid)}, toProxyGroup);
        });
}

Selectable<qint64> ProxyGroupsDao::count(ProfileId profileId) {
    return db_.select<qint64>(
        {&proxyGroupsTable()}, [pid = profileId.value()](SQLite::Database& db) -> qint64 {
            // The writer is made just for its count helper; nothing is written here.
            Writer w(db);
            return w.count(proxyGroupsTable(), Filter::equals("profile_id", idValue(pid)));
        });
}

QCoro::Task<qint64> ProxyGroupsDao::order(ProfileId profileId, QString order, ProxyGroup group) {
    return db_.put(toCompanion(group, profileId, order));
}

void ProxyGroupsDao::setAllWithBatch(std::optional<ProfileId> profileId, Batch& batch,
                                     const QList<ProxyGroup>& groups) {
    // Makes one key per group, so keys[i] belongs to groups[i] and sorting by key gives back the
    // list order.
    const QStringList keys = indexing().generateNKeysBetween(static_cast<int>(groups.size()));
    std::vector<EncodedRow> rows;
    rows.reserve(static_cast<size_t>(groups.size()));
    for (qsizetype i = 0; i < groups.size(); ++i)
        rows.push_back(toCompanion(groups[i], profileId, keys[i]).encode());
    Database::setAll(
        batch, proxyGroupsTable(), std::move(rows),
        [profileId](const TableInfo&) {
            // The replaced range is chosen by profile and not by id. Without a profile it covers
            // the groups of every profile, so pass none only when the list is the complete set.
            return profileId ? Filter::equals("profile_id", idValue(profileId->value())) : Filter::all();
        },
        true);
}

QCoro::Task<int> ProxyGroupsDao::renameProxies(ProfileId profileId, QString newName, QString oldName) {
    const QSet<QString> writes = tableNames({&proxyGroupsTable()});
    std::function<int(Writer&)> work = [profileId, newName, oldName](Writer& w) {
        return renameMembers(w, profileId, newName, oldName);
    };
    auto task = db_.transaction<int>(std::move(work), writes);
    co_return co_await std::move(task);
}

// Queues the same rename as renameProxies, for callers that must commit it together with other
// changes. The names are moved into the work, which runs later with the batch.
void ProxyGroupsDao::renameProxiesWithBatch(Batch& batch, ProfileId profileId, QString newName,
                                            QString oldName) {
    batch.add([profileId, newName = std::move(newName),
               oldName = std::move(oldName)](Writer& w) { renameMembers(w, profileId, newName, oldName); },
              {&proxyGroupsTable()});
}

// ---- Icon records
// ------------------------------------------------------------------------------------------

QCoro::Task<QList<IconRecord>> IconRecordsDao::query(QString text) {
    const std::string sql =
        "SELECT " + iconRecordsTable().selectList("i") +
        " FROM \"icon_records\" i WHERE i.\"url\" LIKE ? ORDER BY i.\"last_accessed\" DESC";
    // The text may stand anywhere in the URL: "git" becomes "%git%", and an empty text becomes
    // "%%", which matches every URL.
    const std::string pattern = toSqlText(QLatin1Char('%') + text + QLatin1Char('%'));
    const auto select =
        db_.select<QList<IconRecord>>({&iconRecordsTable()}, [sql, pattern](SQLite::Database& db) {
            // IconRecord serves as both the raw row and the result, so the conversion just passes
            // it through.
            return readAll<IconRecord, IconRecord>(db, sql, {pattern}, [](const IconRecord& r) { return r; });
        });
    co_return co_await select.get();
}

QCoro::Task<void> IconRecordsDao::put(QString url) {
    Batch b;
    putWithBatch(b, std::move(url));
    auto running = db_.run(std::move(b));
    co_await std::move(running);
}

void IconRecordsDao::putWithBatch(Batch& batch, QString url) {
    // The access time is taken when the write is queued, not when the batch runs. The limit is
    // copied too, so the work does not need this object later.
    const qint64 now = Clock::instance().nowMillis();
    batch.add([url = std::move(url), now, limit = limit_](Writer& w) { putIcon(w, url, now, limit); },
              {&iconRecordsTable()});
}

QCoro::Task<void> IconRecordsDao::putIfAbsent(QString url) {
    const qint64 now = Clock::instance().nowMillis();
    // The look-up and the write share one transaction, so two quick calls cannot both insert.
    const QSet<QString> writes = tableNames({&iconRecordsTable()});
    std::function<bool(Writer&)> work = [url, now, limit = limit_](Writer& w) {
        // A known URL is left untouched, so its access time is not renewed and nothing is trimmed.
        if (w.count(iconRecordsTable(), Filter::equals("url", toSqlText(url))) > 0) return false;
        putIcon(w, url, now, limit);
        return true;
    };
    auto task = db_.transaction<bool>(std::move(work), writes);
    co_await std::move(task);
}

} // namespace qv::db
