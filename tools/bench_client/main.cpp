// The client for scripts/bench_client_cpu.sh.
//   quorvel_bench_client --prepare MIXED_PORT [--hidden] [--disconnected] [--quit-on-close] [--helper]
//                                               writes a home (under $HOME, as the client finds it): one
//                                               profile that routes everything directly, the system proxy
//                                               as the way, and the connection started at launch; with
//                                               --hidden the window stays in the tray (silent launch), with
//                                               --disconnected nothing connects at launch, with
//                                               --quit-on-close closing the window quits instead of hiding
//                                               it, with --helper the helper service beside this program is
//                                               installed for the home and started (it keeps running, as a
//                                               service does, on its fixed loopback port); the theme's
//                                               colour schemes are in the home's cache, as after a first run
//   quorvel_bench_client [--helper]             runs the whole client over that home with its window shown;
//                                               with --helper the core is started through the helper
//   quorvel_bench_client --captcha RUNS         opens the captcha dialog RUNS times and prints the time from
//                                               the open request to the page's first paint
// The run is the client of main() but for what a bench machine cannot offer: nobody is signed in (the gate
// would show the sign-in page, not the dashboard), the desktop proxy settings are a file of the home, there
// is no helper service unless asked for and secrets stay in memory.

#include "captcha_paint.h"
#include "client.h"
#include "color/dynamic_color.h"
#include "core/core_controller.h"
#include "corelink/system_service_control.h"
#include "database/daos.h"
#include "database/database.h"
#include "models/config.h"
#include "providers/state/shell_state.h"
#include "storage/credential_store.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "widgets/theme.h"

#include "core_pipe/core_digest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

const QByteArray kProfileYaml = "proxies:\n"
                                "  - {name: local, type: socks5, server: 127.0.0.1, port: 1}\n"
                                "proxy-groups:\n"
                                "  - {name: Proxy, type: select, proxies: [DIRECT, local]}\n"
                                "rules:\n"
                                "  - MATCH,Proxy\n";

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString geoDir() {
    return QDir(qv::appPath().homeDirPath()).filePath(QStringLiteral("bench-geo"));
}

struct BenchHome {
    bool hidden = false;
    bool disconnected = false;
    bool quitOnClose = false;
    bool helper = false;
};

// Installs and starts the helper as the client's TUN switch would.
bool installHelper() {
    qv::BackgroundServiceControl control(qv::appPath().helperPath());
    std::optional<qv::ElevatedStart> outcome;
    auto installing = [&]() -> QCoro::Task<void> {
        auto install = control.install(qv::appPath().helperPath(), true);
        outcome = co_await std::move(install);
        QCoreApplication::quit();
    };
    auto task = installing();
    if (!outcome) QCoreApplication::exec();
    if (!outcome || outcome->resultCode <= 32) {
        std::fprintf(stderr, "quorvel_bench_client: the helper was not installed (%d)\n",
                     outcome ? outcome->resultCode : -1);
        return false;
    }
    return true;
}

int prepare(int mixedPort, const BenchHome& home) {
    for (const QString& name : qv::CoreController::geoFileNames())
        if (!writeFile(QDir(geoDir()).filePath(name), "geo")) return 1;
    qv::db::replaceDatabase(std::make_unique<qv::db::Database>(qv::appPath().databasePath()));
    qv::Profile profile = qv::Profile::normal(QStringLiteral("bench"));
    profile.autoUpdate = false;
    if (!writeFile(qv::appPath().getProfilePath(profile.id), kProfileYaml)) return 1;
    bool done = false, restored = false;
    const QList<qv::Profile> profiles{profile};
    auto restoring = [&]() -> QCoro::Task<void> {
        try {
            auto restore = qv::db::database().restore(profiles, {}, {}, {}, {});
            co_await std::move(restore);
            restored = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvel_bench_client: %s\n", e.what());
        }
        done = true;
        QCoreApplication::quit();
    };
    auto task = restoring();
    if (!done) QCoreApplication::exec();
    if (!restored) return 1;
    qv::Config config;
    config.currentProfileId = profile.id.value();
    config.appSettingProps.autoRun = !home.disconnected;
    config.appSettingProps.minimizeOnExit = !home.quitOnClose;
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = mixedPort;
    config.appSettingProps.silentLaunch = home.hidden;
    qv::Preferences prefs([] { return qv::appPath().sharedPreferencesPath(); });
    if (!prefs.saveConfig(config)) return 1;
    prefs.setVersion();
    // As a home that has run before: its theme's schemes are in the cache the first run left.
    qv::setSchemeCacheFile(qv::appPath().colorSchemeCachePath());
    for (const qv::Brightness brightness : {qv::Brightness::light, qv::Brightness::dark}) {
        qv::ColorSchemeRequest request;
        request.brightness = brightness;
        qv::generateColorScheme(qv::colorSchemeSeed(request, config.themeProps));
    }
    if (home.helper && !installHelper()) return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // One heap for all threads: the client's threads allocate little, and an arena of each thread's own keeps
    // its pages after the thread's work is done, also once the window is hidden and the heap trimmed.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // The desktop proxy the client sets and checks lives in a file of this home, never in the machine's
    // settings.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    qv::registerThemeFonts();
    const QStringList args = QCoreApplication::arguments();
    const auto usage = [] {
        std::fprintf(stderr, "usage: quorvel_bench_client [--prepare MIXED_PORT [--hidden] [--disconnected] "
                             "[--quit-on-close] [--helper]] | [--helper] | [--captcha RUNS]\n");
        return 2;
    };
    if (args.size() >= 3 && args[1] == QLatin1String("--prepare")) {
        BenchHome home;
        for (const QString& a : args.mid(3)) {
            if (a == QLatin1String("--hidden"))
                home.hidden = true;
            else if (a == QLatin1String("--disconnected"))
                home.disconnected = true;
            else if (a == QLatin1String("--quit-on-close"))
                home.quitOnClose = true;
            else if (a == QLatin1String("--helper"))
                home.helper = true;
            else
                return usage();
        }
        return prepare(args[2].toInt(), home);
    }
    if (args.size() == 3 && args[1] == QLatin1String("--captcha"))
        return captchaPaint(std::max(1, args[2].toInt()));
    const bool helper = args.size() == 2 && args[1] == QLatin1String("--helper");
    if (args.size() != 1 && !helper) return usage();
    qv::CoreController::setGeoAssetDir(geoDir());
    qv::MemoryCredentialStore credentials;
    // The helper starts only the core whose digest it was built with.
    qv::Client client({QString::fromLatin1(quorvelCoreDigest()), nullptr, nullptr, &credentials, nullptr,
                       nullptr, nullptr, helper, false});
    auto starting = client.start({});
    return QApplication::exec();
}
