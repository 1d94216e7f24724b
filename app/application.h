#pragma once

// The root of the client: the one window (main_window.h) and what stands around it. Outer to inner the window
// holds the message layer (StatusManager, over everything), the theme (ThemeManager keeps the window's Theme
// in step with the settings and reports the view size), the window-level managers that attach to the window
// (window, tray, hot keys, system proxy, lifecycle, core supervision, connectivity: each is an object given
// to attachManager in that order, living as long as the root), the window header, and the application
// navigator whose first page is the home page. Dialogs and sheets are layers of the window's overlay host.

#include "app_element_host.h"
#include "base/clock.h"
#include "main_window.h"
#include "manager/connectivity_manager.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QObject>

#include <memory>
#include <vector>

namespace qv {

class CommonScrollBars;
class GlobalServices;
class ThemeManager;

// The outermost layer of the manager stack. It adds nothing of its own: the message layer, the theme and the
// attached managers all live inside it.
class AppEnvManager : public QObject {};

class Application : public QObject {
    Q_OBJECT
public:
    struct Parts {
        StateContainer* state = nullptr;
        GlobalServices* services = nullptr; // the window becomes its show host
        MainPageBuilder pages;              // none: every main page is a placeholder
        Clock* clock = nullptr;
        RootBuilder root; // none: the home page is the first page
        ViewPorts ports;  // the views' ports (ViewContext::ports())
    };
    // Operations of the layers below the window that the root starts; each may be left empty until its
    // layer exists.
    struct Hooks {
        std::function<QCoro::Task<void>()> attach; // the one-time initialisation, after the first frame
        std::function<QCoro::Task<void>()>
            autoUpdateProfiles;              // updates the profiles whose interval has passed
        std::function<void()> updateLocalIp; // clears and re-reads the shown local address
        std::function<void()> checkIp;       // starts an exit-address check
        std::function<void()> listenLinks;   // starts listening for deep links
    };
    explicit Application(Parts parts, Hooks hooks = {}, QObject* parent = nullptr);
    ~Application() override;

    ViewContext& context() { return *ctx_; }
    Theme& theme() { return theme_; }
    RenderGate& render() { return render_; }
    MainWindow& window() { return *window_; }
    ThemeManager& themeManager() { return *themeManager_; }

    // A window-level manager, kept until the root goes; attach them outer to inner.
    void attachManager(std::unique_ptr<QObject> manager);
    // What a close request does; until a window manager takes it, the client quits.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

    // Shows the window; after its first frame the root attaches the state, arms the automatic profile
    // update and starts listening for links.
    void show();

    // A change of the network connections: the local address is read again, and an exit-address check
    // starts unless a VPN connection came or went.
    void connectivityChanged(const QList<ConnectivityKind>& kinds);
    // Closing the window (the system's close request, Ctrl+W): the close handler, else quit.
    void requestClose();

    static constexpr qint64 kAutoUpdateMs = 1200 * 1000;

    static constexpr int kInitialWidth = 1040;
    static constexpr int kInitialHeight = 760;

private:
    void applyLocale(const std::optional<QString>& locale);
    QCoro::Task<void> attachAfterFirstFrame();
    void armAutoUpdate();

    StateContainer& state_;
    GlobalServices* services_;
    AppEnvManager env_; // made first and gone last: the outermost layer
    Theme theme_;
    RenderGate render_;
    std::unique_ptr<AppElementHost> elements_;
    std::unique_ptr<ViewContext> ctx_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ThemeManager> themeManager_;
    std::unique_ptr<CommonScrollBars> scrollBars_;
    std::vector<std::unique_ptr<QObject>> managers_;
    std::function<void()> closeHandler_;
    Hooks hooks_;
    std::unique_ptr<Timer> autoUpdate_;
    std::function<QCoro::Task<void>()> autoUpdateRun_; // outlives the run it started
    bool previousVpn_ = false;
    bool attached_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
