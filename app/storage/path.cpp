/*
 * Builds the client's file and directory paths, nearly all of them derived on each call from one
 * home directory, so that a change made through setDirs shows at the next call. Asking for a path
 * under the home creates the home as a side effect; of the directories below it only the temporary
 * one is made here, the others are merely named. Results carry the platform's native separators.
 * The paths of the program's own executables come from the directory of the running application
 * instead and do not depend on setDirs.
 */
#include "storage/path.h"

#include "base/clock.h"
#include "storage/file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace qv {

namespace {

// A missing home is made for the user alone (the start-up check looks after one that exists).
QString ensureDir(const QString& path) {
    // The platform gives an empty location when it cannot determine one; there is nothing to
    // create then.
    if (path.isEmpty()) return path;
    try {
        makePrivateDirs(path);
    } catch (const FileSystemError&) {
        // The getters stay usable; the first write names the failure.
    }
    return path;
}

} // namespace

void AppPath::setDirs(const Dirs& dirs) {
    dirs_ = dirs;
}

// The path comes back even when the directory could not be created, so callers learn of a failure
// from their first file operation and not from here.
QString AppPath::homeDirPath() const {
    const QString home = dirs_.home.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                             : dirs_.home;
    return QDir::toNativeSeparators(QDir::cleanPath(ensureDir(home)));
}

// Joins with '/' and converts only the finished path: on Windows "profiles/7.yaml" becomes
// profiles\7.yaml below the home. QDir::filePath hands an absolute name back unchanged, so
// `relative` must really be relative.
QString AppPath::underHome(const QString& relative) const {
    return QDir::toNativeSeparators(QDir(homeDirPath()).filePath(relative));
}

QString AppPath::databasePath() const {
    return underHome(QStringLiteral("database.sqlite"));
}
QString AppPath::sharedPreferencesPath() const {
    return underHome(QStringLiteral("shared_preferences.json"));
}
QString AppPath::configFilePath() const {
    return underHome(QStringLiteral("config.yaml"));
}
QString AppPath::profilesPath() const {
    return underHome(QStringLiteral("profiles"));
}
QString AppPath::getProfilePath(const QString& id) const {
    return underHome(QStringLiteral("profiles/") + id + QStringLiteral(".yaml"));
}
// Lies inside the profiles directory, so code that walks that directory meets "providers" beside
// the profiles' .yaml files.
QString AppPath::getProvidersRootPath() const {
    return underHome(QStringLiteral("profiles/providers"));
}
QString AppPath::getProvidersDirPath(const QString& id) const {
    return underHome(QStringLiteral("profiles/providers/") + id);
}
QString AppPath::scriptsDirPath() const {
    return underHome(QStringLiteral("scripts"));
}
QString AppPath::getScriptPath(const QString& id) const {
    return underHome(QStringLiteral("scripts/") + id + QStringLiteral(".js"));
}
QString AppPath::backupFilePath() const {
    return underHome(QStringLiteral("backup.zip"));
}
QString AppPath::restoreDirPath() const {
    return underHome(QStringLiteral("restore"));
}
QString AppPath::restoreJournalPath() const {
    return underHome(QStringLiteral("restore.journal"));
}
QString AppPath::lockFilePath() const {
    return underHome(QStringLiteral("Quorvel.lock"));
}
QString AppPath::colorSchemeCachePath() const {
    return underHome(QStringLiteral("color_schemes.json"));
}

QString AppPath::tempFilePath() const {
    // A private directory instead of the shared temporary one: nobody else can create, swap or read the file.
    const QString dir = QDir(homeDirPath()).filePath(QStringLiteral("temp"));
    ensureDir(dir);
    // Set on every call, so a directory that already existed with wider rights is narrowed too.
    // The execute right is what lets the owner enter a directory.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The time in microseconds is followed by 16 letters from the system's random generator, about
    // 4.4e22 combinations, so two calls within the same microsecond still get different names.
    QString name = QStringLiteral("temp") + QString::number(Clock::instance().nowMicros());
    auto* random = QRandomGenerator::system();
    for (int i = 0; i < 16; ++i)
        name.append(QLatin1Char(static_cast<char>('a' + random->bounded(26))));
    return QDir::toNativeSeparators(QDir(dir).filePath(name));
}

// Unlike the home, this directory is not created here.
QString AppPath::downloadDirPath() const {
    const QString dir = dirs_.downloads.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                            : dirs_.downloads;
    return QDir::toNativeSeparators(QDir::cleanPath(dir));
}

// Qt needs the application object to exist for this, and so do corePath and helperPath, which
// build on it.
QString AppPath::executableDirPath() const {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString AppPath::executableExtension() {
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return QString();
#endif
}

QString AppPath::corePath() const {
    return QDir::toNativeSeparators(
        QDir(executableDirPath()).filePath(QStringLiteral("QuorvelCore") + executableExtension()));
}

QString AppPath::helperPath() const {
    return QDir::toNativeSeparators(
        QDir(executableDirPath()).filePath(QStringLiteral("ZentorraHelperService") + executableExtension()));
}

// Built on the first call, so its users do not depend on the order in which static objects are
// initialised.
AppPath& appPath() {
    static AppPath paths;
    return paths;
}

} // namespace qv
