#pragma once

// The one global state of a run: the state container with every notifier, the services the action objects
// reach (storage, the settings store, the core, the connection road, the shell), and the start-up that fills
// them. init() runs before the window exists and leaves the container seeded with the run-time state and the
// stored settings (migrated, with the adjustments of every start); attach() runs once after the first frame
// and brings the rest up: the tray, the due profile updates, start at login, the window shown or kept hidden,
// then the core started, connected and initialised and the connection state applied.

#include "base/state.h"
#include "models/app_state.h"
#include "models/config.h"
#include "providers/setup/controller_secret.h"
#include "providers/setup/setup_ports.h"
#include "providers/setup/setup_services.h"
#include "providers/state/action_services.h"
#include "storage/path.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class AutoLaunch;
class ConfigSaver;
class CoreController;
class CredentialStore;
class GlobalServices;
class PreferencesConfigStore;
class SetupActions;
class System;

struct PackageInfo {
    QString name;
    QString version;
};

class GlobalState {
public:
    // What the program hands in; tests give their own home, store and core.
    struct Parts {
        QString coreSHA256;                 // the digest the helper service checks
        Preferences* preferences = nullptr; // none: the process-wide store
        CredentialStore* credentials = nullptr;
        CoreController* core = nullptr; // none: the process-wide facade
        System* system = nullptr;       // none: the connection asks no probes
        AutoLaunch* autoLaunch = nullptr;
        std::function<Brightness()> brightness;
        // Work of layers that may be absent (the service client's clean-up of update leftovers).
        std::function<QCoro::Task<void>()> cleanupUpdateLeftovers;
    };

    explicit GlobalState(Parts parts);
    ~GlobalState();
    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;

    // The instance of the run, while one lives.
    static GlobalState* current();

    // The data part of the start-up; the container it seeds. Throws what the storage throws (damaged
    // settings, an unreadable database).
    QCoro::Task<void> init(int version);
    // The rest of the start-up, once: later calls do nothing.
    QCoro::Task<void> attach();

    // The shell the GUI offers (window, tray, system proxy); set before attach.
    void setShell(ShellControl* shell);
    // Whether the window is out of sight (hidden or minimised): the connection's tick then works only every
    // fifth second. Coming back into view asks for an exit-address check when none is shown or running.
    void setInBackground(bool hidden);
    bool inBackground() const { return inBackground_; }

    const QString& coreSHA256() const;
    const PackageInfo& packageInfo() const;
    StateContainer& container() const;
    GlobalServices& services() const;
    ActionServices& actionServices() const { return *actionServices_; }
    ConfigSaver& configSaver() const;
    // The connection's and the modes' ports; made by init.
    ClientConnectionPort& ports() const { return *ports_; }
    // The connection's actions, built once by init.
    SetupActions& setupActions() const;
    // The external controller's secret; made by init.
    ClientControllerSecretPort& controllerSecret() const { return *controllerSecret_; }
    SetupGlobals& setupGlobals() { return setupGlobals_; }
    bool crashTestEnabled() const { return crashTestEnabled_; }
    bool isAttached() const { return isAttached_; }
    // Whether the stored settings were absent at init (the first run of this home).
    bool isFirstRun() const { return firstRun_; }

    // The fixed DNS policy merged into the stored one on every start.
    static const OrderedMap<QString, QString>& fixedNameserverPolicy();
    // The adjustments of every start: the fixed policy over the stored one, the fallback list emptied.
    static Config adjustedForStart(Config config);

private:
    QCoro::Task<void> _initData(int version);
    // The stored settings, migrated; a first run's are adjusted and saved.
    QCoro::Task<Config> loadSettings(Preferences& prefs);
    // The stored WebDAV password into the settings, once the credential store answers.
    QCoro::Task<void> fillStoredDavPassword();
    QCoro::Task<void> _initApp();
    QCoro::Task<void> _handleFailedPreference();
    // Stops the core's listener on an excluded Wi-Fi network and starts it again off one, then asks for an
    // exit-address check.
    QCoro::Task<void> followSuspension();
    void installErrorHook();

    Parts parts_;
    bool crashTestEnabled_ = true;
    std::optional<QString> coreSHA256_;
    std::optional<PackageInfo> packageInfo_;
    std::unique_ptr<StateContainer> container_;
    std::unique_ptr<GlobalServices> services_;
    std::unique_ptr<PreferencesConfigStore> configStore_;
    std::unique_ptr<ConfigSaver> configSaver_;
    std::shared_ptr<ActionServices> actionServices_;
    std::unique_ptr<SetupSystem> setupSystem_;
    std::unique_ptr<SetupProxies> setupProxies_;
    SetupGlobals setupGlobals_;
    std::shared_ptr<SetupServices> setupServices_;
    std::unique_ptr<SetupActions> setupActions_;
    std::unique_ptr<ClientConnectionPort> ports_;
    // The core's external-controller secret, kept in the credential store.
    std::unique_ptr<ClientControllerSecretPort> controllerSecret_;
    std::vector<Subscription> keep_;
    bool firstRun_ = false;
    bool inBackground_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool attaching_ = false;
    bool isAttached_ = false;
};

} // namespace qv
