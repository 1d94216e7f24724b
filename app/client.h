#pragma once

// One run of the client, wired: the global state and its start-up, the window with its manager stack, the
// delay tests, the deep links and the shell the actions reach. main() makes one; GUI tests make one over
// their own home. Members go in the reverse order of their making.

#include <QCoroTask>
#include <QString>

#include <memory>

class QWidget;

namespace qv {

class Application;
class AutoLaunch;
class CoreController;
class CoreEventManager;
class CredentialStore;
class GlobalState;
class HotKeyPlatform;
class InstanceChannel;
class Protocol;
class SystemProxyControl;

class Client {
public:
    struct Options {
        QString coreSHA256;
        CoreController* core = nullptr;     // none: the process-wide facade
        CoreEventManager* events = nullptr; // none: the process-wide dispatcher
        CredentialStore* credentials = nullptr;
        AutoLaunch* autoLaunch = nullptr;          // none: start at login is left alone
        SystemProxyControl* systemProxy = nullptr; // none: the "proxy" channel
        InstanceChannel* channel = nullptr;        // where later starts hand over their arguments
        bool useHelper = true;                     // start the core through the helper service when it runs
        bool serviceGate = true;                   // the sign-in gate stands in front of the home page
        HotKeyPlatform* hotKeys = nullptr;         // none: the desktop's (X11 grabs where it has them)
        Protocol* protocol = nullptr;              // none: the URL scheme is left alone
    };

    explicit Client(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Runs the start-up up to the window: throws when it fails (the caller shows the error page). The
    // window attaches the rest after its first frame.
    QCoro::Task<void> start(QStringList arguments);

    GlobalState* global() const;
    Application* root() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace qv
