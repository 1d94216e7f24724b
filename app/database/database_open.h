#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace SQLite {
class Database;
}

namespace qv::db {

// One version-1 rule line taken apart into the version-2 columns.
struct MigratedRule {
    QString ruleAction; // the rule type's value name, e.g. "DOMAIN_SUFFIX"
    std::optional<QString> content;
    std::optional<QString> ruleTarget;
    std::optional<QString> ruleProvider;
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;
};

// What the opening steps need from the layers that know rules and ordering keys.
struct OpenHooks {
    // Parses a version-1 rule line (the rule's id is passed along); none drops that rule and its links,
    // a throw fails the upgrade.
    std::function<std::optional<MigratedRule>(qint64 id, const QString& line)> parseRule;
    // `count` fresh ordering keys in ascending order.
    std::function<QStringList(int count)> freshOrderKeys;
};

// Brings a freshly opened file to the current schema: creates every entity in a new file, upgrades an older
// one, and writes the current user_version. The upgrade runs in one transaction, so a failure leaves the file
// at its old version, readable.
void prepareDatabase(SQLite::Database& db, const OpenHooks& hooks);

int userVersion(SQLite::Database& db);

} // namespace qv::db
