#pragma once

#include "models/json_fwd.h"
#include "storage/preferences_store.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

struct Config;

// The client's gateway to its settings keys of the preference store ("config", "clash_config", "version").
// The store is opened on first use, and again when its path changes; when its file exists but cannot be read,
// the store stays unavailable while the path stays (reads give their defaults, writes do nothing) and the
// file is left as it is, for the start-up check to deal with.
class Preferences {
public:
    static constexpr int kCurrentVersion = 6;

    // The store at the path that storePath gives (default: the home's "shared_preferences.json").
    explicit Preferences(std::function<QString()> storePath = {});
    ~Preferences();

    // Whether the store is usable.
    bool isInit();
    // Why the store is unavailable; empty when it is usable.
    QString loadError();
    // The whole store, for the service subsystems' own keys; null while unavailable.
    PreferencesStore* store();

    // Stores the settings' JSON text under "config". The WebDAV password is not part of that text.
    bool saveConfig(const Config& config);
    // The object under "config"; nothing when absent, unreadable or not an object.
    std::optional<Json> getConfigMap();
    // The settings format version; 0 when absent.
    qint64 getVersion();
    // Stores the current version.
    void setVersion();
    // The object under "clash_config" (the oldest format's core options); nothing when absent or unreadable.
    std::optional<Json> getClashConfigMap();
    void clearClashConfig();
    // Removes every key.
    bool clearPreferences();

    // Moves an unreadable store file aside, beside where the next store will be made, instead of losing it.
    // Returns the name it was kept under (empty when there was nothing to move); throws FileSystemError on
    // failure.
    QString setAsideUnreadableFile();

private:
    std::optional<Json> objectUnder(const QString& key);
    void ensureOpen();

    std::function<QString()> storePath_;
    bool opened_ = false;
    QString path_;
    QString error_;
    std::unique_ptr<PreferencesStore> store_;
};

// The process-wide preferences, over the home directory's store file.
Preferences& preferences();

} // namespace qv
