/*
 * Imitates a registry hive with a flat map from key path to that key's values; nesting exists only
 * as a shared path prefix. Keys go through normal and value names are lower-cased before each
 * access, so spellings that differ in case meet the same entry.
 */
#include "storage/user_registry.h"

#include "models/error.h"

#include <stdexcept>

namespace qv {

// "Software\Foo\" becomes "software\foo".
QString MemoryRegistry::normal(const QString& key) {
    QString k = key.toLower();
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

// For a\b\c the loop makes a and a\b, then the last line a\b\c; keys that exist keep their values.
void MemoryRegistry::setValue(const QString& key, const QString& name, const Value& value) {
    const QString k = normal(key);
    // Parents exist as keys of their own, as in the registry.
    for (qsizetype i = k.indexOf(QLatin1Char('\\')); i >= 0; i = k.indexOf(QLatin1Char('\\'), i + 1))
        keys_[k.left(i)];
    keys_[k].insert(name.toLower(), value);
}

std::optional<UserRegistry::Value> MemoryRegistry::value(const QString& key, const QString& name) const {
    const auto it = keys_.constFind(normal(key));
    if (it == keys_.constEnd()) return std::nullopt;
    const auto v = it->constFind(name.toLower());
    if (v == it->constEnd()) return std::nullopt;
    return *v;
}

void MemoryRegistry::deleteValue(const QString& key, const QString& name) {
    const auto it = keys_.find(normal(key));
    if (it != keys_.end()) it->remove(name.toLower());
}

void MemoryRegistry::deleteTree(const QString& key) {
    const QString k = normal(key);
    if (!keys_.contains(k)) throw AppError(ErrorKind::io, "registry key not found");
    // With the separator in the prefix, deleting a\b leaves a\bc alone.
    const QString below = k + QLatin1Char('\\');
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (it.key() == k || it.key().startsWith(below))
            it = keys_.erase(it);
        else
            ++it;
    }
}

bool MemoryRegistry::hasKey(const QString& key) const {
    return keys_.contains(normal(key));
}

} // namespace qv
