#include "app_element_host.h"
#include "base/snowflake.h"
#include "database/daos_rules.h"
#include "database/database.h"
#include "providers/action_fakes.h"
#include "providers/ports/overrides_port.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/setup/setup_services.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/config_state.h"
#include "support/answering_host.h"
#include "support/view_harness.h"
#include "views/quick_settings/zentorra_quick_settings.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/motion.h"
#include "widgets/overlay_host.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <QTextEdit>

using namespace qv;

namespace {

// The global rules over the real database; the setup action's re-apply is only counted.
struct CountingRules final : ClientOverridesPort {
    using ClientOverridesPort::ClientOverridesPort;
    int reapplies = 0;
    void reapplyRulesSoon() override { ++reapplies; }
    void autoApplyProfile() override {}
};

// The connection settings over the real settings state, the setup action's transport rule and the real
// global rule list, in a 1040 x 760 window.
struct QuickFrame {
    qvtest::ActionHome h;
    qvtest::AnsweringHost host;
    qvtest::ViewHarness view{
        {.state = h.container.get(), .services = h.global.get(), .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    std::shared_ptr<SetupServices> setup = std::make_shared<SetupServices>();
    SetupActions actions{*h.container, *h.services, *setup};
    ClientConnectionPort modes{actions};
    CountingRules rules{*h.container, nullptr};
    QWidget window;
    OverlayHost* overlay = nullptr;
    ZentorraQuickSettingsBody* body = nullptr;

    QuickFrame() {
        h.global->setShowHost(&host);
        h.container->notifier(setupServicesProvider).setValue(setup);
        ctx.setPorts([this] {
            ViewPorts ports;
            ports.modes = &modes;
            ports.overrides = &rules;
            return ports;
        }());
        window.resize(1040, 760);
        overlay = new OverlayHost(ctx, &window);
        ctx.setOverlay(overlay);
    }
    ~QuickFrame() {
        overlay->closeAll();
        QCoreApplication::processEvents();
        delete body;
        delete overlay;
    }
    StateContainer& state() { return *h.container; }
    void openBody() {
        body = new ZentorraQuickSettingsBody(ctx, &window);
        body->setGeometry(0, 0, 420, 760);
        window.show();
    }
    void setTransports(bool tun, bool proxy) {
        state().notifier(patchClashConfigProvider).update([tun](PatchClashConfig c) {
            c.tun.enable = tun;
            return c;
        });
        state().notifier(networkSettingProvider).update([proxy](NetworkProps n) {
            n.systemProxy = proxy;
            return n;
        });
    }
    Rule stored(RuleAction action, QString content, QString target) {
        Rule r;
        r.id = snowflake().next<RuleIdTag>();
        r.ruleAction = action;
        r.content = std::move(content);
        r.ruleTarget = std::move(target);
        h.await(rules.putRule(RuleListRef::global(), r));
        return r;
    }
    QList<Rule> globalRules() { return h.await(db::database().rulesDao()._query().get()); }
    // The rule dialog now open: one closed a moment ago may still be a child until its deletion runs.
    ZentorraQuickRuleDialog* dialog() {
        ZentorraQuickRuleDialog* found = nullptr;
        qvtest::waitUntil([&] {
            found = qobject_cast<ZentorraQuickRuleDialog*>(overlay->top());
            return found && !found->isClosing();
        });
        return found && !found->isClosing() ? found : nullptr;
    }
    // Picks the option titled `title` of the options dialog now open.
    bool choose(const QString& title) {
        CommonDialog* options = nullptr;
        if (!qvtest::waitUntil([&] {
                options = nullptr;
                for (CommonDialog* d : overlay->findChildren<CommonDialog*>(QStringLiteral("optionsDialog")))
                    if (!d->isClosing()) options = d;
                return options != nullptr;
            }))
            return false;
        for (ListItem* row : options->findChildren<ListItem*>(QStringLiteral("option")))
            if (row->title() == title) {
                QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
                return qvtest::waitUntil([&] { return overlay->depth() == 1; });
            }
        return false;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

} // namespace

// The enhanced tile shows what TUN is doing in this run while connected, the setting otherwise, and warns
// when the setting is on but TUN was refused; the system-proxy tile shows its setting.
TEST(QuickSettings, TheTransportTilesFollowTheSettingsAndTheRun) {
    struct Case {
        bool running, tunSetting, granted, proxy;
        bool enhancedShown, warning;
    };
    const Case cases[] = {
        {false, true, false, false, true, false}, {false, false, true, true, false, false},
        {true, true, true, false, true, false},   {true, true, false, true, false, true},
        {true, false, false, true, false, false},
    };
    QuickFrame f;
    f.openBody();
    for (const Case& c : cases) {
        f.setTransports(c.tunSetting, c.proxy);
        f.state().notifier(realTunEnableProvider).setValue(c.granted);
        f.state().notifier(runTimeProvider).setValue(c.running ? std::optional<qint64>(5) : std::nullopt);
        const std::string name = std::to_string(c.running) + std::to_string(c.tunSetting) +
                                 std::to_string(c.granted) + std::to_string(c.proxy);
        EXPECT_EQ(f.body->enhanced()->value(), c.enhancedShown) << name;
        EXPECT_EQ(f.body->enhanced()->warning().isEmpty(), !c.warning) << name;
        EXPECT_EQ(f.body->systemProxy()->value(), c.proxy) << name;
    }
    EXPECT_EQ(f.body->enhanced()->warning().isEmpty(), true);
}

// A switch or a tap on its tile asks the setup action for the other value; a change that would leave
// neither transport on is refused with its notice and the tile keeps its value; the fall-back warning's
// tap retries TUN.
TEST(QuickSettings, SwitchingGoesThroughTheSetupActionWhichKeepsOneOn) {
    QuickFrame f;
    f.setTransports(false, true);
    f.openBody();
    // Only the system proxy on: switching it off is refused.
    QuickFrame::click(f.body->systemProxy()->control());
    EXPECT_EQ(f.host.notices,
              QStringList{"Keep at least one on, otherwise apps on this computer can't get online."});
    EXPECT_TRUE(f.body->systemProxy()->value());
    EXPECT_TRUE(f.state().read(networkSettingProvider).systemProxy);
    // A tap on the enhanced tile's text turns TUN on; then the system proxy may go.
    QTest::mouseClick(f.body->enhanced(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_TRUE(f.state().read(patchClashConfigProvider).tun.enable);
    EXPECT_TRUE(f.body->enhanced()->value());
    QTest::mouseClick(f.body->systemProxy(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_FALSE(f.state().read(networkSettingProvider).systemProxy);
    EXPECT_FALSE(f.body->systemProxy()->value());
    EXPECT_EQ(f.host.notices.size(), 1);

    // Connected with TUN refused and the system proxy carrying: the warning shows, the tile is off, and
    // its tap asks for TUN again (the setting stays on).
    f.setTransports(true, true);
    f.state().notifier(realTunEnableProvider).setValue(false);
    f.state().notifier(runTimeProvider).setValue(qint64(5));
    ASSERT_FALSE(f.body->enhanced()->warning().isEmpty());
    EXPECT_FALSE(f.body->enhanced()->value());
    QuickFrame::click(f.body->enhanced()->control());
    EXPECT_TRUE(f.state().read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(f.host.notices.size(), 1);
}

TEST(QuickSettings, TheGlobalRulesAreListedAndDeletedWithoutAQuestion) {
    QuickFrame f;
    f.openBody();
    EXPECT_TRUE(qvtest::waitUntil([&] {
        const auto* empty = f.body->findChild<QLabel*>(QStringLiteral("quickRulesEmpty"));
        return empty && empty->isVisible() && empty->text() == "No extra rules yet";
    }));
    const Rule geo = f.stored(RuleAction::GEOIP, "CN", "DIRECT");
    const Rule mine = f.stored(RuleAction::DOMAIN_SUFFIX, "example.com", "Proxy");
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.body->rules().size() == 2; }));
    const auto titles = f.body->findChildren<QLabel*>(QStringLiteral("quickRuleTitle"));
    const auto subtitles = f.body->findChildren<QLabel*>(QStringLiteral("quickRuleSubtitle"));
    ASSERT_EQ(titles.size(), 2);
    // The newest rule first; a rule made elsewhere reads as its rule word.
    EXPECT_EQ(titles[0]->text(), "example.com");
    EXPECT_EQ(subtitles[0]->text(), QStringLiteral("Domain and all its subdomains (recommended) → Proxy"));
    EXPECT_EQ(titles[1]->text(), "CN");
    EXPECT_EQ(subtitles[1]->text(), QStringLiteral("GEOIP → Direct (no proxy)"));
    EXPECT_FALSE(f.body->findChild<QLabel*>(QStringLiteral("quickRulesEmpty"))->isVisible());

    const QList<QAbstractButton*> deletes = f.body->deleteButtons();
    ASSERT_EQ(deletes.size(), 2);
    QuickFrame::click(deletes[1]);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.body->rules().size() == 1 && f.rules.reapplies == 1; }));
    EXPECT_EQ(f.body->rules().first().id, mine.id);
    EXPECT_EQ(f.globalRules().size(), 1);
    EXPECT_TRUE(f.host.dialogs.isEmpty());
    Q_UNUSED(geo);
}

// Save checks the content first, then the line; choosing a line clears the error; a saved rule is the
// normalised content in the global list, first, and the running connection is asked to apply it.
TEST(QuickSettings, TheAddDialogNormalisesChecksAndStores) {
    QuickFrame f;
    QList<Group> groups(3);
    groups[0].name = "Proxy";
    groups[1].name = "GLOBAL";
    groups[2].name = "US, residential";
    f.state().notifier(groupsProvider).setValue(groups);
    const Rule older = f.stored(RuleAction::GEOIP, "CN", "DIRECT");
    f.openBody();
    QuickFrame::click(f.body->addButton());
    ZentorraQuickRuleDialog* d = f.dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->action(), RuleAction::DOMAIN_SUFFIX);
    EXPECT_EQ(d->targets(), QStringList({"DIRECT", "Proxy", "US, residential", "REJECT"}));

    // Nothing typed and no line: the content's error comes first.
    EXPECT_FALSE(d->submit());
    EXPECT_EQ(d->error(), QStringLiteral("That doesn't look right — follow the example"));
    d->contentField()->setText("  https://Mail.Example.com:8443/inbox?x#y ");
    EXPECT_TRUE(d->error().isEmpty()); // typing clears it
    EXPECT_FALSE(d->submit());
    EXPECT_EQ(d->error(), "Choose a line first");
    QuickFrame::click(d->targetField());
    ASSERT_TRUE(f.choose("Proxy"));
    EXPECT_TRUE(d->error().isEmpty());
    EXPECT_EQ(d->targetField()->text(), "Proxy");

    // A type chosen in the drop-down; an address range without a length is one address.
    QuickFrame::click(d->typeField());
    ASSERT_TRUE(f.choose("IP range"));
    EXPECT_EQ(d->action(), RuleAction::IP_CIDR);
    EXPECT_FALSE(d->submit());
    EXPECT_EQ(d->error(), QStringLiteral("That doesn't look right — follow the example"));
    d->contentField()->setText("10.1.2.3");
    // A group whose name the rule line cannot carry is refused, never stored as another rule.
    d->setTarget("US, residential");
    EXPECT_FALSE(d->submit());
    EXPECT_FALSE(d->error().isEmpty());
    d->setTarget("Proxy");
    EXPECT_TRUE(d->submit());
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.rules.reapplies == 1 && f.globalRules().size() == 2; }));
    const QList<Rule> all = f.globalRules();
    EXPECT_EQ(all[0].rawValue(), "IP-CIDR,10.1.2.3/32,Proxy,no-resolve");
    EXPECT_EQ(all[1].id, older.id);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 0 && f.body->rules().size() == 2; }));

    // Cancel stores nothing; Enter in the field saves.
    QuickFrame::click(f.body->addButton());
    d = f.dialog();
    ASSERT_TRUE(d);
    QuickFrame::click(d->findChild<QAbstractButton*>(QStringLiteral("quickRuleCancel")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->depth() == 0; }));
    QuickFrame::click(f.body->addButton());
    d = f.dialog();
    ASSERT_TRUE(d);
    d->setTarget("DIRECT");
    d->contentField()->setText("*.corp.example");
    QTest::keyClick(static_cast<QWidget*>(d->contentField()->editor()), Qt::Key_Return);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.rules.reapplies == 2 && f.globalRules().size() == 3; }));
    EXPECT_EQ(f.globalRules().first().rawValue(), "DOMAIN-SUFFIX,corp.example,DIRECT");
}
