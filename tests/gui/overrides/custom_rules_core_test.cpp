// The custom and script overrides in the whole client over the stand-in core: the profile's own groups and
// rules copied into its custom override (a logic rule and a group key the group record does not model
// included), a rule made in the editor sheet that sends a chosen domain through a chosen group, placed first
// in the generated configuration and followed by the core, and a script chosen on the override page that
// changes the generated configuration.

#include "application.h"
#include "client.h"
#include "core/core_service.h"
#include "corelink/instance_channel.h"
#include "database/database.h"
#include "database/storage_notifiers.h"
#include "main_window.h"
#include "models/config.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "run/state.h"
#include "storage/credential_store.h"
#include "storage/launch.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "support/loopback_http.h"
#include "support/test_support.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/rule_editor.h"
#include "views/overrides/rule_list_editor.h"
#include "views/overrides/script_content.h"
#include "views/overrides/standard_content.h"
#include "widgets/card.h"
#include "widgets/navigator.h"
#include "widgets/view_context.h"

#include "../startup/client_support.h"

#include <QLineEdit>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// Each part is used below: "tolerance" is the key a select group's record does not model, AND is
// the logic rule, and REJECT stands first in Gate so that the group rejects until another member
// is chosen. MATCH catches the remaining hosts.
const QByteArray kCustomRulesProfile =
    "proxies:\n"
    "  - {name: P1, type: socks5, server: 127.0.0.1, port: 1}\n"
    "proxy-groups:\n"
    "  - {name: Gate, type: select, proxies: [REJECT, DIRECT], tolerance: 50}\n"
    "rules:\n"
    "  - AND,((DOMAIN,and.test),(NETWORK,TCP)),REJECT\n"
    "  - MATCH,DIRECT\n";

// Reads the file anew on each call, so it shows the result of the latest applyProfile. A file that
// cannot be opened gives an empty string, which fails the checks on its content.
QString customRulesGenerated() {
    QFile f(appPath().configFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The lines of the generated configuration's rules, in order.
QStringList customRulesLines(const QString& config) {
    // Works on the text and not on a parsed tree: it skips to "rules:", takes the list items under
    // it and stops at the first line that is not one, so lists under later keys are not mixed in.
    QStringList out;
    bool inRules = false;
    for (const QString& line : config.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("rules:"))) {
            inRules = true;
            continue;
        }
        if (!inRules) continue;
        if (!line.startsWith(QLatin1String("  - "))) break;
        QString rule = line.mid(4).trimmed();
        // The writer may quote an item: the line '  - "MATCH,DIRECT"' loses its first four
        // characters, then both quotes, and gives MATCH,DIRECT. The size check keeps a lone quote
        // from being cut.
        if (rule.size() > 1 && rule.startsWith(QLatin1Char('"'))) rule = rule.mid(1, rule.size() - 2);
        out << rule;
    }
    return out;
}

} // namespace

// Follows one running client through two overrides in turn. Each half changes the override,
// applies the profile and reads the generated file; the first also sends requests through the core
// to see that it obeys the file.
TEST(CustomRulesCore, ARuleMadeOnScreenSendsItsDomainThroughItsGroupAndAChosenScriptChangesTheConfiguration) {
    ClientHome home;
    Profile profile = home.storeProfile(kCustomRulesProfile);
    Config config;
    config.currentProfileId = profile.id.value();
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    // Kept in a variable because the requests below are sent to this port.
    const int mixedPort = freePort();
    config.patchClashConfig.mixedPort = mixedPort;
    // Saved before the client is built, since the client gets no configuration through its
    // arguments and has to find it in the home.
    ASSERT_TRUE(home.saveConfig(config));
    // Answers every request alike, so whether "site" comes back depends only on the route the core
    // chose.
    qvtest::LoopbackHttp site([](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, "site"};
    });

    MemoryCredentialStore credentials;
    XdgAutoLaunch launch(home.configHome.path(), QStringLiteral("/usr/bin/quorvel"));
    RecordingSystemProxy systemProxy;
    {
        // The inner block ends the client before the credentials, launch and proxy objects above,
        // to which it holds pointers. The channel is declared ahead of the client for the same
        // reason.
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
        // The run time has a value once the connection is up. The requests further down need the
        // core running.
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));
        ViewContext& ctx = client.root()->context();
        OverridesPort* port = ctx.ports().overrides;
        ASSERT_TRUE(port);

        // The custom override starts as a copy of the profile's own groups and rules.
        qvtest::run(port->setOverwriteType(profile.id, OverwriteType::custom));
        ASSERT_TRUE(qvtest::run(port->fillCustomFromConfig(profile.id)));

        // A rule made on screen: localhost through the group Gate, chosen in the target picker.
        CustomRulesView rules(ctx, profile.id);
        rules.show();
        // The two rules copied from the profile, AND and MATCH, must be listed before a third is
        // added.
        ASSERT_TRUE(qvtest::waitUntil([&] { return rules.editor()->rules().size() == 2; }, 10000));
        rules.editor()->onEdit(std::nullopt);
        RuleEditorSheet* sheet = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (sheet = window.findChild<RuleEditorSheet*>()); }));
        QTest::keyClicks(sheet->editPage()->contentField(), QStringLiteral("localhost"));
        // The target picker can offer Gate only once the copied groups have been read, so this
        // wait comes before the picker is opened.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return !state.read(customOverwriteDateProvider(profile.id.value())).proxyGroups.isEmpty();
        }));
        sheet->editPage()->chooseTarget();
        RulePickerView* picker = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (picker = sheet->findChild<RulePickerView*>()); }));
        picker->choose(QStringLiteral("Gate"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return sheet->working().ruleTarget == QString("Gate"); }));
        sheet->editPage()->save();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !window.findChild<RuleEditorSheet*>(); }));
        // Two copied rules and the new one. The list is awaited apart from the sheet, which closes
        // without waiting for the write.
        ASSERT_TRUE(qvtest::waitUntil([&] { return rules.editor()->rules().size() == 3; }));

        // Generates the configuration again and hands it to the core. It must finish before the
        // file is read.
        qvtest::run(client.global()->ports().applyProfile(true, true));
        const QString generated = customRulesGenerated();
        const QStringList lines = customRulesLines(generated);
        // An ASSERT, because lines[2] is read below.
        ASSERT_GE(lines.size(), 3) << generated.toStdString();
        // The new rule was added last but stands first. The order decides, as the core takes the
        // first rule that matches: behind MATCH,DIRECT it would never be reached.
        EXPECT_EQ(lines.mid(0, 2),
                  (QStringList{"DOMAIN,localhost,Gate", "AND,((DOMAIN,and.test),(NETWORK,TCP)),REJECT"}))
            << generated.toStdString();
        EXPECT_TRUE(lines[2].startsWith("MATCH,DIRECT")) << generated.toStdString();
        EXPECT_TRUE(generated.contains(QStringLiteral("tolerance: 50"))) << generated.toStdString();

        // The core follows it: Gate's first member rejects localhost while other hosts go directly, until
        // DIRECT is chosen in Gate.
        const QString direct = site.url() + QStringLiteral("/");
        QString gated = direct;
        gated.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        EXPECT_EQ(fetchThrough(mixedPort, QUrl(direct)), "site");
        EXPECT_TRUE(fetchThrough(mixedPort, QUrl(gated)).startsWith("error")) << "Gate chose REJECT";
        EXPECT_EQ(chooseOnTheProxiesPage(state, window, QStringLiteral("Gate"), QStringLiteral("DIRECT")),
                  "");
        // The same request as the rejected one. Only the choice in Gate has changed, with no new
        // configuration applied in between.
        EXPECT_EQ(fetchThrough(mixedPort, QUrl(gated)), "site");

        // A script chosen on the override page changes the generated configuration.
        const Script script = Script::create(QStringLiteral("mark"));
        // unshift puts the script's rule in front of the others, so the first generated line alone
        // tells whether the script ran.
        qvtest::run(port->saveScript(
            script,
            QStringLiteral("const main = (config) => {\n"
                           "  config.rules.unshift('DOMAIN,script.test,REJECT');\n  return config;\n}")));
        Navigator navigator(ctx, new QWidget);
        navigator.resize(800, 600);
        navigator.show();
        QPointer<OverwriteView> page = new OverwriteView(ctx, profile.id);
        runForView<std::optional<QVariant>>(navigator.push(page), &navigator, [](std::optional<QVariant>) {});
        ASSERT_TRUE(qvtest::waitUntil([&] { return page && page->isVisible(); }));
        page->chooseMode(OverwriteType::script);
        ScriptContent* content = nullptr;
        // Changing the mode replaces the page's content, so it is fetched again on each pass. The
        // cast gives null while the content is of another kind, and the one card belongs to the
        // script just saved.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            content = qobject_cast<ScriptContent*>(page->content());
            return content && content->scriptCards().size() == 1;
        }));
        QTest::mouseClick(content->scriptCards()[0], Qt::LeftButton);
        // The choice must have taken hold before the profile is applied, or the configuration
        // would be generated without the script.
        ASSERT_TRUE(qvtest::waitUntil([&] { return content->markedScript() == script.id; }));
        qvtest::run(client.global()->ports().applyProfile(true, true));
        // value(0) gives an empty string for an empty list, so a configuration without rules fails
        // the comparison instead of stopping the program.
        EXPECT_EQ(customRulesLines(customRulesGenerated()).value(0), "DOMAIN,script.test,REJECT")
            << customRulesGenerated().toStdString();
        // Lets the requests to the core finish before the block ends and takes the client down.
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}
