#include "application.h"
#include "common/credential_store_keychain.h"
#include "common/file.h"
#include "common/path.h"
#include "common/preferences.h"
#include "common/print.h"
#include "manager/connectivity_manager.h"
#include "manager/hot_key_manager.h"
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
        // The manager stack where its managers exist (window, tray, lifecycle and core supervision attach
        // here as they come): Ctrl+W closes like the system's close request; connectivity reports reach the
        // root.
        qv::HotKeyManager::installWindowShortcut(&root.window(), [&root] { root.requestClose(); });
        root.attachManager(std::make_unique<qv::ConnectivityManager>(
            state, connectivity, [&wifi] { return wifi.getSsid(); },
            [&root](const QList<qv::ConnectivityKind>& kinds) { root.connectivityChanged(kinds); }));
        // Until the window manager handles closing (hide to tray, back blocking), a close saves what is
        // waiting and quits.
        root.setCloseHandler([&] {
            qv::runForView(
                saver.flush(), &app, [] { QCoreApplication::quit(); },
                [](const QString& why) {
                    qv::commonPrint().log(QStringLiteral("saving the settings failed: ") + why,
                                          qv::LogLevel::warning);
                    QCoreApplication::quit();
                });
        });
        root.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        qv::InitErrorScreen screen(QString::fromUtf8(e.what()), QStringLiteral("while ") + step);
        screen.show();
        return QApplication::exec();
    }
}
