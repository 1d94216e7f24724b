/*
 * Runs backup and restore end to end on temporary homes and compares what lies on disk before and
 * after. Helpers build zip archives by hand, fill a home with known rows, files and settings, and
 * take a snapshot of a home that can be compared as a whole. The fixture drives the backup action
 * directly, while the last two tests go through the page's port with scripted dialogs. A restore
 * reads its archive from one fixed path in the home, so the archive is put there first. One test
 * kills a second process in the middle of a restore and checks what a recovery makes of the
 * result.
 */
#include "backup/backup_home.h"
#include "controller/task.h"
#include "database/daos.h"
#include "database/daos_rules.h"
#include "database/rows.h"
#include "models/record_json.h"
#include "providers/backup/backup_action.h"
#include "providers/backup/backup_port.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/global_services.h"
#include "storage/file.h"
#include "support/answering_host.h"
#include "support/rclone_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <sys/stat.h>
#include <zip.h>

using namespace qv;

namespace {

// ---- Archives made by hand ---------------------------------------------------------------------------

struct Entry {
    QString name;
    QByteArray data;
    // Marks the entry as a symbolic link; its data is then the path the link points to.
    bool link = false;
};

// Writes the entries uncompressed and in the given order, replacing any file at the path. The old
// file has to go first, because ZIP_EXCL makes the open fail on an existing one. A failed
// assertion here leaves only this helper, not the test that called it.
void writeZip(const QString& path, const QList<Entry>& entries) {
    QFile::remove(path);
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    ASSERT_NE(za, nullptr);
    // libzip does not copy a buffer source and reads it only in zip_close, so the bytes must stay
    // alive until then. The final 0 passed to zip_source_buffer keeps ownership on this side.
    std::vector<QByteArray> keep;
    keep.reserve(entries.size());
    for (const Entry& e : entries) {
        keep.push_back(e.data);
        zip_source_t* s = zip_source_buffer(za, keep.back().constData(), keep.back().size(), 0);
        const zip_int64_t i = zip_file_add(za, e.name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << zip_strerror(za);
        zip_set_file_compression(za, i, ZIP_CM_STORE, 0);
        // For a Unix entry the file mode sits in the upper 16 bits of the external attributes:
        // S_IFLNK | 0777 is 0xA1FF, which gives 0xA1FF0000.
        if (e.link) zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// Lists the names in archive order, so a caller that compares lists checks the order too. An
// archive that cannot be opened gives an empty list.
QStringList entryNames(const QString& path) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    QStringList out;
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        out << QString::fromUtf8(zip_get_name(za, i, 0));
    // Discarding closes the archive without writing anything back.
    zip_discard(za);
    return out;
}

// Returns the unpacked bytes of one entry. A missing archive, a missing entry and an empty entry
// all give an empty array, so callers have to look for content they expect.
QByteArray entryData(const QString& path, const char* name) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    QByteArray out;
    zip_file_t* f = za ? zip_fopen(za, name, 0) : nullptr;
    char buf[4096];
    for (zip_int64_t n; f && (n = zip_fread(f, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    if (f) zip_fclose(f);
    if (za) zip_discard(za);
    return out;
}

// ---- What a home holds ----------------------------------------------------------------------------------

// Every row of the six tables, the profile and script files and the stored settings: two homes hold the same
// data exactly when their snapshots are equal.
struct Snapshot {
    // One string per row, the table name first and then the cells, joined by a bar. The name in
    // front lets a test count the rows of one table.
    QStringList rows;
    // Keyed by the path relative to the home, such as "profiles/11.yaml".
    QMap<QString, QByteArray> files;
    // The stored settings as JSON text, or empty when none have been saved.
    QString settings;
    bool operator==(const Snapshot&) const = default;
};

// Reads the home from disk through its own read-only connection and its own preferences object, so
// it works whether or not a BackupHome is open there. The database must already exist, since a
// read-only open does not create one and SQLiteCpp throws.
Snapshot snapshot(const QString& dir) {
    Snapshot s;
    {
        SQLite::Database db(QDir(dir).filePath("database.sqlite").toStdString(), SQLite::OPEN_READONLY);
        for (const char* table :
             {"profiles", "scripts", "rules", "profile_rule_mapping", "proxy_groups", "icon_records"}) {
            // Rows are compared by position, so they are read in the order of their first column
            // and not in whatever order SQLite would pick.
            SQLite::Statement st(db, std::string("SELECT * FROM \"") + table + "\" ORDER BY 1");
            while (st.executeStep()) {
                QStringList cells{QString::fromLatin1(table)};
                for (int i = 0; i < st.getColumnCount(); ++i)
                    cells << QString::fromStdString(st.getColumn(i).getString());
                s.rows << cells.join(QLatin1Char('|'));
            }
        }
    }
    // Only files directly in the two directories count. Anything deeper, such as
    // profiles/providers, is left out, and a directory that does not exist adds nothing.
    for (const QString& sub : {QStringLiteral("profiles"), QStringLiteral("scripts")}) {
        const QDir d(QDir(dir).filePath(sub));
        for (const QString& name : d.entryList(QDir::Files)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly)) s.files.insert(sub + "/" + name, f.readAll());
        }
    }
    Preferences prefs([dir] { return QDir(dir).filePath("shared_preferences.json"); });
    if (auto map = prefs.getConfigMap()) s.settings = QString::fromStdString(json::dump(*map));
    return s;
}

Profile profile(qint64 id, const QString& label, qint64 order) {
    Profile p;
    p.id = ProfileId(id);
    p.label = label;
    p.order = order;
    return p;
}

// Builds the rule by parsing a line, as in rule(1, "global.example"), which reads
// "DOMAIN-SUFFIX,global.example,DIRECT" under id 1.
Rule rule(qint64 id, const QString& content, const QString& target = QStringLiteral("DIRECT")) {
    Rule r = Rule::parse(QStringLiteral("DOMAIN-SUFFIX,%1,%2").arg(content, target), RuleId(id));
    return r;
}

// Without a profile id the link belongs to no profile, which is how the tests make a rule global.
ProfileRuleLink link(std::optional<qint64> profileId, qint64 ruleId, std::optional<RuleScene> scene) {
    ProfileRuleLink l;
    if (profileId) l.profileId = ProfileId(*profileId);
    l.ruleId = RuleId(ruleId);
    l.scene = scene;
    return l;
}

ProxyGroup group(qint64 id, qint64 profileId, const QString& name) {
    ProxyGroup g;
    g.id = ProxyGroupId(id);
    g.profileId = ProfileId(profileId);
    g.name = name;
    g.proxies = QList<QString>{QStringLiteral("DIRECT")};
    return g;
}

// The save and open dialogs of a shell: the answers the test sets, nothing when none is set.
class BackupDialogShell final : public ShellControl {
public:
    // An unset value plays the user cancelling that dialog.
    std::optional<QString> saveTo, openFrom;
    // Names are recorded on every save request, including those that end in a cancel.
    QStringList proposed;
    void exitProcess() override {}
    QCoro::Task<std::optional<QString>> pickFilePath() override { co_return openFrom; }
    // Consumes the file at `path`: it is copied to the chosen place if there is one and removed in
    // either case, so a cancelled save leaves no temporary archive behind.
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString path, QString proposedName) override {
        proposed << proposedName;
        if (saveTo) safeCopy(path, *saveTo);
        QFile::remove(path);
        co_return saveTo;
    }
};

// The backup page's port over a home: its messages answered and recorded.
struct BackupPortRig {
    // The home's services receive bare pointers to members of this rig, so calls that need the
    // dialogs or the shell have to finish while the rig lives. Tests declare the rig after its
    // home for that reason, which also destroys it first.
    explicit BackupPortRig(qvtest::BackupHome& home) : global(*home.container), port(*home.container) {
        global.setShowHost(&host);
        home.services->global = &global;
        home.services->shell = &shell;
    }
    // Joins title and text of every dialog shown so far, for example "Backup: Backup success".
    // Nothing is cleared, so the list grows over the life of the rig.
    QStringList messages() const {
        QStringList out;
        for (const DialogRequest& d : host.dialogs)
            out << d.title + QStringLiteral(": ") + d.message;
        return out;
    }
    // Members are destroyed in reverse order, so the port and the global services go before the
    // host and shell declared ahead of them.
    qvtest::AnsweringHost host;
    BackupDialogShell shell;
    GlobalServices global;
    ClientBackupPort port;
};

class BackupTest : public ::testing::Test {
protected:
    // Hands the coroutine to qvtest::run and returns its value, so test bodies can stay ordinary
    // functions. An exception from the task is expected to come out here, and the refusal tests
    // rely on catching it.
    template <typename T> T await(QCoro::Task<T>&& task) { return qvtest::run(std::move(task)); }

    // Profiles `ids` with files, a script with its file, global and per-profile rules, groups, and settings
    // that name `port` as the mixed port and carry a WebDAV password.
    void fill(qvtest::BackupHome& home, QList<qint64> ids, int port, qint64 scriptId = 900) {
        // For ids {11, 12} this gives profiles p11 and p12, rules 1, 110 and 120, groups 1100 and
        // 1200, and five links: one global for rule 1, then for each profile one to its custom
        // rule and one that disables rule 1. Ids derived from the profile id keep the data of
        // differently filled homes apart.
        QList<Profile> profiles;
        QList<Rule> rules{rule(1, "global.example")};
        QList<ProfileRuleLink> links{link(std::nullopt, 1, std::nullopt)};
        QList<ProxyGroup> groups;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qint64 id = ids[i];
            profiles << profile(id, QStringLiteral("p%1").arg(id), i);
            rules << rule(id * 10, QStringLiteral("custom%1.example").arg(id));
            links << link(id, id * 10, RuleScene::custom) << link(id, 1, RuleScene::disabled);
            groups << group(id * 100, id, QStringLiteral("G%1").arg(id));
            safeWriteAsString(home.services->paths.getProfilePath(ProfileId(id)),
                              QStringLiteral("proxies: [] # %1\n").arg(id));
        }
        Script script;
        script.id = ScriptId(scriptId);
        script.label = QStringLiteral("s");
        // A constant instead of the clock, so the script's row does not depend on when the test
        // runs.
        script.lastUpdateTime = DateTime::fromMicros(1'700'000'000'000'000);
        safeWriteAsString(home.services->paths.getScriptPath(script.id),
                          QStringLiteral("const main = c => c;"));
        await(home.database->restore(profiles, {script}, rules, links, groups, true));

        Config config = home.container->read(configProvider);
        config.patchClashConfig.mixedPort = port;
        // The first profile becomes the current one; with no ids there is none.
        config.currentProfileId = ids.isEmpty() ? std::nullopt : std::optional<qint64>(ids.first());
        config.davProps = DAVProps{QStringLiteral("https://dav.example"), QStringLiteral("me"),
                                   QStringLiteral("hunter2"), QStringLiteral("backup.zip")};
        // Derived from the port, so homes filled with different ports also differ here: port 7000
        // gives "ssid7000".
        config.excludeSSIDs = {QStringLiteral("ssid%1").arg(port)};
        await(home.configStore.save(config));
        home.preferences.setVersion();
        // The container read its settings when the home was built, before the save above. Setting
        // the same values on the notifiers brings the live state in line with what was stored.
        home.container->notifier(patchClashConfigProvider).setValue(config.patchClashConfig);
        home.container->notifier(davSettingProvider).setValue(config.davProps);
        home.container->notifier(currentProfileIdProvider).setValue(config.currentProfileId);
        home.container->notifier(excludeSSIDsProvider).setValue(config.excludeSSIDs);
    }

    // Returns the path of the archive the action has made.
    QString backup(qvtest::BackupHome& home) {
        return await(home.container->notifier(backupActionProvider).backup());
    }
    // Puts the archive where the action looks for it and then runs the restore. QFile::copy
    // refuses to overwrite, so an archive left from an earlier call is removed first. Errors from
    // the action pass through to the caller.
    void restore(qvtest::BackupHome& home, const QString& archive,
                 RestoreOption option = RestoreOption::all) {
        QFile::remove(home.services->paths.backupFilePath());
        ASSERT_TRUE(QFile::copy(archive, home.services->paths.backupFilePath()));
        await(home.container->notifier(backupActionProvider).restore(option));
    }
    // Changes only the live setting of the home that is about to receive an archive; it is this
    // home's choice, not one from the archive, that the strategy test varies.
    void setStrategy(qvtest::BackupHome& home, RestoreStrategy strategy) {
        home.container->notifier(appSettingProvider).update([strategy](AppSettingProps a) {
            a.restoreStrategy = strategy;
            return a;
        });
    }

    // Fresh directories for each test, as the framework builds a new fixture every time. Where a
    // test needs two homes, the archive is made in a and restored in b.
    qvtest::TempHome a, b;
};

} // namespace

// Two profiles make the round trip into a home that never held data. The archive is inspected in
// between, so a wrong archive can be told from a wrong restore.
TEST_F(BackupTest, ABackupRestoresIntoAnEmptyHomeWithTheSameRowsAndFiles) {
    QString archive;
    {
        qvtest::BackupHome home(a.path());
        fill(home, {11, 12}, 7000);
        safeWriteAsString(a.file("profiles/999.yaml"), "an old copy");   // no stored profile names it
        safeWriteAsString(a.file("profiles/providers/11/11.yaml"), "x"); // provider files stay out
        archive = backup(home);
    }
    // The comparison is exact and ordered: database, settings, profiles, then scripts. Both stray
    // files written above would show up here.
    EXPECT_EQ(entryNames(archive), (QStringList{"database.sqlite", "config.json", "profiles/11.yaml",
                                                "profiles/12.yaml", "scripts/900.js"}));
    const Json config = json::parse(entryData(archive, "config.json"));
    EXPECT_EQ(config.at("version"), Preferences::kCurrentVersion);
    // Passes when the password is blank and also when the key is absent. The search through the
    // raw bytes below catches the same text under any other key.
    EXPECT_EQ(config.at("davProps").value("password", ""), "");
    EXPECT_FALSE(entryData(archive, "config.json").contains("hunter2"));

    qvtest::BackupHome target(b.path());
    // A value of the target's own that the restore has to leave alone; the archive comes from a
    // home that has "ssid7000" there.
    target.container->notifier(excludeSSIDsProvider).setValue({QStringLiteral("kept")});
    restore(target, archive);
    const Snapshot restored = snapshot(b.path());
    Snapshot original = snapshot(a.path());
    // The stray file is still in the source home but was never archived, so it must not count as
    // missing from the target.
    original.files.remove("profiles/999.yaml");
    EXPECT_EQ(restored.rows, original.rows);
    EXPECT_EQ(restored.files, original.files);
    const Config now = target.container->read(configProvider);
    EXPECT_EQ(now.patchClashConfig.mixedPort, 7000);
    EXPECT_EQ(now.currentProfileId, std::optional<qint64>(11));
    EXPECT_EQ(now.excludeSSIDs, QList<QString>{"kept"}); // not restored
    // The same port is checked on disk as in the container above, since a restore has to change
    // both.
    EXPECT_EQ(Config::fromJson(*target.preferences.getConfigMap()).patchClashConfig.mixedPort, 7000);
    // Neither the unpacking directory nor the journal may outlive a finished restore.
    EXPECT_FALSE(QFileInfo::exists(b.file("restore")));
    EXPECT_FALSE(QFileInfo::exists(b.file("restore.journal")));
}

// With no profiles or scripts the archive still has its two fixed entries, and config.json is made
// even though fill never saved any settings.
TEST_F(BackupTest, AnEmptyHomeStillBacksUpItsDatabaseAndSettings) {
    qvtest::BackupHome home(a.path());
    EXPECT_EQ(entryNames(backup(home)), (QStringList{"database.sqlite", "config.json"}));
}

TEST_F(BackupTest, OnlyProfilesKeepsTheSettingsAndASettingsOnlyArchiveRestoresSettings) {
    QString archive;
    {
        qvtest::BackupHome home(a.path());
        fill(home, {11}, 7000);
        archive = backup(home);
    }
    qvtest::BackupHome target(b.path());
    // Profile 21, script 901 and port 8000 share nothing with the archive, so each check below can
    // tell whose data it sees.
    fill(target, {21}, 8000, 901);
    restore(target, archive, RestoreOption::onlyProfiles);
    // The port stays at 8000 although the archive carries 7000, while the archive's profile file
    // does arrive.
    EXPECT_EQ(target.container->read(configProvider).patchClashConfig.mixedPort, 8000);
    EXPECT_TRUE(QFileInfo::exists(b.file("profiles/11.yaml")));

    // A current-format archive without a database brings only its settings.
    writeZip(a.file("settings-only.zip"), {{"config.json", entryData(archive, "config.json")}});
    // The default option asks for everything, so the missing database must be accepted and the
    // port moves from 8000 to 7000.
    restore(target, a.file("settings-only.zip"));
    EXPECT_EQ(target.container->read(configProvider).patchClashConfig.mixedPort, 7000);
}

// Each case spoils one thing about an archive and has to be refused with its own message, leaving
// rows, files and settings as they were.
TEST_F(BackupTest, HostileOrBrokenArchivesAreRefusedAndChangeNothing) {
    qvtest::BackupHome home(a.path());
    fill(home, {11}, 7000);
    // The four cases that test entry names, links and counts carry this config.json, so missing
    // settings cannot be the reason they are refused.
    const QString config = QString::fromStdString(json::dump(Json{{"version", 6}}));
    QList<Entry> many;
    many.reserve(100'000);
    // With the 100,000 scripts that follow, the archive has 100,001 entries, all harmless by
    // themselves; only their number is wrong.
    many << Entry{"config.json", config.toUtf8()};
    for (int i = 0; i < 100'000; ++i)
        many << Entry{QStringLiteral("scripts/%1.js").arg(i), "x"};

    struct Case {
        // Names the case in failure output and also picks out the one that is not written as a
        // zip.
        const char* what;
        QList<Entry> entries;
        // A piece of the expected error text, which shows that the archive was refused for the
        // intended reason and not by some other check.
        const char* message;
    };
    const QList<Case> cases = {
        {"upward",
         {{"config.json", config.toUtf8()}, {"profiles/../../escaped.yaml", "x"}},
         "leading upwards"},
        {"absolute", {{"config.json", config.toUtf8()}, {"/tmp/absolute.yaml", "x"}}, "absolute"},
        {"link", {{"config.json", config.toUtf8()}, {"profiles/11.yaml", "/etc/passwd", true}}, "is a link"},
        {"many", many, "entries"},
        {"no settings", {{"profiles/11.yaml", "x"}}, "Invalid backup file"},
        {"not a zip", {}, "Invalid backup file"},
    };
    const Snapshot before = snapshot(a.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This case has no entries to write; its file is plain text under a zip name.
        if (QString::fromLatin1(c.what) == "not a zip")
            safeWriteAsString(a.file("hostile.zip"), "not an archive");
        else
            writeZip(a.file("hostile.zip"), c.entries);
        try {
            restore(home, a.file("hostile.zip"));
            ADD_FAILURE() << "restored";
        } catch (const BackupError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.message))) << e.what();
        }
        // Compared after every case, so damage is pinned to the archive that caused it.
        EXPECT_EQ(snapshot(a.path()), before);
        EXPECT_FALSE(QFileInfo::exists(a.file("restore")));
        // Unpacked below the restore directory, "profiles/../../escaped.yaml" would resolve to
        // escaped.yaml in the home itself.
        EXPECT_FALSE(QFileInfo::exists(a.file("escaped.yaml")));
    }
}

TEST_F(BackupTest, AnEntryOfNearlyFourGigabytesIsRefusedBeforeAnythingIsUnpacked) {
    qvtest::BackupHome home(a.path());
    fill(home, {11}, 7000);
    const Snapshot before = snapshot(a.path());
    // The central directory says the entry unpacks to nearly 4 GB, as a sparse or bomb entry would.
    writeZip(a.file("big.zip"), {{"config.json", "{\"version\":6}"}, {"profiles/11.yaml", "x"}});
    {
        QFile f(a.file("big.zip"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // These four bytes start each file header in a zip's central directory. The last match is
        // the header of the second entry, profiles/11.yaml, so config.json keeps its true size.
        const qsizetype at = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
        ASSERT_GT(at, 0);
        // Little-endian for 0xFFFFFFF0, or 4,294,967,280 bytes. It stays below 0xFFFFFFFF, which
        // zip reserves to say that the size is in a zip64 field.
        const char size[4] = {'\xf0', '\xff', '\xff', '\xff'};
        // The uncompressed size is the four-byte field at offset 24 of that header. Replacing it
        // with the same number of bytes moves nothing else, so the offsets in the archive still
        // hold and the file can be written over in place.
        bytes.replace(at + 24, 4, size, 4);
        f.seek(0);
        f.write(bytes);
    }
    try {
        restore(home, a.file("big.zip"));
        ADD_FAILURE() << "restored";
    } catch (const BackupError& e) {
        EXPECT_TRUE(e.message().contains("more data")) << e.what();
    }
    EXPECT_EQ(snapshot(a.path()), before);
    EXPECT_FALSE(QFileInfo::exists(a.file("restore")));
}

// Old archives name things by strings, in one JSON file with the profile files beside it. The test
// follows each string id to the new numeric row and checks that references between profile, script
// and rules survive the change.
TEST_F(BackupTest, AnOldFormatArchiveIsConvertedUnderFreshIds) {
    // Of the rules here r1, r2 and r5 can be read, while r3 is empty and r4 has no type word.
    // Script s2 has no content, and one profile has a path for an id.
    const Json old = {
        {"proxiesStyle", Json::object()},
        {"appSetting", {{"recoveryStrategy", "override"}}},
        {"scripts",
         {{{"id", "s1"}, {"label", "Script"}, {"content", "const main = c => c;"}}, {{"id", "s2"}}}},
        // A line that is no rule (an empty one, one without a type word) is skipped alone; a lower-case
        // type word reads.
        {"rules", {{{"id", "r1"}, {"value", "DOMAIN,global.example,DIRECT"}}, {{"id", "r3"}, {"value", ""}}}},
        {"profiles",
         {{{"id", "1700"},
           {"label", "Old"},
           {"autoUpdateDuration", 86400000000LL},
           {"overwrite",
            {{"type", "script"},
             {"standardOverwrite",
              {{"addedRules",
                {{{"id", "r2"}, {"value", "DOMAIN,added.example,REJECT"}},
                 {{"id", "r4"}, {"value", "*.x,DIRECT"}},
                 {{"id", "r5"}, {"value", "domain-suffix,b.example,DIRECT"}}}},
               {"disabledRuleIds", {"r1", "unknown", "r4"}}}},
             {"scriptOverwrite", {{"scriptId", "s1"}}}}}},
          {{"id", "../../../etc/x"}, {"label", "Odd"}, {"autoUpdateDuration", 0}}}},
        {"currentProfileId", "1700"},
    };
    writeZip(a.file("old.zip"), {{"config.json", QByteArray::fromStdString(json::dump(old))},
                                 {"profiles/1700.yaml", "proxies: [] # old\n"}});
    qvtest::BackupHome home(b.path());
    restore(home, a.file("old.zip"));

    const auto profiles = await(home.database->profilesDao().query().get());
    ASSERT_EQ(profiles.size(), 2);
    // The order of the two profiles is not assumed, so the converted one is found by its label.
    const Profile& converted = profiles[0].label == "Old" ? profiles[0] : profiles[1];
    EXPECT_NE(converted.id.value(), 1700);
    EXPECT_EQ(converted.overwriteType, OverwriteType::script);
    const auto scripts = await(home.database->scriptsDao().query().get());
    ASSERT_EQ(scripts.size(), 1); // the item without content is skipped
    // The old reference "s1" must now be the new id of the one script that was kept.
    EXPECT_EQ(converted.scriptId, std::optional<ScriptId>(scripts[0].id));
    QFile file(home.services->paths.getProfilePath(converted.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "proxies: [] # old\n");
    EXPECT_TRUE(QFileInfo::exists(home.services->paths.getScriptPath(scripts[0].id)));
    // The odd id named no file, and none was made up for it.
    EXPECT_EQ(QDir(b.file("profiles")).entryList(QDir::Files).size(), 1);

    const auto added = await(home.database->rulesDao().queryProfileAddedRules(converted.id).get());
    // Of r2, r4 and r5 the middle one is skipped, and the others keep their order: added[0] comes
    // from r2 and added[1] from r5, whose type was in lower case.
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0].content, std::optional<QString>("added.example"));
    EXPECT_EQ(added[1].ruleAction, RuleAction::DOMAIN_SUFFIX);
    const auto global = await(home.database->rulesDao()._query().get());
    ASSERT_EQ(global.size(), 1);
    const auto disabled = await(home.database->rulesDao().queryProfileDisabledRules(converted.id).get());
    // The old list names r1, an id that never existed and the skipped r4. Only r1 leads to a rule,
    // and it must be the same row as the global one, not a copy.
    ASSERT_EQ(disabled.size(), 1);
    EXPECT_EQ(disabled[0].id, global[0].id);
    // No link names a skipped rule: the global one, two added and one disabled.
    const QStringList rows = snapshot(b.path()).rows;
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const QString& r) { return r.startsWith("profile_rule_mapping|"); }),
              4);
    const Config config = home.container->read(configProvider);
    EXPECT_EQ(config.currentProfileId, std::optional<qint64>(converted.id.value()));
    // The old key recoveryStrategy ends up as today's restoreStrategy.
    EXPECT_EQ(config.appSettingProps.restoreStrategy, RestoreStrategy::override);
}

// The same archive with profile 11 goes into the same local data with profile 21, once per
// strategy, so only the strategy can explain a difference.
TEST_F(BackupTest, ACompatibleRestoreKeepsTheCustomDataOfLocalProfilesAndOverrideDropsThem) {
    QString archive;
    {
        qvtest::BackupHome home(a.path());
        fill(home, {11}, 7000);
        archive = backup(home);
    }
    for (const RestoreStrategy strategy : {RestoreStrategy::compatible, RestoreStrategy::override}) {
        SCOPED_TRACE(enumText(strategy).toStdString());
        // A new directory for each round keeps the first strategy's result out of the second.
        qvtest::TempHome dir;
        qvtest::BackupHome home(dir.path());
        fill(home, {21}, 8000, 901);
        setStrategy(home, strategy);
        restore(home, archive);
        const auto profiles = await(home.database->profilesDao().query().get());
        const auto custom = await(home.database->rulesDao().queryProfileCustomRules(ProfileId(21)).get());
        const auto groups = await(home.database->proxyGroupsDao().query(ProfileId(21)).get());
        const auto scripts = await(home.database->scriptsDao().query().get());
        if (strategy == RestoreStrategy::compatible) {
            // The archived profile 11 and the local profile 21 stand side by side.
            EXPECT_EQ(profiles.size(), 2);
            ASSERT_EQ(custom.size(), 1);
            EXPECT_EQ(custom[0].content, std::optional<QString>("custom21.example"));
            EXPECT_EQ(groups.size(), 1);
            EXPECT_EQ(scripts.size(),
                      1); // the local profile's script is not its own; the archive's replaces it
        } else {
            // Only profile 11 is left, and the rules and groups of profile 21 must go with it
            // instead of staying behind without an owner.
            EXPECT_EQ(profiles.size(), 1);
            EXPECT_TRUE(custom.isEmpty());
            EXPECT_TRUE(groups.isEmpty());
        }
        // Archived profile's data arrived either way.
        EXPECT_EQ(await(home.database->rulesDao().queryProfileCustomRules(ProfileId(11)).get()).size(), 1);
    }
}

// Breaks a restore on either side of the point where the records are stored. Before it everything
// must be undone; after it the restore can only go forward, with the journal as the note of what
// is still to do.
TEST_F(BackupTest, AFailedStoreLeavesTheOldDataAndAFailureAfterItIsFinishedAtTheNextStart) {
    QString archive;
    {
        qvtest::BackupHome home(a.path());
        fill(home, {11}, 7000);
        archive = backup(home);
    }
    qvtest::BackupHome home(b.path());
    fill(home, {21}, 8000, 901);
    const Snapshot before = snapshot(b.path());

    // The records cannot be stored: nothing changes, nothing is left to finish.
    await(home.database->connection().exec([](SQLite::Database& d) {
        // The trigger makes SQLite abort the first insert into rules, so the store fails inside
        // the database and whatever it had already changed has to be rolled back.
        d.exec("CREATE TRIGGER refuse BEFORE INSERT ON rules BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    }));
    EXPECT_THROW(restore(home, archive), std::exception);
    // The trigger has to go before the second half of the test, which needs the records to be
    // stored.
    await(home.database->connection().exec([](SQLite::Database& d) { d.exec("DROP TRIGGER refuse"); }));
    EXPECT_EQ(snapshot(b.path()), before);
    EXPECT_FALSE(QFileInfo::exists(b.file("restore.journal")));
    EXPECT_FALSE(QFileInfo::exists(b.file("restore")));

    // The files cannot be moved after the records were stored: the journal stays and the next start finishes.
    ASSERT_TRUE(QDir().mkpath(b.file("profiles/11.yaml/in-the-way")));
    EXPECT_THROW(restore(home, archive), std::exception);
    // Clearing the obstacle stands for the cause being gone by the next start; otherwise the
    // recovery would meet it again.
    ASSERT_TRUE(QDir(b.file("profiles/11.yaml")).removeRecursively());
    EXPECT_TRUE(QFileInfo::exists(b.file("restore.journal")));
    // True means that there was a restore to finish. The second call at the end must give false,
    // as the journal is gone by then.
    EXPECT_TRUE(await(recoverRestore(*home.services)));
    EXPECT_TRUE(QFileInfo::exists(b.file("profiles/11.yaml")));
    // The target had 8000, so 7000 shows that the archive's settings are in place after the
    // recovery too.
    EXPECT_EQ(Config::fromJson(*home.preferences.getConfigMap()).patchClashConfig.mixedPort, 7000);
    EXPECT_FALSE(QFileInfo::exists(b.file("restore.journal")));
    EXPECT_FALSE(await(recoverRestore(*home.services)));
}

// Kills a separate process at several moments of a restore, lets a new process recover, and
// accepts only a home that equals one of two reference snapshots. A mixture of old and new data
// fails.
TEST_F(BackupTest, ARestoreKilledAtAnyPointLeavesTheOldDataOrTheNew) {
    // Enough data that a restore takes a while: 30 profiles of 64 KB and 3,000 rules.
    QString archive;
    {
        qvtest::BackupHome home(a.path());
        // The ids run from 1001 to 1030. Their custom rules take 10010 to 10300, clear of the
        // added rules from 50,000 upwards.
        QList<qint64> ids;
        for (qint64 i = 1; i <= 30; ++i)
            ids << 1000 + i;
        fill(home, ids, 7000);
        const QByteArray big(64 * 1024, 'y');
        // Overwrites the short files from fill. The id at the end makes each file different, so
        // contents that landed under the wrong name would show.
        for (qint64 id : ids)
            safeWriteAsBytes(home.services->paths.getProfilePath(ProfileId(id)),
                             big + QByteArray::number(id));
        await(home.database->batch([](db::Batch& batch) {
            for (qint64 i = 0; i < 3'000; ++i) {
                // The rules take ids 50,000 to 52,999 and are all linked to profile 1001.
                batch.put(db::encodeRule(rule(50'000 + i, QStringLiteral("r%1.example").arg(i))));
                batch.put(db::encodeLink(link(1001, 50'000 + i, RuleScene::added)));
            }
        }));
        archive = backup(home);
    }
    // The starting point that every run is copied from. Its home is closed at the end of the
    // block, so no connection is open on the database while it is copied.
    const QString seed = b.file("seed");
    {
        qvtest::BackupHome home(seed);
        fill(home, {1001, 2}, 8000, 901); // one profile the archive also has, with other content
    }
    const QString probe = qvtest::binDir() + "/quorvel_restore_probe";
    auto copyHome = [&](const QString& to) {
        QDir().mkpath(to + "/profiles");
        QDir().mkpath(to + "/scripts");
        // The names match what fill wrote into the seed: profiles 1001 and 2 and script 901.
        // Changing the ids there means changing them here.
        for (const char* rel : {"database.sqlite", "shared_preferences.json", "profiles/1001.yaml",
                                "profiles/2.yaml", "scripts/901.js"})
            ASSERT_TRUE(QFile::copy(seed + "/" + rel, to + "/" + rel)) << rel;
        ASSERT_TRUE(QFile::copy(archive, to + "/backup.zip"));
    };
    // Runs the second process on a home and returns what it printed. A negative delay lets it run
    // to its end; otherwise it is killed that many milliseconds after its first output.
    auto runProbe = [&](const QString& mode, const QString& home, int killAfterMs) {
        QProcess p;
        p.start(probe, {mode, home});
        EXPECT_TRUE(p.waitForStarted());
        if (killAfterMs >= 0) {
            // The delay counts from the first output and not from the launch, so the time to start
            // the process is not part of it. SIGKILL cannot be handled, so the process gets no
            // chance to tidy up.
            EXPECT_TRUE(p.waitForReadyRead(20'000));
            QThread::msleep(static_cast<unsigned long>(killAfterMs));
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        }
        EXPECT_TRUE(p.waitForFinished(60'000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };

    const Snapshot oldData = snapshot(seed);
    const QString full = b.file("full");
    copyHome(full);
    QElapsedTimer timer;
    timer.start();
    // One undisturbed run gives both the reference for the new data and the time that the kills
    // are spread over.
    ASSERT_TRUE(runProbe("restore", full, -1).contains("done"));
    const qint64 duration = timer.elapsed();
    const Snapshot newData = snapshot(full);
    // If both references were equal, the checks in the loop would prove nothing.
    ASSERT_NE(newData, oldData);

    int olds = 0, news = 0;
    constexpr int kKills = 6;
    for (int k = 0; k < kKills; ++k) {
        const QString run = b.file(QStringLiteral("run%1").arg(k));
        copyHome(run);
        // The kills fall at 2/8 to 7/8 of the measured time: for 800 ms that is 200, 300 and so on
        // up to 700 ms.
        runProbe("restore", run, static_cast<int>(duration * (k + 2) / (kKills + 2)));
        // A new process does the recovery, as the next start of the client would, so nothing from
        // the killed one's memory can help.
        runProbe("recover", run, -1);
        const Snapshot after = snapshot(run);
        EXPECT_TRUE(after == oldData || after == newData)
            << "killed after " << duration * (k + 2) / (kKills + 2) << " ms";
        (after == oldData ? olds : news)++;
    }
    // The counts are only reported. Where a kill lands depends on the machine, so the test does
    // not demand that both outcomes occur.
    RecordProperty("old", olds);
    RecordProperty("new", news);
}

// The scan is told that profile 1 and script 7 have owners. Among the files it passes over are
// theirs, the JSON file in profiles and the rules file in a provider directory named after profile
// 1.
TEST_F(BackupTest, TheOrphanScanReportsOnlyUnownedProfileAndScriptFiles) {
    const AppPath paths = [&] {
        AppPath p;
        p.setDirs({a.path(), {}});
        return p;
    }();
    for (const char* f :
         {"profiles/1.yaml", "profiles/2.yaml", "profiles/old-copy.yaml", "profiles/zt_custom_nodes.json",
          "profiles/providers/3.yaml", "profiles/providers/1/rules.yaml", "scripts/7.js", "scripts/8.js"})
        safeWriteAsString(a.file(f), "x");
    QDir().mkpath(a.file("profiles/providers/99")); // a directory is never reported
    // No owner has id 4, so an ordinary file of this name would be reported; the link is not.
    ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(a.file("profiles/4.yaml")).constData()), 0);
    QStringList found = await(shakingProfileTask(paths, {1}, {7}));
    // Absolute paths would hold the temporary directory's name, and the order of the scan is not
    // part of what is checked, so the paths are made relative and sorted.
    for (QString& f : found)
        f = QDir(a.path()).relativeFilePath(f);
    found.sort();
    EXPECT_EQ(found, (QStringList{"profiles/2.yaml", "profiles/old-copy.yaml", "profiles/providers/3.yaml",
                                  "scripts/8.js"}));
}

// A full trip over a real WebDAV server: one home uploads, another downloads into an empty
// directory, and a last attempt with a wrong password has to fail without touching the data.
TEST_F(BackupTest, AWebDavBackupRestoresAProfileItsRulesAndAScriptIntoAFreshHome) {
    qvtest::TempHome served;
    qvtest::RcloneServer server(served.path(), QStringLiteral("me"), QStringLiteral("s3cret pass"));
    QV_REQUIRE_RCLONE(server);
    // The file name differs from the backup.zip that fill stores in the settings, so the upload
    // check below shows that the account passed in is the one used.
    const DAVProps account{server.url(), QStringLiteral("me"), QStringLiteral("s3cret pass"),
                           QStringLiteral("mine.zip")};
    {
        qvtest::BackupHome home(a.path());
        fill(home, {21}, 7100, 901);
        BackupPortRig rig(home);
        EXPECT_TRUE(await(rig.port.ping(account)));
        EXPECT_TRUE(await(rig.port.backupToDav(account)));
        // Exactly one message: the successful ping before it shows none.
        EXPECT_EQ(rig.messages(), QStringList{QStringLiteral("Backup: Backup success")});
        // The loading mark may clear a little after the call has returned, so the test waits up to
        // three seconds for it.
        EXPECT_TRUE(qvtest::waitUntil(
            [&] { return !home.container->read(loadingProvider(LoadingTag::backup_restore)); }, 3000));
    }
    EXPECT_TRUE(QFileInfo::exists(served.file("Ondril zentorra/mine.zip")));
    // The temporary archive went with the upload.
    EXPECT_TRUE(QDir(a.file("temp")).entryList(QDir::Files).isEmpty());

    qvtest::BackupHome fresh(b.path());
    BackupPortRig rig(fresh);
    EXPECT_TRUE(await(rig.port.restoreFromDav(account, RestoreOption::all)));
    EXPECT_EQ(rig.messages(), QStringList{QStringLiteral("Restore: Restore success")});
    const Snapshot restored = snapshot(b.path());
    const Snapshot original = snapshot(a.path());
    EXPECT_EQ(restored.rows, original.rows);
    EXPECT_EQ(restored.files, original.files);
    EXPECT_TRUE(restored.files.contains(QStringLiteral("profiles/21.yaml")));
    EXPECT_TRUE(restored.files.contains(QStringLiteral("scripts/901.js")));
    // Read from the live state, so the restored settings take effect without building the home
    // again.
    EXPECT_EQ(fresh.container->read(patchClashConfigProvider).mixedPort, 7100);
    // The archive carried the binding but not its password.
    ASSERT_TRUE(fresh.container->read(davSettingProvider).has_value());
    EXPECT_TRUE(fresh.container->read(davSettingProvider)->password.isEmpty());

    // A wrong password: the failure is reported under the title and nothing changes.
    DAVProps wrong = account;
    wrong.password = QStringLiteral("wrong");
    // The port turns the error into a false result and a dialog instead of letting it out as an
    // exception.
    EXPECT_FALSE(await(rig.port.restoreFromDav(wrong, RestoreOption::all)));
    // The success message from before is the first dialog and the failure is the second.
    ASSERT_EQ(rig.host.dialogs.size(), 2);
    EXPECT_EQ(rig.host.dialogs.last().title, QStringLiteral("Restore"));
    EXPECT_EQ(snapshot(b.path()).rows, original.rows);
}

// Both dialogs are first cancelled and then answered on the same rig. A cancel returns false and
// shows no message, so it can be told from a failure.
TEST_F(BackupTest, ALocalBackupAndRestoreGoThroughTheDialogsAndACancelChangesNothing) {
    const QString saved = a.file("downloads/chosen.zip");
    {
        qvtest::BackupHome home(a.path());
        fill(home, {31}, 7200, 902);
        BackupPortRig rig(home);
        EXPECT_FALSE(await(rig.port.backupToFile())); // cancelled
        EXPECT_TRUE(rig.host.dialogs.isEmpty());
        rig.shell.saveTo = saved;
        EXPECT_TRUE(await(rig.port.backupToFile()));
        EXPECT_EQ(rig.messages(), QStringList{QStringLiteral("Backup: Backup success")});
        // The cancelled attempt had already made an archive and proposed a name, so there are two
        // entries; the second belongs to the save that went through.
        ASSERT_EQ(rig.shell.proposed.size(), 2);
        EXPECT_TRUE(rig.shell.proposed[1].startsWith(QStringLiteral("Ondril zentorra_backup_")));
    }
    qvtest::BackupHome fresh(b.path());
    BackupPortRig rig(fresh);
    EXPECT_FALSE(await(rig.port.restoreFromFile(RestoreOption::onlyProfiles))); // cancelled
    EXPECT_TRUE(rig.host.dialogs.isEmpty());
    // No dialog and no profile file: the cancelled restore never got as far as the data.
    EXPECT_FALSE(QFileInfo::exists(b.file("profiles/31.yaml")));
    rig.shell.openFrom = saved;
    EXPECT_TRUE(await(rig.port.restoreFromFile(RestoreOption::onlyProfiles)));
    EXPECT_EQ(rig.messages(), QStringList{QStringLiteral("Restore: Restore success")});
    // Only the rows are compared, since this option leaves the settings of the two homes
    // different.
    EXPECT_EQ(snapshot(b.path()).rows, snapshot(a.path()).rows);
    // Only the profiles: the settings stay as they were.
    EXPECT_EQ(fresh.container->read(patchClashConfigProvider).mixedPort, PatchClashConfig{}.mixedPort);
}
