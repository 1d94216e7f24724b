/*
 * Drives the custom rule editor through its sheet, pickers and dialogs, and checks what reaches
 * the database. Each test builds its own frame, opens a sheet on a stored rule or on none, and
 * changes the sheet's working rule by key presses, through a picker or straight through its
 * provider. The dialogs land in the frame's host, which keeps their messages and uses up answers
 * queued beforehand. Sheets, pickers and writes finish at their own pace, so a step waits for the
 * effect of the one before it. What was stored is read back from the database and not from the
 * page.
 */
#include "gui/profiles/profiles_frame.h"

#include "base/snowflake.h"
#include "database/daos_rules.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "support/refused_writes.h"
#include "views/overrides/rule_editor.h"
#include "views/overrides/rule_list_editor.h"
#include "views/overrides/standard_content.h"
#include "widgets/decorated_list_item.h"
#include "widgets/info_message_button.h"
#include "widgets/navigator.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qv;

namespace {

// The custom rules page of a profile whose configuration has a proxy, a group, no rule providers and one
// sub-rule; its editor sheets open over the frame's window.
struct RuleEditorFrame {
    // Must stay the first member: the port below is built from this frame's container, and members
    // are destroyed in reverse order, so the port goes before the container it refers to.
    ProfilesFrame f;
    ClientOverridesPort port{*f.h.container, nullptr};
    Profile profile;
    Navigator* navigator = nullptr;
    // Turns null by itself if the navigator deletes the page, which is why the wait in the
    // constructor tests it before use.
    QPointer<CustomRulesView> page;

    RuleEditorFrame() {
        // A copy of the frame's ports with one entry replaced, so the other ports stay as the
        // frame set them. It has to be in the context before the page below is made from that
        // context.
        ViewPorts ports = f.ctx.ports();
        ports.overrides = &port;
        f.ctx.setPorts(ports);
        profile = f.put("subscription", QString());
        // Set before the page exists, because the page's data is read from it. The pickers'
        // expected contents follow from this text: HK is the one proxy, "inner" the one sub-rule,
        // and the absent rule providers give an empty picker.
        f.h.core.config = Json::parse(R"({"proxies": [{"name": "HK", "type": "ss"}],
            "proxy-groups": [{"name": "Auto", "type": "url-test", "proxies": ["HK"]}],
            "sub-rules": {"inner": ["MATCH,DIRECT"]}})");
        auto* root = new QWidget;
        navigator = new Navigator(f.ctx, root, &f.window);
        navigator->resize(f.window.size());
        f.window.show();
        page = new CustomRulesView(f.ctx, profile.id);
        // The page's result is of no interest here, so the callback does nothing with it.
        runForView<std::optional<QVariant>>(navigator->push(page), navigator, [](std::optional<QVariant>) {});
        // Waits for the data as well as the page, so a picker opened by a test already has the
        // proxies to offer. A constructor cannot use ASSERT, so a timeout is recorded as a failure
        // but the test goes on.
        EXPECT_TRUE(qvtest::waitUntil([&] {
            return page && page->isVisible() &&
                   !f.h.container->read(customOverwriteDateProvider(profile.id.value())).proxies.isEmpty();
        }));
    }
    // A destructor's body runs before the members are destroyed, so the navigator and its page go
    // while the port, the context and the window are still alive.
    ~RuleEditorFrame() { delete navigator; }
    // Looks the sheet up afresh on each call and gives null when there is none, so the tests also
    // use it to see that a sheet has closed.
    RuleEditorSheet* sheet() const { return f.window.findChild<RuleEditorSheet*>(); }
    // Opens the editor as the page does: nullopt starts a new rule, a stored rule is edited. After
    // a timeout the result may be null, so callers assert it before use.
    RuleEditorSheet* open(std::optional<Rule> rule) {
        page->editor()->onEdit(std::move(rule));
        RuleEditorSheet* s = nullptr;
        EXPECT_TRUE(qvtest::waitUntil([&] { return (s = sheet()) && s->isVisible(); }));
        return s;
    }
    // Edits the working rule in the sheet's own state without going through the widgets, which
    // lets a test set a type or a target that no picker offers. A sheet must be open.
    void change(const std::function<void(Rule&)>& edit) {
        RuleEditorSheet* s = sheet();
        s->inner().state().notifier(ruleProvider).update([&](const Rule& r) {
            // The notifier hands out the current rule as const, so the edit is made on a copy,
            // which becomes the new state.
            Rule next = r;
            edit(next);
            return next;
        });
    }
    // Asks the database itself, so a rule that only the page's list knows does not count as
    // stored.
    QList<Rule> stored() {
        return f.h.await(db::database().rulesDao().queryProfileCustomRules(profile.id).get());
    }
    // Gives the latest message even if it came from an earlier step. Where the same text can come
    // twice, a test has to count the dialogs instead.
    QString lastMessage() const {
        return f.host.dialogs.isEmpty() ? QString() : f.host.dialogs.last().message;
    }
    // The result of the wait is dropped on purpose: with no picker the pointer is null, and the
    // caller's ASSERT reports it.
    RulePickerView* picker() const {
        RulePickerView* p = nullptr;
        qvtest::waitUntil([&] { return (p = f.window.findChild<RulePickerView*>()) && p->isVisible(); });
        return p;
    }
};

} // namespace

// One sheet goes through all the cases, so each case starts from the rule the one before it left.
// The refused saves must leave both the sheet open and the database empty.
TEST(CustomRuleEditor, EachTypeShowsItsRowsAndTheSaveAsksForWhatItLacks) {
    RuleEditorFrame o;
    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    EditRuleView* edit = s->editPage();
    EXPECT_EQ(edit->scaffold()->title(), "Add rule");
    EXPECT_EQ(edit->trailingText("proxyType"), "DOMAIN");
    EXPECT_EQ(edit->trailingText("splitStrategy"), "DIRECT");
    EXPECT_FALSE(edit->item("delete")->isVisibleTo(edit));

    struct Case {
        RuleAction type;
        QStringList shown, hidden;
        QString refusal; // of a save with nothing but the type and the target DIRECT
    };
    const Case cases[] = {
        {RuleAction::DOMAIN,
         {"content", "splitStrategy"},
         {"ruleSet", "subRule", "noResolveHostname"},
         "Content cannot be empty"},
        {RuleAction::RULE_SET,
         {"ruleSet", "splitStrategy", "noResolveHostname", "matchSourceIp"},
         {"content", "subRule"},
         "Proxy providers cannot be empty"},
        {RuleAction::MATCH, {"splitStrategy"}, {"content", "ruleSet", "subRule"}, QString()},
        {RuleAction::SUB_RULE,
         {"content", "subRule"},
         {"splitStrategy", "ruleSet"},
         "Sub rule cannot be empty"},
        {RuleAction::GEOIP,
         {"content", "noResolveHostname", "matchSourceIp"},
         {"ruleSet"},
         "Content cannot be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enumName(c.type)));
        o.change([&](Rule& r) {
            r.ruleAction = c.type;
            // A sub-rule gets a content so that the missing sub-rule is what the save complains
            // about. The other types have theirs cleared: GEOIP comes after SUB_RULE and would
            // otherwise inherit "(DOMAIN,a.com)" and not be refused for its content.
            r.content =
                c.type == RuleAction::SUB_RULE ? std::optional<QString>("(DOMAIN,a.com)") : std::nullopt;
        });
        // isVisibleTo asks whether the row would show if the page did, so the answer does not
        // depend on the window being on screen.
        for (const QString& key : c.shown)
            EXPECT_TRUE(edit->item(key)->isVisibleTo(edit)) << key.toStdString();
        for (const QString& key : c.hidden)
            EXPECT_FALSE(edit->item(key)->isVisibleTo(edit)) << key.toStdString();
        // MATCH has no refusal to wait for, and the later cases still need this sheet, so its save
        // is not tried.
        if (c.refusal.isEmpty()) continue;
        // Counted before the save because the text alone proves nothing: DOMAIN and GEOIP are
        // refused with the same words, and an old message could pass for the new one.
        const qsizetype asked = o.f.host.dialogs.size();
        edit->save();
        ASSERT_TRUE(qvtest::waitUntil([&] { return o.f.host.dialogs.size() == asked + 1; }));
        EXPECT_EQ(o.lastMessage(), c.refusal);
        EXPECT_EQ(o.f.host.dialogs.last().actions.size(), 1); // Confirm only
        EXPECT_TRUE(o.sheet());
    }
    EXPECT_TRUE(o.stored().isEmpty());

    // A type change keeps the other fields: the content typed under DOMAIN is still there under RULE-SET.
    o.change([](Rule& r) { r.ruleAction = RuleAction::DOMAIN; });
    // Key presses insert at the cursor, so the field is emptied first. Typing also emits
    // textEdited, which setText does not, so the content arrives the way a user's does.
    edit->contentField()->setText(QString());
    QTest::keyClicks(edit->contentField(), "kept.com");
    o.change([](Rule& r) { r.ruleAction = RuleAction::RULE_SET; });
    EXPECT_EQ(s->working().content, "kept.com");
}

TEST(CustomRuleEditor, ALowerCaseDirectIsMarkedButSavedAndALineOfAnotherRuleIsRefused) {
    RuleEditorFrame o;
    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    EditRuleView* edit = s->editPage();
    EXPECT_FALSE(edit->targetIsInvalid());
    QTest::keyClicks(edit->contentField(), "a.com");
    // Policy names are compared with their case, so "direct" is not the built-in DIRECT. The mark
    // is only a warning: the save further down goes through with this target.
    o.change([](Rule& r) { r.ruleTarget = "direct"; });
    EXPECT_TRUE(edit->targetIsInvalid());
    EXPECT_TRUE(edit->targetInfo()->isVisibleTo(edit));
    EXPECT_EQ(edit->targetInfo()->message(), "direct is an invalid policy");

    // A content that carries a flag word would make the core read another rule.
    edit->contentField()->setText(QString());
    // Type, content and target are joined by commas, so this content gives
    // DOMAIN,a.com,no-resolve,direct, where "no-resolve" stands in the target's place. The refusal
    // quotes that line.
    QTest::keyClicks(edit->contentField(), "a.com,no-resolve");
    edit->save();
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return o.lastMessage().contains("DOMAIN,a.com,no-resolve,direct"); }));
    EXPECT_TRUE(o.sheet());

    edit->contentField()->setText(QString());
    QTest::keyClicks(edit->contentField(), "a.com");
    edit->save();
    // Waits for both, since the sheet closes without waiting for the write.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet() && o.stored().size() == 1; }));
    EXPECT_EQ(o.stored()[0].rawValue(), "DOMAIN,a.com,direct");
    EXPECT_NE(o.stored()[0].id.value(), -1);

    // The stored rule opens for editing with its Delete.
    s = o.open(o.stored()[0]);
    EXPECT_EQ(s->editPage()->scaffold()->title(), "Edit rule");
    EXPECT_TRUE(s->editPage()->item("delete")->isVisibleTo(s->editPage()));
    // Delete reads in the error colour: some of its glyphs' pixels are that colour.
    const QImage shot = s->editPage()->item("delete")->grab().toImage();
    const QColor error = o.f.theme.color(SchemeRole::error);
    bool red = false;
    for (int y = 0; y < shot.height() && !red; ++y)
        for (int x = 0; x < shot.width() && !red; ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The three channel differences are added up, which lets smoothed glyph edges count:
            // 10 off in each channel gives 30 and matches, 15 off in each gives 45 and does not.
            red = std::abs(c.red() - error.red()) + std::abs(c.green() - error.green()) +
                      std::abs(c.blue() - error.blue()) <
                  40;
        }
    EXPECT_TRUE(red);
    s->editPage()->deleteRule();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet() && o.stored().isEmpty(); }));
}

TEST(CustomRuleEditor, PickersMarkTheCurrentValueAndBackReturnsWithoutAChoice) {
    RuleEditorFrame o;
    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    EditRuleView* edit = s->editPage();

    edit->chooseTarget();
    RulePickerView* p = o.picker();
    ASSERT_TRUE(p);
    // The profile has no custom group yet: its section has no rows and no header.
    EXPECT_EQ(p->sectionTitles(), (QList<QString>{"Basic strategy", "Routes"}));
    EXPECT_EQ(p->marked(), "DIRECT");
    QStringList values;
    for (DecorationListItem* item : p->items())
        values << item->objectName();
    // The two built-in policies come first, then the proxy. The configuration's group Auto is not
    // offered, in keeping with the missing group section.
    EXPECT_EQ(values, (QStringList{"DIRECT", "REJECT", "HK"}));
    p->choose("HK");
    // canPop turns false once the picker has left the sheet's inner navigator. Without this wait
    // the next picker() could find the old picker, as it searches by type alone.
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s->canPop(); }));
    EXPECT_EQ(s->working().ruleTarget, "HK");

    // Back with a picker open returns to the editor page and changes nothing.
    edit->chooseType();
    ASSERT_TRUE((p = o.picker()));
    EXPECT_EQ(p->items().size(), 33);
    EXPECT_EQ(p->marked(), "DOMAIN");
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s->canPop(); }));
    EXPECT_TRUE(o.sheet());
    EXPECT_EQ(s->working().ruleAction, RuleAction::DOMAIN);

    // The configuration has no rule providers, but a sub-rule.
    edit->chooseRuleSet();
    ASSERT_TRUE((p = o.picker()));
    EXPECT_TRUE(p->showsEmptyState());
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !s->canPop(); }));
    edit->chooseSubRule();
    ASSERT_TRUE((p = o.picker()));
    EXPECT_FALSE(p->showsEmptyState());
    p->choose("inner");
    ASSERT_TRUE(qvtest::waitUntil([&] { return s->working().subRule == QString("inner"); }));
}

TEST(CustomRuleEditor, LeavingAsksOnlyAfterAChangeAndOnlyConfirmStores) {
    RuleEditorFrame o;
    // Unchanged: back closes at once.
    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    EXPECT_TRUE(o.f.host.dialogs.isEmpty());

    // Changed, Cancel: closes without storing.
    s = o.open(std::nullopt);
    QTest::keyClicks(s->editPage()->contentField(), "a.com");
    // Answers are queued before the step that asks, and false stands for Cancel.
    o.f.host.answers = {false};
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    EXPECT_EQ(o.lastMessage(), "Data changes detected, do you want to save?");
    EXPECT_TRUE(o.stored().isEmpty());

    // Confirm with an empty content: the content message, and the sheet stays.
    s = o.open(std::nullopt);
    o.change([](Rule& r) { r.ruleTarget = "REJECT"; });
    o.f.host.answers = {true};
    s->handlePop();
    // Two dialogs come here: the question about saving, answered with true, and then the refusal
    // of the save that follows. Waiting for the second text skips past the first.
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.lastMessage() == "Content cannot be empty"; }));
    // Lets events already posted run, so that a close on its way would show in the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(o.sheet());

    // A tap outside with a picker open asks to leave the window first, then to save.
    const qsizetype asked = o.f.host.dialogs.size();
    s->editPage()->chooseType();
    ASSERT_TRUE(o.picker());
    // Used in order: true leaves the window, false declines the save. The second question comes
    // because this sheet still holds the REJECT target set above.
    o.f.host.answers = {true, false};
    s->handleClose();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    // An ASSERT, because the next two checks index the list up to asked + 1.
    ASSERT_EQ(o.f.host.dialogs.size(), asked + 2);
    EXPECT_EQ(o.f.host.dialogs[asked].message, "Are you sure you want to exit the current window?");
    EXPECT_EQ(o.f.host.dialogs[asked + 1].message, "Data changes detected, do you want to save?");
    EXPECT_TRUE(o.stored().isEmpty());

    // Changed into a whole rule, Confirm: stored, and the sheet closes.
    s = o.open(std::nullopt);
    QTest::keyClicks(s->editPage()->contentField(), "a.com");
    o.change([](Rule& r) { r.ruleTarget = "REJECT"; });
    o.f.host.answers = {true};
    s->handlePop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return o.stored().size() == 1; }));
    EXPECT_EQ(o.stored()[0].content, QString("a.com"));
}

// The sheet has closed when the database refuses the rule: the list is as it was, and the error reaches the
// application's handler of uncaught errors.
TEST(CustomRuleEditor, ARuleTheDatabaseRefusesLeavesTheListAsItWasAndIsLogged) {
    RuleEditorFrame o;
    // Made after the frame, so the profile's own set-up is not affected, and destroyed before it.
    // Only writes to these two tables are refused; the reads in stored() still work.
    qvtest::RefusedWrites refused(o.f.h.home.file("database.sqlite"), {"rules", "profile_rule_mapping"});
    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    QTest::keyClicks(s->editPage()->contentField(), "a.com");
    s->editPage()->save();
    ASSERT_TRUE(qvtest::waitUntil([&] { return !o.sheet(); }));
    // The log line shows that the write was tried and failed. Checking for empty lists before it
    // would pass even if the write were still to come.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return !refused.linesWith("uncaught error in storing a rule").isEmpty(); }));
    EXPECT_TRUE(o.page->editor()->rules().isEmpty());
    EXPECT_TRUE(o.stored().isEmpty());
}

TEST(CustomRuleEditor, AContentWiderThanItsFieldIsToldWholeByTheFieldsTooltip) {
    RuleEditorFrame o;
    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    QLineEdit* field = s->editPage()->contentField();
    struct Case {
        QString content;
        bool told;
    };
    // The order matters: the short content comes second, so the tooltip left by the long one has
    // to be cleared again.
    const Case cases[] = {
        {QStringLiteral("a-process-name-much-too-long-for-the-row-of-the-rule-editor.exe"), true},
        {QStringLiteral("x.com"), false},
    };
    for (const Case& c : cases) {
        o.change([&](Rule& r) { r.content = c.content; });
        ASSERT_TRUE(qvtest::waitUntil([&] { return field->text() == c.content; }));
        EXPECT_EQ(field->toolTip(), c.told ? c.content : QString()) << c.content.toStdString();
    }
}

// What a rule's page and its editor show lies whole inside them: the target told beside its invalid mark
// (the row lays out again when the value and the mark come after it was shown), and the page's Add ending
// where the list's cards end.
TEST(CustomRuleEditor, TheTargetShowsWholeAndAddEndsWithTheContent) {
    RuleEditorFrame o;
    QWidget* add = o.page->editor()->addButton();
    // The button's right edge in the page's coordinates, one pixel past its last column.
    const int addRight = add->mapTo(o.page, QPoint(add->width(), 0)).x();
    EXPECT_LE(addRight, o.page->width() - 16);

    RuleEditorSheet* s = o.open(std::nullopt);
    ASSERT_TRUE(s);
    EditRuleView* edit = s->editPage();
    o.change([](Rule& r) { r.ruleTarget = "ViaHTTP"; });
    ASSERT_TRUE(edit->targetIsInvalid());
    auto* value = edit->findChild<QLabel*>(QStringLiteral("splitStrategyValue"));
    ASSERT_TRUE(value);
    // The label must be at least as wide as its text drawn in its own font, or part of the target
    // would be cut off. The row gets its new layout later, hence the wait of up to a second.
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return value->width() >= value->fontMetrics().horizontalAdvance(value->text()); }, 1000))
        << value->width() << " px for " << value->text().toStdString();
    QWidget* row = edit->item("splitStrategy");
    // A label wide enough for its text could still stick out of the row, so its whole rectangle is
    // checked in the row's coordinates.
    const QRect inRow(value->mapTo(row, QPoint()), value->size());
    EXPECT_TRUE(row->rect().contains(inRow));
}
