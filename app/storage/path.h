#pragma once

#include "base/snowflake.h"

#include <QString>

namespace qv {

// Every path the client uses. The home directory (the platform's application-support directory of the user)
// holds everything stored; the paths under it are derived from it on each call.
class AppPath {
public:
    // The directories that the paths derive from. An empty entry means "ask the platform".
    struct Dirs {
        QString home;
        QString downloads;
    };

    // Replaces the platform's directories (tests, portable set-ups); an empty Dirs goes back to the platform.
    void setDirs(const Dirs& dirs);

    // The home directory, created when missing.
    QString homeDirPath() const;
    QString databasePath() const;
    QString sharedPreferencesPath() const;
    QString configFilePath() const;
    QString profilesPath() const;
    QString getProfilePath(const QString& id) const;
    QString getProfilePath(ProfileId id) const { return getProfilePath(id.toString()); }
    QString getProvidersRootPath() const;
    QString getProvidersDirPath(const QString& id) const;
    QString getProvidersDirPath(ProfileId id) const { return getProvidersDirPath(id.toString()); }
    QString scriptsDirPath() const;
    QString getScriptPath(const QString& id) const;
    QString getScriptPath(ScriptId id) const { return getScriptPath(id.toString()); }
    QString backupFilePath() const;
    QString restoreDirPath() const;
    // Present only while a restore puts its staged data into place (see the backup action).
    QString restoreJournalPath() const;
    QString lockFilePath() const;
    // The colour schemes computed in earlier runs (a cache: losing it costs only their computation).
    QString colorSchemeCachePath() const;

    // A fresh, unguessable file name in a directory of the home that only the user can enter; the file itself
    // is not created. Files there share the home's file system, so they can be renamed into place.
    QString tempFilePath() const;
    QString downloadDirPath() const;

    QString executableDirPath() const;
    QString corePath() const;
    QString helperPath() const;
    static QString executableExtension();

    // A start-up hook for platforms that have to put the core in place first; nothing to do here.
    void provisionExternalCore() {}

private:
    QString underHome(const QString& relative) const;

    Dirs dirs_;
};

// The process-wide paths.
AppPath& appPath();

} // namespace qv
