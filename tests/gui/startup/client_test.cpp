// The whole client in one process, offscreen, over the built stand-in core and
// real files: it starts the core, the dashboard's connect button connects so
// that the core's mixed port carries traffic, and the proxies page shows the
// profile's group, where a tap on a member reaches the core.

#include "application.h"
#include "client.h"
#include "client_support.h"
#include "common/credential_store.h"
#include "common/instance_channel.h"
#include "common/launch.h"
#include "common/path.h"
#include "common/preferences.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "database/daos.h"
#include "database/database.h"
#include "manager/system_proxy_control.h"
#include "models/config.h"
#include "providers/app_state.h"
#include "providers/config_state.h"
#include "providers/connection_state.h"
#include "providers/database.h"
#include "providers/setup_action.h"
#include "state.h"
#include "support/test_support.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/view_context.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

const QByteArray kProfileYaml = "proxies:\n"
                                "  - {name: hk, type: ss, server: 127.0.0.1, port: 1}\n"
                                "  - {name: jp, type: socks5, server: 127.0.0.1, port: 2}\n"
                                "proxy-groups:\n"
                                "  - {name: Proxy, type: select, proxies: [DIRECT, hk, jp]}\n"
                                "rules:\n"
                                "  - MATCH,Proxy\n";

} // namespace

TEST(Client, StartsTheCoreConnectsFromTheDashboardAndAChoiceOnTheProxiesPageReachesTheCore) {
    qvtest::TempHome home, assets, configHome;
    appPath().setDirs({home.path(), home.file("downloads")});
    for (const QString& name : CoreController::geoFileNames())
        writeFile(QDir(assets.path()).filePath(name), "geo");
    CoreController::setGeoAssetDir(assets.path());
    db::replaceDatabase(std::make_unique<db::Database>(home.file("database.sqlite")));

    // A stored profile, the system proxy as the way (TUN would ask for the helper
    // service).
    Profile profile = Profile::normal(QStringLiteral("local"));
    profile.autoUpdate = false;
    writeFile(appPath().getProfilePath(profile.id), kProfileYaml);
    qvtest::run(db::database().restore({profile}, {}, {}, {}, {}));
    const int mixedPort = freePort();
    Config config;
    config.currentProfileId = profile.id.value();
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = mixedPort;
    {
        Preferences prefs([&] { return home.file("shared_preferences.json"); });
        ASSERT_TRUE(prefs.saveConfig(config));
        prefs.setVersion();
    }

    QHttpServer target;
    target.route("/", [] { return QStringLiteral("through the core"); });
    const quint16 targetPort = target.listen(QHostAddress::LocalHost);
    ASSERT_NE(targetPort, 0);

    MemoryCredentialStore credentials;
    XdgAutoLaunch launch(configHome.path(), QStringLiteral("/usr/bin/quorvel"));
    RecordingSystemProxy systemProxy;
    {
        InstanceChannel channel(home.file("channel"));
        Client client({QStringLiteral("ab").repeated(32), nullptr, nullptr, &credentials, &launch,
                       &systemProxy, &channel, false, false});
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

        state.notifier(currentPageLabelProvider).setValue(PageLabel::proxies);
        ProxiesTabView* proxies = nullptr;
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                proxies = window.findChild<ProxiesTabView*>(QStringLiteral("proxiesTabView"));
                return proxies && proxies->isVisible() && proxies->grid() &&
                       proxies->grid()->cardRect(QStringLiteral("Proxy"), QStringLiteral("jp"));
            },
            10000))
            << "the proxies page shows the profile's group";
        const QRectF card = *proxies->grid()->cardRect(QStringLiteral("Proxy"), QStringLiteral("jp"));
        QTest::mouseClick(proxies->grid()->viewport(), Qt::LeftButton, {}, card.center().toPoint());
        EXPECT_TRUE(qvtest::waitUntil(
            [&] {
                const QList<Group> groups =
                    qvtest::run(CoreController::instance().getProxiesRaw()).toGroups();
                for (const Group& g : groups)
                    if (g.name == QStringLiteral("Proxy")) return g.now == std::optional<QString>("jp");
                return false;
            },
            5000))
            << "the choice reached the core";
        EXPECT_EQ(state.read(currentProfileProvider)->selectedMap.value("Proxy"), "jp");
        // A link that a later start hands over asks to add its profile; declining adds nothing.
        emit channel.argumentsReceived(
            {QStringLiteral("orbex://install-config?url=http%3A%2F%2F127.0.0.1%3A1%2Fshared.yaml")});
        OverlayHost* overlay = window.overlay();
        ASSERT_TRUE(qvtest::waitUntil([&] { return overlay->depth() == 1; }, 3000))
            << "the question is shown";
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

        // The automatic delay test of the shown group finishes before the client goes.
        qvtest::waitUntil([] { return false; }, 2 * ProxiesTabView::kAutoTestDelayMs);
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
    // The timers the client stopped go with the next turn of the event loop.
    qvtest::waitUntil([] { return false; }, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    db::replaceDatabase(nullptr);
    appPath().setDirs({});
}
