/*
 * Runs prepareDatabase on temporary SQLite files that are new, hold version 1 or 2 tables, or
 * carry a higher version number, then compares the version, the schema text and the rows. Old
 * files are built with plain SQL and handed over with hooks that supply a small rule parser and
 * predictable order keys. The later tests give Connection an opening callback and follow queries,
 * batches and a watcher through it, including a callback that throws and a connection destroyed
 * while writes still run.
 */
#include "database/connection.h"
#include "database/database_open.h"
#include "database/schema.h"
#include "support/test_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qv::db;

namespace {

// Splits "TYPE,content,target" the way the real rule parser would for these simple lines.
MigratedRule simpleParse(qint64, const QString& line) {
    // This one input makes the parser throw, which lets a test break an upgrade at a chosen row.
    if (line == QLatin1String("BROKEN")) throw std::runtime_error("unparseable rule");
    const QStringList parts = line.split(QLatin1Char(','));
    MigratedRule r;
    // An empty stored line still yields a rule, DOMAIN with target DIRECT. Its content stays
    // unset, and the version 1 test expects NULL there, not an empty string.
    if (line.isEmpty()) {
        r.ruleAction = QStringLiteral("DOMAIN");
        r.ruleTarget = QStringLiteral("DIRECT");
        return r;
    }
    // Stored actions use hyphens and the new column underscores, so
    // "DOMAIN-SUFFIX,example.com,DIRECT" gives DOMAIN_SUFFIX, example.com and DIRECT.
    // QStringList::value returns an empty string for a missing part, so a short line cannot read
    // out of range.
    r.ruleAction = QString(parts.value(0)).replace(QLatin1Char('-'), QLatin1Char('_'));
    r.content = parts.value(1);
    r.ruleTarget = parts.value(2);
    return r;
}

OpenHooks hooks() {
    OpenHooks h;
    h.parseRule = simpleParse;
    // For n = 2 this returns a0 and a1. As text, such keys sort in number order only up to ten of
    // them; a10 would come before a2.
    h.freshOrderKeys = [](int n) {
        QStringList keys;
        for (int i = 0; i < n; ++i)
            keys.append(QStringLiteral("a%1").arg(i));
        return keys;
    };
    return h;
}

// Ordering by rowid gives creation order on a newly filled file. The NULL filter drops the indexes
// SQLite makes by itself, for a TEXT primary key for instance, since they have no statement text.
QStringList masterStatements(SQLite::Database& db) {
    QStringList out;
    SQLite::Statement st(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
    while (st.executeStep())
        out.append(QString::fromStdString(st.getColumn(0).getString()));
    return out;
}

QStringList columnsOf(SQLite::Database& db, const char* table) {
    QStringList out;
    SQLite::Statement st(db, std::string("PRAGMA table_info(") + table + ")");
    while (st.executeStep())
        out.append(QString::fromStdString(st.getColumn("name").getString()));
    return out;
}

// Builds a version 1 file: each rule is one text value, and there is no proxy_groups table yet.
// The connection closes on return, so a test can open the path afresh.
void makeVersion1(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE \"profiles\" (\"id\" INTEGER NOT NULL, \"label\" TEXT NOT NULL, PRIMARY KEY (\"id\"))");
    db.exec("CREATE TABLE \"scripts\" (\"id\" INTEGER NOT NULL, \"label\" TEXT NOT NULL, "
            "\"last_update_time\" INTEGER NOT NULL, PRIMARY KEY (\"id\"))");
    db.exec(
        "CREATE TABLE \"rules\" (\"id\" INTEGER NOT NULL, \"value\" TEXT NOT NULL, PRIMARY KEY (\"id\"))");
    db.exec("CREATE TABLE \"profile_rule_mapping\" (\"id\" TEXT NOT NULL, \"profile_id\" INTEGER NULL, "
            "\"rule_id\" INTEGER NOT NULL, \"scene\" TEXT NULL, \"order\" TEXT NULL, PRIMARY KEY (\"id\"))");
    db.exec("INSERT INTO rules VALUES (1, 'DOMAIN-SUFFIX,example.com,DIRECT'), (2, '')");
    // The old keys cannot be confused with generated ones: link 1 holds 'zz' here, and the version
    // 1 test looks for a0 in its place.
    db.exec("INSERT INTO profile_rule_mapping VALUES ('1', NULL, 1, NULL, 'zz'), ('2', NULL, 2, NULL, 'zy')");
    db.exec("PRAGMA user_version = 1;");
}

} // namespace

TEST(Schema, FreshFileHasEveryEntityInOrderAndVersion3) {
    qvtest::TempHome home;
    SQLite::Database db(home.file("database.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    prepareDatabase(db, hooks());
    EXPECT_EQ(userVersion(db), 3);
    QStringList expected;
    for (const auto& e : allSchemaEntities()) {
        QString s = e.statement;
        // SQLite keeps the statement as written, less "IF NOT EXISTS" and the closing semicolon.
        s.replace(QStringLiteral("CREATE TABLE IF NOT EXISTS"), QStringLiteral("CREATE TABLE"));
        if (s.endsWith(QLatin1Char(';'))) s.chop(1);
        expected.append(s);
    }
    EXPECT_EQ(masterStatements(db), expected);
    // The comparison above takes both sides from the same entity list, so an edited statement
    // would still match itself. These literals pin the text of profiles, and of rules below,
    // independently.
    EXPECT_EQ(
        allSchemaEntities().at(0).statement,
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"profiles\" (\"id\" INTEGER NOT NULL, \"label\" TEXT NOT NULL, "
            "\"current_group_name\" TEXT NULL, \"url\" TEXT NOT NULL, \"last_update_date\" INTEGER NULL, "
            "\"overwrite_type\" TEXT NOT NULL, \"script_id\" INTEGER NULL, "
            "\"auto_update_duration_millis\" INTEGER NOT NULL, \"subscription_info\" TEXT NULL, "
            "\"auto_update\" INTEGER NOT NULL CHECK (\"auto_update\" IN (0, 1)), \"selected_map\" TEXT "
            "NOT NULL, \"unfold_set\" TEXT NOT NULL, \"order\" INTEGER NULL, PRIMARY KEY (\"id\"));"));
    EXPECT_EQ(
        allSchemaEntities().at(2).statement,
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS \"rules\" (\"id\" INTEGER NOT NULL, \"rule_action\" TEXT NOT NULL, "
            "\"content\" TEXT NULL, \"rule_target\" TEXT NULL, \"rule_provider\" TEXT NULL, \"sub_rule\" "
            "TEXT NULL, \"no_resolve\" INTEGER NOT NULL DEFAULT 0 CHECK (\"no_resolve\" IN (0, 1)), "
            "\"src\" INTEGER NOT NULL DEFAULT 0 CHECK (\"src\" IN (0, 1)), PRIMARY KEY (\"id\"));"));
}

TEST(Schema, Version1FileUpgradesRulesAndGetsEveryIndex) {
    qvtest::TempHome home;
    const QString path = home.file("database.sqlite");
    makeVersion1(path);
    // Without OPEN_CREATE a wrong path throws here instead of quietly starting an empty database.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    prepareDatabase(db, hooks());
    EXPECT_EQ(userVersion(db), 3);
    EXPECT_FALSE(columnsOf(db, "rules").contains(QStringLiteral("value")));
    EXPECT_TRUE(columnsOf(db, "proxy_groups").contains(QStringLiteral("other_keys")));
    SQLite::Statement st(db,
                         "SELECT rule_action, content, rule_target, no_resolve, src FROM rules ORDER BY id");
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "DOMAIN_SUFFIX");
    EXPECT_EQ(st.getColumn(1).getString(), "example.com");
    EXPECT_EQ(st.getColumn(2).getString(), "DIRECT");
    EXPECT_EQ(st.getColumn(3).getInt(), 0);
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "DOMAIN");
    EXPECT_TRUE(st.getColumn(1).isNull());
    EXPECT_EQ(st.getColumn(2).getString(), "DIRECT");
    for (const auto& e : allSchemaEntities()) {
        // Tables and indexes share the name column of sqlite_master, so one lookup serves both
        // kinds of entity.
        SQLite::Statement m(db, "SELECT 1 FROM sqlite_master WHERE name = ?");
        m.bind(1, e.name.toStdString());
        EXPECT_TRUE(m.executeStep()) << e.name.toStdString();
    }
    // Every link got a fresh ordering key.
    EXPECT_EQ(db.execAndGet("SELECT \"order\" FROM profile_rule_mapping WHERE id = '1'").getString(), "a0");
}

// Makes a version 2 file by going backwards: a current file loses other_keys and is marked 2. The
// upgrade must add the column again and leave the group's row as it was.
TEST(Schema, Version2FileKeepsItsGroupsAndGainsTheirOtherKeys) {
    qvtest::TempHome home;
    const QString path = home.file("database.sqlite");
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        prepareDatabase(db, hooks());
        db.exec("ALTER TABLE proxy_groups DROP COLUMN other_keys");
        db.exec("INSERT INTO proxy_groups (id, name, type, \"order\") VALUES (7, 'Auto', 'url-test', 'a0')");
        db.exec("PRAGMA user_version = 2;");
    }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    prepareDatabase(db, hooks());
    EXPECT_EQ(userVersion(db), 3);
    EXPECT_EQ(columnsOf(db, "proxy_groups").last(), "other_keys");
    SQLite::Statement st(db, "SELECT name, \"order\", other_keys FROM proxy_groups WHERE id = 7");
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "Auto");
    EXPECT_EQ(st.getColumn(1).getString(), "a0");
    EXPECT_TRUE(st.getColumn(2).isNull());
}

TEST(Schema, FailedUpgradeLeavesTheOldVersionReadable) {
    qvtest::TempHome home;
    const QString path = home.file("database.sqlite");
    makeVersion1(path);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // Rules 1 and 2 can be converted and rule 3 cannot, so the whole upgrade has to be undone:
        // the version, columns, row text and table list are read back below as version 1 had them.
        db.exec("INSERT INTO rules VALUES (3, 'BROKEN')");
        EXPECT_ANY_THROW(prepareDatabase(db, hooks()));
    }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(userVersion(db), 1);
    EXPECT_EQ(columnsOf(db, "rules"), (QStringList{"id", "value"}));
    EXPECT_EQ(db.execAndGet("SELECT value FROM rules WHERE id = 1").getString(),
              "DOMAIN-SUFFIX,example.com,DIRECT");
    // Version 1 has no proxy_groups, so a count above 0 would mean that part of the failed upgrade
    // stayed behind.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'proxy_groups'").getInt(), 0);
}

TEST(Schema, NewerOrConvertedFilesAreLeftAlone) {
    qvtest::TempHome home;
    const QString path = home.file("v3.sqlite");
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (x)");
        // A number above 3 is brought down to 3, but no table is created: t remains the sole
        // statement in the file.
        db.exec("PRAGMA user_version = 4;");
        prepareDatabase(db, hooks());
        EXPECT_EQ(userVersion(db), 3);
        EXPECT_EQ(masterStatements(db), QStringList{"CREATE TABLE t (x)"});
    }
    const QString converted = home.file("v1-converted.sqlite");
    SQLite::Database db(converted.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // This file is marked version 1 yet already has rule_action and rule_target beside value. The
    // columns must come out unchanged, so the mark alone does not start the conversion.
    db.exec("CREATE TABLE rules (id INTEGER, value TEXT, rule_action TEXT, rule_target TEXT)");
    db.exec("PRAGMA user_version = 1;");
    prepareDatabase(db, hooks());
    EXPECT_EQ(columnsOf(db, "rules"), (QStringList{"id", "value", "rule_action", "rule_target"}));
}

TEST(Connection, BatchIsAllOrNothingAndWatchersRepublish) {
    qvtest::TempHome home;
    Connection conn(home.file("sub/database.sqlite"),
                    [](SQLite::Database& db) { prepareDatabase(db, hooks()); });
    QList<int> published;
    // Publishes once on its own, 0 for the empty table, and again after a change to a table named
    // in its list.
    WatchedQuery<int> watch(
        conn, {QStringLiteral("icon_records")},
        [](SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM icon_records").getInt(); },
        [&](const int& n) { published.append(n); });
    ASSERT_TRUE(qvtest::waitUntil([&] { return published.size() == 1; }));
    EXPECT_EQ(published.last(), 0);

    // The first insert is valid and the second is refused, so the batch must throw and take 'a'
    // back with it. The count then reaches 1, from 'b' alone, and not 2.
    EXPECT_ANY_THROW(qvtest::run(conn.batch(
        [](SQLite::Database& db) {
            db.exec("INSERT INTO icon_records VALUES ('a', 1)");
            db.exec("INSERT INTO icon_records VALUES (NULL, 2)"); // refused: url is NOT NULL
        },
        {QStringLiteral("icon_records")})));
    qvtest::run(conn.batch([](SQLite::Database& db) { db.exec("INSERT INTO icon_records VALUES ('b', 1)"); },
                           {QStringLiteral("icon_records")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !published.isEmpty() && published.last() == 1; }));
    EXPECT_EQ(qvtest::run(conn.query<int>([](SQLite::Database& db) {
                  return db.execAndGet("SELECT count(*) FROM icon_records WHERE url = 'a'").getInt();
              })),
              0);
}

TEST(Connection, AFailedOpeningIsRemembered) {
    qvtest::TempHome home;
    int attempts = 0;
    Connection conn(home.file("database.sqlite"), [&](SQLite::Database&) {
        ++attempts;
        throw std::runtime_error("upgrade failed");
    });
    // SELECT 1 works on any open database, so the error can only come from the opening callback.
    // Both queries throw while attempts stays at 1, so the second gets the earlier failure without
    // a new try.
    auto count = [](SQLite::Database& db) { return db.execAndGet("SELECT 1").getInt(); };
    EXPECT_THROW(qvtest::run(conn.query<int>(count)), std::runtime_error);
    EXPECT_THROW(qvtest::run(conn.query<int>(count)), std::runtime_error);
    EXPECT_EQ(attempts, 1);
}

TEST(Connection, WritesStillRunningWhenTheConnectionGoesFinishAndTouchNothingOfIt) {
    // A write that nobody awaits (a proxy choice, for one) may outlive its connection: the connection waits
    // for the statement, and the write's own ending must not reach the freed connection afterwards.
    qvtest::TempHome home;
    const QString path = home.file("database.sqlite");
    auto conn =
        std::make_unique<Connection>(path, [](SQLite::Database& db) { prepareDatabase(db, hooks()); });
    int announced = 0;
    QObject::connect(conn.get(), &Connection::tablesChanged, [&] { ++announced; });
    // The 50 ms pause keeps a statement busy while the connection is being destroyed. Only the
    // pointer url is captured, which holds because the callers pass string literals.
    const auto slowInsert = [](const char* url) {
        return [url](SQLite::Database& db) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            db.exec(std::string("INSERT INTO icon_records VALUES ('") + url + "', 1)");
        };
    };
    // QCoro tasks start when called, so both writes are under way without being awaited. Keeping
    // the Task objects lets the test ask later whether they have ended.
    QCoro::Task<void> write = conn->write(slowInsert("w"), {QStringLiteral("icon_records")});
    QCoro::Task<void> batch = conn->batch(slowInsert("b"), {QStringLiteral("icon_records")});
    conn.reset();
    EXPECT_TRUE(qvtest::waitUntil([&] { return write.isReady() && batch.isReady(); }));
    EXPECT_EQ(announced, 0);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM icon_records WHERE url IN ('w', 'b')").getInt(), 2);
}
