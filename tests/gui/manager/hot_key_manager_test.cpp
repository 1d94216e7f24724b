/*
 * Holds the hot key manager to the list of bindings kept in the state container: what it
 * registers, reports and releases. A list set on the provider goes through the manager to the
 * platform, and a press comes back through the stored handler to the action runner. The first test
 * puts recording fakes at both ends to see the order of calls. The other two work on a real
 * window, the last one with real key grabs on an X server.
 */
#include "manager/hot_key_manager.h"

#include "manager/shell_control.h"
#include "manager/window_manager.h"
#include "packages/hot_key.h"
#include "providers/state/action_services.h"
#include "providers/state/config_state.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "support/x_server.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QShortcut>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using qv::HotAction;
using qv::HotKeyAction;
using qv::KeyboardModifier;

namespace {

struct FakeHotKeys final : qv::HotKeyPlatform {
    QStringList log;
    // Holds accepted registrations only, so a refused binding can never be pressed.
    QList<std::pair<qv::HotKeyBinding, std::function<void()>>> live;
    bool refuse = false;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    bool registerHotKey(const qv::HotKeyBinding& b, std::function<void()> handler, QString* reason) override {
        // Logged before the refusal check, so refused attempts show up too. The key is printed in
        // base 16 without a prefix: 0x70004 gives "register 70004".
        log.append(QStringLiteral("register %1").arg(b.key, 0, 16));
        if (refuse) {
            if (reason) *reason = QStringLiteral("taken");
            return false;
        }
        live.append({b, std::move(handler)});
        return true;
    }
    void unregisterAll() override {
        log.append(QStringLiteral("unregister all"));
        live.clear();
    }
    // Matches on the key alone and ignores the modifiers. Handlers run inside the loop over live,
    // so they must not register or unregister.
    void press(quint32 key) {
        for (auto& [b, handler] : live)
            if (b.key == key) handler();
    }
};

struct RecordingActions final : qv::HotKeyActionRunner {
    QList<HotAction> ran;
    void run(HotAction action) override { ran.append(action); }
};

HotKeyAction binding(HotAction action, std::optional<qint64> key, QList<KeyboardModifier> modifiers) {
    HotKeyAction b;
    b.action = action;
    b.key = key;
    for (auto m : modifiers)
        b.modifiers.insert(m);
    return b;
}

} // namespace

TEST(HotKeyManager, RegistersTheCompleteListAgainOnEveryChange) {
    qv::StateContainer state;
    state.notifier(qv::hotKeyActionsProvider)
        .setValue({binding(HotAction::start, 0x70004, {KeyboardModifier::control}),
                   binding(HotAction::view, 0x70005, {}),                             // no modifier
                   binding(HotAction::mode, std::nullopt, {KeyboardModifier::alt})}); // no key
    FakeHotKeys platform;
    RecordingActions actions;
    auto manager = std::make_unique<qv::HotKeyManager>(state, platform, actions);
    // Creating the manager is enough to register, with no event loop run in between. It releases
    // first, then registers the one binding of three that has both a key and a modifier.
    EXPECT_EQ(platform.log,
              (QStringList{QStringLiteral("unregister all"), QStringLiteral("register 70004")}));
    ASSERT_EQ(manager->registrations().size(), 1);
    EXPECT_TRUE(manager->registrations()[0].registered);
    EXPECT_FALSE(manager->registrations()[0].identity.isEmpty());

    platform.press(0x70004);
    EXPECT_EQ(actions.ran, QList<HotAction>{HotAction::start});

    // Changing one binding: everything is released and the whole list registered again, with new identities.
    const QString firstIdentity = manager->registrations()[0].identity;
    // Emptied so that the wait below can only end on calls made for the new list.
    platform.log.clear();
    state.notifier(qv::hotKeyActionsProvider)
        .setValue({binding(HotAction::start, 0x70004, {KeyboardModifier::control}),
                   binding(HotAction::tun, 0x70017, {KeyboardModifier::control, KeyboardModifier::shift})});
    ASSERT_TRUE(qvtest::waitUntil([&] { return !platform.log.isEmpty(); }));
    // The wait ends once the log has any entry, so finding all three here also shows that the
    // release and both registrations come in one go.
    EXPECT_EQ(platform.log, (QStringList{QStringLiteral("unregister all"), QStringLiteral("register 70004"),
                                         QStringLiteral("register 70017")}));
    EXPECT_NE(manager->registrations()[0].identity, firstIdentity);
    platform.press(0x70017);
    // The fake runner is not cleared between the steps, so the earlier start is still in front.
    EXPECT_EQ(actions.ran, (QList<HotAction>{HotAction::start, HotAction::tun}));

    // An equal list (a new instance) changes nothing.
    platform.log.clear();
    state.notifier(qv::hotKeyActionsProvider)
        .setValue(QList<HotKeyAction>(state.read(qv::hotKeyActionsProvider)));
    // Gives a delayed notification its chance to run; without this the empty log would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform.log.isEmpty());

    // What the system refuses is reported as not registered.
    platform.refuse = true;
    state.notifier(qv::hotKeyActionsProvider)
        .setValue({binding(HotAction::proxy, 0x70013, {KeyboardModifier::meta})});
    // value(0) yields a default entry when the list is empty, where an index would be out of
    // range.
    ASSERT_TRUE(qvtest::waitUntil(
        [&] { return manager->registrations().value(0).binding.action == HotAction::proxy; }));
    EXPECT_FALSE(manager->registrations()[0].registered);
    EXPECT_EQ(manager->registrations()[0].reason, QStringLiteral("taken"));

    platform.log.clear();
    // Destroying the manager gives the keys back: one release and no new registration.
    manager.reset();
    EXPECT_EQ(platform.log, QStringList{QStringLiteral("unregister all")});
}

TEST(HotKeyManager, ControlWClosesTheWindow) {
    QWidget window;
    int closes = 0;
    // The callback only counts, so the window stays open to receive the second key press.
    qv::HotKeyManager::installWindowShortcut(&window, [&] { ++closes; });
    window.show();
    window.activateWindow();
    // A window shortcut fires only in the active window, so the key click has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closes, 1);
    QTest::keyClick(&window, Qt::Key_W);
    EXPECT_EQ(closes, 1);
}

// The client's runner under a real X11 grab on Xvfb: the "view" hot key hides the shown window and shows it
// again; "mode" goes from direct back to rule.
TEST(HotKeyManager, TheViewHotKeyTogglesTheWindowThroughARealGrab) {
    // Declared first and so destroyed last, after the manager and the grabs that use its display.
    qvtest::XServer x;
    ASSERT_FALSE(x.display().isEmpty()) << x.whyNot().toStdString();
    qv::X11HotKeys keys(x.display());
    ASSERT_TRUE(keys.isAvailable()) << keys.unavailableReason().toStdString();

    qv::StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::ViewContext& ctx = view.ctx;
    QWidget window;
    qv::WindowManager windows(ctx, &window, {[] {}, [] {}, [] { return true; }});
    windows.init();
    qv::WindowShellControl shell({{}, &windows, nullptr, {}, nullptr});
    auto services = std::make_shared<qv::ActionServices>();
    services->shell = &shell;
    // The runner below is given nothing but the state, so the shell has to be reachable from there
    // before the view key is pressed.
    state.notifier(qv::actionServicesProvider).setValue(services);
    state.notifier(qv::hotKeyActionsProvider)
        .setValue({binding(HotAction::view, 0x7000e, {KeyboardModifier::control, KeyboardModifier::alt}),
                   binding(HotAction::mode, 0x70010, {KeyboardModifier::control, KeyboardModifier::alt})});
    qv::StateHotKeyActions actions(state);
    qv::HotKeyManager manager(state, keys, actions);
    ASSERT_EQ(manager.registrations().size(), 2);
    ASSERT_TRUE(manager.registrations()[0].registered) << manager.registrations()[0].reason.toStdString();

    windows.show();
    ASSERT_TRUE(window.isVisible());
    x.press(QStringLiteral("ctrl+alt+k"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return !window.isVisible(); }));
    x.press(QStringLiteral("ctrl+alt+k"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return window.isVisible(); }));

    // Set to direct first, so that the wait for rule cannot be met before the key is pressed.
    state.notifier(qv::patchClashConfigProvider).update([](qv::PatchClashConfig p) {
        p.mode = qv::Mode::direct;
        return p;
    });
    x.press(QStringLiteral("ctrl+alt+m"));
    EXPECT_TRUE(
        qvtest::waitUntil([&] { return state.read(qv::patchClashConfigProvider).mode == qv::Mode::rule; }));
}
