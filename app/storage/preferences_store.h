#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qv {

// A key-value store kept whole in one JSON object file. Every change rewrites the file atomically; a write
// that fails leaves both the file and the values in memory as they were. Values are texts, integers and
// booleans. Used on the user-interface thread only.
class PreferencesStore {
public:
    // The store of the file at path: empty when the file is missing (or empty). A file that exists but cannot
    // be read, is not JSON or not a JSON object gives no store, and `error` says why; it is never
    // overwritten.
    static std::unique_ptr<PreferencesStore> open(const QString& path, QString* error = nullptr);
    ~PreferencesStore();

    const QString& path() const { return path_; }
    bool contains(const QString& key) const;
    QStringList keys() const;

    // The value under key, or nothing when absent or of another type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;

    // Each returns whether the change is on disk.
    bool setString(const QString& key, const QString& value);
    bool setInt(const QString& key, qint64 value);
    bool setBool(const QString& key, bool value);
    bool remove(const QString& key);
    bool clear();

    // Reads the file again, so that what another process wrote is seen. A file that cannot be read or
    // parsed leaves the values as they were and gives false; a missing file gives an empty store.
    bool reload();

private:
    struct Values;
    PreferencesStore(QString path, std::unique_ptr<Values> values);
    bool commit(std::unique_ptr<Values> next);

    QString path_;
    std::unique_ptr<Values> values_;
};

} // namespace qv
