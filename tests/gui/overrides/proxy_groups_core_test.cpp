// A custom proxy group made on screen in the whole client over the stand-in core: the group with its two
// members reaches the generated configuration, the core reports it among its groups, and choosing one of
// its members reaches the core.

#include "application.h"
#include "client.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "corelink/instance_channel.h"
#include "database/database.h"
#include "main_window.h"
#include "models/config.h"
#include "providers/ports/overrides_port.h"
#include "providers/proxies/proxies_control.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/connection_state.h"
#include "providers/state/proxies_state.h"
#include "run/state.h"
#include "storage/credential_store.h"
#include "storage/launch.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "support/test_support.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/group_members_view.h"
#include "views/overrides/proxy_group_editor.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "widgets/view_context.h"

#include "../startup/client_support.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

using namespace qv;
using namespace clienttest;

namespace {

// The profile's own text: two proxies and a group Own, which the custom groups have to displace.
// Its only rule targets Own as well, so the test stores a MATCH rule of its own that targets the
// new group.
const QByteArray kGroupsProfile = "proxies:\n"
                                  "  - {name: P1, type: socks5, server: 127.0.0.1, port: 1}\n"
                                  "  - {name: P2, type: socks5, server: 127.0.0.1, port: 2}\n"
                                  "proxy-groups:\n"
                                  "  - {name: Own, type: select, proxies: [P1]}\n"
                                  "rules:\n"
                                  "  - MATCH,Own\n";

// A file that cannot be opened gives an empty string. A check that something is absent would pass
// on that, so it needs a check beside it that something is present.
QString generatedConfig() {
    QFile f(appPath().configFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The result points into the given state's list and holds only as long as that list does; it is
// null when no group has the name.
const Group* groupNamed(const GroupsState& groups, const QString& name) {
    for (const Group& g : groups.value)
        if (g.name == name) return &g;
    return nullptr;
}

} // namespace

TEST(ProxyGroupsCore, AGroupMadeOnScreenReachesTheConfigurationAndTheCoreTakesItsMemberChoice) {
    ClientHome home;
    Profile profile = Profile::normal(QStringLiteral("local"));
    profile.autoUpdate = false;
    // With this type the configuration is generated from the groups and rules stored for the
    // profile. Without it Own would stay and Mine would not appear.
    profile.overwriteType = OverwriteType::custom;
    writeFile(appPath().getProfilePath(profile.id), kGroupsProfile);
    // The row and the profile's file are both in place before the client starts, so the current
    // profile id saved below names a profile that exists.
    qvtest::run(db::database().restore({profile}, {}, {}, {}, {}));
    // The system proxy as the way: TUN would install and start the helper service, which outlives the test.
    Config config;
    config.currentProfileId = profile.id.value();
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = freePort();
    ASSERT_TRUE(home.saveConfig(config));

    // The client gets plain pointers to these three. They are declared outside the inner block so
    // that they outlive it; the channel, declared just before the client, is destroyed just after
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
        // The click only asks for the start. A run time appears once the client counts as running,
        // and the groups can be asked of the core only after that.
        ASSERT_TRUE(qvtest::waitUntil([&] { return state.read(runTimeProvider).has_value(); }, 15000));

        ViewContext& ctx = client.root()->context();
        // The rule is stored before the group it targets exists. Both are there by the time the
        // profile is applied.
        Rule match;
        match.id = snowflake().next<RuleIdTag>();
        match.ruleAction = RuleAction::MATCH;
        match.ruleTarget = QStringLiteral("Mine");
        qvtest::run(ctx.ports().overrides->putRule(RuleListRef::custom(profile.id), match));

        // The group made on screen: a name and two members from the add page.
        CustomProxyGroupsView view(ctx, profile.id);
        view.show();
        view.add();
        AddOrEditProxyGroupNestedSheet* sheet = nullptr;
        // The sheet is looked for under the main window, not under the view, because it opens in
        // the window's own layers. The condition assigns and tests at once, so the pointer is set
        // when the wait succeeds.
        ASSERT_TRUE(
            qvtest::waitUntil([&] { return (sheet = window.findChild<AddOrEditProxyGroupNestedSheet*>()); }));
        QTest::keyClicks(sheet->editPage()->field(QStringLiteral("name")), QStringLiteral("Mine"));
        sheet->editPage()->openMembers();
        EditProxiesView* members = nullptr;
        ASSERT_TRUE(qvtest::waitUntil([&] { return (members = sheet->findChild<EditProxiesView*>()); }));
        members->openAdd();
        GroupListAddView* add = nullptr;
        // A section can be null while it has nothing to offer, hence the test before its rows are
        // counted. Two rows mean that P1 and P2 have both arrived from the profile.
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                add = sheet->findChild<GroupListAddView*>();
                return add && add->section(QStringLiteral("proxies")) &&
                       add->section(QStringLiteral("proxies"))->entryModel()->rowCount() == 2;
            },
            10000));
        add->add(QStringLiteral("proxies"), QStringLiteral("P1"));
        add->add(QStringLiteral("proxies"), QStringLiteral("P2"));
        // Added members reach the working copy only after a quiet time. A save before that could
        // store the group without them.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return sheet->working().proxies == QList<QString>{QStringLiteral("P1"), QStringLiteral("P2")};
        }));
        sheet->editPage()->save();
        ASSERT_TRUE(qvtest::waitUntil([&] { return !window.findChild<AddOrEditProxyGroupNestedSheet*>(); }));
        // The sheet closing and the view's list following the database are separate events, so
        // each has its own wait.
        ASSERT_TRUE(qvtest::waitUntil([&] { return view.groups().size() == 1; }));

        // The call is waited for, so the file read next is the one written with the new group.
        qvtest::run(client.global()->ports().applyProfile(true, true));
        const QString generated = generatedConfig();
        // The name may stand with or without quotes, and the line must end right after it, so a
        // longer name such as Mine2 would not match.
        EXPECT_TRUE(generated.contains(QRegularExpression(QStringLiteral("name: \"?Mine\"?\n"))))
            << generated.toStdString();
        EXPECT_FALSE(generated.contains(QRegularExpression(QStringLiteral("name: \"?Own\"?\n"))))
            << "the custom groups replace the profile's own";

        // The proxies page's groups: the core reports the group with its two members, and takes a choice.
        const Group* mine = nullptr;
        // The core reports its groups some time after the profile is applied, so the wait is for
        // the group with both members, not merely for its name.
        ASSERT_TRUE(qvtest::waitUntil(
            [&] {
                mine = groupNamed(state.read(currentGroupsStateProvider), QStringLiteral("Mine"));
                return mine && mine->all.size() == 2;
            },
            10000));
        // The members keep the order in which they were added on the page.
        EXPECT_EQ(mine->all[0].name, "P1");
        EXPECT_EQ(mine->all[1].name, "P2");
        EXPECT_EQ(chooseOnTheProxiesPage(state, window, QStringLiteral("Mine"), QStringLiteral("P2")), "");
        // The page's own delay tests of the two members, started a moment after it showed, end before the
        // client does.
        qvtest::waitUntil([] { return false; }, 3000);
        // The wait above can never succeed and only lets events run for three seconds. Without it
        // a count of 0 could be read before the delay tests had sent their first request.
        EXPECT_TRUE(
            qvtest::waitUntil([] { return CoreService::instance().pendingRequestCount() == 0; }, 15000));
    }
}
