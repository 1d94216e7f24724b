#pragma once

#include <QList>
#include <QString>

namespace qv::db {

// The schema version this client writes into SQLite's user_version. Version 3 adds the proxy groups' keys
// that their record does not model (other_keys).
inline constexpr int kSchemaVersion = 3;

struct SchemaEntity {
    QString name;
    QString statement; // the exact statement that creates it
    bool isIndex = false;
};

// The ten entities of the schema in creation order: six tables, then four indexes.
const QList<SchemaEntity>& allSchemaEntities();
// The CREATE TABLE statement of one table (profiles, scripts, rules, profile_rule_mapping, proxy_groups,
// icon_records).
QString createTableStatement(const QString& table);

namespace table {
inline constexpr auto kProfiles = "profiles";
inline constexpr auto kScripts = "scripts";
inline constexpr auto kRules = "rules";
inline constexpr auto kProfileRuleLinks = "profile_rule_mapping";
inline constexpr auto kProxyGroups = "proxy_groups";
inline constexpr auto kIconRecords = "icon_records";
} // namespace table

} // namespace qv::db
