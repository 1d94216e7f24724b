/*
 * Drives the override pages of a profile through real widgets, a real database and a port whose
 * re-applies are only counted. The first tests cover the small pieces: judging a rule's target,
 * reading a rule line back, the rule dialog and the on/off list. The later ones build an
 * OverridesFrame, write through its port or click in the page, then poll with waitUntil until the
 * view or the database shows the result, since both follow a write asynchronously. A check that
 * nothing happened therefore needs its own pause or an earlier wait before it.
 */
#include "gui/profiles/profiles_frame.h"

#include "base/snowflake.h"
#include "database/daos.h"
#include "database/daos_rules.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/setup/applied_config.h"
#include "support/refused_writes.h"
#include "support/view_harness.h"
#include "views/overrides/custom_content.h"
#include "views/overrides/overwrite_view.h"
#include "views/overrides/proxy_groups_view.h"
#include "views/overrides/rule_item.h"
#include "views/overrides/rule_list_editor.h"
#include "views/overrides/script_content.h"
#include "views/overrides/standard_content.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/input_dialog.h"
#include "widgets/more_action_button.h"
#include "widgets/navigator.h"
#include "widgets/screen_routes.h"
#include "widgets/setting_cards.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace qv;

namespace {

// The port over the real notifiers; the setup action's re-applies are only counted.
struct CountingOverrides final : ClientOverridesPort {
    using ClientOverridesPort::ClientOverridesPort;
    // The two counters tell the leaving steps apart: reapplies rises when a standard body or the
    // added rules page goes, applies when the whole override page goes. Neither override calls the
    // base, so closing a page in a test starts no real setup.
    int reapplies = 0;
    int applies = 0;
    void reapplyRulesSoon() override { ++reapplies; }
    void autoApplyProfile() override { ++applies; }
};

// Each call draws a new id, so two rules with the same text are still two records. Fields not
// passed here keep their defaults; tests that need subRule, noResolve or order set them
// afterwards. A nullopt target stands for a rule without one, which is different from an empty
// name.
Rule rule(RuleAction action, std::optional<QString> content, std::optional<QString> target) {
    Rule r;
    r.id = snowflake().next<RuleIdTag>();
    r.ruleAction = action;
    r.content = std::move(content);
    r.ruleTarget = std::move(target);
    return r;
}

// The override page of a stored profile, on a navigator of the frame's window.
struct OverridesFrame {
    // Declared before the port because the port is built from this frame's container. Members are
    // destroyed in reverse order, so the port also goes before the container it uses.
    ProfilesFrame f;
    CountingOverrides port{*f.h.container, nullptr};
    Profile profile;
    // Stays null until open() or a test sets it. A test that builds its page directly never sets
    // it, and deleting null does nothing.
    Navigator* navigator = nullptr;
    // Becomes null when the page is destroyed, so waiting for !page is how tests know that leaving
    // has finished and the counters can be read.
    QPointer<OverwriteView> page;

    // The port has to be swapped in before any page is built from the context. Only the overrides
    // entry changes; the other ports stay as the frame made them. The profile put here is the
    // first one and so becomes the current profile, which the test of another profile's routes
    // asserts.
    OverridesFrame() {
        ViewPorts ports = f.ctx.ports();
        ports.overrides = &port;
        f.ctx.setPorts(ports);
        profile = f.put("subscription", QString());
    }
    // The pages go before the port they reach.
    ~OverridesFrame() { delete navigator; }
    // Opens the page by its route for whatever profile holds at the time of the call, so a test
    // may assign another profile first. A failed ASSERT returns only from this function, not from
    // the test that called it.
    void open() {
        auto* root = new QWidget;
        navigator = new Navigator(f.ctx, root, &f.window);
        navigator->resize(f.window.size());
        f.window.show();
        appScreens().open(routes::kOverride, f.ctx, root, {.arg = profile.id.value()});
        ASSERT_TRUE(qvtest::waitUntil([&] {
            page = f.window.findChild<OverwriteView*>();
            return page && page->isVisible();
        }));
    }
    // Null both when the page is gone and when its body is of another type. That lets one
    // expression check the mode shown and serve as the wait condition after a mode change.
    template <typename W> W* content() const { return qobject_cast<W*>(page ? page->content() : nullptr); }
    // Reads the rules from the database and not from the list widget, so a test can tell what was
    // written from what is only displayed.
    QList<Rule> added() {
        return f.h.await(db::database().rulesDao().queryProfileAddedRules(profile.id).get());
    }
    // Looks the profile up again on each call, because the profile member is a copy from before
    // the page's edits. An unknown id gives a default-constructed Profile and no failure.
    Profile stored() {
        for (const Profile& p : f.profiles())
            if (p.id == profile.id) return p;
        return {};
    }
};

} // namespace

// ---- the rule row's validity and the rule line ---------------------------------------------------------

TEST(RuleItem, TheTargetsThatCountAsValidAndTheMessageOfAnInvalidRule) {
    // A test that calls no rule invalid. It differs from the empty function in the other rows:
    // with never, "Proxies" is valid, while without a test the same name is invalid, since nothing
    // can vouch for it.
    const auto never = [](const Rule&) { return false; };
    struct Case {
        Rule r;
        // Decides only how the target MATCH is seen. With true it has its own look; with false it
        // is treated as an ordinary name and goes to the test, so the row with never gives valid.
        bool matchAccepted;
        RuleInvalidTest test;
        RuleTargetLook look;
    };
    Rule sub = rule(RuleAction::SUB_RULE, "(DOMAIN,a)", "DIRECT");
    sub.subRule = "inner";
    // The rows fix the order of the decision. DIRECT is recognised without regard to case, as
    // "direct" shows, and needs no test. Names are compared whole, so "REJECT-DROP" does not pass
    // as REJECT, and PASS has no special standing.
    const Case cases[] = {
        {rule(RuleAction::DOMAIN, "a.com", "direct"), false, {}, RuleTargetLook::direct},
        {rule(RuleAction::DOMAIN, "a.com", "REJECT"), false, {}, RuleTargetLook::reject},
        {rule(RuleAction::DOMAIN, "a.com", "REJECT-DROP"), true, {}, RuleTargetLook::invalid},
        {rule(RuleAction::DOMAIN, "a.com", "PASS"), true, {}, RuleTargetLook::invalid},
        {rule(RuleAction::DOMAIN, "a.com", "MATCH"), true, {}, RuleTargetLook::match},
        {rule(RuleAction::DOMAIN, "a.com", "MATCH"), false, never, RuleTargetLook::valid},
        {rule(RuleAction::DOMAIN, "a.com", "Proxies"), true, {}, RuleTargetLook::invalid},
        {rule(RuleAction::DOMAIN, "a.com", "Proxies"), false, never, RuleTargetLook::valid},
        {rule(RuleAction::DOMAIN, "a.com", std::nullopt), true, {}, RuleTargetLook::invalid},
        // A SUB-RULE rule is judged by its sub-rule: in a list without a test it is always invalid.
        {sub, true, {}, RuleTargetLook::invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ruleTargetLook(c.r, c.matchAccepted, c.test), c.look) << c.r.rawValue().toStdString();

    const AppLocalizations& l = currentAppLocalizations();
    // The message names what was judged: the sub-rule for a SUB_RULE rule, even though this one
    // also has the target DIRECT, and the target for the others.
    EXPECT_EQ(ruleInvalidMessage(l, sub), "inner is an invalid SUB_RULE");
    // A missing target is put into the message as empty text, which is why the expected string
    // starts with a space.
    EXPECT_EQ(ruleInvalidMessage(l, rule(RuleAction::DOMAIN, "a", std::nullopt)), " is an invalid policy");
}

TEST(RuleItem, ARuleIsKeptOnlyWhenItsLineReadsBackAsTheSameRule) {
    const AppLocalizations& l = currentAppLocalizations();
    Rule cidr = rule(RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT");
    // For an IP_CIDR rule this flag is part of the line, so it has to survive the reading back for
    // the rule to count as the same.
    cidr.noResolve = true;
    Rule flagsOfDomain = rule(RuleAction::DOMAIN, "a.com", "DIRECT");
    flagsOfDomain.noResolve = true; // kept in the record, left out of the line
    // kept means that ruleLineMismatch returns an empty text. The refused rows show how a field
    // can shift when the line is split again: the target "no-resolve" stands where a flag can
    // stand, the space before a.com is not kept as content, and "DIRECT,extra" turns one target
    // into two parts.
    const struct {
        Rule r;
        bool kept;
    } cases[] = {
        {rule(RuleAction::DOMAIN_SUFFIX, "example.com", "DIRECT"), true},
        {rule(RuleAction::AND, "((DOMAIN,a.com),(NETWORK,UDP))", "REJECT"), true},
        {cidr, true},
        {flagsOfDomain, true},
        // The core would take these for other rules.
        {rule(RuleAction::DOMAIN, "a.com", "no-resolve"), false},
        {rule(RuleAction::DOMAIN, " a.com", "DIRECT"), false},
        {rule(RuleAction::DOMAIN, "a.com", "DIRECT,extra"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ruleLineMismatch(l, c.r).isEmpty(), c.kept) << c.r.rawValue().toStdString();
    // The flag is missing from the line, yet the rule above counted as kept: a flag that its type
    // does not use must not be reported as a mismatch.
    EXPECT_EQ(flagsOfDomain.rawValue(), "DOMAIN,a.com,DIRECT");
}

TEST(RuleDialog, ANewRuleStartsAsDomainToDirectAndAsksForItsContent) {
    ProfilesFrame f;
    auto* dialog = new AddOrEditRuleDialog(f.ctx, std::nullopt);
    // The dialog has no parent here, so this pointer owns it and deletes it before f, declared
    // earlier, goes away.
    std::unique_ptr<AddOrEditRuleDialog> hold(dialog);
    EXPECT_EQ(dialog->title(), "Add rule");
    EXPECT_EQ(dialog->action(), RuleAction::DOMAIN);
    EXPECT_EQ(dialog->typeButton()->text(), "DOMAIN");
    EXPECT_EQ(dialog->targetField()->text(), "DIRECT");
    EXPECT_EQ(dialog->contentField()->text(), "");
    // submit() returns false and puts the error on the field at fault. Only the content is empty,
    // since the target starts as DIRECT, so the target field must stay without an error.
    EXPECT_FALSE(dialog->submit());
    EXPECT_EQ(dialog->contentField()->errorText(), "Content cannot be empty");
    EXPECT_EQ(dialog->targetField()->errorText(), "");

    // A line the core would read as another rule is refused, never kept as that other rule.
    dialog->contentField()->setText("a.com");
    // Both fields are now filled, so the empty-field check passes and the refusal comes from the
    // reading back of the whole line DOMAIN,a.com,no-resolve. It is reported by refusal() and not
    // by a field's error.
    dialog->targetField()->setText("no-resolve");
    EXPECT_FALSE(dialog->submit());
    EXPECT_TRUE(dialog->refusal().contains("DOMAIN,a.com,no-resolve")) << dialog->refusal().toStdString();
}

TEST(RuleDialog, AnEditKeepsIdAndKeyAndTheFlagsOutliveATypeWithoutThem) {
    ProfilesFrame f;
    Rule given = rule(RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT");
    // The order key places the rule in its list. An edit has to hand it back unchanged, or saving
    // would move the rule.
    given.order = "a5";
    auto* dialog = new AddOrEditRuleDialog(f.ctx, given);
    std::unique_ptr<AddOrEditRuleDialog> hold(dialog);
    EXPECT_EQ(dialog->title(), "Edit rule");
    // The second argument is the no-resolve flag, as the check of out.noResolve below shows. It is
    // set while the type is still IP_CIDR, the type that offers it.
    dialog->setFlags(false, true);
    // isVisibleTo asks whether the widget would show if the dialog did. The dialog is never shown
    // in this test, so isVisible() would be false for both types and prove nothing.
    ASSERT_TRUE(dialog->findChild<QWidget*>("ruleNoResolve")->isVisibleTo(dialog));
    dialog->setAction(RuleAction::DOMAIN);
    EXPECT_FALSE(dialog->findChild<QWidget*>("ruleNoResolve")->isVisibleTo(dialog));
    const Rule out = dialog->currentRule();
    EXPECT_EQ(out.id, given.id);
    EXPECT_EQ(out.order, given.order);
    // Changing the type hides the flag's control but does not clear the value, so going back to
    // IP_CIDR would not lose it. The line below leaves it out because DOMAIN does not use it.
    EXPECT_TRUE(out.noResolve);
    EXPECT_EQ(out.rawValue(), "DOMAIN,10.0.0.0/8,DIRECT");
}

TEST(RuleStatusItem, ATapBesideTheSwitchFlipsItAsTheSwitchDoes) {
    ProfilesFrame f;
    RuleStatusListView list(f.ctx);
    list.resize(600, 400);
    const Rule r = rule(RuleAction::DOMAIN, "a.com", "DIRECT");
    // The second argument holds the ids of the rules that are turned off; an empty one means that
    // r is on.
    list.setRules({r}, {});
    list.show();
    QList<bool> told;
    QObject::connect(&list, &RuleStatusListView::changed, [&](const Rule&, bool on) { told << on; });
    // The centre of the row lies beside the switch, while the point 30 pixels in from the right
    // edge lies on it. Both clicks have to give the same signal.
    const QRect row = list.visualRect(list.model()->index(0, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 30, row.center().y()));
    // Both clicks tell false because the view does not flip its own state: it reports the opposite
    // of what setRules last gave it. If it kept the change itself, the second click would tell
    // true.
    EXPECT_EQ(told, (QList<bool>{false, false}));
    // With the id in the list of disabled rules the same tap now asks to turn the rule on.
    list.setRules({r}, {r.id.toString()});
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(told.last(), true);
}

// ---- the override page ---------------------------------------------------------------------------------

TEST(OverridePage, AProfileWithoutAModeOpensStandardAndAModeTapSwitchesAtOnce) {
    OverridesFrame o;
    o.open();
    EXPECT_TRUE(o.page->modeCard(OverwriteType::standard)->isSelected());
    EXPECT_TRUE(o.content<StandardContent>());

    QTest::mouseClick(o.page->modeCard(OverwriteType::script), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.content<ScriptContent>() != nullptr; }));
    EXPECT_TRUE(o.page->modeCard(OverwriteType::script)->isSelected());
    EXPECT_FALSE(o.page->modeCard(OverwriteType::standard)->isSelected());
    EXPECT_TRUE(o.page->description().startsWith("Script mode"));
    // The body switches at once while the mode is written in the background, so the stored profile
    // gets its own wait.
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.stored().overwriteType == OverwriteType::script; }));
}

TEST(OverridePage, LeavingAppliesTheCurrentProfileAgainEvenUnchangedAndCustomRulesOutliveAModeChange) {
    OverridesFrame o;
    o.f.h.await(
        o.port.putRule(RuleListRef::custom(o.profile.id), rule(RuleAction::DOMAIN, "c.com", "DIRECT")));
    // Set before the page opens, so that the page has to start in the stored mode and not in the
    // standard one.
    o.f.h.await(o.port.setOverwriteType(o.profile.id, OverwriteType::custom));
    o.open();
    EXPECT_TRUE(o.page->modeCard(OverwriteType::custom)->isSelected());
    o.page->chooseMode(OverwriteType::standard);
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.content<StandardContent>() != nullptr; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.stored().overwriteType == OverwriteType::standard; }));
    const QList<Rule> custom =
        o.f.h.await(db::database().rulesDao().queryProfileCustomRules(o.profile.id).get());
    // The custom rule is still in the database although the mode no longer uses it: a mode change
    // alters only which list counts and removes nothing.
    EXPECT_EQ(custom.size(), 1);

    // The mode was changed and stored by now, yet nothing has been applied: the apply belongs to
    // leaving the page. Checking zero here makes the 1 below the result of back() alone.
    EXPECT_EQ(o.port.applies, 0);
    o.navigator->back();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.page; }));
    EXPECT_EQ(o.port.applies, 1);
    EXPECT_EQ(o.port.reapplies, 1); // the standard body's own leaving step
}

// While the latest apply failed for the page's profile, the page gives the failure and names what the core
// runs: this profile with the override it had, another profile, or nothing yet; a later success clears it.
TEST(OverridePage, AFailedApplyOfThisProfileIsNamedWithTheConfigurationThatRuns) {
    OverridesFrame o;
    const Profile other = o.f.put("other", QString());
    o.open();
    const AppLocalizations& l = o.f.ctx.l10n();
    // The test sets the outcome on the notifier directly, so no profile is applied and each
    // combination of running setup and failure can be produced at will.
    auto& outcome = o.f.h.container->notifier(appliedConfigProvider);
    const QString failure = QStringLiteral("the script needed more than 64 MB of memory and was stopped");
    const AppliedSetup scripted{o.profile.id, OverwriteType::script, QStringLiteral("old.js")};
    // Each value gives the setup that runs, a text, the profile whose apply failed and the
    // failure. The second row fails for the other profile, so this page stays silent. In the later
    // rows the failure is this page's own, and the running setup alone picks the second line of
    // the note.
    const struct {
        ApplyOutcome value;
        QString note; // empty: none shown
    } cases[] = {
        {{scripted, "d", std::nullopt, {}}, {}},
        {{scripted, "d", other.id, failure}, {}},
        {{scripted, "d", o.profile.id, failure},
         l.overrideNotApplied(failure) + "\n" + l.runningConfigWith(l.script() + " · old.js")},
        {{AppliedSetup{o.profile.id}, "d", o.profile.id, failure},
         l.overrideNotApplied(failure) + "\n" + l.runningConfigWith(l.standard())},
        {{AppliedSetup{other.id}, "d", o.profile.id, failure},
         l.overrideNotApplied(failure) + "\n" + l.runningConfigOfProfile("other")},
        {{std::nullopt, {}, o.profile.id, failure},
         l.overrideNotApplied(failure) + "\n" + l.runningConfigNone()},
    };
    for (const auto& c : cases) {
        // The note is read right after this without a wait, so it has to be up to date as soon as
        // the notifier's value has changed.
        outcome.setValue(c.value);
        EXPECT_EQ(o.page->applyNote(), c.note) << c.note.toStdString();
    }
    outcome.accepted(AppliedSetup{o.profile.id}, "e");
    EXPECT_EQ(o.page->applyNote(), QString());
}

// A profile's pages open by route for the profile given, which need not be the current one: its override,
// and from there its custom rules and proxy groups.
TEST(OverridePage, TheRoutesOfAnotherProfileOpenThatProfilesOverrideCustomRulesAndGroups) {
    OverridesFrame o;
    const Profile other = o.f.put("other", QString());
    ASSERT_EQ(o.f.current(), o.profile.id.value());
    const Rule mine = rule(RuleAction::DOMAIN, "other.com", "DIRECT");
    o.f.h.await(o.port.putRule(RuleListRef::custom(other.id), mine));
    ProxyGroup group;
    group.id = snowflake().next<ProxyGroupIdTag>();
    group.name = QStringLiteral("Other's");
    o.f.h.await(o.port.putProxyGroup(other.id, group));
    o.f.h.await(o.port.setOverwriteType(other.id, OverwriteType::custom));
    // open() reads the id from this member, so the page now belongs to a profile that is not the
    // current one. Each write above already named other.id itself.
    o.profile = other;
    o.open();
    EXPECT_EQ(o.page->profileId(), other.id);
    // This plain pointer is used again after the rules page has come and gone. That works because
    // the override page stays alive beneath the page pushed on top of it.
    CustomContent* summary = o.content<CustomContent>();
    ASSERT_TRUE(summary);

    QTest::mouseClick(summary->rulesRow()->card(), Qt::LeftButton);
    CustomRulesView* rules = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (rules = o.f.window.findChild<CustomRulesView*>()) && rules->isVisible(); }));
    // The page can be visible before its rules have loaded, so the rows need a wait of their own.
    ASSERT_TRUE(qvtest::waitUntil([&] { return rules->editor()->rules().size() == 1; }));
    EXPECT_EQ(rules->editor()->rules().first().id, mine.id);
    o.navigator->pop();
    // Waits until the popped page is really destroyed as well as for the page beneath to show, so
    // that the next click lands on the summary.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return o.page->isVisible() && !o.f.window.findChild<CustomRulesView*>(); }));

    QTest::mouseClick(summary->groupsRow()->card(), Qt::LeftButton);
    CustomProxyGroupsView* groups = nullptr;
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return (groups = o.f.window.findChild<CustomProxyGroupsView*>()) && groups->isVisible(); }));
    EXPECT_EQ(groups->profileId(), other.id);
    ASSERT_TRUE(qvtest::waitUntil([&] { return groups->groups().size() == 1; }));
    EXPECT_EQ(groups->groups().first().name, group.name);
}

// ---- the standard override -----------------------------------------------------------------------------

TEST(StandardOverride, NewRulesComeFirstEditsKeepTheirPlaceAndAProxyTargetIsMarked) {
    OverridesFrame o;
    o.open();
    StandardContent* standard = o.content<StandardContent>();
    ASSERT_TRUE(standard);
    // Checks the model's signals against its contents at each insert and change. In Fatal mode a
    // broken model contract aborts the test at that point instead of letting it go on with a wrong
    // list.
    QAbstractItemModelTester tester(standard->list()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const RuleListRef added = RuleListRef::added(o.profile.id);
    const Rule first = rule(RuleAction::DOMAIN, "first.com", "DIRECT");
    const Rule second = rule(RuleAction::DOMAIN, "second.com", "Proxies");
    o.f.h.await(o.port.putRule(added, first));
    o.f.h.await(o.port.putRule(added, second));
    ASSERT_TRUE(qvtest::waitUntil([&] { return standard->list()->model()->rowCount() == 2; }));
    EXPECT_EQ(standard->list()->rules()[0].content, "second.com");
    EXPECT_TRUE(standard->list()->infoRect(0));  // a group's name, which only DIRECT, REJECT and MATCH pass
    EXPECT_FALSE(standard->list()->infoRect(1)); // DIRECT

    // A copy of the lower row, first.com, with its id and order key. Because the id is known,
    // putRule updates that record: the count stays 2 and the rule stays second instead of moving
    // to the top as a new one would.
    Rule edited = standard->list()->rules()[1];
    edited.content = "first.org";
    o.f.h.await(o.port.putRule(added, edited));
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return o.added().size() == 2 && o.added()[1].content == "first.org"; }));
    EXPECT_EQ(o.added()[1].id, first.id);

    // The information of the marked rule names its target as plain text.
    o.f.host.dialogs.clear();
    // infoRect is an optional rectangle that has a value only for a marked row. Row 0 was checked
    // above, which is what allows the dereference here.
    QTest::mouseClick(standard->list()->viewport(), Qt::LeftButton, {},
                      standard->list()->infoRect(0)->center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.f.host.dialogs.isEmpty(); }));
}

TEST(StandardOverride, SelectionSwapsTheHeaderTapsToggleBackClearsFirstAndDeleteIsOneBatch) {
    OverridesFrame o;
    const RuleListRef added = RuleListRef::added(o.profile.id);
    o.open();
    StandardContent* standard = o.content<StandardContent>();
    // Put while the page shows the list, so that each new rule gets a key before the one shown first.
    for (const char* host : {"a.com", "b.com", "c.com"}) {
        // Waiting for each row before the next put makes the list current when the next key is
        // chosen. The final order is then c.com, b.com, a.com, which the row numbers below rely
        // on.
        const int before = standard->list()->model()->rowCount();
        o.f.h.await(o.port.putRule(added, rule(RuleAction::DOMAIN, host, "DIRECT")));
        ASSERT_TRUE(qvtest::waitUntil([&] { return standard->list()->model()->rowCount() == before + 1; }));
    }
    ASSERT_EQ(standard->list()->rules()[0].content, "c.com");
    RuleListView* list = standard->list();
    EXPECT_TRUE(standard->addButton()->isVisible());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkRect(0).center());
    ASSERT_EQ(standard->selection().size(), 1);
    EXPECT_FALSE(standard->addButton()->isVisible());
    EXPECT_TRUE(standard->selectAllButton()->isVisible());
    EXPECT_TRUE(standard->deleteButton()->isVisible());
    // While selecting, a tap on a row toggles it instead of opening the dialog.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(1).center());
    EXPECT_EQ(standard->selection().size(), 2);
    EXPECT_FALSE(o.f.window.findChild<AddOrEditRuleDialog*>());

    standard->selectAll();
    EXPECT_EQ(standard->selection().size(), 3);
    standard->selectAll(); // everything was selected: the selection clears
    EXPECT_TRUE(standard->selection().isEmpty());

    standard->selectAll();
    // back() returns true although the page stays: clearing the selection uses up the step. The
    // page is still there and no re-apply was counted.
    EXPECT_TRUE(o.navigator->back()); // only clears
    EXPECT_TRUE(standard->selection().isEmpty());
    EXPECT_TRUE(o.page);
    EXPECT_EQ(o.port.reapplies, 0);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkRect(0).center());
    // Rows 0 and 2 are c.com and a.com, so b.com between them must be the one left. Choosing rows
    // that are not neighbours shows that the delete goes by selection and not by range.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkRect(2).center());
    // Queues one refusal for the next question. Once the queue is empty the host confirms, so the
    // same click further down, with nothing queued, carries the delete out.
    o.f.host.answers = {false};
    QTest::mouseClick(standard->deleteButton(), Qt::LeftButton);
    // Gives a wrongly started delete the chance to run before the checks that nothing changed;
    // without it they could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(o.added().size(), 3);
    EXPECT_EQ(standard->selection().size(), 2);
    QTest::mouseClick(standard->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.added().size() == 1; }));
    EXPECT_EQ(o.added()[0].content, "b.com");
    EXPECT_TRUE(standard->selection().isEmpty());
    EXPECT_TRUE(
        o.f.host.dialogs.last().message.contains("Are you sure you want to delete the selected Rule?"));

    o.navigator->back();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.page; }));
    EXPECT_EQ(o.port.reapplies, 1);
}

// A write the database refuses puts the list back and reaches the application's handler of uncaught errors:
// one error line that names it, and no message of the page's own.
TEST(StandardOverride, ADeleteTheDatabaseRefusesRestoresTheListAndIsLogged) {
    OverridesFrame o;
    const RuleListRef added = RuleListRef::added(o.profile.id);
    o.open();
    StandardContent* standard = o.content<StandardContent>();
    o.f.h.await(o.port.putRule(added, rule(RuleAction::DOMAIN, "a.com", "DIRECT")));
    RuleListView* list = standard->list();
    ASSERT_TRUE(qvtest::waitUntil([&] { return list->model()->rowCount() == 1; }));

    // Has to come after the rule is stored, since it makes writes to these tables fail and the put
    // above would fail too.
    qvtest::RefusedWrites refused(o.f.h.home.file("database.sqlite"), {"rules", "profile_rule_mapping"});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkRect(0).center());
    // The count before the click makes it possible to show that exactly one dialog, the
    // confirmation, was added and none about the error.
    const qsizetype asked = o.f.host.dialogs.size();
    QTest::mouseClick(standard->deleteButton(), Qt::LeftButton);
    // The log line marks the end of the failed write. Only after it do the unchanged row and
    // dialog counts mean anything, and it also guarantees that the list indexed on the next line
    // has an entry.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !refused.linesWith("uncaught error in deleting rules").isEmpty(); }));
    EXPECT_TRUE(refused.linesWith("uncaught error")[0].contains("the disk is full"));
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(o.added().size(), 1);
    EXPECT_EQ(o.f.host.dialogs.size(), asked + 1) << "only the question";
    EXPECT_TRUE(o.f.host.notices.isEmpty());
}

TEST(StandardOverride, AGlobalRuleTurnedOffForOneProfileStaysOnForTheOthers) {
    OverridesFrame o;
    const Profile other = o.f.put("other", QString());
    EditGlobalAddedRulesView empty(o.f.ctx, o.profile.id);
    EXPECT_TRUE(empty.showsEmptyState());

    const Rule global = rule(RuleAction::DOMAIN, "g.com", "REJECT");
    o.f.h.await(o.port.putRule(RuleListRef::global(), global));
    // A second view is built after the rule exists; the first one was needed only for the empty
    // state. Both are given the profile whose switches they show, while the rules themselves are
    // global.
    EditGlobalAddedRulesView page(o.f.ctx, o.profile.id);
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page.showsEmptyState(); }));
    EXPECT_TRUE(page.list()->isEnabled(0));
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {},
                      page.list()->visualRect(page.list()->model()->index(0, 0)).center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page.list()->isEnabled(0); }));
    // Reads the ids turned off for one profile straight from the database, so that the two
    // profiles can be compared without opening a page for the second.
    const auto disabledOf = [&](ProfileId id) {
        QList<RuleId> ids;
        for (const Rule& r : o.f.h.await(db::database().rulesDao().queryProfileDisabledRules(id).get()))
            ids << r.id;
        return ids;
    };
    EXPECT_EQ(disabledOf(o.profile.id), QList<RuleId>{global.id});
    EXPECT_TRUE(disabledOf(other.id).isEmpty());
    // Still a single rule in the table: turning it off records something for the profile and
    // neither copies nor removes the global rule.
    EXPECT_EQ(o.f.h.await(db::database().rulesDao()._query().get()).size(), 1);
}

// ---- the script override -------------------------------------------------------------------------------

TEST(ScriptOverride, AtMostOneScriptIsMarkedAndTappingTheMarkedOneClearsIt) {
    OverridesFrame o;
    o.f.h.await(o.port.setOverwriteType(o.profile.id, OverwriteType::script));
    o.open();
    ScriptContent* scripts = o.content<ScriptContent>();
    ASSERT_TRUE(scripts);
    EXPECT_TRUE(scripts->scriptCards().isEmpty());
    EXPECT_TRUE(scripts->configureCard()->isVisible());

    const Script one = Script::create("one"), two = Script::create("two");
    o.f.h.await(o.f.h.container->notifier(scriptsProvider).put(one));
    o.f.h.await(o.f.h.container->notifier(scriptsProvider).put(two));
    ASSERT_TRUE(qvtest::waitUntil([&] { return scripts->scriptCards().size() == 2; }));

    QTest::mouseClick(scripts->scriptCards()[0], Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return scripts->markedScript().has_value(); }));
    // The marked id is read back from the view instead of assuming that the first card is the
    // script put first; the test does not depend on the order of the cards.
    const ScriptId first = *scripts->markedScript();
    QTest::mouseClick(scripts->scriptCards()[1], Qt::LeftButton);
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return scripts->markedScript() && *scripts->markedScript() != first; }));
    const ScriptId second = *scripts->markedScript();
    QTest::mouseClick(scripts->scriptCards()[1], Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !scripts->markedScript(); }));
    // The mark in the view and the stored script id are cleared separately, so both are awaited.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.stored().scriptId; }));
    EXPECT_NE(first, second);
}

// ---- the global added rules and the custom rules -------------------------------------------------------

TEST(AddedRules, BackClearsASelectionFirstThenAppliesAgainAndDeletingTheLastRuleShowsTheEmptyState) {
    OverridesFrame o;
    auto* root = new QWidget;
    // The test builds its own navigator because this page does not belong to a profile's override
    // page. Storing it in the frame lets the frame's destructor delete it, and the page with it,
    // before the port.
    o.navigator = new Navigator(o.f.ctx, root, &o.f.window);
    o.navigator->resize(o.f.window.size());
    o.f.window.show();
    QPointer<AddedRulesView> page = new AddedRulesView(o.f.ctx);
    runForView<std::optional<QVariant>>(o.navigator->push(page), page, [](std::optional<QVariant>) {});
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->isVisible(); }));
    EXPECT_TRUE(page->showsEmptyState());
    o.f.h.await(o.port.putRule(RuleListRef::global(), rule(RuleAction::DOMAIN, "g.com", "MATCH")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page->showsEmptyState(); }));
    EXPECT_FALSE(page->editor()->list()->infoRect(0)); // MATCH is valid in the added lists

    page->editor()->selectAll();
    // The second call finds everything selected and clears it, so the third call below starts from
    // an empty selection again.
    page->editor()->selectAll();
    EXPECT_TRUE(page->editor()->selection().isEmpty());
    page->editor()->selectAll();
    o.navigator->back();
    EXPECT_TRUE(page && page->editor()->selection().isEmpty());
    EXPECT_EQ(o.port.reapplies, 0);

    page->editor()->selectAll();
    runForView(page->editor()->deleteSelected(), page, [] {});
    ASSERT_TRUE(qvtest::waitUntil([&] { return page->showsEmptyState(); }));
    // The selection went with the deleted rule, so this step back has nothing to clear and leaves
    // the page, which gives the one re-apply counted below.
    o.navigator->back();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !page; }));
    EXPECT_EQ(o.port.reapplies, 1);
}

TEST(CustomRules, RulesAreJudgedByTheNamesTheProfileKnowsExactly) {
    OverridesFrame o;
    CustomOverwriteDate known;
    known.ruleTargets = OrderedSet<QString>({"DIRECT", "REJECT", "Proxies"});
    known.subRules = OrderedSet<QString>({"inner"});
    // A container on top of the frame's own that replaces one provider, for this profile id only,
    // with the fixed names. The view is judged against exactly these names, whatever the profile's
    // configuration holds.
    StateContainer scope(*o.f.h.container, {customOverwriteDateProvider(o.profile.id.value()).seed(known)});
    qvtest::ViewHarness view(
        {.state = &scope, .services = o.f.h.global.get(), .elements = &o.f.view.elements});
    ViewContext& ctx = view.ctx;
    // The new harness has a context of its own. Taking over the frame's ports makes the page use
    // the same port that the test writes through.
    ctx.setPorts(o.f.ctx.ports());
    CustomRulesView page(ctx, o.profile.id);
    page.resize(800, 700);
    page.show();
    EXPECT_TRUE(page.showsEmptyState());

    Rule sub = rule(RuleAction::SUB_RULE, "(DOMAIN,a)", std::nullopt);
    sub.subRule = "inner";
    Rule missing = sub;
    // The copy carries the id of sub. Without a new one the second put would replace the first
    // record, and the list would stop at 5 rows instead of 6.
    missing.id = snowflake().next<RuleIdTag>();
    missing.subRule = "missing";
    // "direct" passes although the known names hold only "DIRECT", since the built-in look is
    // decided first. MATCH is invalid here, unlike in the added lists, because the known names
    // lack it. The two SUB_RULE rows differ only in the sub-rule's name; neither has a target, and
    // that does not matter.
    const struct {
        Rule r;
        bool invalid;
    } cases[] = {
        {rule(RuleAction::DOMAIN, "a.com", "direct"), false},
        {rule(RuleAction::MATCH, "MATCH", "MATCH"), true},
        {rule(RuleAction::DOMAIN, "b.com", "Proxies"), false},
        {rule(RuleAction::DOMAIN, "c.com", "Gone"), true},
        {sub, false},
        {missing, true},
    };
    for (const auto& c : cases)
        o.f.h.await(o.port.putRule(RuleListRef::custom(o.profile.id), c.r));
    RuleListView* list = page.editor()->list();
    ASSERT_TRUE(qvtest::waitUntil([&] { return list->model()->rowCount() == 6; }));
    EXPECT_FALSE(page.showsEmptyState());
    for (const auto& c : cases)
        EXPECT_EQ(list->lookOf(c.r) == RuleTargetLook::invalid, c.invalid) << c.r.rawValue().toStdString();
    EXPECT_EQ(list->lookOf(cases[0].r), RuleTargetLook::direct);
}

// ---- the custom override's summary ---------------------------------------------------------------------

namespace {

// A configuration with a group of keys the group record does not model and a logic rule with commas inside.
Json customSummaryConfig() {
    return Json::parse(R"({
        "proxies": [{"name": "P1", "type": "socks5"}],
        "proxy-groups": [
            {"name": "Auto", "type": "url-test", "proxies": ["P1"], "tolerance": 50, "interface-name": "eth0",
             "url": "http://a.test/"},
            {"name": "Main", "type": "select", "proxies": ["Auto", "DIRECT"]}],
        "rules": ["AND,((DOMAIN,a.com),(NETWORK,UDP)),Main", "DOMAIN-SUFFIX,b.com,DIRECT",
                  "DOMAIN-WILDCARD,*.c.com,Main,no-resolve", "MATCH,Main"]
    })");
}

} // namespace

TEST(CustomSummary, TheBannerOffersAnEmptyListThatTheConfigurationCanFillButNeverAnUnknownCount) {
    // The banner is offered when a list is known to be empty and the configuration has entries for
    // that same list. In {3, 0, true, false} the empty list is the rules, but the configuration
    // has only groups, so nothing is offered. A count of -1 means not known yet and does not count
    // as empty; {-1, 0, true, true} is offered because of the rules alone.
    const struct {
        qint64 groups, rules;
        bool configGroups, configRules, offered;
    } cases[] = {
        {0, 0, true, true, true},    {3, 0, true, true, true},    {3, 0, true, false, false},
        {0, 0, false, false, false}, {-1, -1, true, true, false}, {-1, 0, true, true, true},
        {2, 5, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quickFillOffered(c.groups, c.rules, c.configGroups, c.configRules), c.offered)
            << c.groups << " " << c.rules << " " << c.configGroups << " " << c.configRules;
}

TEST(CustomSummary, TheQuickFillCopiesTheConfigurationAsItIsAfterAConfirm) {
    OverridesFrame o;
    // Set before the page opens, since the summary asks the core for the configuration to decide
    // on the banner.
    o.f.h.core.config = customSummaryConfig();
    o.f.h.await(o.port.setOverwriteType(o.profile.id, OverwriteType::custom));
    o.open();
    CustomContent* summary = o.content<CustomContent>();
    ASSERT_TRUE(summary);
    // One known empty count already shows the banner: wait for both.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return summary->showsBanner() && summary->groupsCount() == 0 && summary->rulesCount() == 0; }));
    EXPECT_EQ(summary->groupsRow()->trailingText(), "0");
    EXPECT_EQ(summary->rulesRow()->trailingText(), "0");

    // Cancel changes nothing.
    o.f.host.answers = {false};
    QTest::mouseClick(summary->quickFillButton(), Qt::LeftButton);
    // An empty queue means that the question was asked and answered. The events processed next let
    // whatever follows the answer run before the counts are checked.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.f.host.answers.size(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(o.f.host.dialogs.last().message, "Existing data will be overwritten after confirmation");
    EXPECT_EQ(summary->groupsCount(), 0);
    EXPECT_TRUE(summary->showsBanner());

    QTest::mouseClick(summary->quickFillButton(), Qt::LeftButton);
    ASSERT_TRUE(qvtest::waitUntil([&] { return summary->groupsCount() == 2 && summary->rulesCount() == 4; }));
    EXPECT_EQ(summary->groupsRow()->trailingText(), "2");
    EXPECT_FALSE(summary->showsBanner());

    const QList<ProxyGroup> groups = o.f.h.await(db::database().proxyGroupsDao().query(o.profile.id).get());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].name, "Auto");
    EXPECT_EQ(groups[1].name, "Main");
    // The keys the record does not model reach the generated group again.
    const Json written = groups[0].toJson();
    // The fallback values differ from the expected ones, so a key that was dropped on the way
    // fails the check instead of passing by its default.
    EXPECT_EQ(written.value("tolerance", 0), 50);
    EXPECT_EQ(written.value("interface-name", std::string()), "eth0");
    EXPECT_EQ(written.value("url", std::string()), "http://a.test/");
    const QList<Rule> rules =
        o.f.h.await(db::database().rulesDao().queryProfileCustomRules(o.profile.id).get());
    QStringList lines;
    for (const Rule& r : rules)
        lines << r.rawValue();
    // Stops the test on a wrong count, because the checks below index up to rules[3].
    ASSERT_EQ(lines.size(), 4);
    // A type the core knows and the client does not list comes through the store as it was written.
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{"AND,((DOMAIN,a.com),(NETWORK,UDP)),Main", "DOMAIN-SUFFIX,b.com,DIRECT",
                           "DOMAIN-WILDCARD,*.c.com,Main,no-resolve"}));
    // The commas inside the parentheses belong to the content, so the target is what follows the
    // closing one.
    EXPECT_EQ(rules[0].content, "((DOMAIN,a.com),(NETWORK,UDP))");
    // The trailing no-resolve is not taken for the target, even for a type that the client does
    // not list.
    EXPECT_EQ(rules[2].ruleTarget, "Main");
    EXPECT_EQ(rules[3].ruleAction, RuleAction::MATCH);
    EXPECT_EQ(rules[3].ruleTarget, "Main");
}

TEST(CustomSummary, TheBannerShowsForAnEmptyListTheConfigurationCanFillAndTheFillReplacesBoth) {
    struct Case {
        const char* name;
        // Each flag puts one stored record in place before the summary is built, so the expected
        // counts are 1 or 0.
        bool customGroup, customRule;
        const char* config;
        bool banner;
    };
    const Case cases[] = {
        {"nothing to offer", false, false, R"({"proxy-groups": [], "rules": []})", false},
        {"rules to offer, groups present", true, false,
         R"({"proxy-groups": [{"name": "G", "type": "select", "proxies": ["DIRECT"]}],
             "rules": ["DOMAIN,c.com,DIRECT"]})",
         true},
        {"both present", true, true, R"({"proxy-groups": [{"name": "G", "type": "select"}],
             "rules": ["DOMAIN,c.com,DIRECT"]})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame, with a new database, for each row: the counts start at zero and a fill in
        // one row cannot reach the next.
        OverridesFrame o;
        o.f.h.core.config = Json::parse(c.config);
        if (c.customGroup) {
            ProxyGroup g;
            g.name = "Mine";
            g.id = snowflake().next<ProxyGroupIdTag>();
            ASSERT_TRUE(o.f.h.await(o.port.putProxyGroup(o.profile.id, g)));
        }
        if (c.customRule)
            o.f.h.await(
                o.port.putRule(RuleListRef::custom(o.profile.id), rule(RuleAction::DOMAIN, "m.com", "Mine")));
        CustomContent summary(o.f.ctx, o.profile.id);
        // Waits until both counts are known and the configuration has been asked for. Before that,
        // a missing banner would say nothing about the case.
        ASSERT_TRUE(qvtest::waitUntil([&] {
            return summary.groupsCount() == (c.customGroup ? 1 : 0) &&
                   summary.rulesCount() == (c.customRule ? 1 : 0) && o.f.h.core.configCalls > 0;
        }));
        // The result is ignored on purpose. Where a banner is due this returns as soon as it
        // shows; where none is due it gives a wrong one 300 ms to appear before the check.
        qvtest::waitUntil([&] { return summary.showsBanner(); }, 300);
        EXPECT_EQ(summary.showsBanner(), c.banner);
        if (!c.banner) continue;
        o.f.h.await(summary.quickFill());
        ASSERT_TRUE(qvtest::waitUntil([&] { return summary.rulesCount() == 1 && !summary.showsBanner(); }));
        const QList<ProxyGroup> groups =
            o.f.h.await(db::database().proxyGroupsDao().query(o.profile.id).get());
        // The stored group Mine and the configuration's G would make 2 if the fill added to the
        // list; a single group shows that it replaced it, although only the rules were empty.
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0].name, "G") << "the custom group went with the fill";
    }
}
