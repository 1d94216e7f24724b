/*
 * Builds the running client out of its parts and takes it apart again. start() sets up the
 * platform services and the global state and loads the service's hosts and configuration, then
 * calls openWindow(), which makes the view ports, the Application root and the manager stack and
 * shows the window. Many parts hold raw pointers or references to others that Client::Private
 * owns, so the order of making and destroying them matters. Links from this start and from later
 * ones run through one LinkStream to the handlers set up in listenLinks().
 */
#include "client.h"

#include "application.h"
#include "base/clock.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_helper.h"
#include "core/core_service.h"
#include "corelink/instance_channel.h"
#include "corelink/protocol.h"
#include "corelink/request.h"
#include "corelink/system.h"
#include "manager/app_state_manager.h"
#include "manager/connectivity_manager.h"
#include "manager/core_manager.h"
#include "manager/hot_key_manager.h"
#include "manager/picker.h"
#include "manager/proxy_manager.h"
#include "manager/shell_control.h"
#include "manager/system_proxy_control.h"
#include "manager/tray_manager.h"
#include "manager/window_header.h"
#include "manager/window_manager.h"
#include "models/link.h"
#include "models/print.h"
#include "packages/hot_key.h"
#include "packages/kelm_api.h"
#include "packages/proxy.h"
#include "packages/system_command.h"
#include "packages/wifi_ssid.h"
#include "pages/app_screens.h"
#include "pages/home_page.h"
#include "providers/backup/backup_port.h"
#include "providers/config/geo_port.h"
#include "providers/ports/overrides_port.h"
#include "providers/ports/profiles_port.h"
#include "providers/profiles/app_links.h"
#include "providers/profiles/profiles_action.h"
#include "providers/proxies/delay_test.h"
#include "providers/proxies/providers_action.h"
#include "providers/proxies/proxies_action.h"
#include "providers/setup/http_settings.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/shell/common_actions.h"
#include "providers/state/config_state.h"
#include "run/state.h"
#include "run/store_action.h"
#include "storage/path.h"
#include "views/session/zentorra_gate.h"
#include "views/updates/zentorra_update_sheet.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"
#include "zentorra/account/avatar_port.h"
#include "zentorra/account/referral_port.h"
#include "zentorra/account/statistics_port.h"
#include "zentorra/client/zentorra_remote_config.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"
#include "zentorra/diagnostics/zentorra_detection_port.h"
#include "zentorra/hints/hints_port.h"
#include "zentorra/session/session_port.h"
#include "zentorra/session/zentorra_auth.h"
#include "zentorra/session/zentorra_subscription.h"
#include "zentorra/shop/shop_port.h"
#include "zentorra/support/support_port.h"
#include "zentorra/support/zentorra_feedback_report.h"
#include "zentorra/updates/updates_port.h"
#include "zentorra/updates/zentorra_update_check.h"
#include "zentorra/updates/zentorra_win_installer.h"

#include <QApplication>
#include <QPalette>

namespace qv {

namespace {

// Judges by the window background's lightness, which runs from 0 to 255: 32 gives dark, and 128
// itself already counts as light.
Brightness systemBrightness() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                             : Brightness::light;
}

// The account session as the sign-in links see it.
class ZentorraLinkSession final : public WebLoginSession {
public:
    // Keeps only the reference and reads the auth state anew on each call, so the answers follow a
    // sign-in or sign-out made elsewhere.
    explicit ZentorraLinkSession(StateContainer& state) : state_(state) {}
    bool isRestoring() const override { return auth().status == ZentorraAuthStatus::restoring; }
    bool isSignedIn() const override { return auth().isLoggedIn(); }
    // Empty both when there is no user and when the user has no e-mail address.
    QString signedInEmail() const override {
        const ZentorraAuthState& a = auth();
        return a.user && a.user->email ? *a.user->email : QString();
    }
    QCoro::Task<Peek> peekWebLogin(QString code) override {
        auto peeking = state_.notifier(zentorraAuthProvider).peekWebLogin(code);
        const ZentorraWebLoginPeek got = co_await std::move(peeking);
        co_return Peek{got.email, got.error, got.token};
    }
    QCoro::Task<bool> loginWithToken(QString token) override {
        auto signing = state_.notifier(zentorraAuthProvider).loginWithToken(token);
        co_return co_await std::move(signing);
    }
    std::optional<QString> lastError() const override { return auth().error; }

private:
    const ZentorraAuthState& auth() const { return state_.read(zentorraAuthProvider); }
    StateContainer& state_;
};

// The bytes of a file picked through the shell's picker, as the views' ports hand them on.
// The detection page's local network diagnosis, as the feedback report prints it.
QCoro::Task<std::optional<FeedbackDiagnosis>> clientFeedbackDiagnosis(DetectionPort* port, bool connected,
                                                                      int mixedPort, bool tunEnabled) {
    auto diagnosing = port->diagnose(connected, mixedPort, tunEnabled);
    const LocalDiagnosis d = co_await std::move(diagnosing);
    FeedbackDiagnosis out{d.summary, {}};
    // A missing note becomes empty text, so each row has the same four fields.
    for (const DiagItem& item : d.items)
        out.items.append({diagLevelName(item.level), item.title, item.value, item.note.value_or(QString())});
    co_return out;
}

// Gives nothing both when there is no shell yet and when the pick brought no file; the caller
// cannot tell the two apart.
QCoro::Task<std::optional<QByteArray>> clientPickedBytes(ShellControl* shell) {
    if (!shell) co_return std::nullopt;
    auto picking = shell->pickFile();
    const std::optional<PickedFile> picked = co_await std::move(picking);
    if (!picked) co_return std::nullopt;
    co_return picked->bytes;
}

} // namespace

// Members are destroyed in reverse order of declaration, and the order here relies on it: root
// goes before the link parts, the shell and the ports, while global and system go after the parts
// that refer to them. A new member belongs below the ones it points to.
struct Client::Private {
    Options options;
    std::unique_ptr<SystemServices> system;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HttpProxySettings> httpSettings;
    std::unique_ptr<CoreDelayProbe> delayProbe;
    std::unique_ptr<DelayTestEngine> delays;
    std::unique_ptr<ProvidersAction> providers;
    std::unique_ptr<ClientProfilesPort> profiles;
    std::unique_ptr<ClientOverridesPort> overrides;
    std::unique_ptr<ClientZentorraCustomNodesPort> customNodes;
    std::unique_ptr<ClientDetectionPort> detection;
    std::unique_ptr<ClientBackupPort> backup;
    std::unique_ptr<ClientGeoPort> geo;
    std::unique_ptr<ClientFeedbackPort> feedback;
    std::unique_ptr<ClientSessionPort> session;
    std::unique_ptr<ClientShopPort> shop;
    std::unique_ptr<ClientSupportPort> support;
    std::unique_ptr<ClientReferralPort> referral;
    std::unique_ptr<ClientStatisticsPort> statistics;
    std::unique_ptr<ClientHintsPort> hints;
    std::unique_ptr<ClientAvatarPort> avatar;
    std::unique_ptr<ClientUpdatesPort> updates;
    std::unique_ptr<ClientStorePort> store;
    std::unique_ptr<PlatformFileDialogs> fileDialogs;
    std::unique_ptr<Picker> picker;
    // What the managers watch; they live in the root, so these outlive it.
    NetworkInformationConnectivity connectivity;
    WifiSsidManager wifi;
    std::unique_ptr<SystemProxyControl> ownSystemProxy;
    std::unique_ptr<WindowShellControl> shell;
    std::unique_ptr<HotKeyPlatform> hotKeys;
    std::unique_ptr<StateHotKeyActions> hotKeyActions;
    LinkStream links;
    std::unique_ptr<GlobalLinkHost> linkHost;
    std::unique_ptr<LinkManager> linkManager;
    std::unique_ptr<ZentorraLinkSession> linkSession;
    std::unique_ptr<AppLinkHandlers> linkHandlers;
    std::unique_ptr<Application> root;

    // A core given in the options wins over the process-wide one, so code here should ask this
    // method and not take the instance directly.
    CoreController& core() const { return options.core ? *options.core : CoreController::instance(); }
    CoreEventManager& events() const {
        return options.events ? *options.events : CoreEventManager::instance();
    }
    // Dereferences ownSystemProxy only when the options bring no control, which is the case in
    // which the constructor fills it.
    SystemProxyControl& systemProxy() const {
        return options.systemProxy ? *options.systemProxy : *ownSystemProxy;
    }

    void quitAfterSaving();
    void listenLinks();
    void openWindow();
};

// Ends the client: the settings are saved when a save is waiting, then the event loop stops.
void Client::Private::quitAfterSaving() {
    // Both outcomes quit, so a failed save is logged but cannot keep the program running.
    runForView(
        global->configSaver().flush(), qApp, [] { QCoreApplication::quit(); },
        [](const QString& why) {
            commonPrint().log(QStringLiteral("saving the settings failed: ") + why, LogLevel::warning);
            QCoreApplication::quit();
        });
}

// Links of the start and of later starts: an installation link asks to add the profile, a sign-in link signs
// in.
void Client::Private::listenLinks() {
    // The handlers are built from the session and the host, so those are made first, and the
    // listener that calls the handlers is started last.
    linkHost = std::make_unique<GlobalLinkHost>(global->container(), global->services());
    linkManager = std::make_unique<LinkManager>(links);
    linkSession = std::make_unique<ZentorraLinkSession>(global->container());
    linkHandlers = std::make_unique<AppLinkHandlers>(*linkSession, *linkHost, Clock::instance());
    GlobalLinkHost* host = linkHost.get();
    // The lambda captures nothing and takes host and url as parameters. Parameters are copied into
    // the coroutine frame, whereas captures live in the lambda object, which may be gone when the
    // coroutine resumes after the question.
    const auto install = [](GlobalLinkHost* host, QString url) -> QCoro::Task<void> {
        auto asking = host->confirmAddProfile(url);
        if (!co_await std::move(asking)) co_return;
        auto adding = host->addProfileFromUrl(url);
        co_await std::move(adding);
    };
    linkManager->initAppLinksListen(
        [host, install](const QString& url) { runForView(install(host, url), qApp, [] {}); },
        [this](const QString& code) { runForView(linkHandlers->webLogin(code), qApp, [] {}); });
}

// Called by start() once the state, session, delay engine and providers exist, since pointers to
// them are copied into the ports here. The order is ports, root, window manager, shell, then the
// managers that use them; show() comes last.
void Client::Private::openWindow() {
    StateContainer& state = global->container();
    GlobalState* g = global.get();
    // Shared by the window manager and the tray, so both leave through the same exit action.
    const auto exit = [&state] {
        runForView(state.notifier(systemActionProvider).handleExit(), qApp, [] {});
    };

    // The Application holds these and calls them later, so they capture only what outlives root:
    // the global state and this object.
    Application::Hooks hooks;
    hooks.attach = [g] { return g->attach(); };
    hooks.autoUpdateProfiles = [&state] {
        return state.notifier(profilesActionProvider).autoUpdateProfiles();
    };
    hooks.updateLocalIp = [&state] { state.notifier(systemActionProvider).updateLocalIp(); };
    hooks.listenLinks = [this] { listenLinks(); };
    // The ports the views reach through their context.
    ViewPorts ports;
    // One object serves as both the connection port and the mode port.
    ports.connection = &global->ports();
    ports.modes = &global->ports();
    ports.delays = delays.get();
    ports.proxies = &state.notifier(proxiesActionProvider);
    ports.providers = providers.get();
    // Must stay a reference: some ports are given the address of its apply member, which would
    // dangle if this were a local copy.
    SetupActions& actions = global->setupActions();
    profiles = std::make_unique<ClientProfilesPort>(state, &actions.apply);
    ports.profiles = profiles.get();
    overrides = std::make_unique<ClientOverridesPort>(state, &actions.apply);
    ports.overrides = overrides.get();
    ports.controllerSecret = &global->controllerSecret();
    customNodes = std::make_unique<ClientZentorraCustomNodesPort>(state, actions.apply);
    ports.customNodes = customNodes.get();
    detection = std::make_unique<ClientDetectionPort>();
    ports.detection = detection.get();
    backup = std::make_unique<ClientBackupPort>(state);
    ports.backup = backup.get();
    geo = std::make_unique<ClientGeoPort>(state);
    ports.geo = geo.get();
    feedback = std::make_unique<ClientFeedbackPort>(state, core(), system->system);
    // The captured pointer stays valid because feedback is declared after detection and is
    // therefore destroyed before it.
    feedback->diagnose = [port = detection.get()](bool connected, int mixedPort, bool tunEnabled) {
        return clientFeedbackDiagnosis(port, connected, mixedPort, tunEnabled);
    };
    // No answer means that the network state is unknown, which differs from an answer that lists
    // kinds.
    feedback->connectivity = [this]() -> std::optional<QStringList> {
        if (!connectivity.isAvailable()) return std::nullopt;
        // Indexed by the value of ConnectivityKind, so the names must stand in the enum's order. A
        // new kind needs its name here too; otherwise the lookup gives a wrong name or reads past
        // the end.
        static const char* const names[] = {"wifi",      "vpn",  "ethernet", "mobile",
                                            "bluetooth", "none", "other"};
        QStringList out;
        for (ConnectivityKind kind : connectivity.current())
            out << QString::fromLatin1(names[int(kind)]);
        return out;
    };
    ports.feedback = feedback.get();
    ports.core = &core();
    shop = std::make_unique<ClientShopPort>(ZentorraAccess::of(state),
                                            [](QUrl url) { return zentorraOpenInBrowser(std::move(url)); });
    ports.shop = shop.get();
    // Already made by start(); this would be null if openWindow() ran before that.
    ports.session = session.get();
    hints = std::make_unique<ClientHintsPort>(state);
    ports.hints = hints.get();
    updates = std::make_unique<ClientUpdatesPort>(
        state, [](QUrl url) { return zentorraOpenInBrowser(std::move(url)); });
    ports.updates = updates.get();
    store = std::make_unique<ClientStorePort>(state);
    ports.store = store.get();
    support = std::make_unique<ClientSupportPort>(
        ZentorraAccess::of(state), [](QUrl url) { return zentorraOpenInBrowser(std::move(url)); });
    ports.support = support.get();
    referral = std::make_unique<ClientReferralPort>(ZentorraAccess::of(state));
    ports.referral = referral.get();
    statistics = std::make_unique<ClientStatisticsPort>(ZentorraAccess::of(state));
    ports.statistics = statistics.get();
    avatar = std::make_unique<ClientAvatarPort>(state);
    ports.avatar = avatar.get();
    // The views pick through the same shell as the actions (made below, before the window shows).
    ports.pickFile = [this] { return clientPickedBytes(shell.get()); };
    // The ports are moved in, so each has to be set above this point. Without the service gate the
    // root gets an empty RootBuilder.
    root = std::make_unique<Application>(
        Application::Parts{&state, &global->services(), appScreens().pages(), nullptr,
                           options.serviceGate ? RootBuilder(zentorraGateRoot) : RootBuilder(),
                           std::move(ports)},
        std::move(hooks));
    Application& app = *root;

    // The manager stack, outer to inner.
    auto windowManager = std::make_unique<WindowManager>(
        app.context(), &app.window(),
        WindowManager::Hooks{[g] { g->configSaver().savePreferencesDebounce(); },
                             exit,
                             {},
                             [&app] {
                                 if (HomePage* home = app.window().home()) home->releaseHiddenPages();
                             }});
    // A plain pointer for the wiring below, needed because the unique_ptr is moved into the app
    // further down; the object itself stays where it is.
    WindowManager* window = windowManager.get();
    window->init();
    // The window's start-up registers the URL scheme anew on every start.
    if (options.protocol)
        runForView(
            registerSchemeAndDropOldOnes(*options.protocol), qApp, [] {},
            [](const QString& why) {
                commonPrint().log(QStringLiteral("the URL scheme was not registered: ") + why,
                                  LogLevel::warning);
            });
    // Out of sight (hidden or minimised, when rendering pauses) the connection's tick does the lighter work.
    QObject::connect(&app.context().render(), &RenderGate::activeChanged, window,
                     [g](bool active) { g->setInBackground(!active); });
    auto* header = new WindowHeader(app.context(), *window);
    QObject::connect(header, &WindowHeader::closeRequested, &app, &Application::requestClose);
    app.window().setHeader(header);
    // The close button, the close hot key and the system's close: hide to the tray or exit, by the setting.
    app.setCloseHandler(
        [&state] { runForView(state.notifier(systemActionProvider).handleBackOrExit(), qApp, [] {}); });
    // Every file dialog starts in the downloads directory, modal to the window.
    fileDialogs = std::make_unique<PlatformFileDialogs>(&app.window());
    // Built on the file dialogs, so it is declared after them in Private and destroyed before
    // them.
    picker = std::make_unique<Picker>(*fileDialogs, appPath().downloadDirPath());
    ViewContext* view = &app.context();
    // The navigator is passed as a function, so it is looked up at the time of use and not fixed
    // now.
    shell = std::make_unique<WindowShellControl>(WindowShellControl::Parts{
        [&app] { return app.window().navigator(); }, window, &systemProxy(), [this] { quitAfterSaving(); },
        picker.get(),
        [view](QString url, QString version, std::optional<QString> sha256) {
            runForView(showWinUpdateSheet(*view, std::move(url), std::move(version), std::move(sha256)), qApp,
                       [] {});
        },
        [view] { view->elements().openUrl(QUrl(zentorraDownloadPageUrl())); }});
    // From here the global state can reach the shell. The destructor sets this back to null before
    // the shell is destroyed.
    global->setShell(shell.get());
    // A later start hands over its arguments: a link goes to the link handlers, and the window comes up.
    if (options.channel)
        QObject::connect(options.channel, &InstanceChannel::argumentsReceived, window,
                         [this, window](const QStringList& arguments) {
                             // The arguments go first, then the window comes up, even when they
                             // hold no link. With window as the context object, the connection
                             // ends when the window manager does.
                             links.deliverArguments(arguments);
                             window->show();
                         });
    // windowManager is empty after this move, so the code below goes through window.
    app.attachManager(std::move(windowManager));
    auto tray = std::make_unique<TrayManager>(
        app.context(), *window, TrayManager::Hooks{exit, [g](Mode mode) { g->ports().changeMode(mode); }});
    // Has to come before the move into the app, after which tray is null.
    shell->setTray(tray.get());
    app.attachManager(std::move(tray));
    // Ctrl+W closes like the system's close request; the bindings are grabbed system-wide where the desktop
    // lets a program grab keys (X11), and kept as not registered elsewhere.
    HotKeyManager::installWindowShortcut(&app.window(), [&app] { app.requestClose(); });
    // Stays null when the options bring a platform; the conditional below then picks that one and
    // does not dereference this.
    hotKeys = options.hotKeys ? nullptr : HotKeyPlatform::detect();
    hotKeyActions = std::make_unique<StateHotKeyActions>(state);
    app.attachManager(std::make_unique<HotKeyManager>(state, options.hotKeys ? *options.hotKeys : *hotKeys,
                                                      *hotKeyActions));
    // Gets the same control as the shell, through systemProxy(), so both act on one object.
    app.attachManager(std::make_unique<ProxyManager>(state, systemProxy()));
    app.attachManager(std::make_unique<AppStateManager>(app.context(), &app.window()));
    // The core's events: logs, requests, providers, delays (through the delay engine) and crash recovery.
    app.attachManager(std::make_unique<CoreManager>(
        state, CoreManagerConnection{actions.setup, actions.apply, actions.transport},
        CoreManagerServices{&core(), delays.get(), &events()}));
    app.attachManager(std::make_unique<ConnectivityManager>(
        state, connectivity, [this] { return wifi.getSsid(); },
        [&app](const QList<ConnectivityKind>& kinds) { app.connectivityChanged(kinds); }));
    // The attach step after the first frame shows the window or keeps it hidden, by the setting.
    app.show();
}

// Only stores the options and makes the proxy control if none was given; the real work waits for
// start().
Client::Client(Options options) : d_(std::make_unique<Private>()) {
    d_->options = std::move(options);
    if (!d_->options.systemProxy) d_->ownSystemProxy = channelSystemProxy();
}

// The order matters. Root goes first, as its managers and views use the other parts; then the link
// listener, before the handlers its callbacks call. The global state outlives the shell, so its
// pointer is cleared here; global is null if start() did not get that far.
Client::~Client() {
    d_->root.reset();
    d_->linkManager.reset();
    d_->linkHandlers.reset();
    if (d_->global) d_->global->setShell(nullptr);
}

// Null until start() has made the state.
GlobalState* Client::global() const {
    return d_->global.get();
}

// Null until openWindow() has made the Application.
Application* Client::root() const {
    return d_->root.get();
}

// The client must stay alive until this has finished, as the body goes on using d_ after each
// wait. An exception from a step leaves the remaining ones undone, the opening of the window among
// them.
QCoro::Task<void> Client::start(QStringList arguments) {
    Private& d = *d_;
    auto loading = KelmLib::init();
    co_await std::move(loading);
    // The native halves of the method channels.
    const auto runner = std::make_shared<ProcessCommandRunner>();
    NmcliWifiSsid::install(std::make_shared<NmcliWifiSsid>(runner));
    WindowManager::installWindowExtNativeHalf();
    // With a control from the options, no system proxy layer is detected or installed.
    if (!d.options.systemProxy) {
        auto detecting = SystemProxyLayer::detect(runner);
        SystemProxyLayer::install(co_await std::move(detecting));
    }

    d.system = std::make_unique<SystemServices>(
        d.options.coreSHA256, QString::fromLatin1(Request::kGeneralUserAgent),
        [](LogLevel level, const QString& text) { commonPrint().log(text, level); });
    // The helper is linked for the process-wide core only; a core given in the options gets no
    // helper link.
    if (d.options.useHelper && !d.options.core)
        CoreService::instance().setHelper(std::make_shared<SystemHelperLink>(*d.system));
    // Receives the address of a member of system, so system is made before it and destroyed after
    // it.
    d.global = std::make_unique<GlobalState>(
        GlobalState::Parts{d.options.coreSHA256, nullptr, d.options.credentials, d.options.core,
                           &d.system->system, d.options.autoLaunch, systemBrightness,
                           [] { return cleanupZentorraUpdateLeftovers(appPath().homeDirPath()); }});
    auto initialising = d.global->init(d.system->system.version());
    co_await std::move(initialising);

    StateContainer& state = d.global->container();
    d.httpSettings = std::make_unique<HttpProxySettings>(state);
    // The probe comes first because the engine is built on it; on destruction the engine goes
    // first.
    d.delayProbe = std::make_unique<CoreDelayProbe>(d.core());
    d.delays = std::make_unique<DelayTestEngine>(state, *d.delayProbe);
    // The service: its hooks for profile downloads, its stored panel hosts and remote configuration, and the
    // port its screens reach it through.
    attachZentorraServices(d.global->actionServices(), state);
    attachZentorraUpdateCheck(d.global->actionServices(), state);
    // Both loads are awaited before the window opens, so the first screens do not appear until
    // they are done.
    auto hosts = loadZentorraRemotePanelHosts();
    co_await std::move(hosts);
    auto config = loadZentorraAppConfig();
    co_await std::move(config);
    NetworkInformationConnectivity* network = &d.connectivity;
    // Needed before openWindow(), which copies the session's pointer into the ports; the same
    // holds for the providers below.
    d.session = std::make_unique<ClientSessionPort>(state, [network] {
        // Without a backend nothing is known: that must not read as offline, or nobody could sign in.
        return network->isAvailable() ? network->current() : QList<ConnectivityKind>{ConnectivityKind::other};
    });
    d.providers = std::make_unique<ProvidersAction>(
        state, d.core(), &d.global->services(),
        [&state] { state.notifier(proxiesActionProvider).updateGroupsDebounce(); }, appPath().homeDirPath());

    d.openWindow();
    // The arguments of this start take the same path as those of later starts, and only after
    // openWindow() has put the window and its hooks in place.
    d.links.deliverArguments(arguments);
}

} // namespace qv
