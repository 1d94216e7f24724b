#pragma once
// Layer: controller.

// What the action objects reach outside the state container: storage, the settings store, the core, the
// connection road and the desktop shell. The global state fills one ActionServices at start-up and seeds
// actionServicesProvider with it; tests fill it with fakes. The action objects are notifiers without state of
// their own that read it on every call.

#include "common/path.h"
#include "common/state.h"
#include "models/core_payloads.h"
#include "models/json_fwd.h"
#include "models/profile_file.h"
#include "models/view_state.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

namespace db {
class Database;
}
class ConfigStore;
class Preferences;
class CredentialStore;
class GlobalServices;
class CoreController;

// The core operations the actions use.
class CoreCalls {
public:
    virtual ~CoreCalls() = default;
    // The core's error text, empty on success.
    virtual QCoro::Task<QString> deleteFile(QString path) = 0;
    virtual QCoro::Task<std::optional<Json>> getConfig(ProfileId profileId) = 0;
    virtual QCoro::Task<Traffic> getTraffic(bool onlyProxy) = 0;
    virtual QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy) = 0;
    // Shuts the core down and closes the pipe.
    virtual QCoro::Task<void> destroy() = 0;
};

// The core calls through the core controller facade.
class CoreControllerCalls final : public CoreCalls {
public:
    explicit CoreControllerCalls(CoreController& core) : core_(core) {}
    QCoro::Task<QString> deleteFile(QString path) override;
    QCoro::Task<std::optional<Json>> getConfig(ProfileId profileId) override;
    QCoro::Task<Traffic> getTraffic(bool onlyProxy) override;
    QCoro::Task<Traffic> getTotalTraffic(bool onlyProxy) override;
    QCoro::Task<void> destroy() override;

private:
    CoreController& core_;
};

// The connection road: the setup action and its transport toggles.
class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;
    // Starts or stops the connection.
    virtual QCoro::Task<void> updateStatus(bool start) = 0;
    // Applies the current profile again after the quiet time.
    virtual void applyProfileDebounce() = 0;
    virtual QCoro::Task<void> applyProfile(bool force, bool silence) = 0;
    virtual void setSystemProxyByUser(bool enable) = 0;
    virtual void setEnhancedByUser(bool enable) = 0;
    // When the running connection started (milliseconds since the epoch); none while stopped.
    virtual std::optional<qint64> startTime() const = 0;
};

// The window, the tray, the operating system's proxy and the process.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    virtual bool hasWindow() const = 0;
    // None while the window's visibility is unknown.
    virtual std::optional<bool> isWindowVisible() const = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual QCoro::Task<void> closeWindow() = 0;
    virtual bool hasTray() const = 0;
    virtual QCoro::Task<void> updateTray(std::optional<Traffic> traffic, TrayState state) = 0;
    virtual QCoro::Task<void> destroyTray() = 0;
    // Clears the operating system's proxy; false when there is no proxy binding.
    virtual bool hasProxyBinding() const = 0;
    virtual QCoro::Task<void> stopSystemProxy() = 0;
    // Hides the client to the background (the back action of a window that minimises on exit).
    virtual void back() = 0;
    // Ends the process; does not return in the client (tests record it).
    virtual void exitProcess() = 0;
    // Runs fn after the next frame.
    virtual void afterNextFrame(std::function<void()> fn) = 0;
    virtual Brightness platformBrightness() const = 0;
    virtual QString localIpAddress() const = 0;
};

struct ActionServices {
    AppPath paths;
    db::Database* database = nullptr; // none: the process-wide database
    ConfigStore* configStore = nullptr;
    Preferences* preferences = nullptr;
    CredentialStore* credentials = nullptr;
    GlobalServices* global = nullptr;
    CoreCalls* core = nullptr;
    ConnectionControl* connection = nullptr;
    ShellControl* shell = nullptr;
    ProfileServices profileServices; // downloads and validation of profile files

    db::Database& db() const;
};

class ActionServicesHolder : public AutoDisposeNotifierMixin<std::shared_ptr<ActionServices>> {};
// Seeded by the global state; lives for the whole run.
extern const NotifierProvider<ActionServicesHolder> actionServicesProvider;

// Nothing: the value of a notifier without state of its own.
struct NoState {
    bool operator==(const NoState&) const = default;
};

// The base of the action objects: a notifier without state of its own that reaches the services.
class ActionNotifier : public AutoDisposeNotifierMixin<NoState> {
protected:
    ActionServices& services() const;
    StateContainer& container() const { return ref().container(); }
};

} // namespace qv
