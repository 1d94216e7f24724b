/*
 * Packs the client's database, settings, profiles and scripts into a zip archive, reads such an
 * archive back, converts the older text-id settings format into current records, and finds files
 * that no known id claims. The work sits in plain blocking functions; the coroutine tasks move or
 * copy their arguments into a lambda and run it on a worker, so a task shares no variables with
 * its caller. A restore passes through a staging directory: the entries are checked, then
 * unpacked, and the version in the unpacked settings decides between converting old records and
 * reading the database. A failed restore removes that directory, while a successful one leaves it
 * in place, where readStagedDatabase() can read the database again.
 */
#include "controller/task.h"

#include "base/compute_worker.h"
#include "base/snowflake.h"
#include "database/database.h"
#include "database/database_open.h"
#include "database/rows.h"
#include "models/clash_config.h"
#include "models/model_services.h"
#include "models/record_json.h"
#include "models/record_text.h"
#include "storage/file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace qv {

namespace {

constexpr qint64 kCopyBuffer = 1024 * 1024;

// For a failed zip_open, which leaves no archive handle to ask. The text belongs to the error
// object, so it is copied into a QString before zip_error_fini releases it.
QString zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// The text belongs to the archive handle: call this before the handle is discarded.
QString zipErrorText(zip_t* za) {
    return QString::fromUtf8(zip_strerror(za));
}

// Uses lstat, so a symbolic link is judged as itself and gives false even when it points to a
// regular file. A missing path gives false too.
bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// QDir::filePath returns an absolute second argument unchanged, so a name from an archive must
// pass checkEntryName() before it comes here.
QString joinPath(const QString& dir, const QString& relative) {
    return QDir(dir).filePath(relative);
}

// ---- Backup --------------------------------------------------------------------------------------------

struct ZipWriter {
    // Owned while not null. Whoever closes the archive successfully must set this to null, as
    // zip_close frees the handle.
    zip_t* za = nullptr;
    ~ZipWriter() {
        // Discarding drops the pending changes without writing the archive, which is what a backup
        // that threw halfway needs.
        if (za) zip_discard(za);
    }
    void addFile(const QString& entry, const QString& path) {
        // Registers the file without packing it: libzip reads the contents during zip_close, so
        // the file must stay in place until then. The 0 and -1 select the whole file, from its
        // start to its end.
        zip_source_t* source = zip_source_file(za, QFile::encodeName(path).constData(), 0, -1);
        if (!source) throw FileSystemError(path, zipErrorText(za));
        const zip_int64_t index = zip_file_add(za, entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // A successful zip_file_add takes over the source; after a failure it still belongs to
        // this function and has to be freed here.
        if (index < 0) {
            zip_source_free(source);
            throw FileSystemError(path, zipErrorText(za));
        }
        // Profiles are large, repetitive text: the fastest level already shrinks them several times.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
};

// The regular files directly in dir whose names are wanted, under "<dir name>/<file name>".
void addDirectory(ZipWriter& zip, const QString& dir, const QSet<QString>& wanted) {
    const QDir d(dir);
    // A home without this directory simply adds no entries.
    if (!d.exists()) return;
    // For a directory ending in "/profiles" the prefix is "profiles/", so 12.yaml is stored as
    // "profiles/12.yaml", the layout that a restore unpacks again.
    const QString prefix = QFileInfo(dir).fileName() + QLatin1Char('/');
    QStringList names = d.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!wanted.contains(name)) continue;
        const QString path = d.filePath(name);
        if (!isRegularFile(path)) continue; // links are never followed out of the home
        zip.addFile(prefix + name, path);
    }
}

} // namespace

// Returns the path of a new archive, which then belongs to the caller. The database copy is used
// up: it is removed on success and on failure alike.
QString runBackup(const AppPath& paths, const QString& databaseCopy, const Json& configMap,
                  const QStringList& fileNames) {
    const QString archive = paths.tempFilePath();
    const QString settingsFile = paths.tempFilePath();
    makePrivateDirs(QFileInfo(archive).absolutePath());
    // Declared before the zip writer and so destroyed after it: the two source files outlive the
    // archive handle that refers to them.
    struct Cleanup {
        QStringList files;
        ~Cleanup() {
            for (const QString& f : files)
                QFile::remove(f);
        }
    } cleanup{{settingsFile, databaseCopy}};

    // Checked up front so that the error names the missing copy; a source that cannot be read at
    // zip_close is reported under the archive's path instead.
    if (!QFileInfo::exists(databaseCopy))
        throw FileSystemError(databaseCopy, QStringLiteral("no database copy"));
    safeWriteAsBytes(settingsFile, QByteArray::fromStdString(json::dump(configMap)));

    int error = 0;
    ZipWriter zip;
    // ZIP_EXCL makes the call fail when the file already exists, so an existing file at the
    // temporary path is not taken for the archive and added to.
    zip.za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip.za) throw FileSystemError(archive, zipErrorText(error));
    zip.addFile(QString::fromLatin1(kBackupDatabaseEntry), databaseCopy);
    zip.addFile(QString::fromLatin1(kBackupConfigEntry), settingsFile);
    const QSet<QString> wanted(fileNames.begin(), fileNames.end());
    addDirectory(zip, paths.profilesPath(), wanted);
    addDirectory(zip, paths.scriptsDirPath(), wanted);
    // The reading, compressing and writing happen here, so this is the slow step and the one where
    // a full disk shows. After a failure the handle is still valid: its error text is taken first
    // and the destructor then discards it.
    if (zip_close(zip.za) != 0) {
        const QString reason = zipErrorText(zip.za);
        throw FileSystemError(archive, reason);
    }
    // The successful close freed the handle; without this the destructor would discard it a second
    // time.
    zip.za = nullptr;
    // The archive carries the database and the settings, so access is narrowed to its owner.
    QFile::setPermissions(archive, QFile::ReadOwner | QFile::WriteOwner);
    return archive;
}

QCoro::Task<QString> backupTask(AppPath paths, QString databaseCopy, Json configMap, QStringList fileNames) {
    return runInWorker(
        [paths = std::move(paths), databaseCopy = std::move(databaseCopy), configMap = std::move(configMap),
         fileNames = std::move(fileNames)] { return runBackup(paths, databaseCopy, configMap, fileNames); });
}

// ---- Restore -------------------------------------------------------------------------------------------

namespace {

// Owns an archive opened for reading. Nothing is changed through it, so discarding is the right
// way to close it.
struct ZipReader {
    zip_t* za = nullptr;
    ~ZipReader() {
        if (za) zip_discard(za);
    }
};

// Owns one opened entry. It lives inside extractEntry(), so it is closed before the archive it
// reads from.
struct ZipFile {
    zip_file_t* file = nullptr;
    ~ZipFile() {
        if (file) zip_fclose(file);
    }
};

// The entry's name as a relative path inside the restore directory, or the reason it is refused.
QString checkEntryName(const QString& name, QString* relative) {
    // A non-empty return value is the reason for refusal, worded to follow "it holds"; an empty
    // one means the name was accepted and *relative is set.
    if (name.isEmpty()) return QStringLiteral("an entry without a name");
    // A colon in second place marks a drive path such as "C:/x". The test looks at the position
    // alone, so a file named "a:b" is refused as well.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return QStringLiteral("the absolute entry \"%1\"").arg(name);
    // Empty parts are dropped, so "profiles//1.yaml" and "profiles/1.yaml" give the same relative
    // path.
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Refused wherever it stands, even in "a/../b", which would stay inside the directory: no
        // path has to be resolved to decide.
        if (part == QStringLiteral("..")) return QStringLiteral("the entry \"%1\" leading upwards").arg(name);
        if (part.contains(QChar(0))) return QStringLiteral("the entry \"%1\"").arg(name);
    }
    // "./profiles/1.yaml" becomes "profiles/1.yaml", and "./" becomes an empty path, which
    // runRestore() skips.
    QStringList kept;
    for (const QString& part : parts)
        if (part != QStringLiteral(".")) kept.append(part);
    *relative = kept.join(QLatin1Char('/'));
    return {};
}

// Tells whether the entry was stored as a symbolic link by a Unix system. Entries from other
// systems, or without readable attributes, count as no link; extractEntry() writes their bytes to
// an ordinary file in any case.
bool isLinkEntry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // Unix zip tools keep the file mode in the upper 16 bits: attributes of 0xA1FF0000 give
    // 0xA1FF, octal 120777, whose type bits mean a link.
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    return S_ISLNK(mode);
}

// An entry that passed the checks. The index finds it in the archive again, and the relative path
// is the cleaned one, not the stored name.
struct PlannedEntry {
    zip_uint64_t index;
    QString relative;
    bool directory;
};

// Writes one entry to a new file (never through an existing one), counting against the remaining budget.
void extractEntry(zip_t* za, const PlannedEntry& entry, const QString& target, qint64& budget,
                  const QString& archive) {
    ZipFile in;
    in.file = zip_fopen_index(za, entry.index, 0);
    if (!in.file) throw FileSystemError(archive, zipErrorText(za));
    // An archive may list "profiles/1.yaml" without an entry for "profiles/", so the parent is
    // made here.
    makePrivateDirs(QFileInfo(target).absolutePath());
    const QByteArray native = QFile::encodeName(target);
    // O_EXCL refuses an existing file and O_NOFOLLOW a link in the last place of the path. Mode
    // 0600 keeps the unpacked data to its owner, whatever mode the archive recorded.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The staging directory started empty, so a file already there came from this same
        // archive, for example from "a/b" followed by "a//b".
        if (errno == EEXIST)
            throw BackupError(QStringLiteral("The backup holds \"%1\" twice.").arg(entry.relative));
        throw FileSystemError(target, QString::fromLocal8Bit(strerror(errno)));
    }
    // Closes the descriptor on each way out, including the exceptions thrown in the loop below.
    struct Fd {
        int fd;
        ~Fd() { ::close(fd); }
    } guard{fd};
    std::vector<char> buffer(static_cast<size_t>(kCopyBuffer));
    for (;;) {
        const zip_int64_t n = zip_fread(in.file, buffer.data(), buffer.size());
        // libzip also compares the checksum when it reaches the entry's end, so damaged data may
        // be reported here after its bytes were written; the caller then removes the whole staging
        // directory.
        if (n < 0) throw FileSystemError(archive, QString::fromUtf8(zip_file_strerror(in.file)));
        if (n == 0) break;
        // Counts the bytes that really come out, across entries, since a declared size may be
        // absent or wrong. With 10 bytes left, a block of 12 gives -2 and is refused before it is
        // written; a block of exactly 10 still passes.
        budget -= n;
        if (budget < 0)
            throw BackupError(QStringLiteral("The backup unpacks to more data than a backup can hold."));
        const char* at = buffer.data();
        // write() may take fewer bytes than offered, so the rest is offered again from where it
        // stopped. A call interrupted by a signal is repeated.
        for (zip_int64_t left = n; left > 0;) {
            const ssize_t w = ::write(fd, at, static_cast<size_t>(left));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw FileSystemError(target, QString::fromLocal8Bit(strerror(errno)));
            }
            at += w;
            left -= w;
        }
    }
}

// Raw and Rec are named by the caller, and Conv is deduced. The records keep the order of the
// query's rows, so each statement's ORDER BY decides the order of its list.
template <typename Raw, typename Rec, typename Conv>
QList<Rec> readRows(SQLite::Database& db, const std::string& sql, Conv convert) {
    QList<Rec> out;
    SQLite::Statement st(db, sql);
    while (st.executeStep())
        out.append(convert(Raw::read(st)));
    return out;
}

// Every stored record of the unpacked database, opened and brought to the current schema like the live one.
MigrationData readDatabase(const QString& path, Json configMap) {
    // Opened for writing because preparing the database may change its schema. Without the create
    // flag a missing file is an error and not a new, empty database.
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    db::prepareDatabase(db, db::defaultOpenHooks());
    MigrationData data;
    data.configMap = std::move(configMap);
    // SQLite sorts NULL first, so the leading IS NULL term (0 for a set order, 1 for none) moves
    // profiles without an order to the end; the id settles ties.
    data.profiles = readRows<db::RawProfile, Profile>(
        db,
        "SELECT " + db::profilesTable().selectList("p") +
            " FROM \"profiles\" p ORDER BY p.\"order\" IS NULL, p.\"order\" ASC, p.\"id\" ASC",
        db::toProfile);
    data.scripts = readRows<db::RawScript, Script>(
        db, "SELECT " + db::scriptsTable().selectList("s") + " FROM \"scripts\" s ORDER BY s.\"id\"",
        db::toScript);
    data.rules = readRows<db::RawRule, Rule>(
        db, "SELECT " + db::rulesTable().selectList("r") + " FROM \"rules\" r ORDER BY r.\"id\"",
        [](const db::RawRule& r) { return db::toRule(r); });
    // Renumbering keeps each list's order when the links come in key order.
    data.links = readRows<db::RawProfileRuleLink, ProfileRuleLink>(
        db,
        "SELECT " + db::profileRuleLinksTable().selectList("l") +
            " FROM \"profile_rule_mapping\" l ORDER BY l.\"order\" IS NOT NULL, l.\"order\" ASC, l.\"id\" "
            "ASC",
        db::toLink);
    // Groups are kept together by profile, and within one profile those without an order come
    // last.
    data.proxyGroups = readRows<db::RawProxyGroup, ProxyGroup>(
        db,
        "SELECT " + db::proxyGroupsTable().selectList("g") +
            " FROM \"proxy_groups\" g ORDER BY g.\"profile_id\", g.\"order\" IS NULL, g.\"order\" ASC",
        db::toProxyGroup);
    return data;
}

} // namespace

// Reads the records again from the database that runRestore() left in the staging directory. The
// settings are not read: a JSON null stands in their place.
MigrationData readStagedDatabase(const AppPath& paths) {
    return readDatabase(joinPath(paths.restoreDirPath(), QString::fromLatin1(kBackupDatabaseEntry)), Json());
}

RestoredArchive runRestore(const AppPath& paths, const ArchiveLimits& limits, const QString& invalidText) {
    const QString archive = paths.backupFilePath();
    const QString restoreDir = paths.restoreDirPath();
    // Files left from an earlier restore would make extractEntry() report the new archive's
    // entries as held twice.
    safeDelete(restoreDir, true);
    try {
        makePrivateDirs(restoreDir);

        int error = 0;
        ZipReader zip;
        zip.za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
        if (!zip.za) throw BackupError(QStringLiteral("%1: %2").arg(invalidText, zipErrorText(error)));

        // Every entry is checked before the first byte is written.
        const zip_int64_t count = zip_get_num_entries(zip.za, 0);
        // Checked before the count sizes the reservation below; a negative count is libzip's sign
        // of failure.
        if (count < 0 || count > limits.maxEntries)
            throw BackupError(QStringLiteral("The backup holds %1 entries; a backup holds at most %2.")
                                  .arg(count)
                                  .arg(limits.maxEntries));
        std::vector<PlannedEntry> planned;
        planned.reserve(static_cast<size_t>(count));
        qint64 declared = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(zip.za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
                throw BackupError(QStringLiteral("%1: %2").arg(invalidText, zipErrorText(zip.za)));
            const QString name = QString::fromUtf8(st.name);
            QString relative;
            const QString refused = checkEntryName(name, &relative);
            if (!refused.isEmpty())
                throw BackupError(QStringLiteral("The backup is refused: it holds %1.").arg(refused));
            if (isLinkEntry(zip.za, index))
                throw BackupError(QStringLiteral("The backup is refused: \"%1\" is a link.").arg(name));
            if (st.valid & ZIP_STAT_SIZE) {
                // The size is compared as unsigned before the cast, so a huge value cannot turn
                // negative and slip under the limit. The running total is checked after each
                // addition: with a limit of 100, sizes 60 and 40 pass, while 60 and 50 make 110
                // and are refused. An entry that declares no size is left to the budget during
                // extraction.
                if (st.size > static_cast<zip_uint64_t>(limits.maxTotalBytes) ||
                    (declared += static_cast<qint64>(st.size)) > limits.maxTotalBytes)
                    throw BackupError(
                        QStringLiteral("The backup unpacks to more data than a backup can hold."));
            }
            // Such an entry names the restore directory itself, which already exists.
            if (relative.isEmpty()) continue;
            // The closing slash that marks a directory is gone from the relative path, so it is
            // looked up in the stored name.
            planned.push_back({index, relative, name.endsWith(QLatin1Char('/'))});
        }

        // Starts from the full limit again: the loop above added up declared sizes, and this one
        // is spent on the bytes actually written.
        qint64 budget = limits.maxTotalBytes;
        for (const PlannedEntry& entry : planned) {
            const QString target = joinPath(restoreDir, entry.relative);
            if (entry.directory)
                makePrivateDirs(target);
            else
                extractEntry(zip.za, entry, target, budget, archive);
        }
        // The rest works on the unpacked files alone. The handle is set to null so that the
        // destructor does not discard it again.
        zip_discard(zip.za);
        zip.za = nullptr;

        const QString configPath = joinPath(restoreDir, QString::fromLatin1(kBackupConfigEntry));
        // A directory entry of the same name does not count as settings.
        if (!isRegularFile(configPath)) throw BackupError(invalidText);
        QFile configFile(configPath);
        if (!configFile.open(QIODevice::ReadOnly))
            throw FileSystemError(configPath, configFile.errorString());
        const Json decoded = json::parse(configFile.readAll());
        std::optional<Json> configMap;
        // Settings holding a JSON null are accepted and leave the map unset; any other value that
        // is not an object makes the backup invalid.
        if (!decoded.is_null()) {
            if (!decoded.is_object()) throw BackupError(invalidText);
            configMap = decoded;
        }
        // A missing or null version counts as 0, the old format. So {"version": null} is converted
        // below, {"version": 1} goes on to the database, and a backup with no settings map goes
        // there too, as there is nothing to convert.
        qint64 version = 0;
        if (configMap) {
            auto it = configMap->find("version");
            if (it != configMap->end() && !it->is_null()) version = json::read<qint64>(*it, "version");
        }
        // The staging directory is both source and target: the converted files are written beside
        // the old ones under their new ids.
        if (version == 0 && configMap)
            return {runOldToNow(std::move(*configMap), restoreDir, restoreDir), false};

        const QString dbPath = joinPath(restoreDir, QString::fromLatin1(kBackupDatabaseEntry));
        // Settings without a database are a valid backup: the result then carries the settings map
        // and no records.
        if (!isRegularFile(dbPath)) {
            RestoredArchive archive;
            archive.data.configMap = std::move(configMap);
            return archive;
        }
        MigrationData data = readDatabase(dbPath, Json());
        data.configMap = std::move(configMap);
        return {std::move(data), true};
    } catch (...) {
        // An error while cleaning up is swallowed so that the throw below passes on the original
        // one. The archive and the file objects were already closed when the stack unwound into
        // this handler.
        try {
            safeDelete(restoreDir, true);
        } catch (...) {
        }
        throw;
    }
}

QCoro::Task<RestoredArchive> restoreTask(AppPath paths, ArchiveLimits limits, QString invalidText) {
    return runInWorker([paths = std::move(paths), limits, invalidText = std::move(invalidText)] {
        return runRestore(paths, limits, invalidText);
    });
}

// ---- Old-format conversion -----------------------------------------------------------------------------

namespace {

// Accepts 1 to 19 ASCII digits, which leaves no room for a separator or a dot in the file name
// built from it. Nineteen is the length of the largest qint64, but the value is not checked: the
// id is used as text.
bool isDecimalId(const QString& id) {
    if (id.isEmpty() || id.size() > 19) return false;
    for (QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Accepts a null pointer, as from a lookup that found no member. Other types are not converted:
// "5" gives the text 5, while the number 5 gives none.
std::optional<QString> textOrNone(const Json* j) {
    if (!j || !j->is_string()) return std::nullopt;
    return json::toQString(j->get<std::string>());
}

// An old rule's line, or none (with a warning) when it does not read: one bad line loses only itself.
std::optional<Rule> readBackupRuleLine(const Json& item, RuleId id) {
    // A missing or non-text value becomes an empty line and is left to the parser to judge.
    const QString line = textOrNone(json::member(item, "value")).value_or(QString());
    try {
        return Rule::parse(line, id);
    } catch (const FormatError& e) {
        // The line comes from the backup and may be of any length, so the log takes its first 200
        // characters.
        modelLog(QStringLiteral("restore: skipped the rule %1: %2")
                     .arg(line.left(200), QString::fromUtf8(e.what())),
                 LogLevel::warning);
        return std::nullopt;
    }
}

} // namespace

// Order matters here: links are resolved through ids handed out earlier, so scripts and rules come
// before the profiles that name them, and the current profile comes last. Files are read below
// sourceHome and written below targetHome, which may be the same directory. Old keys stay in the
// map beside the new ones.
MigrationData runOldToNow(Json map, const QString& sourceHome, const QString& targetHome) {
    Snowflake ids; // a worker has its own generator
    QHash<QString, qint64> newIds;
    // Gives an old text id its new number, making one on first sight. Scripts, rules and profiles
    // share the table, so the same text gives the same number wherever it appears.
    auto newIdOf = [&](const QString& old) {
        auto it = newIds.find(old);
        if (it != newIds.end()) return *it;
        return *newIds.insert(old, ids.id());
    };
    // Looks up without making an id, so a reference to something that was skipped stays unresolved
    // instead of gaining a number with no record behind it.
    auto knownId = [&](const QString& old) -> std::optional<qint64> {
        auto it = newIds.find(old);
        if (it == newIds.end()) return std::nullopt;
        return *it;
    };
    const QString targetScripts = joinPath(targetHome, QStringLiteral("scripts"));
    const QString sourceProfiles = joinPath(sourceHome, QStringLiteral("profiles"));
    const QString targetProfiles = joinPath(targetHome, QStringLiteral("profiles"));

    // Runs before the next block, which copies vpnProps.accessControl to its new key. The
    // reference into the map stays valid because no key is added to the map itself while it is in
    // use: the keys read are known to be present.
    if (map.contains("accessControl")) {
        Json& ac = map["accessControl"];
        if (ac.is_object()) ac["enable"] = map.contains("isAccessControl") ? map["isAccessControl"] : Json();
        if (map.contains("vpnProps") && map["vpnProps"].is_object()) map["vpnProps"]["accessControl"] = ac;
    }
    // Also covers a map whose vpnProps already had its own accessControl and no top-level one.
    // With neither, the new key is null.
    if (map.contains("vpnProps") && map["vpnProps"].is_object()) {
        Json& vpn = map["vpnProps"];
        vpn["accessControlProps"] = vpn.contains("accessControl") ? vpn["accessControl"] : Json();
    }
    map["davProps"] = map.contains("dav") ? map["dav"] : Json();
    // Works on a copy, since adding appSettingProps to the map may move the storage that holds
    // appSetting.
    Json app =
        map.contains("appSetting") && map["appSetting"].is_object() ? map["appSetting"] : Json::object();
    app["restoreStrategy"] = app.contains("recoveryStrategy") ? app["recoveryStrategy"] : Json();
    map["appSettingProps"] = std::move(app);
    map["proxiesStyleProps"] = map.contains("proxiesStyle") ? map["proxiesStyle"] : Json();

    MigrationData data;
    const DateTime now = DateTime::fromMicros(Clock::instance().nowMicros());

    Json scripts = Json::array();
    if (const Json* s = json::member(map, "scripts"); s && s->is_array()) scripts = *s;
    // The list under scriptProps is used when the top-level one is missing, not a list, or empty;
    // the two are not merged.
    if (scripts.empty()) {
        if (const Json* props = json::member(map, "scriptProps"))
            if (const Json* s = json::member(*props, "scripts"); s && s->is_array()) scripts = *s;
    }
    for (const Json& item : scripts) {
        const auto id = textOrNone(json::member(item, "id"));
        const auto content = textOrNone(json::member(item, "content"));
        const auto label = textOrNone(json::member(item, "label"));
        // Skipped before an id is handed out, so a profile that refers to this script ends up with
        // a null scriptId.
        if (!id || !content || !label) continue;
        Script script;
        script.id = ScriptId(newIdOf(*id));
        script.label = *label;
        script.lastUpdateTime = now;
        safeWriteAsString(joinPath(targetScripts, script.id.toString() + QStringLiteral(".js")), *content);
        data.scripts.append(script);
    }

    // An old rule under a fresh id, with its link; a line that does not read is skipped.
    auto addOldRule = [&](const Json& item, ProfileRuleLink link) {
        // Stricter than for an unreadable line: a rule without a text id ends the whole
        // conversion.
        const auto id = textOrNone(json::member(item, "id"));
        if (!id) throw FormatError(QStringLiteral("an old rule without a text id"));
        // Parsed with 0 as a placeholder id; the real one is set below, once the line has been
        // read.
        std::optional<Rule> rule = readBackupRuleLine(item, RuleId(0));
        if (!rule) return;
        // Known only once it reads, so that no disabled-rule link names a skipped rule.
        rule->id = link.ruleId = RuleId(newIdOf(*id));
        data.rules.append(*rule);
        data.links.append(link);
    };
    // These rules belong to no profile, so they get a link with its default fields.
    if (const Json* rules = json::member(map, "rules"); rules && rules->is_array()) {
        for (const Json& item : *rules)
            addOldRule(item, {});
    }

    // The pointer leads into the map and is good for the loop's length because the loop adds keys
    // to the items but none to the map.
    if (Json* profiles = map.contains("profiles") ? &map["profiles"] : nullptr;
        profiles && profiles->is_array()) {
        for (Json& item : *profiles) {
            const auto oldId = textOrNone(json::member(item, "id"));
            if (!oldId) continue;
            const ProfileId profileId(newIdOf(*oldId));
            // The item is rewritten in place, from id to scriptId and overwriteType, so that
            // Profile::fromJson below reads the current keys.
            item["id"] = profileId.value();
            // A copy: writing keys into the item moves its members.
            const Json overwriteCopy = item.contains("overwrite") ? item["overwrite"] : Json();
            if (const Json* overwrite = &overwriteCopy; overwrite->is_object()) {
                if (const Json* standard = json::member(*overwrite, "standardOverwrite")) {
                    // Read before the disabled ids, so that those can name a rule this same
                    // profile adds. Rules added by a later profile are not known yet.
                    if (const Json* added = json::member(*standard, "addedRules");
                        added && added->is_array()) {
                        for (const Json& rule : *added)
                            addOldRule(rule, {.profileId = profileId, .scene = RuleScene::added});
                    }
                    if (const Json* disabled = json::member(*standard, "disabledRuleIds");
                        disabled && disabled->is_array()) {
                        // Ids that are not text, or that belong to nothing converted so far, are
                        // dropped without ending the conversion.
                        for (const Json& rid : *disabled) {
                            const auto text = textOrNone(&rid);
                            const auto known = text ? knownId(*text) : std::nullopt;
                            if (!known) continue;
                            ProfileRuleLink link;
                            link.profileId = profileId;
                            link.ruleId = RuleId(*known);
                            link.scene = RuleScene::disabled;
                            data.links.append(link);
                        }
                    }
                }
                if (const Json* scriptOverwrite = json::member(*overwrite, "scriptOverwrite")) {
                    const auto sid = textOrNone(json::member(*scriptOverwrite, "scriptId"));
                    const auto known = sid ? knownId(*sid) : std::nullopt;
                    // Null when the script is unknown, so the profile does not point to a script
                    // that was not carried over.
                    item["scriptId"] = known ? Json(*known) : Json();
                }
                item["overwriteType"] = overwrite->contains("type") ? (*overwrite)["type"] : Json();
            }
            // An old id names a file only when it is a plain number; a missing file is not made up.
            if (isDecimalId(*oldId)) {
                // The file is copied from the old id's name to the new one: "1700.yaml" lands
                // under the number given to "1700". When it is missing, the profile's record is
                // still kept.
                const QString source = joinPath(sourceProfiles, *oldId + QStringLiteral(".yaml"));
                if (isRegularFile(source))
                    safeCopy(source,
                             joinPath(targetProfiles, profileId.toString() + QStringLiteral(".yaml")));
            }
            data.profiles.append(Profile::fromJson(item));
        }
    }

    // Resolved after the profiles, whose ids are known by now. If the old choice was not
    // converted, the null leaves no profile selected.
    if (const auto current = textOrNone(json::member(map, "currentProfileId")); current && knownId(*current))
        map["currentProfileId"] = *knownId(*current);
    else
        map["currentProfileId"] = Json();
    data.configMap = std::move(map);
    return data;
}

// The lambda is mutable so that the map it holds can be moved into the conversion instead of
// copied.
QCoro::Task<MigrationData> oldToNowTask(Json oldMap, QString sourceHome, QString targetHome) {
    return runInWorker([oldMap = std::move(oldMap), sourceHome = std::move(sourceHome),
                        targetHome = std::move(targetHome)]() mutable {
        return runOldToNow(std::move(oldMap), sourceHome, targetHome);
    });
}

// ---- Orphan scan ---------------------------------------------------------------------------------------

namespace {

// Appends the files whose base name is not one of the ids: with id 12 known, "12.yaml" is left out
// of the list, while "13.yaml", "abc.js" and "12.bak.yaml" (base name "12.bak") are added.
// Subdirectories are not entered.
void scanDirectory(const QString& dir, const QSet<qint64>& ids, QStringList& out) {
    const QDir d(dir);
    if (!d.exists()) return;
    const QStringList names =
        d.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = d.filePath(name);
        if (!isRegularFile(path)) continue;
        const QString base = QFileInfo(name).completeBaseName();
        const QString suffix = QFileInfo(name).suffix();
        // Only profile and script files are the client's to judge.
        if (suffix != QStringLiteral("yaml") && suffix != QStringLiteral("js")) continue;
        bool ok = false;
        // The name is compared as a number, so "012.yaml" counts as belonging to id 12.
        const qint64 id = base.toLongLong(&ok);
        if (!ok || !ids.contains(id)) out.append(path);
    }
}

} // namespace

// Lists the orphans without deleting them. The providers directory is judged by profile ids as
// well, and only the files lying directly in it are looked at.
QStringList runShakingProfile(const AppPath& paths, const QSet<qint64>& profileIds,
                              const QSet<qint64>& scriptIds) {
    QStringList out;
    scanDirectory(paths.profilesPath(), profileIds, out);
    scanDirectory(paths.getProvidersRootPath(), profileIds, out);
    scanDirectory(paths.scriptsDirPath(), scriptIds, out);
    return out;
}

QCoro::Task<QStringList> shakingProfileTask(AppPath paths, QSet<qint64> profileIds, QSet<qint64> scriptIds) {
    return runInWorker(
        [paths = std::move(paths), profileIds = std::move(profileIds), scriptIds = std::move(scriptIds)] {
            return runShakingProfile(paths, profileIds, scriptIds);
        });
}

// ---- Small tasks ---------------------------------------------------------------------------------------

QCoro::Task<QString> encodeLogsTask(QList<Log> logs) {
    return runInWorker([logs = std::move(logs)] {
        QStringList lines;
        lines.reserve(logs.size());
        for (const Log& entry : logs)
            lines.append(text::toText(entry));
        // The separator stands between entries: there is no newline after the last one, and no
        // entries give an empty text.
        return lines.join(QLatin1Char('\n'));
    });
}

} // namespace qv
