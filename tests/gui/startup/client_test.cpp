// The whole client in one process, offscreen, over the built stand-in core and
// real files: it starts the core, the dashboard's connect button connects so
// that the core's mixed port carries traffic, and the proxies page shows the
// profile's group, where a tap on a member reaches the core.

#include "application.h"
#include "client.h"
#include "client_support.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "corelink/instance_channel.h"
#include "corelink/protocol.h"
#include "corelink/system.h"
#include "database/daos.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "manager/system_proxy_control.h"
#include "models/config.h"
#include "packages/system_command.h"
#include "providers/setup/setup_services.h"
#include "providers/shell/log_export.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "run/state.h"
#include "storage/credential_store.h"
#include "storage/launch.h"
#include "storage/lock.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "support/test_support.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/view_context.h"
#include "zentorra/client/zentorra_hosts.h"
#include "zentorra/session/zentorra_auth.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

using namespace qv;
using namespace clienttest;

namespace {

// Private XDG data and configuration directories for this process (xdg-mime writes there) and for the
// programs it starts, without a desktop environment; the previous values come back at the end.
class PrivateXdgEnv {
public:
    PrivateXdgEnv() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        QDir(dir_.path()).mkpath(QStringLiteral("data/applications"));
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            qunsetenv(name);
    }
    ~PrivateXdgEnv() {
        for (const auto& s : saved_) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    QString dataHome() const { return dir_.file(QStringLiteral("data")); }
    QString configHome() const { return dir_.file(QStringLiteral("config")); }
    // What a program started from the desktop gets: this environment without the test runner's shards.
    QProcessEnvironment childEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        // xdg-open asks the scheme's handler only on a desktop with a display; the client itself draws
        // offscreen here.
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        return env;
    }
    static QString handlerOf(const QString& scheme) {
        QProcess p;
        p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/") + scheme});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    qvtest::TempHome dir_;
    QList<Saved> saved_;
};

const QByteArray kProfileYaml = "proxies:\n"
                                "  - {name: hk, type: ss, server: 127.0.0.1, port: 1}\n"
                                "  - {name: jp, type: socks5, server: 127.0.0.1, port: 2}\n"
                                "proxy-groups:\n"
                                "  - {name: Proxy, type: select, proxies: [DIRECT, hk, jp]}\n"
                                "rules:\n"
                                "  - MATCH,Proxy\n";

} // namespace

TEST(Client, StartsTheCoreConnectsFromTheDashboardAndAChoiceOnTheProxiesPageReachesTheCore) {
    ClientHome home;
    QDir().mkpath(home.file("downloads"));

    // A stored profile, the system proxy as the way (TUN would ask for the helper
    // service).
    const Profile profile = home.storeProfile(kProfileYaml);
    const int mixedPort = freePort();
    Config config;
    config.currentProfileId = profile.id.value();
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = mixedPort;
    ASSERT_TRUE(home.saveConfig(config));

    QHttpServer target;
    target.route("/", [] { return QStringLiteral("through the core"); });
    // The same server stands in for the service's sign-in code exchange.
    QString exchangedCode;
    target.route("/api/v1/passport/auth/token2Login", [&exchangedCode](const QHttpServerRequest& request) {
        exchangedCode = QUrlQuery(request.url()).queryItemValue(QStringLiteral("verify"));
        return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                   QByteArrayLiteral(R"({"data":{"auth_data":"web-token"}})"));
    });
    const quint16 targetPort = target.listen(QHostAddress::LocalHost);
    ASSERT_NE(targetPort, 0);
    qputenv(kZentorraOriginsEnv, QStringLiteral("http://127.0.0.1:%1").arg(targetPort).toUtf8());
    reloadZentorraBuiltInOrigins();
    struct OriginsBack {
        ~OriginsBack() {
            qunsetenv(kZentorraOriginsEnv);
            reloadZentorraBuiltInOrigins();
        }
    } originsBack;

    MemoryCredentialStore credentials;
    XdgAutoLaunch launch(home.configHome.path(), QStringLiteral("/usr/bin/quorvel"));
    RecordingSystemProxy systemProxy;
    // The URL scheme in a private XDG setup, starting the built client: a later start of it finds this one's
    // home through the data directory (a link to the home) and hands its link over the channel.
    PrivateXdgEnv xdg;
    ASSERT_TRUE(QFile::link(home.path(), xdg.dataHome() + QStringLiteral("/Quorvel")));
    const QString executable = QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel");
    XdgProtocol protocol(std::make_shared<ProcessCommandRunner>(), xdg.dataHome(), xdg.configHome(),
                         executable);
    SingleInstanceLock lock; // the running client's, which sends the later start to the channel
    ASSERT_EQ(lock.acquire(appPath().lockFilePath()).outcome, SingleInstanceLock::Outcome::acquired);
    {
        InstanceChannel channel(InstanceChannel::socketPath(home.path()));
        ASSERT_TRUE(channel.listen());
        Client client({QStringLiteral("ab").repeated(32), nullptr, nullptr, &credentials, &launch,
                       &systemProxy, &channel, false, false, nullptr, &protocol});
        qvtest::run(client.start({}));
        StateContainer& state = client.global()->container();
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(initProvider); }, 20000))
            << "the start-up ended";
        EXPECT_TRUE(CoreController::instance().isCompleted());
        MainWindow& window = client.root()->window();
        EXPECT_TRUE(window.isVisible());

        QWidget* connect = window.findChild<QWidget*>(QStringLiteral("connectButton"));
        ASSERT_NE(connect, nullptr);
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000))
            << "the connection started";
        EXPECT_TRUE(qvtest::waitUntil([&] { return systemProxy.started == mixedPort; }, 5000));
        const QUrl page(QStringLiteral("http://127.0.0.1:%1/").arg(targetPort));
        EXPECT_TRUE(
            qvtest::waitUntil([&] { return fetchThrough(mixedPort, page) == "through the core"; }, 10000));

        EXPECT_EQ(chooseOnTheProxiesPage(state, window, QStringLiteral("Proxy"), QStringLiteral("jp")), "");
        EXPECT_EQ(state.read(currentProfileProvider)->selectedMap.value("Proxy"), "jp");
        // A link opened on the desktop starts the client again, which hands it to this one: it asks to add
        // its profile; declining adds nothing.
        ASSERT_TRUE(qvtest::waitUntil(
            [&] { return xdg.handlerOf(QStringLiteral("orbex")) == XdgProtocol::kEntryName; }, 10000))
            << "the scheme is registered at start";
        QProcess opener;
        opener.setProcessEnvironment(xdg.childEnvironment());
        opener.start(QStringLiteral("xdg-open"),
                     {QStringLiteral("orbex://install-config?url=http%3A%2F%2F127.0.0.1%3A1%2Fshared.yaml")});
        // The second start hands the link to this client over the instance channel: the event loop turns
        // while it runs.
        ASSERT_TRUE(qvtest::waitUntil([&] { return opener.state() == QProcess::NotRunning; }, 30000));
        OverlayHost* overlay = window.overlay();
        ASSERT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 1; }, 20000))
            << "the question is shown: " << opener.readAllStandardError().toStdString();
        QStringList texts;
        for (const QLabel* label : overlay->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(client.root()->context().l10n().addProfile()))
            << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("127.0.0.1:1/shared.yaml")).size() == 1)
            << "the dialog names the URL";
        const auto actions = overlay->findChildren<QWidget*>(QStringLiteral("dialogAction"));
        ASSERT_EQ(actions.size(), 2);
        QTest::mouseClick(actions.first(), Qt::LeftButton, {}, actions.first()->rect().center());
        EXPECT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 0; }, 3000));
        EXPECT_EQ(state.read(profilesProvider).size(), 1);

        // A sign-in link from the website takes the same road to its handler, which exchanges the code with
        // the service and asks before signing in; declining leaves the client signed out.
        const QString code = QStringLiteral("web-code-0123456789abcdef");
        QProcess signIn;
        signIn.setProcessEnvironment(xdg.childEnvironment());
        signIn.start(QStringLiteral("xdg-open"), {QStringLiteral("orbex://login?verify=") + code});
        ASSERT_TRUE(qvtest::waitUntil([&] { return signIn.state() == QProcess::NotRunning; }, 30000));
        ASSERT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 1; }, 20000))
            << "the sign-in question is shown: " << signIn.readAllStandardError().toStdString();
        EXPECT_EQ(exchangedCode, code);
        texts.clear();
        for (const QLabel* label : overlay->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(client.root()->context().l10n().ztWebLoginTitle()))
            << texts.join(" | ").toStdString();
        const auto signInActions = overlay->findChildren<QWidget*>(QStringLiteral("dialogAction"));
        ASSERT_EQ(signInActions.size(), 2);
        QTest::mouseClick(signInActions.first(), Qt::LeftButton, {}, signInActions.first()->rect().center());
        EXPECT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 0; }, 3000));
        EXPECT_FALSE(state.read(zentorraAuthProvider).isLoggedIn());

        // The log export asks where to save, starting in the downloads directory, and writes there.
        auto exporting = exportLogs(state);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] {
            dialog = window.findChild<QFileDialog*>(QStringLiteral("pickerDialog"));
            return dialog && dialog->isVisible();
        })) << "the save dialog opens";
        EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(home.file("downloads")).absolutePath());
        const QString exported = home.file("chosen/client.log");
        QDir().mkpath(home.file("chosen"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(exported);                 // typed as a whole path, as a user may
        static_cast<QDialog*>(dialog)->accept(); // what the dialog's own button does
        EXPECT_EQ(qvtest::run(std::move(exporting)).value_or(QString()).toStdString(),
                  exported.toStdString());
        QFile written(exported);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray log = written.readAll();
        EXPECT_TRUE(log.contains("onAppLink: orbex://install-config")) << "the link reached the client";
        // The snapshot names the operating system's version text, not a bare kernel major number.
        EXPECT_TRUE(log.contains(("\n系统 OS: linux " + osVersionText() + "\n").toUtf8()))
            << log.left(400).toStdString();
        EXPECT_FALSE(QFile::exists(home.file("downloads/") + logFileName()));

        // In the tray the connection's tick does the lighter work and rendering (with the views' polls)
        // pauses; back in view all of it runs again.
        const std::shared_ptr<SetupServices> setup = state.read(setupServicesProvider);
        ASSERT_TRUE(setup && setup->inBackground);
        EXPECT_FALSE(setup->inBackground());
        ShellControl* shell = client.global()->actionServices().shell;
        ASSERT_NE(shell, nullptr);
        shell->hideWindow();
        EXPECT_FALSE(window.isVisible());
        // Rendering pauses 5 s after the window went out of sight.
        EXPECT_TRUE(qvtest::waitUntil([&] { return !client.root()->context().render().active(); }, 8000));
        EXPECT_TRUE(setup->inBackground());
        shell->showWindow();
        EXPECT_TRUE(client.root()->context().render().active());
        EXPECT_FALSE(setup->inBackground());

        // The title bar's close goes by the setting (minimise on exit, on by default): the window goes out of
        // sight and the client runs on.
        QWidget* close = window.findChild<QWidget*>(QStringLiteral("headerClose"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        EXPECT_TRUE(qvtest::waitUntil([&] { return !window.isVisible() || window.isMinimized(); }, 3000));
        shell->showWindow();
        EXPECT_TRUE(window.isVisible());

        // The automatic delay test of the shown group finishes before the client goes.
        qvtest::waitUntil([] { return false; }, 2 * ProxiesTabView::kAutoTestDelayMs);
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}
