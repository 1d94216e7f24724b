// The basic settings page in the whole client over the stand-in core: the mixed port changed in the port
// dialog moves the core's listener with the update of its settings (the new port carries traffic, the old
// one is closed, the desktop's proxy follows), and a setting outside the update parameters reaches the core
// only with the next apply.

#include "application.h"
#include "client.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "corelink/instance_channel.h"
#include "database/database.h"
#include "main_window.h"
#include "models/config.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_state.h"
#include "run/state.h"
#include "storage/credential_store.h"
#include "storage/launch.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "support/test_support.h"
#include "views/config/config_view.h"
#include "views/config/port_dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/overlay_host.h"
#include "widgets/view_context.h"

#include "../startup/client_support.h"

#include <QHttpServer>
#include <QTest>
#include <QTextEdit>

using namespace qv;
using namespace clienttest;

namespace {

// The single rule matches every request and sends it out directly, so the local page can be
// reached through the core's port without any proxy server.
const QByteArray kConfigProfile = "proxies: []\n"
                                  "rules:\n"
                                  "  - MATCH,DIRECT\n";

// A file that cannot be opened reads as an empty text, the same as an empty file.
QString configFileText() {
    QFile f(appPath().configFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// The configuration file is the witness here: a change sent as an update leaves its text alone,
// while an apply writes it anew. The test takes the text once after the start and compares it
// after each change.
TEST(ConfigCore, TheMixedPortMovesTheRunningCoresListenerAndOtherSettingsWaitForTheNextApply) {
    ClientHome home;
    const Profile profile = home.storeProfile(kConfigProfile);
    const int oldPort = freePort();
    // Drawn again until it differs from the old port and lies from 1024 to 49151, so 52000 would
    // be rejected. With equal ports the checks that one answers and the other is closed would
    // contradict each other.
    int newPort = freePort();
    while (newPort == oldPort || newPort < 1024 || newPort > 49151)
        newPort = freePort();
    Config config;
    config.currentProfileId = profile.id.value();
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = oldPort;
    // Saved before the client exists, so that its start already finds the profile, the old port
    // and the system proxy setting.
    ASSERT_TRUE(home.saveConfig(config));
    QHttpServer target;
    target.route("/", [] { return QStringLiteral("through the core"); });
    // No port is named, so the system picks a free one; 0 means that listening failed.
    const quint16 targetPort = target.listen(QHostAddress::LocalHost);
    ASSERT_NE(targetPort, 0);
    const QUrl page(QStringLiteral("http://127.0.0.1:%1/").arg(targetPort));

    // The client gets pointers to these three, so they are declared outside its block and outlive
    // it.
    MemoryCredentialStore credentials;
    XdgAutoLaunch launch(home.configHome.path(), QStringLiteral("/usr/bin/quorvel"));
    RecordingSystemProxy systemProxy;
    {
        InstanceChannel channel(home.file("channel"));
        Client client({QStringLiteral("ab").repeated(32), nullptr, nullptr, &credentials, &launch,
                       &systemProxy, &channel, false, false});
        qvtest::run(client.start({}));
        StateContainer& state = client.global()->container();
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(initProvider); }, 20000));
        MainWindow& window = client.root()->window();
        QWidget* connect = window.findChild<QWidget*>(QStringLiteral("connectButton"));
        ASSERT_NE(connect, nullptr);
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
        // A run time in the state does not show that the listener answers, so a page is fetched
        // through the old port as well.
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return fetchThrough(oldPort, page) == "through the core"; }, 10000));
        // The start's own apply after its quiet time has run (asked for once the start's tick runs).
        ASSERT_TRUE(qvtest::waitUntil([&] { return startSettled(client.global()->setupActions()); }, 15000));
        // Taken only after the start's own apply has run. An earlier copy could be overtaken by
        // that apply, and the later comparisons would then blame the port change.
        const QString applied = configFileText();
        // Makes sure the copy is a real configuration and not the empty text of an unreadable
        // file, and fixes 30 as the value before the change to 45.
        ASSERT_TRUE(applied.contains("keep-alive-interval: 30")) << applied.toStdString();

        ViewContext& ctx = client.root()->context();
        ConfigView view(ctx);
        view.show();
        view.row(QStringLiteral("port"))->tap();
        OverlayHost* overlay = window.overlay();
        PortDialog* dialog = nullptr;
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return (dialog = overlay->findChild<PortDialog*>()) != nullptr; }));
        dialog->field(PortDialog::mixed)->setText(QString::number(newPort));
        dialog->submit();
        EXPECT_EQ(state.read(patchClashConfigProvider).mixedPort, newPort);
        EXPECT_TRUE(
            qvtest::waitUntil([&] { return fetchThrough(newPort, page) == "through the core"; }, 10000))
            << "the new port carries traffic";
        // Asked once, without waiting, and only after the new port has answered: by then the old
        // listener must be gone.
        EXPECT_TRUE(fetchThrough(oldPort, page).startsWith("error")) << "the old port is closed";
        EXPECT_TRUE(qvtest::waitUntil([&] { return systemProxy.started == newPort; }, 5000));
        EXPECT_EQ(configFileText().toStdString(), applied.toStdString())
            << "an update, not a new configuration";

        // Outside the update parameters: nothing reaches the core until the profile is applied again.
        view.row(QStringLiteral("keepAlive"))->tap();
        InputDialog* input = nullptr;
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return (input = overlay->findChild<InputDialog*>()) != nullptr; }));
        input->field()->setText(QStringLiteral("45"));
        QTest::keyClick(input->field()->editor(), Qt::Key_Return);
        // The setting must be stored first; otherwise the unchanged file below would prove
        // nothing.
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return state.read(patchClashConfigProvider).keepAliveInterval == 45; }));
        // The wait is expected to run out, so a passing test spends the full 1200 ms here. That
        // time is what lets a late write show itself.
        EXPECT_FALSE(qvtest::waitUntil([&] { return configFileText() != applied; }, 1200))
            << configFileText().toStdString();
        // The apply writes both changes: the new interval, and the port that had so far reached
        // the core only as an update.
        qvtest::run(client.global()->ports().applyProfile(true, true));
        EXPECT_TRUE(configFileText().contains("keep-alive-interval: 45"));
        EXPECT_TRUE(configFileText().contains(QStringLiteral("mixed-port: %1").arg(newPort)));
        EXPECT_EQ(fetchThrough(newPort, page), "through the core");
        // The core service is one shared instance, so its open requests are waited for before the
        // client goes away at the end of the block.
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}
