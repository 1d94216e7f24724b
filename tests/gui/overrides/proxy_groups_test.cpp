/*
 * Runs the custom proxy group pages against a real database, with the core's configuration
 * supplied by the test. Groups are written through the port or typed into the editor sheet, and
 * the results are read back from the database as well as from the rows on screen. The editor
 * changes a working copy, which reaches the database only on Save or on a confirmed leave; the
 * member and provider pages feed that copy, the quick removals and additions after a quiet time.
 * Messages are read from the dialogs the host has recorded, and answers to them are queued before
 * the step that asks.
 */
#include "gui/profiles/profiles_frame.h"

#include "corelink/file_cache.h"
#include "database/daos.h"
#include "database/daos_rules.h"
#include "database/database.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "support/refused_writes.h"
#include "support/test_support.h"
#include "views/overrides/group_entry_list.h"
#include "views/overrides/group_members_view.h"
#include "views/overrides/icon_edit_view.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/proxy_group_editor.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/overrides/script_content.h"
#include "widgets/decorated_list_item.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

using namespace qv;

namespace {

// Gives each group a fresh id and leaves the rest at its defaults. Without a second argument the
// members are unset, which is not the same as an empty list.
ProxyGroup groupOf(const QString& name, std::optional<QList<QString>> proxies = std::nullopt) {
    ProxyGroup g;
    g.id = snowflake().next<ProxyGroupIdTag>();
    g.name = name;
    g.proxies = std::move(proxies);
    return g;
}

// The groups list of a stored profile over the real notifiers, the core's configuration of the profile
// given by the test.
struct GroupsFrame {
    // Declared first because the port below is built from its container; members are initialized
    // in the order of declaration.
    ProfilesFrame f;
    ClientOverridesPort port{*f.h.container, nullptr};
    Profile profile;
    Navigator* navigator = nullptr;
    // Becomes null by itself when the page is destroyed, so a wait can test it without touching a
    // dead widget.
    QPointer<CustomProxyGroupsView> page;

    GroupsFrame() {
        // The ports are copied, changed in one place and set again, before any page is built, so
        // that the pages write through the port the tests use.
        ViewPorts ports = f.ctx.ports();
        ports.overrides = &port;
        f.ctx.setPorts(ports);
        profile = f.put("subscription", QString());
        // The marks are judged against this: HK and JP are known proxies and sub is the one known
        // provider. A test that needs other data replaces it before opening the page.
        f.h.core.config =
            Json::parse(R"({"proxies": [{"name": "HK", "type": "ss"}, {"name": "JP", "type": "vmess"}],
            "proxy-groups": [{"name": "Auto", "type": "url-test", "proxies": ["HK"]}],
            "proxy-providers": {"sub": {"type": "http", "url": "http://127.0.0.1/p"}}})");
    }
    // The destructor's body runs before the members go, so the pages are deleted while the context
    // and the port they use still live.
    ~GroupsFrame() { delete navigator; }
    // Groups may be put before or after this call. A failed assertion in here ends only this
    // function, not the test that called it.
    void open() {
        auto* root = new QWidget;
        navigator = new Navigator(f.ctx, root, &f.window);
        navigator->resize(f.window.size());
        f.window.show();
        page = new CustomProxyGroupsView(f.ctx, profile.id);
        // The push finishes only when the page is left, so its result goes to an empty callback
        // instead of being waited for, which would block here.
        runForView<std::optional<QVariant>>(navigator->push(page), navigator, [](std::optional<QVariant>) {});
        ASSERT_TRUE(qvtest::waitUntil([&] { return page && page->isVisible(); }));
    }
    // Writes past the pages and returns when the write has finished; false means it was not
    // stored.
    bool put(const ProxyGroup& g) { return f.h.await(port.putProxyGroup(profile.id, g)); }
    // Asks the database itself, so a test can tell what was stored from what the page merely
    // shows.
    QList<ProxyGroup> stored() { return f.h.await(db::database().proxyGroupsDao().query(profile.id).get()); }
    QStringList storedNames() {
        QStringList out;
        for (const ProxyGroup& g : stored())
            out << g.name;
        return out;
    }
    // The configuration's proxies and providers have arrived in the editors' data.
    bool configLoaded() {
        const CustomOverwriteDate& d = f.h.container->read(customOverwriteDateProvider(profile.id.value()));
        // A configuration without any proxy would never count as loaded, and a wait on this would
        // run out.
        return !d.proxies.isEmpty();
    }
    AddOrEditProxyGroupNestedSheet* sheet() const {
        return f.window.findChild<AddOrEditProxyGroupNestedSheet*>();
    }
    // With a group it opens the edit page, without one the add page. A failed wait is noted but
    // does not stop the test, so the result can be null.
    AddOrEditProxyGroupNestedSheet* openEditor(std::optional<ProxyGroup> g) {
        if (g)
            page->edit(*g);
        else
            page->add();
        AddOrEditProxyGroupNestedSheet* s = nullptr;
        EXPECT_TRUE(qvtest::waitUntil([&] { return (s = sheet()) && s->isVisible(); }));
        return s;
    }
    // Holds every message since the frame was made, oldest first, so the counts in a test add up
    // from dialog to dialog.
    QStringList dialogTexts() const {
        QStringList out;
        for (const DialogRequest& r : f.host.dialogs)
            out << r.message;
        return out;
    }
};

} // namespace

// ---- the list ------------------------------------------------------------------------------------------

TEST(ProxyGroupsList, EmptyThenOneRowPerGroupMarkedByWhatTheProfileKnows) {
    GroupsFrame o;
    o.open();
    EXPECT_TRUE(o.page->showsEmptyState());

    // DIRECT is built in but Nowhere is known to no one, and one unknown member is enough to mark
    // the whole group.
    ProxyGroup ghost = groupOf("Ghosts", QList<QString>{"DIRECT", "Nowhere"});
    ProxyGroup plain = groupOf("Plain"); // neither members nor providers: valid
    // One member of each valid kind: a proxy from the configuration, another stored group and a
    // built-in target.
    ProxyGroup members = groupOf("Members", QList<QString>{"HK", "Plain", "REJECT"});
    members.type = GroupType::Relay;
    ProxyGroup badUse = groupOf("BadUse");
    // Providers are checked like members: gone is not in the configuration, so this group is
    // marked although it names no proxy.
    badUse.use = QList<QString>{"gone"};
    for (const ProxyGroup& g : {ghost, plain, members, badUse})
        ASSERT_TRUE(o.put(g));
    // The rows come from the database and the known names from the core, independently of each
    // other. The marks mean something only when both have arrived.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return o.page->list()->entryModel()->rowCount() == 4 && o.configLoaded(); }));
    // Checks that the model obeys Qt's rules, now and at each later change, and reports a breach
    // as a failure.
    QAbstractItemModelTester tester(o.page->list()->entryModel());
    EXPECT_FALSE(o.page->showsEmptyState());

    struct Row {
        QString title, subtitle;
        bool invalid;
    };
    const Row rows[] = {{"Ghosts", "Selector", true},
                        {"Plain", "Selector", false},
                        {"Members", "Relay", false},
                        {"BadUse", "Selector", true}};
    for (int i = 0; i < 4; ++i) {
        const GroupEntry& e = o.page->list()->entryModel()->at(i);
        EXPECT_EQ(e.title, rows[i].title);
        EXPECT_EQ(e.subtitle, rows[i].subtitle);
        EXPECT_EQ(e.invalid, rows[i].invalid) << e.title.toStdString();
        EXPECT_EQ(e.icon, QString()); // the default icon
    }

    // The mark's button tells why, in the message dialog.
    const QRect info = *o.page->list()->infoRect(0);
    QTest::mouseClick(o.page->list()->viewport(), Qt::LeftButton, {}, info.center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.f.host.dialogs.isEmpty(); }));
    EXPECT_EQ(o.f.host.dialogs.last().message, "Detected current proxy group is abnormal");
    EXPECT_FALSE(o.sheet()); // the mark opens no editor
}

TEST(ProxyGroupsList, DraggingTheFirstOfThreeBelowTheThirdStoresTheNewOrder) {
    GroupsFrame o;
    for (const char* name : {"One", "Two", "Three"})
        ASSERT_TRUE(o.put(groupOf(name)));
    o.open();
    GroupEntryModel* model = o.page->list()->entryModel();
    ASSERT_TRUE(qvtest::waitUntil([&] { return model->rowCount() == 3; }));
    // The model makes the drag data itself and takes it back in the drop, so the test goes through
    // the drop code without moving a mouse.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0)}));
    // Row 3 is the gap below the last row, counted while One is still in place. Once One is taken
    // out it lands at index 2.
    model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
    // The row count is 3 before and after the move, so the title at the top is what shows that it
    // happened.
    ASSERT_TRUE(qvtest::waitUntil([&] { return model->rowCount() == 3 && model->at(0).title == "Two"; }));
    EXPECT_EQ(model->at(2).title, "One");
    EXPECT_EQ(o.storedNames(), (QStringList{"Two", "Three", "One"}));
}

// ---- the editor sheet ----------------------------------------------------------------------------------

TEST(ProxyGroupEditor, ANewGroupLeftAtOnceAsksNothingAndSavedAppearsLast) {
    GroupsFrame o;
    ASSERT_TRUE(o.put(groupOf("First")));
    o.open();
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(std::nullopt);
    ASSERT_TRUE(s);
    EditProxyGroupView* edit = s->editPage();
    // A new group: its title, no Delete, every item whatever the type.
    EXPECT_EQ(edit->scaffold()->title(), "Add proxy group");
    EXPECT_FALSE(edit->item("delete")->isVisibleTo(edit));
    for (const char* key : {"name", "proxyType", "icon", "hideFromList", "disableUDP", "selectProxies",
                            "selectProxyProviders", "proxyFilter", "excludeProxyFilter", "excludeType",
                            "expectedStatus", "testUrl", "maxFailedTimes", "testWhenUsed", "testInterval"})
        EXPECT_TRUE(edit->item(key)) << key;
    // Nothing was typed, so the working copy equals its origin and leaving closes the sheet
    // without a question.
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    EXPECT_TRUE(o.f.host.dialogs.isEmpty());

    s = o.openEditor(std::nullopt);
    QTest::keyClicks(s->editPage()->field("name"), "Second");
    // A saved new group gets its id and lists last.
    s->editPage()->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    // The database can be read as soon as the sheet has gone, because the sheet closes only after
    // the group is stored. The list on the page follows later and gets its own wait.
    EXPECT_EQ(o.storedNames(), (QStringList{"First", "Second"}));
    EXPECT_NE(o.stored()[1].id.value(), -1);
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.page->list()->entryModel()->rowCount() == 2; }));
    EXPECT_EQ(o.page->list()->entryModel()->at(1).title, "Second");
}

TEST(ProxyGroupEditor, FieldsWriteTheWorkingCopyAndAnEmptiedOptionalFieldCountsAsAChange) {
    GroupsFrame o;
    ProxyGroup g = groupOf("Main");
    ASSERT_TRUE(o.put(g));
    o.open();
    // The group is read back rather than passed as built, so the sheet's origin is exactly what
    // the database holds.
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(o.stored()[0]);
    EditProxyGroupView* edit = s->editPage();
    EXPECT_EQ(edit->scaffold()->title(), "Edit proxy group");
    EXPECT_TRUE(edit->item("delete")->isVisibleTo(edit));

    QTest::keyClicks(edit->field("proxyFilter"), "x");
    EXPECT_EQ(s->working().filter, QString("x"));
    QTest::keyClick(edit->field("proxyFilter"), Qt::Key_Backspace);
    EXPECT_EQ(s->working().filter, QString("")); // empty, not unset
    // The filter went from unset to "x" to an empty text. Empty and unset are different values, so
    // the copy still differs although the field looks as it did at first.
    EXPECT_NE(s->working(), s->origin());

    // Numbers: digits only, 0 is 0, an emptied field is unset.
    QTest::keyClicks(edit->field("testInterval"), "a0");
    EXPECT_EQ(s->working().interval, 0);
    QTest::keyClick(edit->field("testInterval"), Qt::Key_Backspace);
    EXPECT_EQ(s->working().interval, std::nullopt);
    // A switch row flips on a tap beside the switch too.
    edit->switchOf("testWhenUsed")->click();
    EXPECT_EQ(s->working().lazy, true);

    // Leaving with the change asks; Cancel closes and stores nothing.
    o.f.host.answers.push_back(false);
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    EXPECT_EQ(o.dialogTexts(), QStringList{"Data changes detected, do you want to save?"});
    // Both fields are still unset in the database: neither the typing nor the switch wrote past
    // the working copy.
    EXPECT_EQ(o.stored()[0].filter, std::nullopt);
    EXPECT_EQ(o.stored()[0].lazy, std::nullopt);
}

// Confirm on leaving saves as Save does: a refused save keeps the sheet, a stored one closes it.
TEST(ProxyGroupEditor, LeavingAChangedGroupWithConfirmSavesItAndARefusedSaveKeepsTheSheet) {
    GroupsFrame o;
    o.open();
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(std::nullopt);
    // Only the filter is filled in. The group has changed, so leaving asks, but it has no name, so
    // the save that follows is refused.
    QTest::keyClicks(s->editPage()->field("proxyFilter"), "x");
    o.f.host.answers = {true};
    s->handlePop();
    // The first dialog is the question, answered with yes, and the second is the refusal that the
    // save brings.
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.host.dialogs.size() == 2; }));
    EXPECT_EQ(o.dialogTexts(), (QStringList{"Data changes detected, do you want to save?",
                                            "Proxy group name cannot be empty"}));
    // The sheet's layer has not begun to close.
    const auto kept = [&] {
        // Climbs from the sheet to the layer that holds it. A sheet that is closing can still be
        // found for a while, so finding it would not prove that it was kept.
        for (QWidget* w = o.sheet(); w; w = w->parentWidget())
            if (auto* layer = qobject_cast<OverlayLayer*>(w)) return !layer->isClosing();
        return false;
    };
    EXPECT_TRUE(kept());

    QTest::keyClicks(s->editPage()->field("name"), "G");
    // The earlier answer has been used up, so the next question needs a new one, set before the
    // sheet is left.
    o.f.host.answers = {true};
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    // The two dialogs from before and one new question; a save that succeeds shows no message.
    EXPECT_EQ(o.dialogTexts().size(), 3);
    EXPECT_EQ(o.storedNames(), QStringList{"G"});
    EXPECT_EQ(o.stored()[0].filter, QString("x"));
}

TEST(ProxyGroupEditor, DuplicateNamesAreRefusedForNewAndRenamedGroupsAndARenameRetargets) {
    GroupsFrame o;
    ASSERT_TRUE(o.put(groupOf("A")));
    // A member of this group and the target of the rule below both refer to A by name. They are
    // what a rename has to carry along.
    ASSERT_TRUE(o.put(groupOf("Other", QList<QString>{"A", "DIRECT"})));
    Rule r;
    r.id = snowflake().next<RuleIdTag>();
    r.ruleAction = RuleAction::DOMAIN;
    r.content = "a.com";
    r.ruleTarget = "A";
    o.f.h.await(o.port.putRule(RuleListRef::custom(o.profile.id), r));
    o.open();

    // A new group named like a stored one.
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(std::nullopt);
    QTest::keyClicks(s->editPage()->field("name"), "A");
    s->editPage()->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.host.dialogs.size() == 1; }));
    EXPECT_EQ(o.dialogTexts().last(), "Proxy group name is duplicate");
    EXPECT_TRUE(o.f.host.dialogs.last().actions.size() == 1); // Confirm only
    EXPECT_TRUE(o.sheet());
    // Closes without asking about the typed name: the next refusal is only the second dialog
    // recorded.
    o.sheet()->close();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));

    // Renaming A onto Other, then to B.
    const ProxyGroup a = o.stored()[0];
    s = o.openEditor(a);
    // The pointer stays good for the second try too, because a refused save keeps the same sheet
    // open.
    QLineEdit* name = s->editPage()->field("name");
    // The field already holds A; without the selection the typed text would be added to it.
    name->selectAll();
    QTest::keyClicks(name, "Other");
    s->editPage()->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.host.dialogs.size() == 2; }));
    EXPECT_EQ(o.dialogTexts().last(), "Proxy group name is duplicate");
    // The refused rename has changed nothing in the database.
    EXPECT_EQ(o.storedNames(), (QStringList{"A", "Other"}));
    name->selectAll();
    QTest::keyClicks(name, "B");
    QTest::keyClick(name, Qt::Key_Return); // Enter saves
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    // The renamed group keeps its place in the order, so B stands where A stood.
    EXPECT_EQ(o.storedNames(), (QStringList{"B", "Other"}));
    // The member that named A now names B, and DIRECT beside it is untouched.
    EXPECT_EQ(o.stored()[1].proxies, (QList<QString>{"B", "DIRECT"}));
    const QList<Rule> rules =
        o.f.h.await(db::database().rulesDao().queryProfileCustomRules(o.profile.id).get());
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules[0].ruleTarget, QString("B"));

    // An empty name is refused before the store is asked.
    s = o.openEditor(o.stored()[0]);
    s->editPage()->field("name")->selectAll();
    QTest::keyClick(s->editPage()->field("name"), Qt::Key_Backspace);
    s->editPage()->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.host.dialogs.size() == 3; }));
    EXPECT_EQ(o.dialogTexts().last(), "Proxy group name cannot be empty");
    EXPECT_EQ(o.storedNames(), (QStringList{"B", "Other"}));
}

TEST(ProxyGroupEditor, DeleteRemovesTheGroupAsStoredNotTheTypedName) {
    GroupsFrame o;
    ASSERT_TRUE(o.put(groupOf("Keep")));
    ASSERT_TRUE(o.put(groupOf("Gone")));
    o.open();
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(o.stored()[1]);
    QLineEdit* name = s->editPage()->field("name");
    name->selectAll();
    // Typed but not saved. Were the group to be deleted looked up by the text in the field, Keep
    // would be the one to go.
    QTest::keyClicks(name, "Keep");
    s->editPage()->deleteGroup();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    // One dialog in all: deleting asks for its own confirmation but not whether to save the typed
    // name.
    EXPECT_EQ(o.dialogTexts(), QStringList{"Are you sure you want to delete the current proxy group?"});
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.storedNames() == QStringList{"Keep"}; }));
}

// Each write of the override pages that the database refuses leaves what was stored and leaves a trace: the
// writes no one waits for one line each of the handler of uncaught errors, the group's Save a logged dialog
// with the sheet kept for another try.
TEST(OverrideWrites, EachRefusedWriteKeepsWhatWasStoredAndLeavesATrace) {
    GroupsFrame o;
    ASSERT_TRUE(o.put(groupOf("A")));
    ASSERT_TRUE(o.put(groupOf("B")));
    const Script script = Script::create("s");
    o.f.h.await(o.port.saveScript(script, "const main = (c) => c;"));
    o.open();
    // The move in the first case works on rows, so both must be there before it is tried.
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.page->list()->entryModel()->rowCount() == 2; }));
    // These two are never shown; the cases below call their methods directly.
    OverwriteView overwrite(o.f.ctx, o.profile.id);
    ScriptContent scripts(o.f.ctx, o.profile.id);
    const auto storedProfile = [&] {
        for (const Profile& p : o.f.h.await(db::database().profilesDao().query().get()))
            if (p.id == o.profile.id) return p;
        // Reached only when the profile is missing, and gives a default one instead of a failure.
        return Profile{};
    };
    const Profile before = storedProfile();
    // Set up last, since from here on writes to these two tables fail. The groups and the script
    // had to be stored before.
    qvtest::RefusedWrites refused(o.f.h.home.file("database.sqlite"), {"proxy_groups", "profiles"});

    struct Case {
        const char* logged;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"moving a proxy group", [&] { o.page->reorder(0, 2); }},
        {"deleting a proxy group",
         [&] {
             // The deletion asks first. Without a yes no write would be tried and nothing would be
             // logged.
             o.f.host.answers = {true};
             o.openEditor(o.stored()[0])->editPage()->deleteGroup();
         }},
        {"choosing the override mode", [&] { overwrite.chooseMode(OverwriteType::script); }},
        {"choosing a script", [&] { scripts.choose(script.id); }},
    };
    for (const Case& c : cases) {
        c.write();
        const QString line = QStringLiteral("uncaught error in ") + QString::fromLatin1(c.logged);
        // The write runs on after the call returns, so the line is waited for. Each case has its
        // own text, and the earlier lines do not count towards it.
        ASSERT_TRUE(qvtest::waitUntil([&] { return refused.linesWith(line).size() == 1; })) << c.logged;
        EXPECT_TRUE(refused.linesWith(line)[0].contains("the disk is full")) << c.logged;
        // Matters to the deletion, whose sheet closes although the write fails; in the other cases
        // no sheet is open and the wait ends at once.
        ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); })) << c.logged;
    }
    EXPECT_EQ(o.storedNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(storedProfile().overwriteType, before.overwriteType);
    EXPECT_EQ(storedProfile().scriptId, before.scriptId);
    EXPECT_TRUE(o.f.host.notices.isEmpty());

    // Save tells the refusal with the database's words, logs it, and keeps the sheet for another try.
    const qsizetype asked = o.f.host.dialogs.size();
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(std::nullopt);
    ASSERT_TRUE(s);
    QTest::keyClicks(s->editPage()->field("name"), "C");
    // Two tries show that a refusal leaves the sheet fit to save again, with one more dialog and
    // one more logged line each time.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        s->editPage()->save();
        ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.host.dialogs.size() == asked + attempt; }));
        EXPECT_TRUE(o.dialogTexts().last().contains("the disk is full"))
            << o.dialogTexts().last().toStdString();
        EXPECT_EQ(refused.linesWith(o.f.ctx.l10n().proxyGroup() + " ===> ").size(), attempt);
        EXPECT_EQ(o.sheet(), s);
    }
    refused.lift();
    // The same sheet with the name still in its field: nothing is typed again before the save that
    // succeeds.
    s->editPage()->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    EXPECT_EQ(o.storedNames(), (QStringList{"A", "B", "C"}));
}

// ---- members and providers -----------------------------------------------------------------------------

namespace {

// The editor of the profile's first stored group with its members (or providers) page open.
template <typename Page> Page* openListPage(GroupsFrame& o, AddOrEditProxyGroupNestedSheet*& s) {
    // The group must be stored before this is called, since the page is opened here and the first
    // stored group is the one edited. The sheet is handed back through the second parameter.
    o.open();
    EXPECT_TRUE(qvtest::waitUntil([&] { return o.configLoaded(); }));
    s = o.openEditor(o.stored()[0]);
    // Any page type other than the members page opens the providers page.
    if constexpr (std::is_same_v<Page, EditProxiesView>)
        s->editPage()->openMembers();
    else
        s->editPage()->openProviders();
    Page* page = nullptr;
    EXPECT_TRUE(qvtest::waitUntil([&] { return (page = s->findChild<Page*>()) && page->isVisible(); }));
    return page;
}

QStringList titlesOf(GroupEntryListView* list) {
    QStringList out;
    // A section with nothing to offer is null. Giving no titles for it lets a test compare or wait
    // without checking first.
    if (!list) return out;
    for (int i = 0; i < list->entryModel()->rowCount(); ++i)
        out << list->entryModel()->at(i).title;
    return out;
}

} // namespace

TEST(GroupMembers, QuickRemovalsGiveOneUpdateAfterTheQuietTimeAndAPageClosedMeanwhileKeepsThem) {
    GroupsFrame o;
    ASSERT_TRUE(o.put(groupOf("Main", QList<QString>{"HK", "JP", "DIRECT", "REJECT", "Ghost"})));
    AddOrEditProxyGroupNestedSheet* s = nullptr;
    auto* members = openListPage<EditProxiesView>(o, s);
    ASSERT_TRUE(members);
    QAbstractItemModelTester tester(members->list()->entryModel());

    // Subtitles and marks.
    const GroupEntryModel* m = members->list()->entryModel();
    EXPECT_EQ(m->at(0).subtitle, "ss");
    EXPECT_EQ(m->at(2).subtitle, "direct");
    EXPECT_FALSE(m->at(2).invalid);
    EXPECT_TRUE(m->at(4).invalid);
    EXPECT_EQ(m->at(4).message, "Ghost is an invalid proxy");
    // One unknown member makes the whole row read invalid; the number of members shows only once
    // Ghost is gone.
    EXPECT_EQ(s->editPage()->markOf("selectProxies"), "invalid");

    int updates = 0;
    // The subscription is kept in a variable because the listening lasts only as long as it does.
    Subscription counting =
        s->inner().state().listen(proxyGroupProvider, [&](const ProxyGroup&) { ++updates; });
    qvtest::FakeClock clock;
    // The removals come at 0, 100 and 200 ms, and each starts the quiet time of 450 ms anew. The
    // one update is therefore due at 650 ms.
    members->remove("HK");
    clock.advance(100);
    members->remove("JP");
    clock.advance(100);
    members->remove("Ghost");
    // The rows leave at once, the working copy waits.
    EXPECT_EQ(titlesOf(members->list()), (QStringList{"DIRECT", "REJECT"}));
    // Now at 649 ms, one short of the end. Had the time run from the first removal, the update
    // would have come at 450.
    clock.advance(449);
    EXPECT_EQ(updates, 0);
    clock.advance(1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(s->working().proxies, (QList<QString>{"DIRECT", "REJECT"}));
    EXPECT_EQ(s->editPage()->markOf("selectProxies"), "2");

    // Turning "include all" on leaves the list as it is; the row then shows the check.
    members->toggleIncludeAll();
    EXPECT_EQ(s->working().includeAllProxies, true);
    EXPECT_EQ(titlesOf(members->list()), (QStringList{"DIRECT", "REJECT"}));
    EXPECT_EQ(s->editPage()->markOf("selectProxies"), "all");

    // Closed within the quiet time: the removal is kept, not dropped.
    members->remove("REJECT");
    clock.advance(100);
    // Only 100 of the 450 ms have passed, so the removal is still waiting when the page goes.
    // Closing has to apply it.
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s->findChild<EditProxiesView*>(); }));
    EXPECT_EQ(s->working().proxies, QList<QString>{"DIRECT"});
}

TEST(GroupMembers, EachAddSectionAppliesAfterItsOwnQuietTimeAndTheGroupIsNeverItsOwnMember) {
    GroupsFrame o;
    ASSERT_TRUE(o.put(groupOf("Main")));
    ASSERT_TRUE(o.put(groupOf("Other")));
    AddOrEditProxyGroupNestedSheet* s = nullptr;
    auto* members = openListPage<EditProxiesView>(o, s);
    ASSERT_TRUE(members);
    EXPECT_TRUE(members->showsEmptyState());
    members->openAdd();
    GroupListAddView* add = nullptr;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (add = s->findChild<GroupListAddView*>()) && add->isVisible(); }));
    EXPECT_EQ(titlesOf(add->section("targets")), (QStringList{"DIRECT", "REJECT"}));
    // The stored groups arrive from the database after the page shows.
    EXPECT_TRUE(qvtest::waitUntil([&] { return titlesOf(add->section("groups")) == QStringList{"Other"}; }));
    // The group Auto in the configuration is offered nowhere: the groups section lists the stored
    // groups, less the one being edited.
    EXPECT_EQ(titlesOf(add->section("proxies")), (QStringList{"HK", "JP"}));

    qvtest::FakeClock clock;
    // REJECT is added at 0 ms, HK at 100 and DIRECT at 200. DIRECT restarts the quiet time of its
    // own section only, so the proxies are due at 450 ms and the targets at 550.
    add->add("targets", "REJECT");
    clock.advance(100);
    add->add("proxies", "HK");
    clock.advance(100);
    add->add("targets", "DIRECT");
    EXPECT_TRUE(titlesOf(add->section("targets")).isEmpty()); // both rows gone at once
    clock.advance(249);
    // At 449 ms nothing has been applied, although REJECT was added more than 350 ms ago, because
    // DIRECT restarted that section's time.
    EXPECT_EQ(s->working().proxies, std::nullopt);
    clock.advance(1); // 350 after HK
    EXPECT_EQ(s->working().proxies, QList<QString>{"HK"});
    clock.advance(99);
    EXPECT_EQ(s->working().proxies, QList<QString>{"HK"});
    clock.advance(1); // 350 after DIRECT
    // The order is that in which the sections were applied, not that of the clicks: HK comes first
    // although REJECT was added before it. Within a section the order of adding is kept.
    EXPECT_EQ(s->working().proxies, (QList<QString>{"HK", "REJECT", "DIRECT"}));
    EXPECT_EQ(titlesOf(add->section("proxies")), QStringList{"JP"});
    EXPECT_FALSE(add->section("targets")); // both used now: the section goes

    // Back on the members page: the additions at the end; a drop at 3 moves the first to index 2.
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s->findChild<GroupListAddView*>(); }));
    EXPECT_EQ(titlesOf(members->list()), (QStringList{"HK", "REJECT", "DIRECT"}));
    members->reorder(0, 3);
    // A move is applied at once; the clock is not advanced before this check.
    EXPECT_EQ(s->working().proxies, (QList<QString>{"REJECT", "DIRECT", "HK"}));
}

TEST(GroupMembers, NothingToAddShowsNoDataWithoutTheBuiltInTargets) {
    GroupsFrame o;
    // Replaced before the page opens, since the editors load their data then. HK is left as the
    // only proxy, and the group already uses it.
    o.f.h.core.config = Json::parse(R"({"proxies": [{"name": "HK", "type": "ss"}]})");
    ASSERT_TRUE(o.put(groupOf("Main", QList<QString>{"HK"})));
    AddOrEditProxyGroupNestedSheet* s = nullptr;
    auto* members = openListPage<EditProxiesView>(o, s);
    ASSERT_TRUE(members);
    members->openAdd();
    GroupListAddView* add = nullptr;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (add = s->findChild<GroupListAddView*>()) && add->isVisible(); }));
    EXPECT_TRUE(add->showsEmptyState());
    // DIRECT and REJECT are not used by the group, yet they are not offered on their own when
    // there is no proxy or other group to add.
    EXPECT_FALSE(add->section("targets"));
}

TEST(GroupProviders, UnknownProvidersAreMarkedAndAllUsedLeavesNothingToAdd) {
    GroupsFrame o;
    ProxyGroup g = groupOf("Main");
    // sub is in the core's configuration and gone is not, so the page has one valid row and one
    // marked row.
    g.use = QList<QString>{"sub", "gone"};
    ASSERT_TRUE(o.put(g));
    AddOrEditProxyGroupNestedSheet* s = nullptr;
    auto* providers = openListPage<EditProxyProvidersView>(o, s);
    ASSERT_TRUE(providers);
    const GroupEntryModel* m = providers->list()->entryModel();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_FALSE(m->at(0).invalid);
    EXPECT_EQ(m->at(0).subtitle, QString());
    EXPECT_TRUE(m->at(1).invalid);
    EXPECT_EQ(m->at(1).message, "gone is an invalid proxy provider");
    EXPECT_EQ(s->editPage()->markOf("selectProxyProviders"), "invalid");
    providers->toggleIncludeAll();
    EXPECT_EQ(s->working().includeAllProviders, true);
    // Including all providers leaves the chosen ones listed, the unknown one too.
    EXPECT_EQ(m->rowCount(), 2);

    providers->openAdd();
    GroupListAddView* add = nullptr;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (add = s->findChild<GroupListAddView*>()) && add->isVisible(); }));
    // The configuration knows only sub, which the group already uses.
    EXPECT_TRUE(add->showsEmptyState());
}

// ---- the icon page -------------------------------------------------------------------------------------

TEST(IconEditor, ThePresentIconShowsAtOnceOnlyALowerCaseSvgIsAVectorAndAPickedRecordIsGivenBack) {
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                           R"(<rect width="8" height="8" fill="red"/></svg>)";
    // Answers every path with the same bytes, so the pages below can differ only by the address
    // they were given.
    qvtest::LoopbackHttp icons{[&](const qvtest::HttpRequestSeen&) {
        return qvtest::HttpAnswer{200, {}, svg};
    }};
    QTemporaryDir cacheDir;
    FileCache cache(cacheDir.path(), {});
    FileCache::setDefaultInstance(&cache);
    // Declared after the cache, so it runs before the cache is destroyed and no pointer to a dead
    // object stays behind. The frame comes later still, so its pages are gone by then.
    const auto restore = qScopeGuard([] { FileCache::setDefaultInstance(nullptr); });

    GroupsFrame o;
    const QString lower = icons.url() + "/a.svg", upper = icons.url() + "/b.SVG";
    // Recorded before the group's own icon, which makes it the older of the two records.
    o.f.h.await(db::database().iconRecordsDao().put(icons.url() + "/old.png"));
    ProxyGroup g = groupOf("Main");
    g.icon = lower;
    ASSERT_TRUE(o.put(g)); // records the icon as the most recent
    o.open();
    AddOrEditProxyGroupNestedSheet* s = o.openEditor(o.stored()[0]);
    s->editPage()->editIcon();
    IconEditView* page = nullptr;
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (page = s->findChild<IconEditView*>()) && page->isVisible(); }));
    EXPECT_EQ(page->field()->text(), lower);
    // Without waiting for the quiet time: the preview, and the records that contain the text.
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->preview()->hasImage(); }));
    EXPECT_TRUE(page->preview()->isVector());
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->recordUrls() == QList<QString>{lower}; }));

    // The same bytes under ".SVG" are taken for a raster image, which they are not.
    page->field()->setText(upper);
    // Waiting for the file as well keeps this from passing early: before the download ends there
    // is no file to judge by.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return page->preview()->file().has_value() && !page->preview()->isVector(); }));
    EXPECT_FALSE(page->preview()->hasImage());

    // Nothing but http and https is fetched: no file comes for another scheme, the quiet time long past.
    page->field()->setText(QStringLiteral("file:///etc/hostname"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->preview()->file(); }));
    // Here the wait is meant to run out: it gives a wrong fetch 900 ms to show itself.
    EXPECT_FALSE(qvtest::waitUntil([&] { return page->preview()->file().has_value(); }, 900));
    // An emptied field lists every record, the most recently used first.
    page->field()->clear();
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->recordUrls().size() == 2; }));
    EXPECT_EQ(page->recordUrls()[0], lower);

    // Choosing a record closes the page and puts the address into the sheet's working copy;
    // nothing is saved to the group here.
    page->choose(icons.url() + "/old.png");
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s->findChild<IconEditView*>(); }));
    EXPECT_EQ(s->working().icon, icons.url() + "/old.png");
}
