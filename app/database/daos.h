#pragma once

// Access to profiles, scripts, custom proxy groups and the icon-URL history.

#include "database/database.h"

namespace qv::db {

class ProfilesDao {
public:
    explicit ProfilesDao(Database& db) : db_(db) {}

    // Every profile by its position (none last), then by id.
    Selectable<QList<Profile>> query();
    // Stores the list's order as the profiles' positions and deletes every profile not in it.
    void setAllWithBatch(Batch& batch, const QList<Profile>& profiles);
    QCoro::Task<void> setAll(QList<Profile> profiles);
    void putAllWithBatch(Batch& batch, const QList<ProfilesCompanion>& profiles);
    // "<id>.yaml" for every profile.
    Selectable<QList<QString>> fileNames();
    // Deletes the profile with its rule links and custom proxy groups in one batch; rules that only this
    // profile's links held go with them.
    QCoro::Task<void> del(ProfileId profileId);

private:
    Database& db_;
};

class ScriptsDao {
public:
    explicit ScriptsDao(Database& db) : db_(db) {}

    Selectable<QList<Script>> query();
    Selectable<std::optional<Script>> get(ScriptId id);
    // Writes the scripts and deletes every script not among them.
    void setAllWithBatch(Batch& batch, const QList<Script>& scripts);
    // "<id>.js" for every script.
    Selectable<QList<QString>> fileNames();

private:
    Database& db_;
};

class ProxyGroupsDao {
public:
    explicit ProxyGroupsDao(Database& db) : db_(db) {}

    // The profile's groups by order key, unkeyed last.
    Selectable<QList<ProxyGroup>> query(ProfileId profileId);
    Selectable<qint64> count(ProfileId profileId);
    // Rewrites the group's whole row with the new key; returns the row number.
    QCoro::Task<qint64> order(ProfileId profileId, QString order, ProxyGroup group);
    // Replaces the profile's groups (every group when no profile is given) by the given ones, keyed "a0",
    // "a1", ... in list order; a group without a profile of its own takes the given one.
    void setAllWithBatch(std::optional<ProfileId> profileId, Batch& batch, const QList<ProxyGroup>& groups);
    // Renames a member in the profile's groups: only whole member names change. Returns the rows changed.
    QCoro::Task<int> renameProxies(ProfileId profileId, QString newName, QString oldName);
    void renameProxiesWithBatch(Batch& batch, ProfileId profileId, QString newName, QString oldName);

private:
    Database& db_;
};

class IconRecordsDao {
public:
    IconRecordsDao(Database& db, int limit) : db_(db), limit_(limit) {}

    int limit() const { return limit_; }
    // The records whose URL contains the text (a LIKE pattern), most recently used first.
    QCoro::Task<QList<IconRecord>> query(QString text);
    // Records the URL as used now; the least recently used beyond the limit are dropped, in one transaction.
    QCoro::Task<void> put(QString url);
    void putWithBatch(Batch& batch, QString url);
    // Records the URL only when it has no record yet.
    QCoro::Task<void> putIfAbsent(QString url);

private:
    Database& db_;
    int limit_;
};

} // namespace qv::db
