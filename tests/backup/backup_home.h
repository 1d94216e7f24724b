#pragma once

// A client home for the backup tests and their second process: the database, the preference store, the
// credential store and a state container wired to the actions, on one directory.

#include "database/database.h"
#include "providers/state/action_services.h"
#include "providers/state/config_state.h"
#include "storage/credential_store.h"
#include "storage/preferences.h"

#include <QDir>

#include <memory>

namespace qvtest {

struct BackupHome {
    explicit BackupHome(const QString& dir)
        : database(std::make_unique<qv::db::Database>(QDir(dir).filePath("database.sqlite"))),
          preferences([dir] { return QDir(dir).filePath("shared_preferences.json"); }),
          configStore(preferences, credentials) {
        services = std::make_shared<qv::ActionServices>();
        services->paths.setDirs({dir, QDir(dir).filePath("downloads")});
        services->database = database.get();
        services->configStore = &configStore;
        services->preferences = &preferences;
        services->credentials = &credentials;
        const auto stored = preferences.getConfigMap();
        container = std::make_unique<qv::StateContainer>(
            seeds(stored ? qv::Config::fromJson(*stored) : qv::Config{}));
        // The settings parts live while the whole record is watched, as in the client.
        keepAlive = container->listen(qv::configProvider, [](const qv::Config&) {});
    }
    ~BackupHome() {
        keepAlive.reset();
        container.reset();
        database.reset();
    }

    QList<qv::StateSeed> seeds(const qv::Config& config) {
        QList<qv::StateSeed> s = qv::buildConfigOverrides(config);
        s.append(qv::actionServicesProvider.seed(services));
        return s;
    }

    std::unique_ptr<qv::db::Database> database;
    qv::Preferences preferences;
    qv::MemoryCredentialStore credentials;
    qv::PreferencesConfigStore configStore;
    std::shared_ptr<qv::ActionServices> services;
    std::unique_ptr<qv::StateContainer> container;
    qv::Subscription keepAlive;
};

} // namespace qvtest
