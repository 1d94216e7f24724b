#include "application.h"
#include "common/credential_store_keychain.h"
#include "common/file.h"
#include "common/instance_channel.h"
#include "common/lock.h"
#include "common/path.h"
#include "common/preferences.h"
#include "common/print.h"
#include "manager/connectivity_manager.h"
#include "manager/hot_key_manager.h"
#include "manager/tray_manager.h"
#include "manager/window_header.h"
#include "manager/window_manager.h"
#include "models/app_state.h"
#include "models/config.h"
#include "packages/wifi_ssid.h"
#include "pages/init_error_page.h"
#include "providers/app_state.h"
#include "providers/config_state.h"
#include "providers/global_services.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QApplication>
#include <QOperatingSystemVersion>
#include <QPalette>

#include <sys/stat.h>

namespace {

qv::Brightness systemBrightness() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? qv::Brightness::dark
                                                                             : qv::Brightness::light;
}

// What start-up was doing, for the error page when it fails.
QString step = QStringLiteral("starting");

} // namespace

int main(int argc, char** argv) {
    // Profiles hold subscription addresses and proxy passwords: whatever the client or its core creates in
    // the home directory is the user's alone, and the home is brought back to that at every start.
    ::umask(077);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    qv::registerThemeFonts();
    try {
        step = QStringLiteral("securing the home directory");
        for (const QString& problem : qv::restrictToOwner(qv::appPath().homeDirPath()))
            qv::commonPrint().log(QStringLiteral("home directory: ") + problem, qv::LogLevel::warning);

        // One client per user: a later start hands its arguments (a deep link) to the running one and ends.
        step = QStringLiteral("checking for a running client");
        const QString channelPath = qv::InstanceChannel::socketPath(qv::appPath().homeDirPath());
        const qv::SingleInstanceLock::Result lock = qv::singleInstanceLock().acquire();
        if (lock.outcome == qv::SingleInstanceLock::Outcome::heldElsewhere) {
            if (!qv::InstanceChannel::forward(channelPath, QCoreApplication::arguments().mid(1)))
                qv::commonPrint().log(QStringLiteral("the running client did not take the arguments"),
                                      qv::LogLevel::warning);
            return 0;
        }
        if (lock.outcome == qv::SingleInstanceLock::Outcome::failed)
            qv::commonPrint().log(QStringLiteral("single-instance lock unavailable: ") + lock.error,
                                  qv::LogLevel::warning);
        qv::InstanceChannel channel(channelPath);
        QString channelError;
        if (lock.outcome == qv::SingleInstanceLock::Outcome::acquired && !channel.listen(&channelError))
            qv::commonPrint().log(QStringLiteral("later starts cannot reach this client: ") + channelError,
                                  qv::LogLevel::warning);

        step = QStringLiteral("reading the settings");
        qv::Preferences& prefs = qv::preferences();
        if (!prefs.isInit())
            qv::commonPrint().log(QStringLiteral("settings unavailable, defaults for this run: ") +
                                      prefs.loadError(),
                                  qv::LogLevel::warning);
        const std::optional<qv::Json> stored = prefs.getConfigMap();
        const qv::Config config = qv::Config::realFromJson(stored ? &*stored : nullptr);

        step = QStringLiteral("seeding the state");
        QList<qv::StateSeed> seeds = qv::buildConfigOverrides(config);
        seeds += qv::buildAppStateOverrides(
            qv::AppState::initial(systemBrightness(), QOperatingSystemVersion::current().majorVersion()));
        qv::StateContainer state(seeds);
        qv::GlobalServices services(state);
        qv::KeychainCredentialStore credentials;
        qv::PreferencesConfigStore store(prefs, credentials);
        qv::ConfigSaver saver(state, store);

        // What the managers watch; they live in the root, so these outlive it.
        qv::NetworkInformationConnectivity connectivity;
        qv::WifiSsidManager wifi;

        step = QStringLiteral("opening the window");
        qv::Application root({&state, &services, {}, nullptr});
        const auto quit = [&] {
            qv::runForView(
                saver.flush(), &app, [] { QCoreApplication::quit(); },
                [](const QString& why) {
                    qv::commonPrint().log(QStringLiteral("saving the settings failed: ") + why,
                                          qv::LogLevel::warning);
                    QCoreApplication::quit();
                });
        };
        // The manager stack, outer to inner (lifecycle and core supervision attach here as they come).
        auto windowManager = std::make_unique<qv::WindowManager>(
            root.context(), &root.window(),
            qv::WindowManager::Hooks{[&] { qv::runForView(saver.flush(), &app, [] {}); },
                                     [&] { saver.savePreferencesDebounce(); }, quit});
        qv::WindowManager* window = windowManager.get();
        window->init();
        root.window().setHeader(new qv::WindowHeader(root.context(), *window));
        root.setCloseHandler([window] { window->backOrExit(); });
        QObject::connect(&channel, &qv::InstanceChannel::argumentsReceived, window,
                         [window] { window->show(); });
        root.attachManager(std::move(windowManager));
        root.attachManager(
            std::make_unique<qv::TrayManager>(root.context(), *window, qv::TrayManager::Hooks{quit}));
        // Ctrl+W closes like the system's close request; connectivity reports reach the root.
        qv::HotKeyManager::installWindowShortcut(&root.window(), [&root] { root.requestClose(); });
        root.attachManager(std::make_unique<qv::ConnectivityManager>(
            state, connectivity, [&wifi] { return wifi.getSsid(); },
            [&root](const QList<qv::ConnectivityKind>& kinds) { root.connectivityChanged(kinds); }));
        root.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        qv::InitErrorScreen screen(QString::fromUtf8(e.what()), QStringLiteral("while ") + step);
        screen.show();
        return QApplication::exec();
    }
}
