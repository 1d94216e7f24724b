#pragma once

// What the action objects reach outside the state container: storage, the settings store, the core port, the
// connection port and the desktop shell. The global state fills one ActionServices at start-up and seeds
// actionServicesProvider with it; tests fill it with fakes. The action objects are notifiers without state of
// their own that read it on every call.

#include "base/state.h"
#include "models/core_payloads.h"
#include "models/json_fwd.h"
#include "models/outcome.h"
#include "models/profile.h"
#include "models/view_state.h"
#include "storage/path.h"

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
class CorePort;
class ConnectionPort;
class ModesPort;

// A file the user picked: its name and content.
struct PickedFile {
    QString name;
    QByteArray bytes;
};

// The window, the tray, the operating system's proxy, the dialogs of the platform and the process. The
// defaults are those of a client without a window: nothing is shown and nothing is picked.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    virtual bool hasWindow() const { return false; }
    // None while the window's visibility is unknown.
    virtual std::optional<bool> isWindowVisible() const { return std::nullopt; }
    virtual void showWindow() {}
    virtual void hideWindow() {}
    virtual QCoro::Task<void> closeWindow() { co_return; }
    virtual bool hasTray() const { return false; }
    virtual QCoro::Task<void> updateTray(std::optional<Traffic> traffic, TrayState state);
    virtual QCoro::Task<void> destroyTray() { co_return; }
    // Whether a proxy binding can clear the operating system's proxy.
    virtual bool hasProxyBinding() const { return false; }
    virtual QCoro::Task<void> stopSystemProxy() { co_return; }
    // Hides the client to the background (the back action of a window that minimises on exit).
    virtual void back() {}
    // Ends the process; does not return in the client (tests record it).
    virtual void exitProcess() = 0;
    // Runs fn after the next frame.
    virtual void afterNextFrame(std::function<void()> fn) { fn(); }
    virtual Brightness platformBrightness() const { return Brightness::light; }
    virtual QString localIpAddress() const { return {}; }
    // Closes the routes above the root navigator's first one.
    virtual void backToFirstRoute() {}
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() { co_return std::nullopt; }
    // The path of a file the user picks, unread; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFilePath() { co_return std::nullopt; }
    // The text of the QR code in an image the user picks.
    virtual QCoro::Task<std::optional<QString>> pickQrCodeText() { co_return std::nullopt; }
    // Offers the file for saving under the proposed name; the chosen path, none when cancelled. The file at
    // path is deleted in every case.
    virtual QCoro::Task<std::optional<QString>> saveFileWithPath(QString path, QString proposedName);
    // The update sheet for a newer version, and the service's download page in the browser.
    virtual void openUpdateSheet(const QString& url, const QString& version,
                                 const std::optional<QString>& sha256) {
        Q_UNUSED(url);
        Q_UNUSED(version);
        Q_UNUSED(sha256);
    }
    virtual void openDownloadPage() {}
};

// A subscription fetched over the service's own hosts, and the URL that served it.
struct ServiceSubscription {
    QByteArray bytes;
    QString url;
};

class ConfigSaver;
class CancelToken;
struct IpInfo;

struct ActionServices {
    AppPath paths;
    db::Database* database = nullptr; // none: the process-wide database
    ConfigStore* configStore = nullptr;
    Preferences* preferences = nullptr;
    CredentialStore* credentials = nullptr;
    GlobalServices* global = nullptr;
    CorePort* core = nullptr;
    ConnectionPort* connection = nullptr;
    ModesPort* modes = nullptr;
    ShellControl* shell = nullptr;
    ConfigSaver* configSaver = nullptr;

    // The service client: whether a profile is the service's (its import stored it, at the URL it has now),
    // the record that a refresh keeps it the service's at the URL it now has, the record of those that a
    // restore brings back (told by their hosts), and its subscription download.
    std::function<bool(const Profile& profile)> isServiceProfile;
    std::function<void(const Profile& profile)> keepServiceProfile;
    std::function<void(const QList<Profile>& restored)> markRestoredServiceProfiles;
    std::function<QCoro::Task<std::optional<ServiceSubscription>>(Profile profile)> fetchServiceSubscription;
    // The update check: the newer version, none, or a map with "__net_error__" true.
    std::function<QCoro::Task<std::optional<Json>>()> checkForUpdate;
    // The exit-address lookup.
    std::function<QCoro::Task<Outcome<std::optional<IpInfo>>>(CancelToken token)> checkIp;
    // "version+build" of the package once known, and the operating system's version text.
    std::function<std::optional<QString>()> packageVersion;
    std::function<QString()> osVersion;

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
