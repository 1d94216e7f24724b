#include "run/state.h"

#include "base/throttle.h"
#include "color/dynamic_color.h"
#include "controller/compute.h"
#include "controller/task.h"
#include "core/core_controller.h"
#include "corelink/request.h"
#include "corelink/system.h"
#include "database/daos.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "models/core_payloads.h"
#include "models/print.h"
#include "models/utils.h"
#include "providers/backup/backup_action.h"
#include "providers/backup/backup_port.h"
#include "providers/profiles/profiles_action.h"
#include "providers/proxies/proxies_action.h"
#include "providers/setup/network_detection.h"
#include "providers/setup/setup_actions.h"
#include "providers/shell/common_actions.h"
#include "providers/shell/permissions.h"
#include "providers/state/app_state.h"
#include "providers/state/app_state_activity.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "providers/state/global_services.h"
#include "providers/state/shell_state.h"
#include "storage/credential_store.h"
#include "storage/file.h"
#include "storage/launch.h"
#include "storage/migration.h"
#include "storage/preferences.h"
#include "zentorra/custom_nodes/zentorra_custom_nodes.h"
#include "zentorra/diagnostics/zentorra_diagnosis.h"
#include "zentorra/session/zentorra_auth.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <stdexcept>

namespace qv {

namespace {

GlobalState* currentState = nullptr;

// The DNS-over-HTTPS server of the fixed policy.
const QString kPolicyServer = QStringLiteral("https://doh.pub/dns-query");

QtMessageHandler previousHandler = nullptr;

void routeToolkitErrors(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The client's own lines come through here on their way to the console: only the toolkit's go to the log.
    const bool own = context.category && qstrcmp(context.category, lcQuorvelApp().categoryName()) == 0;
    if (!own && (type == QtCriticalMsg || type == QtFatalMsg)) {
        const QString where =
            context.file ? QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line)
                         : QStringLiteral("null");
        commonPrint().log(QStringLiteral("exception: ") + message + QStringLiteral(" stack: ") + where,
                          LogLevel::warning);
    }
    if (previousHandler) previousHandler(type, context, message);
}

// Who listens on a port, read with the tools the local diagnosis reads it with.
QCoro::Task<std::optional<QString>> statePortHolder(int port) {
    const std::unique_ptr<LocalNetworkProbes> probes = makePlatformLocalProbes(makeDiagnosisRunner());
    auto owning = probes->portOwner(port);
    co_return co_await std::move(owning);
}

} // namespace

GlobalState::GlobalState(Parts parts) : parts_(std::move(parts)) {
    if (currentState) throw std::logic_error("a global state already exists");
    currentState = this;
}

GlobalState::~GlobalState() {
    *alive_ = false;
    debouncer().cancel(FunctionTag::autoLaunch);
    debouncer().cancel(FunctionTag::suspend);
    if (container_) Request::instance().setUserAgentSource({});
    if (isAttached_) commonPrint().detach();
    keep_.clear();
    // The connection's actions go before the container they hold on to.
    setupActions_.reset();
    configSaver_.reset();
    services_.reset();
    container_.reset();
    if (currentState == this) currentState = nullptr;
}

GlobalState* GlobalState::current() {
    return currentState;
}

const QString& GlobalState::coreSHA256() const {
    if (!coreSHA256_) throw std::logic_error("the core digest is read before init");
    return *coreSHA256_;
}

const PackageInfo& GlobalState::packageInfo() const {
    if (!packageInfo_) throw std::logic_error("the package information is read before init");
    return *packageInfo_;
}

StateContainer& GlobalState::container() const {
    if (!container_) throw std::logic_error("the state container is read before init");
    return *container_;
}

GlobalServices& GlobalState::services() const {
    if (!services_) throw std::logic_error("the global services are read before init");
    return *services_;
}

SetupActions& GlobalState::setupActions() const {
    if (!setupActions_) throw std::logic_error("the connection's actions are read before init");
    return *setupActions_;
}

ConfigSaver& GlobalState::configSaver() const {
    if (!configSaver_) throw std::logic_error("the settings saver is read before init");
    return *configSaver_;
}

void GlobalState::setShell(ShellControl* shell) {
    if (actionServices_) actionServices_->shell = shell;
}

void GlobalState::setInBackground(bool hidden) {
    if (hidden == inBackground_) return;
    inBackground_ = hidden;
    commonPrint().log(hidden ? QStringLiteral("lifecycle: hidden") : QStringLiteral("lifecycle: resumed"));
    if (hidden) return;
    if (ports_) ports_->tryCheckIp();
    // Back in view the account is read again: it may have changed, or the service be reachable again.
    if (container_) container_->notifier(zentorraAuthProvider).refreshUser(); // not awaited
}

const OrderedMap<QString, QString>& GlobalState::fixedNameserverPolicy() {
    static const OrderedMap<QString, QString> policy = [] {
        OrderedMap<QString, QString> p;
        p.insert(QStringLiteral("geosite:apple"), kPolicyServer);
        for (const char* domain :
             {"apple.com", "icloud.com", "icloud-content.com", "mzstatic.com", "cdn-apple.com",
              "apple-cloudkit.com", "microsoft.com", "windowsupdate.com", "live.com", "office.com"})
            p.insert(QStringLiteral("+.") + QString::fromLatin1(domain), kPolicyServer);
        for (const char* domain :
             {"zentorra.com", "zentorra.net", "zentorra.app", "zentorra.io", "zentorra.cloud",
              "zentorra.link", "zentorra.site", "zentorra.top", "zentorra.xyz", "zentorra-api.com",
              "zentorra-cdn.com", "zentorra-static.com", "ondril.com", "ondril.net"})
            p.insert(QStringLiteral("+.") + QString::fromLatin1(domain), kPolicyServer);
        return p;
    }();
    return policy;
}

Config GlobalState::adjustedForStart(Config config) {
    Dns& dns = config.patchClashConfig.dns;
    for (const auto& [pattern, server] : fixedNameserverPolicy())
        dns.nameserverPolicy.insert(pattern, server);
    dns.fallback.clear();
    return config;
}

// ---- init ---------------------------------------------------------------------------------------------

QCoro::Task<void> GlobalState::init(int version) {
    if (coreSHA256_) throw std::logic_error("the core digest is set twice");
    coreSHA256_ = parts_.coreSHA256;
    crashTestEnabled_ = false;
    appPath().provisionExternalCore();
    auto initialising = _initData(version);
    co_await std::move(initialising);
    checkPermissions(container());
}

QCoro::Task<Config> GlobalState::loadSettings(Preferences& prefs) {
    const std::optional<Json> stored = prefs.getConfigMap();
    firstRun_ = !stored.has_value();
    Migration migration(prefs);
    const QString home = actionServices_->paths.homeDirPath();
    migration.setOldDataConverter([home](MigrationData data) -> QCoro::Task<MigrationData> {
        const Json map = data.configMap ? *data.configMap : Json::object();
        auto converting = oldToNowTask(map, home, home);
        co_return co_await std::move(converting);
    });
    PreferencesConfigStore* store = configStore_.get();
    auto migrating = migration.migrationIfNeeded(stored, [store](MigrationData data) -> QCoro::Task<Config> {
        Config config = Config::realFromJson(data.configMap ? &*data.configMap : nullptr);
        const bool hasRecords = !data.profiles.isEmpty() || !data.scripts.isEmpty() ||
                                !data.rules.isEmpty() || !data.links.isEmpty() || !data.proxyGroups.isEmpty();
        std::optional<QCoro::Task<void>> restoring;
        if (hasRecords)
            restoring.emplace(db::database().restore(data.profiles, data.scripts, data.rules, data.links,
                                                     data.proxyGroups));
        auto saving = store->save(config);
        if (restoring) co_await std::move(*restoring);
        co_await std::move(saving);
        co_return config;
    });
    Config config = co_await std::move(migrating);
    // The WebDAV password lives in the credential store alone; the settings carry it in memory only, from
    // when the store answers (fillStoredDavPassword). Until the account changes the store is left as it is;
    // a password that older settings still carry is moved into it by the next save.
    if (!config.davProps || config.davProps->password.isEmpty()) configStore_->noteStored(config.davProps);
    if (firstRun_) {
        // A new home starts with TUN rather than the system proxy, saved before the screens appear.
        config.networkProps.systemProxy = false;
        config.patchClashConfig.tun.enable = true;
        auto saving = configStore_->save(config);
        co_await std::move(saving);
    }
    co_return config;
}

QCoro::Task<void> GlobalState::_initData(int version) {
    const Brightness brightness = parts_.brightness ? parts_.brightness() : Brightness::light;
    QList<StateSeed> seeds = buildAppStateOverrides(AppState::initial(brightness, version));

    if (packageInfo_) throw std::logic_error("the package information is set twice");
    packageInfo_ = PackageInfo{QCoreApplication::applicationName(), QCoreApplication::applicationVersion()};

    Preferences& prefs = parts_.preferences ? *parts_.preferences : preferences();
    if (!parts_.credentials) throw std::logic_error("the global state has no credential store");
    configStore_ = std::make_unique<PreferencesConfigStore>(prefs, *parts_.credentials);
    // The window does not wait for the credential store, which may be asking the user: the stored secret
    // comes in when it answers (below, once the core can be told).
    controllerSecret_ =
        std::make_unique<ClientControllerSecretPort>(*parts_.credentials, newControllerSecret());

    // What the actions reach; the container and the shell come below and at attach.
    actionServices_ = std::make_shared<ActionServices>();
    ActionServices& s = *actionServices_;
    s.paths = appPath();
    // The window's first scheme then comes from the last run's file, without starting the script engine.
    setSchemeCacheFile(s.paths.colorSchemeCachePath());
    s.configStore = configStore_.get();
    s.preferences = &prefs;
    s.credentials = parts_.credentials;
    CoreController& core = parts_.core ? *parts_.core : CoreController::instance();
    core.setGroupsTask([](ProxiesData data, QString defaultTestUrl, DelayMap delayMap,
                          OrderedMap<QString, QString> selectedMap, ProxiesSortType sortType) {
        return toGroupsTask(ComputeGroupsState{std::move(data), sortType, std::move(delayMap),
                                               std::move(selectedMap), std::move(defaultTestUrl)});
    });
    s.core = &core;
    s.checkIp = [](CancelToken token) { return Request::instance().checkIp(std::move(token)); };
    s.packageVersion = [this]() -> std::optional<QString> { return packageInfo().version; };
    s.osVersion = [] { return osVersionText(); };

    // A restore that an ended process left half-way is finished before the settings are read.
    auto recovering = recoverRestore(s);
    if (co_await std::move(recovering)) commonPrint().log(QStringLiteral("finished an interrupted restore"));

    // An unreadable store is left as it is for the attach step to ask about; this run starts from defaults.
    Config config = Config::realFromJson(nullptr);
    if (prefs.isInit()) {
        auto loading = loadSettings(prefs);
        config = co_await std::move(loading);
    }
    config = adjustedForStart(std::move(config));

    seeds += buildConfigOverrides(config);
    seeds.append(actionServicesProvider.seed(actionServices_));
    container_ = std::make_unique<StateContainer>(seeds);
    StateContainer& c = *container_;
    services_ = std::make_unique<GlobalServices>(c);
    s.global = services_.get();
    configSaver_ = std::make_unique<ConfigSaver>(c, *configStore_);
    s.configSaver = configSaver_.get();
    Request::instance().setUserAgentSource([this] { return services_ ? services_->ua() : QString(); });

    // The connection's and the proxy actions' own services.
    setupServices_ = std::make_shared<SetupServices>();
    SetupServices* setup = setupServices_.get();
    if (parts_.system) {
        setupSystem_ = std::make_unique<SystemSetupSystem>(*parts_.system);
        setup->system = setupSystem_.get();
    }
    setupProxies_ = std::make_unique<ProxiesActionSetupProxies>(c);
    setup->proxies = setupProxies_.get();
    setup->globals = &setupGlobals_;
    setup->osVersion = [version] { return version; };
    setup->controllerSecret = controllerSecret_->source();
    // A renewed secret reaches a core whose controller is open with the next update of its settings.
    controllerSecret_->setResend([this, &c] {
        if (setupActions_ &&
            c.read(patchClashConfigProvider).externalController == ExternalControllerStatus::open)
            setupActions_->transport.updateConfigDebounce();
    });
    controllerSecret_->adoptStored(); // not awaited: the store may wait on the user
    fillStoredDavPassword();          // likewise
    setup->inBackground = [this] { return inBackground_; };
    setup->portHolder = statePortHolder;
    // What the client's own downloads send when the user set no user agent.
    setup->defaultUserAgent = [] { return ua(QCoreApplication::applicationVersion()).trimmed(); };
    // Developer mode's own nodes, read again at every generation.
    setup->injectCustomNodes = [profilesPath = s.paths.profilesPath()](Json raw) {
        return injectStoredZentorraCustomNodes(profilesPath, std::move(raw));
    };
    c.notifier(setupServicesProvider).setValue(setupServices_);
    c.notifier(proxiesServicesProvider).setValue(std::make_shared<ProxiesServices>());
    // The connection's actions, built once for the run, and its ports over them.
    setupActions_ = std::make_unique<SetupActions>(c, s, *setupServices_);
    ports_ = std::make_unique<ClientConnectionPort>(*setupActions_);
    s.connection = ports_.get();
    s.modes = ports_.get();
    // The settings are watched for the whole run, so every change reaches the store.
    keep_.push_back(c.listen(configProvider, [](const Config&) {}));
    keep_.push_back(c.listen(profilesProvider, [](const QList<Profile>&) {}));
    // The end of start-up, each bump of the counter and adding the card ask for an exit-address check while
    // the card is among the dashboard's, whether or not it is on screen.
    keep_.push_back(c.listen(checkIpProvider, [&c](const VM3<bool, int, bool>& v) {
        if (v.a && v.c) c.notifier(networkDetectionProvider).startCheck();
    }));
    // While connected, an excluded Wi-Fi network stops the core's listener and leaving it starts it again,
    // after the quiet time; a change while stopped waits for the next one. The connection is asked again
    // when the call comes: a disconnect within the quiet time has closed the listener for good.
    keep_.push_back(c.listen(suspendProvider, [this, &c](bool) {
        if (!c.read(isStartProvider)) return;
        debouncer().call(FunctionTag::suspend, [this, &c] {
            if (c.read(isStartProvider)) followSuspension();
        });
    }));

    auto reading = db::database().profilesDao().query().get();
    QList<Profile> profiles = co_await std::move(reading);
    auto ordering = c.notifier(profilesProvider).setAndReorder(std::move(profiles));
    co_await std::move(ordering);

    const std::optional<Locale> locale = getLocaleForString(config.appSettingProps.locale);
    AppLocalizations::load(locale ? *locale : systemInterfaceLocale());
}

QCoro::Task<void> GlobalState::fillStoredDavPassword() {
    const std::optional<DAVProps> account = container_->read(davSettingProvider);
    if (!account || !account->password.isEmpty()) co_return;
    const std::weak_ptr<bool> alive = alive_;
    StateContainer& c = *container_;
    // Until the store answers, a backup would go out without the password: the backup port waits for this.
    c.notifier(davPasswordPendingProvider).setValue(true);
    std::optional<QString> password;
    try {
        auto reading = parts_.credentials->readSecret(davPasswordKey());
        password = co_await std::move(reading);
    } catch (...) {
        commonPrint().log(QStringLiteral("reading the WebDAV password failed: ") +
                              errorText(std::current_exception()),
                          LogLevel::warning);
    }
    if (alive.expired()) co_return;
    // An account the user changed meanwhile keeps what the user gave it.
    std::optional<DAVProps> now = c.read(davSettingProvider);
    if (password && !password->isEmpty() && now && now->uri == account->uri && now->user == account->user &&
        now->password.isEmpty()) {
        now->password = *password;
        configStore_->noteStored(now); // the store holds it: the save this asks for leaves the store alone
        c.notifier(davSettingProvider).setValue(now);
    }
    c.notifier(davPasswordPendingProvider).setValue(false);
}

// ---- attach -------------------------------------------------------------------------------------------

QCoro::Task<void> GlobalState::attach() {
    if (isAttached_ || attaching_) co_return;
    attaching_ = true;
    auto starting = _initApp();
    co_await std::move(starting);
    isAttached_ = true;
    // From here the client's log lines also enter the in-app list.
    StateContainer* c = container_.get();
    commonPrint().attach([c](const Log& entry) { c->notifier(logsProvider).add(entry); });
}

void GlobalState::installErrorHook() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previousHandler = qInstallMessageHandler(routeToolkitErrors);
}

QCoro::Task<void> GlobalState::_initApp() {
    StateContainer& c = container();
    ActionServices& s = *actionServices_;
    installErrorHook();

    // Started without waiting: each handles its own failures.
    const auto detached = [](QCoro::Task<void> task, const char* what) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            commonPrint().log(QString::fromLatin1(what) + QStringLiteral(" failed: ") +
                                  QString::fromUtf8(e.what()),
                              LogLevel::warning);
        }
    };
    detached(c.notifier(systemActionProvider).updateTray(), "updateTray");
    detached(c.notifier(profilesActionProvider).autoUpdateProfiles(), "autoUpdateProfiles");
    if (parts_.cleanupUpdateLeftovers) detached(parts_.cleanupUpdateLeftovers(), "cleanupUpdateLeftovers");
    if (AutoLaunch* launch = parts_.autoLaunch) {
        const auto update = [launch](bool wanted) {
            try {
                launch->updateStatus(wanted);
            } catch (const std::exception& e) {
                commonPrint().log(QStringLiteral("autoLaunch failed: ") + QString::fromUtf8(e.what()),
                                  LogLevel::warning);
            }
        };
        update(c.read(appSettingProvider).autoLaunch);
        // Later changes of the setting follow after the quiet time.
        keep_.push_back(c.listen(
            appSettingProvider, [update](const AppSettingProps& previous, const AppSettingProps& next) {
                if (previous.autoLaunch == next.autoLaunch) return;
                const bool wanted = next.autoLaunch;
                debouncer().call(FunctionTag::autoLaunch, [update, wanted] { update(wanted); });
            }));
    }
    if (s.shell) {
        if (c.read(appSettingProvider).silentLaunch)
            s.shell->hideWindow();
        else
            s.shell->showWindow();
    }

    auto checking = _handleFailedPreference();
    co_await std::move(checking);
    if (s.preferences && !s.preferences->isInit()) co_return; // the client is on its way out

    SetupActions& actions = *setupActions_;
    auto connecting = actions.core.connectCore();
    co_await std::move(connecting);
    auto initialising = actions.core.initCore();
    co_await std::move(initialising);
    auto applying = actions.setup.initStatus();
    co_await std::move(applying);
    c.notifier(initProvider).setValue(true);
}

QCoro::Task<void> GlobalState::followSuspension() {
    const std::shared_ptr<bool> alive = alive_;
    StateContainer& c = container();
    CorePort* core = actionServices_->core;
    if (!core) co_return;
    const bool suspended = c.read(suspendProvider);
    try {
        auto switching = suspended ? core->stopListener() : core->startListener();
        co_await std::move(switching);
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("suspend failed: ") + QString::fromUtf8(e.what()),
                          LogLevel::warning);
    }
    if (!*alive) co_return;
    c.notifier(checkIpNumProvider).add();
}

QCoro::Task<void> GlobalState::_handleFailedPreference() {
    ActionServices& s = *actionServices_;
    if (!s.preferences || s.preferences->isInit()) co_return;
    const AppLocalizations& l = currentAppLocalizations();
    MessageOptions options;
    options.title = l.tip();
    std::optional<bool> confirmed;
    try {
        auto asking = services().showMessage(l.cacheCorrupt(), options);
        confirmed = co_await std::move(asking);
    } catch (const NoShowHostError&) {
        // Without a window nobody can be asked: the store stays for the user to look at.
    }
    if (confirmed.value_or(false)) QFile::remove(s.paths.sharedPreferencesPath());
    auto exiting = container().notifier(systemActionProvider).handleExit();
    co_await std::move(exiting);
}

} // namespace qv
