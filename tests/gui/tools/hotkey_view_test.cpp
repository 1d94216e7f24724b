// The hot-key page and its recorder over the real settings state: the bindings' texts, recording a
// combination from key events, the refusals and the replace-or-append of the stored list.

#include "base/keyboard_key.h"
#include "gui/config/config_frame.h"
#include "views/tools/hotkey_view.h"

#include <QTest>

using namespace qv;

namespace {

// The page stores keys as numeric codes, and the first test renders this one as K and the next as
// F1.
constexpr qint64 kHotKeyTestK = 0x7000e;
constexpr qint64 kHotKeyTestF1 = 0x7003a;

// Builds a binding in one expression, for use both as seeded state and as an expected value. The
// key may be empty while modifiers are given, which the first text case relies on.
HotKeyAction hotKeyBinding(HotAction action, std::optional<qint64> key,
                           std::initializer_list<KeyboardModifier> modifiers) {
    HotKeyAction b;
    b.action = action;
    b.key = key;
    for (KeyboardModifier m : modifiers)
        b.modifiers.insert(m);
    return b;
}

// Shows the page in a member initialiser, which works because the ConfigFrame base, with its ctx
// and state, is constructed first. The page therefore starts from the stored list as the base left
// it, and a test that seeds bindings does so under an open page.
struct HotKeyFrame : ConfigFrame {
    HotKeyView* view = show(new HotKeyView(ctx));
    const QList<HotKeyAction>& list() { return state().read(hotKeyActionsProvider); }
    // Opens the recorder of action, lets press drive it, and answers with confirm or remove.
    void record(HotAction action, const std::function<void(HotKeyRecorder*)>& press, bool confirm = true) {
        // The pending operation is held while the recorder is on screen and is run to its end only
        // after the layer has closed. Waiting for it here would come before the presses and the
        // answer that finish it.
        auto recording = HotKeyRecorder::open(ctx, action);
        HotKeyRecorder* recorder = layer<HotKeyRecorder>();
        // A failed assertion returns from record alone; the calling test carries on.
        ASSERT_TRUE(recorder);
        press(recorder);
        if (confirm)
            recorder->confirm();
        else
            recorder->remove();
        closed();
        qvtest::run(std::move(recording));
    }
};

} // namespace

TEST(HotKeys, BindingTextsNameTheModifiersInTheirOwnOrderBeforeTheKey) {
    const AppLocalizations& l = currentAppLocalizations();
    using M = KeyboardModifier;
    // A binding without a key reads as no hot key even if it carries a modifier. The text does not
    // follow the order of insertion: control then alt still gives ALT before CTRL. In the last
    // case a modifier is itself the key, so it stands after the plus sign.
    const struct {
        HotKeyAction binding;
        QString text;
    } cases[] = {
        {hotKeyBinding(HotAction::start, std::nullopt, {M::alt}), l.noHotKey()},
        {hotKeyBinding(HotAction::start, kHotKeyTestK, {}), "K"},
        {hotKeyBinding(HotAction::start, kHotKeyTestK, {M::control, M::alt}), "ALT CTRL+K"},
        {hotKeyBinding(HotAction::start, kHotKeyTestF1, {M::shift, M::meta, M::capsLock, M::fn}),
         "CAPSLOCK FN WIN SHIFT+F1"},
        {hotKeyBinding(HotAction::start, 0x700e4, {M::alt}), "ALT+CTRL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotKeyText(l, c.binding), c.text) << c.text.toStdString();

    // The shifted sign ! is traced back to the key labelled 1, whereas the double quote keeps its
    // own label. A Qt key without a known counterpart must still give a text, here Unknown.
    const struct {
        int qtKey;
        quint32 scanCode;
        QString label;
    } keys[] = {{Qt::Key_K, 0, "K"},          {Qt::Key_Exclam, 0, "1"},
                {Qt::Key_QuoteDbl, 0, "\""},  {Qt::Key_F12, 0, "F12"},
                {Qt::Key_Control, 0, "CTRL"}, {Qt::Key_Control, 105, "CTRL"},
                {Qt::Key_Super_L, 0, "WIN"},  {Qt::Key_Left, 0, "←"},
                {Qt::Key_Return, 0, "ENTER"}, {Qt::Key_Launch0, 0, "Unknown"}};
    for (const auto& k : keys)
        EXPECT_EQ(KeyboardKeyExt::label(KeyboardKeyExt::usageOfQtKey(k.qtKey, k.scanCode)), k.label)
            << k.label.toStdString();
    // Scan code 105 separates two control keys that share the label CTRL, so the stored codes
    // differ although the user reads the same text.
    EXPECT_NE(KeyboardKeyExt::usageOfQtKey(Qt::Key_Control, 105),
              KeyboardKeyExt::usageOfQtKey(Qt::Key_Control));
}

TEST(HotKeys, ControlThenAltThenKIsRecordedAsAltControlWithK) {
    HotKeyFrame f;
    EXPECT_EQ(f.view->row(HotAction::mode)->subtitle(), f.ctx.l10n().noHotKey());
    f.record(HotAction::mode, [](HotKeyRecorder* r) {
        EXPECT_TRUE(r->shownKeys().isEmpty()) << "no key yet: the hint";
        // Each press carries the modifiers already held, as real key events do: none for control,
        // control for alt, both for K.
        QTest::keyPress(r, Qt::Key_Control);
        EXPECT_EQ(r->shownKeys(), QStringList{"CTRL"}) << "a modifier alone is the key";
        QTest::keyPress(r, Qt::Key_Alt, Qt::ControlModifier);
        QTest::keyPress(r, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(r->shownKeys(), (QStringList{"ALT", "CTRL", "+", "K"}));
        QTest::keyRelease(r, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(r->shownKeys(), (QStringList{"ALT", "CTRL", "+", "K"})) << "a release is ignored";
        // Esc is recorded like any key and closes nothing.
        QTest::keyPress(r, Qt::Key_Escape);
        EXPECT_FALSE(r->isClosing());
        // Escape has just taken the place of the recorded combination, so K is pressed again;
        // otherwise the confirm in record would store Escape.
        QTest::keyPress(r, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    });
    ASSERT_EQ(f.list().size(), 1);
    // The list was empty, so this first binding is appended as its only entry.
    EXPECT_EQ(f.list()[0], hotKeyBinding(HotAction::mode, kHotKeyTestK,
                                         {KeyboardModifier::alt, KeyboardModifier::control}));
    EXPECT_EQ(f.view->row(HotAction::mode)->subtitle(), "ALT CTRL+K");
}

TEST(HotKeys, AModifierAloneAConflictAndAnUnchangedBindingAreRefusedAndStoreNothing) {
    HotKeyFrame f;
    const AppLocalizations& l = f.ctx.l10n();
    f.record(HotAction::start, [](HotKeyRecorder* r) { QTest::keyPress(r, Qt::Key_Shift); });
    // With nothing recorded there is no key to store, so this gets the same message as the lone
    // modifier before it.
    f.record(HotAction::start, [](HotKeyRecorder*) {}); // unbound, confirmed at once
    EXPECT_TRUE(f.list().isEmpty());
    f.record(HotAction::start, [](HotKeyRecorder* r) { QTest::keyPress(r, Qt::Key_F1, Qt::ShiftModifier); });
    // The recorder opens with the action's stored combination, and the conflict check counts the
    // action's own entry too. Confirming without a press is therefore refused as a conflict.
    f.record(HotAction::start, [](HotKeyRecorder*) {}); // its own binding, unchanged
    f.record(HotAction::tun, [](HotKeyRecorder* r) { QTest::keyPress(r, Qt::Key_F1, Qt::ShiftModifier); });
    // Five recordings give four dialogs, because the one that binds Shift and F1 succeeds
    // silently. Dialogs 0 and 1 come from the recordings without a usable key, 2 and 3 from the
    // two that meet the stored combination.
    ASSERT_EQ(f.host.dialogs.size(), 4);
    QStringList messages;
    for (const DialogRequest& d : f.host.dialogs) {
        EXPECT_EQ(d.title, l.tip());
        messages << d.message;
    }
    for (int i : {0, 1})
        EXPECT_TRUE(messages[i].contains(l.inputCorrectHotkey())) << i;
    for (int i : {2, 3})
        EXPECT_TRUE(messages[i].contains(l.hotkeyConflict())) << i;
    EXPECT_EQ(f.list(), (QList<HotKeyAction>{
                            hotKeyBinding(HotAction::start, kHotKeyTestF1, {KeyboardModifier::shift})}))
        << "two actions never share a combination";
}

TEST(HotKeys, RemovingUnbindsInPlaceAndAnUnboundEntryStillShowsNoHotKey) {
    HotKeyFrame f;
    // The list is replaced while the page is already open, so the subtitle check that follows also
    // shows that rows react to outside changes.
    f.state()
        .notifier(hotKeyActionsProvider)
        .setValue({hotKeyBinding(HotAction::view, kHotKeyTestK, {KeyboardModifier::alt}),
                   hotKeyBinding(HotAction::tun, kHotKeyTestF1, {KeyboardModifier::control})});
    EXPECT_EQ(f.view->row(HotAction::view)->subtitle(), "ALT+K");
    f.record(
        HotAction::view, [](HotKeyRecorder*) {}, false);
    f.record(
        HotAction::proxy, [](HotKeyRecorder*) {}, false);
    // Removing clears the key and modifiers of view but leaves its entry at index 0, with tun
    // untouched behind it. The action proxy had no entry, so its removal appends an unbound one.
    EXPECT_EQ(f.list(),
              (QList<HotKeyAction>{hotKeyBinding(HotAction::view, std::nullopt, {}),
                                   hotKeyBinding(HotAction::tun, kHotKeyTestF1, {KeyboardModifier::control}),
                                   hotKeyBinding(HotAction::proxy, std::nullopt, {})}));
    EXPECT_EQ(f.view->row(HotAction::view)->subtitle(), f.ctx.l10n().noHotKey());
    EXPECT_EQ(f.view->row(HotAction::proxy)->subtitle(), f.ctx.l10n().noHotKey());

    // Recording for an action with an entry replaces it where it stands.
    f.record(HotAction::view, [](HotKeyRecorder* r) { QTest::keyPress(r, Qt::Key_K, Qt::MetaModifier); });
    EXPECT_EQ(f.list()[0], hotKeyBinding(HotAction::view, kHotKeyTestK, {KeyboardModifier::meta}));
    // Still three entries: the new combination went into the unbound slot of view instead of being
    // appended as a fourth.
    EXPECT_EQ(f.list().size(), 3);
}
