/*
 * Exercises settings rows that bind single fields of a stored value to switches, dialogs and
 * pages. Tests build a KitFrame, whose one window holds a navigator with the settings page and an
 * overlay host over a shared state container. Rows are made by the page, put into a section with
 * show(), then tapped or clicked; results are read back through part(), while set() plays a change
 * from outside. Switch taps are checked at once, but what a dialog or pushed page stores is waited
 * for.
 */
#include "base/state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/input_dialog.h"
#include "widgets/input_page.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/settings_rows.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPointer>
#include <QTest>
#include <QTextEdit>

using namespace qv;

namespace {

// Nested in TestPart so that a field reached through two members can be bound. Its equality is
// needed by the defaulted one of TestPart.
struct Inner {
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool operator==(const Inner&) const = default;
};
// The defaults are part of the tests: 7890 is what the number dialog opens with and what a refused
// entry must leave, and hosts starts with one entry so that deleting it shows.
struct TestPart {
    bool on = false;
    int port = 7890;
    LogLevel level = LogLevel::info;
    QStringList hosts = {QStringLiteral("a.test")};
    Inner inner;
    bool operator==(const TestPart&) const = default;
};
class TestPartSetting : public AutoDisposeNotifierMixin<TestPart> {};
const NotifierProvider<TestPartSetting> testPartProvider{"testPartProvider", Lifetime::wholeRun};

using Page = SettingsPage<TestPartSetting>;

// Member order matters. The view takes the addresses of state and elements, and theme and ctx
// refer into the view, so each must come after what it uses. The window comes later still, so it
// is destroyed first, while the context and the state are alive.
struct KitFrame {
    StateContainer state;
    BasicElementHost elements;
    qvtest::ViewHarness view{{.state = &state, .elements = &elements}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    OverlayHost* overlay = nullptr;
    Page* page = nullptr;
    KitFrame() {
        window.resize(800, 700);
        page = new Page(ctx, testPartProvider);
        auto* nav = new Navigator(ctx, page, &window);
        nav->setGeometry(window.rect());
        // Made after the navigator because Qt stacks later siblings above earlier ones, which puts
        // dialogs over the page.
        overlay = new OverlayHost(ctx, &window);
        window.show();
    }
    const TestPart& part() { return state.read(testPartProvider); }
    // Changes a copy and hands back the whole new value, so fields the callback does not touch
    // keep theirs: setting port to 1234 leaves on as it was.
    void set(std::function<void(TestPart&)> change) {
        state.notifier(testPartProvider).update([&](const TestPart& p) {
            TestPart next = p;
            change(next);
            return next;
        });
    }
    // Adds the rows as one section and runs the pending events, so that the rows are laid out
    // before a test clicks on them.
    void show(QList<QWidget*> rows) {
        page->addSection(QStringLiteral("Section"), rows);
        QCoreApplication::processEvents();
    }
};

QString levelText(const LogLevel& l) {
    return QString::fromLatin1(enumName(l));
}

} // namespace

TEST(SettingsRows, ValidatorsGiveTheTextsNamedAfterTheirLabel) {
    KitFrame f;
    const AppLocalizations& l10n = f.ctx.l10n();
    const QString port = QStringLiteral("Mixed Port");
    const auto number = [&](NumberRule rule, const char* text) {
        return settingsNumberValidator(f.ctx, port, rule)(QString::fromLatin1(text));
    };
    struct NumberCase {
        NumberRule rule;
        const char* text;
        std::optional<QString> error;
    };
    // The order of the checks shows here: empty first, then not a number, then out of range, so
    // "x" under portOrOff gets the number text and not the port text. Ports run from 1024 to
    // 49151, both included; portOrOff adds only 0, so 80 is still refused.
    const QList<NumberCase> numbers = {
        {NumberRule::any, "", l10n.emptyTip(port)},
        {NumberRule::any, "12a", l10n.numberTip(port)},
        {NumberRule::any, "-5", std::nullopt},
        {NumberRule::any, "0", std::nullopt},
        {NumberRule::port, "0", l10n.portTip(port)},
        {NumberRule::port, "1023", l10n.portTip(port)},
        {NumberRule::port, "1024", std::nullopt},
        {NumberRule::port, "49151", std::nullopt},
        {NumberRule::port, "49152", l10n.portTip(port)},
        {NumberRule::portOrOff, "0", std::nullopt},
        {NumberRule::portOrOff, "80", l10n.portTip(port)},
        {NumberRule::portOrOff, "x", l10n.numberTip(port)},
    };
    // The rule is printed too because the text alone does not name the case: "0" appears under
    // three rules.
    for (const NumberCase& c : numbers)
        EXPECT_EQ(number(c.rule, c.text), c.error) << c.text << " rule " << int(c.rule);
    // No text at all counts as empty text.
    EXPECT_EQ(settingsNumberValidator(f.ctx, port, NumberRule::any)(std::nullopt), l10n.emptyTip(port));

    const QString url = QStringLiteral("Test url");
    struct TextCase {
        TextRule rule;
        const char* text;
        std::optional<QString> error;
    };
    const QList<TextCase> texts = {
        {TextRule::notEmpty, "", l10n.emptyTip(url)}, {TextRule::notEmpty, " ", std::nullopt},
        {TextRule::url, "", l10n.emptyTip(url)},      {TextRule::url, "ftp://files.test", std::nullopt},
        {TextRule::url, "http://", l10n.urlTip(url)}, {TextRule::url, "example.com", l10n.urlTip(url)},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(settingsTextValidator(f.ctx, url, c.rule)(QString::fromLatin1(c.text)), c.error) << c.text;
    // The rule any yields no validator, so a caller has to test the result before calling it.
    EXPECT_FALSE(settingsTextValidator(f.ctx, url, TextRule::any));
}

TEST(SettingsRows, ASwitchRowWritesItsFieldAloneAndFollowsOnlyIt) {
    KitFrame f;
    ListItem* row = f.page->switchRow(QStringLiteral("Allow LAN"), settingsField(&TestPart::on),
                                      SettingsText(QStringLiteral("From other devices")));
    f.show({row});
    EXPECT_EQ(row->title(), "Allow LAN");
    ASSERT_TRUE(std::holds_alternative<SwitchDelegate>(row->delegate()));
    EXPECT_FALSE(std::get<SwitchDelegate>(row->delegate()).value);

    row->tap();
    EXPECT_TRUE(f.part().on);
    EXPECT_EQ(f.part().port, 7890);
    EXPECT_TRUE(std::get<SwitchDelegate>(row->delegate()).value);

    // Another field's change leaves the row as it is (the title set here stays); its own field's change from
    // outside shows again.
    row->setTitle(QStringLiteral("untouched"));
    f.set([](TestPart& p) { p.port = 1234; });
    EXPECT_EQ(row->title(), "untouched");
    // The title set by hand gives way to "Allow LAN", which shows that the row was built again
    // from its field.
    f.set([](TestPart& p) { p.on = false; });
    EXPECT_EQ(row->title(), "Allow LAN");
    EXPECT_FALSE(std::get<SwitchDelegate>(row->delegate()).value);
}

// A row alone (a sheet's) follows its field and goes with its binder, which it owns; a switch whose change
// goes through its owner writes nothing itself and shows the stored value after the change, taken or refused;
// a title made of the catalogue's texts reads them.
TEST(SettingsRows, ARowAloneFollowsItsFieldAndASwitchThroughItsOwnerShowsWhatWasStored) {
    KitFrame f;
    bool take = false;
    int asked = 0;
    // The callback holds take, asked and the frame by reference, so they must outlive the row.
    ListItem* row = settingsRowAlone(f.ctx, testPartProvider, [&](Page& rows) {
        return rows.switchRow(SettingsText([](const AppLocalizations& l) { return l.options() + u'!'; }),
                              settingsField(&TestPart::on), std::nullopt, [&](bool on) {
                                  ++asked;
                                  if (take) f.set([on](TestPart& p) { p.on = on; });
                              });
    });
    EXPECT_EQ(row->parentWidget(), nullptr);
    row->setParent(&f.window);
    // Qt hides a widget when its parent changes, so the row has to be shown again.
    row->show();
    EXPECT_EQ(row->title(), f.ctx.l10n().options() + u'!');
    const auto shown = [row] { return std::get<SwitchDelegate>(row->delegate()).value; };

    // Refused: the owner is asked once but stores nothing, so the switch falls back to the stored
    // false.
    row->tap();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(f.part().on);
    EXPECT_FALSE(shown());
    take = true;
    row->tap();
    EXPECT_TRUE(f.part().on);
    EXPECT_TRUE(shown());
    // A change from outside moves the switch without asking the owner, so asked stays at 2.
    f.set([](TestPart& p) { p.on = false; });
    EXPECT_FALSE(shown());

    // The binder is a hidden child of the row. QPointer turns null when its object is destroyed,
    // which lets the check after the delete see that the binder went too.
    QPointer<SettingsPageBase> binder = row->findChild<SettingsPageBase*>();
    ASSERT_TRUE(binder);
    EXPECT_FALSE(binder->isVisible());
    delete row;
    EXPECT_FALSE(binder);
    // With the row gone, a further change must reach neither it nor its callback.
    f.set([](TestPart& p) { p.on = true; });
    EXPECT_EQ(asked, 2);
}

// A row is named after the field it binds when the field has a name (its member's, also through the part
// that holds it), else "settingsRow".
TEST(SettingsRows, ARowIsNamedAfterItsNamedField) {
    KitFrame f;
    // Joins the outer member with a named inner field; get and set go through both, and the name
    // comes from the inner one. It is tried on a local TestPart first, leaving the stored state
    // alone.
    const SettingsField<TestPart, QString> listen =
        settingsField(&TestPart::inner, QV_SETTINGS_FIELD(Inner, listen));
    TestPart p;
    listen.set(p, QStringLiteral("127.0.0.1:53"));
    EXPECT_EQ(p.inner.listen, "127.0.0.1:53");
    EXPECT_EQ(listen.get(p), "127.0.0.1:53");
    EXPECT_EQ(f.page->textRow(QStringLiteral("Listen"), listen)->objectName(), "listen");
    EXPECT_EQ(f.page->switchRow(QStringLiteral("On"), QV_SETTINGS_FIELD(TestPart, on))->objectName(), "on");
    // A plain member pointer carries no name, so the row gets the common one.
    EXPECT_EQ(f.page->numberRow<int>(QStringLiteral("Port"), settingsField(&TestPart::port))->objectName(),
              "settingsRow");
}

TEST(SettingsRows, ANumberRowRefusesWhatItsRuleRefusesAndStoresTheNumber) {
    KitFrame f;
    ListItem* row = f.page->numberRow<int>(QStringLiteral("Mixed Port"), settingsField(&TestPart::port),
                                           NumberRule::port);
    f.show({row});
    EXPECT_EQ(row->title(), "Mixed Port");
    QTest::mouseClick(row, Qt::LeftButton);
    auto* dialog = f.window.findChild<InputDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), "7890");
    dialog->field()->setText(QStringLiteral("80"));
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    // The refused 80 leaves the dialog open with its error, so the same dialog takes the next
    // entry.
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return dialog->field()->errorText() == f.ctx.l10n().portTip(QStringLiteral("Mixed Port")); }));
    EXPECT_EQ(f.part().port, 7890);
    dialog->field()->setText(QStringLiteral("7891"));
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.part().port == 7891; }));
}

TEST(SettingsRows, TextChoiceAndListRowsStoreWhatTheirDialogOrPageGives) {
    KitFrame f;
    ListItem* text =
        f.page->textRow(QStringLiteral("Listen"), settingsField(&TestPart::inner, &Inner::listen));
    ListItem* choice =
        f.page->choiceRow<LogLevel>(QStringLiteral("Log level"), settingsField(&TestPart::level),
                                    {LogLevel::info, LogLevel::error}, levelText);
    ListItem* list = f.page->listRow(QStringLiteral("Hosts"), settingsField(&TestPart::hosts));
    f.show({text, choice, list});
    EXPECT_EQ(text->title(), "Listen");

    QTest::mouseClick(text, Qt::LeftButton);
    auto* dialog = f.window.findChild<InputDialog*>();
    ASSERT_NE(dialog, nullptr);
    // No rule was given to this row, yet empty text is refused: that is the default for a text
    // row.
    dialog->field()->setText(QString());
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    EXPECT_TRUE(qvtest::waitUntil(
        [&] { return dialog->field()->errorText() == f.ctx.l10n().emptyTip(QStringLiteral("Listen")); }));
    dialog->field()->setText(QStringLiteral(" 127.0.0.1:53 "));
    QTest::keyClick(dialog->field()->editor(), Qt::Key_Return);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.part().inner.listen == " 127.0.0.1:53 "; })); // as entered
    // The overlay must be empty before the next row is clicked. Otherwise the wait for an opened
    // top entry could be met by the old dialog.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->top() == nullptr; }));

    QTest::mouseClick(choice, Qt::LeftButton);
    // Waits for the opening motion to end, so that the option is clicked where it comes to rest.
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->top() && f.overlay->top()->progress() >= 1; }));
    const auto options = f.window.findChild<QWidget*>(QStringLiteral("optionsList"))
                             ->findChildren<ListItem*>(QStringLiteral("option"));
    ASSERT_EQ(options.size(), 2);
    // Only info and error were offered, in that order, so index 1 is error.
    QTest::mouseClick(options[1], Qt::LeftButton, {},
                      QPoint(options[1]->width() - 20, options[1]->height() / 2));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.part().level == LogLevel::error; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.overlay->top() == nullptr; }));

    list->tap();
    InputPageBase* listPage = nullptr;
    // The search is repeated until the page exists, and the condition itself keeps the pointer for
    // the calls below.
    ASSERT_TRUE(
        qvtest::waitUntil([&] { return (listPage = f.window.findChild<ListInputPage*>()) != nullptr; }));
    listPage->handleSelectAll();
    listPage->handleDelete();
    // Leaving the page comes last, after the entries are selected and deleted; the emptied list is
    // looked for in the state only then.
    listPage->handleBack();
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.part().hosts.isEmpty(); }));
}

TEST(SettingsRows, ALinkRowOpensItsUrlThroughTheHost) {
    KitFrame f;
    ListItem* link =
        f.page->linkRow(QStringLiteral("Website"), QUrl(QStringLiteral("https://example.test/")));
    f.show({link});
    QTest::mouseClick(link, Qt::LeftButton);
    // The host records the addresses it is asked to open, so the test can compare them.
    EXPECT_EQ(f.elements.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://example.test/"))});
    // Opening a link stores nothing: the part still equals a fresh one, field by field.
    EXPECT_EQ(f.part(), TestPart{});
}
